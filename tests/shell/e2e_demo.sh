# Scenarios of end_to_end.sh around trying the widget and its low-balance
# warning: the demo run of scripts/run.sh, and the desktop notifications.
# Sourced by end_to_end.sh (connected runs), whose helpers they use.

# A pixel of the window, "r g b" (0-255), at "x y" in the window.
pixel_at_window() {  # window, "x y"
  local at x y
  at=$(origin "$1")
  read -r x y <<<"$2"
  import -window root -crop "1x1+$((${at%,*} + x))+$((${at#*,} + y))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}
# Just outside the left edge of the key manager's name field, halfway down:
# the focus ring, blue while the field has the focus.
name_edge="27 108"
demo_name_field_focused() {  # window
  local r g b
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] || return 1
  read -r r g b <<<"$(pixel_at_window "$1" "$name_edge")"
  [ -n "${b:-}" ] && ((b > r + 80))
}
balance_band_dark() {  # window
  local at
  at=$(origin "$1")
  import -window root -crop "250x56+$((${at%,*} + 40))+$((${at#*,} + 88))" +repage png:- |
    convert - -colorspace gray -threshold 40% -format '%[fx:100*(1-mean)]' info:
}
balance_figure_drawn() { awk -v d="$(balance_band_dark "$1")" 'BEGIN{exit !(d > 12)}'; }

# `scripts/run.sh --demo` as a newcomer runs it: any name and any key show the
# card with figures, and nothing lands in the user's own home. The demo's
# program is a target of the build tree under test, whose
# tests/shell/connected/pki is $pki.
demo_run_leaves_the_user_untouched() {
  xev -geometry 1280x800+0+0 >/dev/null 2>&1 &
  pids+=($!)
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  find "$HOME" -printf '%p %s %T@\n' | sort >"$work/home-before"
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp VELARO_DEMO_BUILD=$(cd "$pki/../../../.." && pwd) "$root/scripts/run.sh" --demo >"$work/demo.out" 2>&1 &
  local demo=$!
  pids+=($demo)
  # Set up and build first: nothing to do on the tree under test, but it takes a while.
  for _ in $(seq 1200); do grep -qs '^Demo:' "$work/demo.out" && break; kill -0 "$demo" || break; sleep 0.1; done
  grep -q '^Demo:' "$work/demo.out" || fail "the demo did not start: $(tail -5 "$work/demo.out")"
  local id
  id=$(widget_window) || fail "no demo window appeared: $(tail -5 "$work/demo.out")"
  check "the demo starts with the key manager" wait_for_size "$id" 328x328
  # The demo's program has no test hooks to ask the page: the screen shows
  # when the name field has the focus (its edge turns blue) in the window
  # that has the keyboard.
  eventually 150 demo_name_field_focused "$id" ||
    fail "the demo's name field never had the focus (edge $(pixel_at_window "$id" "$name_edge"), focus on $(xdotool getwindowfocus), the demo $id)"
  xdotool type --delay 20 "Anything"
  xdotool key Tab
  xdotool type --delay 20 "any-key-at-all"
  xdotool key Return
  local demo_home
  demo_home=$(ls -d "$work"/tmp/velaro-demo.*)
  local profiles="$demo_home/.config/app.velaro.balance-float/api-key-profiles.json"
  for _ in $(seq 100); do [ -s "$profiles" ] && break; sleep 0.1; done
  grep -q '"activeProfileId": "' "$profiles" || fail "the demo did not take the key: $(tail -5 "$work/demo.out")"
  grep -q "GET /v1/usage" "$demo_home/service.log" || fail "the demo's stand-in was not asked"
  check "the card stays open" wait_for_size "$id" 328x328
  # The big balance figure makes its band about a quarter dark; a status block
  # (icon, title) leaves under 2 % of it dark. Looked at until the card shows
  # the figure, or the card has stood long enough that it never will.
  eventually 100 balance_figure_drawn "$id" ||
    fail "no balance figure on the demo card ($(balance_band_dark "$id")% dark)"
  echo "the balance band of the demo card is $(balance_band_dark "$id")% dark"
  screenshot "$id" demo-card

  # Quitting the widget ends the demo and its stand-in, and takes the demo's home along.
  local widget stand_in
  widget=$(xdotool getwindowpid "$id") || fail "the demo window names no process"
  stand_in=$(pgrep -P "$demo" -f fake_service.mjs) || fail "the demo's stand-in is not the demo's own process"
  kill "$widget"
  for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$demo" 2>/dev/null && fail "the demo did not end with its widget"
  kill -0 "$stand_in" 2>/dev/null && fail "the demo's stand-in outlived the widget"
  [ -e "$demo_home" ] && fail "the demo's home was left behind"
  find "$HOME" -printf '%p %s %T@\n' | sort >"$work/home-after"
  diff "$work/home-before" "$work/home-after" >"$work/home-diff" || fail "the demo touched the user's home: $(cat "$work/home-diff")"
}

# Sets what the stand-in service answers from now on.
set_service_figures() {  # balance, daily cost
  put_to_stand_in /test/figures "{\"balance\": $1, \"dailyCost\": $2}" figures
}

notifications() { grep -c '^notify ' "$work/notifications" || true; }
# The page's text, or the orb's label, holds the figure.
page_shows() {  # text
  printf 'return document.body.innerText + " " + [...document.querySelectorAll("[aria-label]")].map((e) => e.getAttribute("aria-label")).join(" ");\n' \
    >"$work/shown.js"
  page_answer "$work/shown.js" 5 | grep -qF "$1"
}

# A reading asked for from outside, then the time it takes to arrive.
refresh_and_wait() {
  local asked
  asked=$(grep -c "GET /v1/usage" "$work/service")
  "$program" --refresh || fail "--refresh failed"
  for _ in $(seq 50); do [ "$(grep -c "GET /v1/usage" "$work/service")" -gt "$asked" ] && break; sleep 0.1; done
  [ "$(grep -c "GET /v1/usage" "$work/service")" -gt "$asked" ] || fail "--refresh brought no reading"
  # Past the second in which the page joins a forced refresh to the last one.
  sleep 1
}

wait_for_notifications() {  # count
  for _ in $(seq 50); do [ "$(notifications)" -ge "$1" ] && break; sleep 0.1; done
  [ "$(notifications)" = "$1" ] || fail "$(notifications) notifications, expected $1: $(cat "$work/notifications")"
}

# One notification as the runway falls below 3 days, none while it stays
# there, one more below 1 day, none after a restart; a click opens the card.
low_balance_warnings() {
  "$(dirname "$watcher")/velaro_notification_server" >"$work/notifications" &
  pids+=($!)
  for _ in $(seq 50); do grep -q ready "$work/notifications" && break; sleep 0.1; done
  grep -q ready "$work/notifications" || fail "the stand-in notification server did not start"
  start_service
  set_service_figures 10 1
  connect_first_key
  [ "$(notifications)" = 0 ] || fail "a warning with 10 days left"
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88

  set_service_figures 2.5 1
  refresh_and_wait
  wait_for_notifications 1
  grep '^notify ' "$work/notifications" | tail -1 | grep -q '\$2\.50.* 2 ' ||
    fail "the warning lacks the balance or the runway: $(tail -1 "$work/notifications")"
  set_service_figures 2 1
  refresh_and_wait
  check "the page shows the new balance" eventually 100 page_shows '$2.00'
  [ "$(notifications)" = 1 ] || fail "a second warning while still below 3 days"
  set_service_figures 0.5 1
  refresh_and_wait
  wait_for_notifications 2
  grep '^notify ' "$work/notifications" | tail -1 | grep -q '\$0\.50' || fail "the 1-day warning lacks the balance"
  # The warning is shown first and remembered next.
  eventually 50 grep -qs '": 1' "$config/notification-state.json" || fail "the 1-day warning was not remembered"

  # The click on a warning shows the card.
  local shown
  shown=$(grep '^notify ' "$work/notifications" | tail -1 | cut -d' ' -f2)
  gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method app.velaro.test.NotificationServer.InvokeDefaultAction "$shown" >/dev/null
  check "a click on the warning opens the card" wait_for_size "$id" 328x328

  # A restart reads the balance again, still below: no warning.
  local asked
  asked=$(grep -c "GET /v1/usage" "$work/service")
  restart_program
  for _ in $(seq 50); do [ "$(grep -c "GET /v1/usage" "$work/service")" -gt "$asked" ] && break; sleep 0.1; done
  check "the restarted page shows the balance it read" eventually 100 page_shows '$0.50'
  [ "$(notifications)" = 2 ] || fail "a warning again after a restart: $(cat "$work/notifications")"
  grep '^notify ' "$work/notifications"
}
