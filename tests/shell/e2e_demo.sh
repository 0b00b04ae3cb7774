# Scenarios of end_to_end.sh around trying the widget and its low-balance
# warning: the demo run of scripts/run.sh, and the desktop notifications.
# Sourced by end_to_end.sh (connected runs), whose helpers they use.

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
  sleep 1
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
  sleep 2
  check "the card stays open" wait_for_size "$id" 328x328
  screenshot "$id" demo-card
  # The big balance figure makes its band about a quarter dark; a status block
  # (icon, title) leaves under 2 % of it dark.
  local dark
  dark=$(convert "$artifacts/demo-card.png" -crop 250x56+40+88 +repage -colorspace gray -threshold 40% \
    -format '%[fx:100*(1-mean)]' info:)
  echo "the balance band of the demo card is ${dark}% dark"
  awk -v d="$dark" 'BEGIN{exit !(d > 12)}' || fail "no balance figure on the demo card (${dark}% dark)"

  # Quitting the widget ends the demo and its stand-in, and takes the demo's home along.
  local widget
  widget=$(xdotool getwindowpid "$id") || fail "the demo window names no process"
  kill "$widget"
  for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$demo" 2>/dev/null && fail "the demo did not end with its widget"
  (exec 3<>/dev/tcp/127.0.0.1/39443) 2>/dev/null && fail "the demo's stand-in outlived the widget"
  [ -e "$demo_home" ] && fail "the demo's home was left behind"
  find "$HOME" -printf '%p %s %T@\n' | sort >"$work/home-after"
  diff "$work/home-before" "$work/home-after" >"$work/home-diff" || fail "the demo touched the user's home: $(cat "$work/home-diff")"
}

# Sets what the stand-in service answers from now on.
set_service_figures() {  # balance, daily cost
  put_to_stand_in /test/figures "{\"balance\": $1, \"dailyCost\": $2}" figures
}

notifications() { grep -c '^notify ' "$work/notifications" || true; }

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
  [ "$(notifications)" = 1 ] || fail "a second warning while still below 3 days"
  set_service_figures 0.5 1
  refresh_and_wait
  wait_for_notifications 2
  grep '^notify ' "$work/notifications" | tail -1 | grep -q '\$0\.50' || fail "the 1-day warning lacks the balance"
  grep -q '": 1' "$config/notification-state.json" || fail "the 1-day warning was not remembered"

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
  sleep 1
  [ "$(notifications)" = 2 ] || fail "a warning again after a restart: $(cat "$work/notifications")"
  grep '^notify ' "$work/notifications"
}
