# Scenarios of end_to_end.sh that need a connected key: the gestures a person
# makes on the orb and the card, and where the window ends up. Sourced by
# end_to_end.sh, whose helpers (start_program, widget_window, origin, ...)
# they use. The screen is 1280x800 without panels, the margin 4 px: a face
# flush with the right edge puts the orb window at x = 1196, with the bottom
# at y = 716, with the left or top at -4.

# Tells the stand-in service something through its test interface (a PUT of a
# JSON body), trusting only the run's own root.
put_to_stand_in() {  # path, JSON body, what it was told (for the failure)
  node -e '
    const https = require("node:https");
    const request = https.request(process.argv[4] + process.argv[2],
      { method: "PUT", ca: require("node:fs").readFileSync(process.argv[1]) },
      (response) => process.exit(response.statusCode === 200 ? 0 : 1));
    request.end(process.argv[3]);' "$pki/root.pem" "$1" "$2" "$VELARO_TEST_SERVICE_ADDRESS" ||
    fail "the stand-in service took no $3"
}

# The loopback stand-in, on a port the system gives; the programs started from
# here on are told its address (a test build reads VELARO_TEST_SERVICE_ADDRESS).
service_started() { grep -q '^ready [0-9]' "$work/service"; }
start_service() {  # [hold file: the service holds requests while it exists]
  node "$here/fake_service.mjs" 0 "$pki/server.pem" "$pki/server.key" "$@" >"$work/service" 2>&1 &
  pids+=($!)
  eventually 100 service_started || fail "the stand-in service did not start: $(cat "$work/service")"
  export VELARO_TEST_SERVICE_ADDRESS="https://127.0.0.1:$(sed -n 's/^ready //p' "$work/service")"
}

# Where the orb window starts, through the window-state store the program reads.
place_orb_at() { mkdir -p "$config" && printf '{\n  "x": %s,\n  "y": %s\n}' "$1" "$2" >"$config/window-state.json"; }

# First start: the key manager; a name and a good key; the card.
connect_first_key() {
  start_program
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  type_name_and_key Main sk-good-e2e-0001
  xdotool key Return
  eventually 100 grep -qs '"activeProfileId": "' "$config/api-key-profiles.json" ||
    fail "adding the key made no active profile"
  check "the card opens once the key is taken" wait_for_view card 328x328
}

stop_program() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
}

# Later starts of the same home: the orb, already connected. With a place,
# the orb starts there (written once the last copy is gone, which could
# otherwise still remember its own place on the way out).
restart_program() {  # [x y]
  stop_program
  [ $# = 2 ] && place_orb_at "$1" "$2"
  start_program
  id=$(widget_window) || fail "no widget window appeared after a restart"
  check "a connected start shows the orb" wait_for_size "$id" 88x88
  check "the orb is drawn" wait_for_view orb
}

# Into the open card, then out of it (the card closes when the pointer leaves).
# A connected widget whose orb rests at x,y.
connected_orb_at() {
  start_service
  place_orb_at "$1" "$2"
  connect_first_key
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88
  check "the orb rests at $1,$2" wait_for_origin "$id" "$1,$2"
}

pointer_away() {
  xdotool mousemove --window "$id" 164 200
  sleep 0.4
  xdotool mousemove 400 150
}

wait_for_origin() {  # window, expected "x,y"
  for _ in $(seq 60); do [ "$(origin "$1")" = "$2" ] && return 0; sleep 0.1; done
  echo "window is at $(origin "$1"), expected $2" >&2
  return 1
}

# A click as a hand makes it: the button held for a little while.
click_at() {  # x y (screen)
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
}

# Press, move in steps of 10 px, optionally pause with the button held, release.
drag_by() {  # from_x from_y dx dy [pause_after_px pause_seconds]
  local x=$1 y=$2 dx=$3 dy=$4 pause_after=${5:--1} pause=${6:-0}
  local steps=$(( (${dx#-} > ${dy#-} ? ${dx#-} : ${dy#-}) / 10 ))
  ((steps > 0)) || steps=1
  xdotool mousemove "$x" "$y"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  local i
  for ((i = 1; i <= steps; i++)); do
    xdotool mousemove $((x + dx * i / steps)) $((y + dy * i / steps))
    sleep 0.03
    ((i * 10 == pause_after)) && sleep "$pause"
  done
  sleep 0.1
  xdotool mouseup 1
}

orb_centre() { local at; at=$(origin "$1"); echo "$(( ${at%,*} + 44 )) $(( ${at#*,} + 44 ))"; }

# The card of an orb snapped to the right edge opens leftwards, and a plain
# click on its figures is no drag: the orb closes back into its own place.
card_click_keeps_the_snapped_orb() {
  connected_orb_at 1196 356  # snapped to the right edge
  click_at 1240 400
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card grows leftwards from the orb" wait_for_origin "$id" 956,356
  check "the card has opened" wait_for_view card
  local clicks
  clicks=$(clicks_handled)
  click_at 1100 470  # on the balance figures
  check "the page took the click on the figures" eventually 50 clicks_more_than "$clicks"
  wait_for_view card 2>/dev/null || fail "a click on the figures closed the card: the page shows '$(page_view)'"
  [ "$(geometry "$id")" = 328x328 ] || fail "a click on the figures closed the card"
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88
  check "the orb is back in its place, snapped" wait_for_origin "$id" 1196,356
}

# The card closes when the pointer leaves it, however soon: straight out
# while the window is still growing, right after it has grown, and after
# the card has settled, without ever moving over the card first.
the_card_closes_however_soon_the_pointer_leaves() {
  # The card's opening drawn out to 2 s (it takes 144 ms): on a busy machine
  # a look at the page takes longer than the whole opening, and the pointer
  # could never be seen to leave while the card grows.
  cat >"$work/slow-opening.js" <<'JS'
(() => {
  const slow = () => document.documentElement.style.setProperty('--widget-transition-duration', '2000ms');
  if (document.documentElement) slow();
  else document.addEventListener('readystatechange', slow, { once: true });
})();
JS
  export VELARO_TEST_PAGE_START_SCRIPT=$work/slow-opening.js
  connected_orb_at 600 300
  unset VELARO_TEST_PAGE_START_SCRIPT
  echo "return getComputedStyle(document.documentElement).getPropertyValue('--widget-transition-duration').trim();" \
    >"$work/opening.js"
  [ "$(page_text "$work/opening.js")" = 2000ms ] || fail "the card's opening was not drawn out: $(page_text "$work/opening.js")"
  local when seen tries
  for when in growing grown settled; do
    # The pointer leaves as soon as the page is seen opening the card; a
    # round in which it was seen only once the card had come to rest is
    # made again.
    for tries in 1 2 3 4 5; do
      click_at 644 344
      case $when in
        growing) seen=$(page_view_once_the_card_opens) ;;
        grown) wait_for_size "$id" 328x328 ;;
        settled) wait_for_size "$id" 328x328 && wait_for_view card ;;
      esac
      xdotool mousemove 400 150
      check "a click opens the card ($when)" wait_for_size "$id" 328x328
      check "the card closes when the pointer leaves it $when" wait_for_size "$id" 88x88
      check "the orb is back in its place ($when)" wait_for_origin "$id" 600,300
      check "the orb has closed ($when)" wait_for_view orb
      [ "$when" != growing ] && break
      echo "the pointer left the card as the page showed '$seen'"
      [[ $seen == "card moving "* ]] && break
    done
    [ "$when" != growing ] || [[ $seen == "card moving "* ]] ||
      fail "in $tries rounds the pointer never left the card while it grew"
  done
}
# What the page shows once it shows the card at all, moving or at rest.
page_view_once_the_card_opens() {
  local now
  for _ in $(seq 200); do
    now=$(page_view)
    [[ $now == "card "* ]] && break
  done
  echo "$now"
}

# With the card kept expanded, the key manager opened from the card grows
# from the same corner as the card: the orb's, here the bottom-right one.
panels_grow_from_the_orbs_corner() {
  use_page_hook
  start_service
  place_orb_at 1196 716
  mkdir -p "$config"
  write_preferences en
  connect_first_key
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88
  check "the orb rests in the bottom-right corner" wait_for_origin "$id" 1196,716
  click_at 1240 760
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card grows up and to the left" wait_for_origin "$id" 956,476
  check "the card has opened" wait_for_view card
  local corner
  corner=$(run_in_page "$page_scripts/anchor.js")
  [[ $corner == *'"result":"bottom-right"'* ]] || fail "the card's corner: $corner"
  click_button "Keep expanded"
  eventually 50 grep -qs '"stayExpanded": true' "$config/preferences.json" || fail "keeping the card expanded was not stored"
  click_button "Manage API Keys, active Main"
  check "the key manager opens" wait_for_view key-manager
  check "the key manager keeps the card's place" wait_for_origin "$id" 956,476
  corner=$(run_in_page "$page_scripts/anchor.js")
  [[ $corner == *'"result":"bottom-right"'* ]] || fail "the key manager's corner: $corner"
  screenshot "$id" key-manager-from-the-kept-card
}

# A card dragged away from the corner it grew from closes into an orb at its
# own top-left corner: the page draws the closing orb there too, not in the
# corner the card grew from (which would jump by the card's size).
a_dragged_card_closes_into_its_corner() {
  use_page_hook
  start_service
  place_orb_at 1196 716
  mkdir -p "$config"
  write_preferences en
  connect_first_key
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88
  check "the orb rests in the bottom-right corner" wait_for_origin "$id" 1196,716
  check "the orb has finished closing, as a hand comes back to it" wait_for_view orb
  click_at 1240 760
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card grows up and to the left" wait_for_origin "$id" 956,476
  check "the card has opened" wait_for_view card
  local corner
  corner=$(run_in_page "$page_scripts/anchor.js")
  [[ $corner == *'"result":"bottom-right"'* ]] || fail "the card's corner before the drag: $corner"
  # Held by its large figure and moved up and to the left.
  drag_by 1156 596 -400 -300
  check "the card moved with the pointer" wait_for_origin "$id" 556,176
  # The page learns that the card moved only once the window manager has let go
  # of the drag, which can be a while after the window stands in its new place.
  for _ in $(seq 30); do
    corner=$(run_in_page "$page_scripts/anchor.js")
    [[ $corner == *'"result":"top-left"'* ]] && break
    sleep 0.1
  done
  [[ $corner == *'"result":"top-left"'* ]] || fail "after the drag the card's corner is not where the orb will be: $corner"
  pointer_away
  check "the card closes" wait_for_size "$id" 88x88
  check "the orb stands at the card's top-left corner" wait_for_origin "$id" 556,176
  screenshot "$id" orb-after-a-dragged-card
}

# An orb dragged with a real press-move-release moves, and the very next
# click opens the card (the page never sees a move's release).
orb_drag_then_click() {
  connected_orb_at 600 300
  drag_by 644 344 150 0
  check "the orb moved with the pointer" wait_for_origin "$id" 750,300
  check "the orb is at rest after the drag" wait_for_view orb
  click_at 794 344
  check "the first click after the drag opens the card" wait_for_size "$id" 328x328
}

# A pause mid-drag is not the end: the drag ends where the button is
# released, snapped; the next expand grows from there; the place survives a
# restart.
drag_with_a_pause() {
  connected_orb_at 600 300
  drag_by 644 344 -580 0 100 0.5
  check "the orb ends snapped to the left edge" wait_for_origin "$id" -4,300
  check "the orb is at rest after the drag" wait_for_view orb
  click_at 40 344
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card grows from the snapped orb" wait_for_origin "$id" -4,300
  check "the card has opened" wait_for_view card
  pointer_away
  check "the card closes into the orb" wait_for_view orb 88x88
  check "the snapped place is stored" eventually 100 grep -qs '"x": -4' "$config/window-state.json"
  restart_program
  check "the orb's place survives a restart" wait_for_origin "$id" -4,300
}

# Press on the orb, move in steps with the button held, release: as a hand
# drags, each step a given distance and pause.
drag_in_steps() {  # from_x from_y steps step_dx step_dy step_pause_seconds
  local x=$1 y=$2 steps=$3 sx=$4 sy=$5 pause=$6 i
  xdotool mousemove "$x" "$y"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  for ((i = 1; i <= steps; i++)); do
    xdotool mousemove $((x + sx * i)) $((y + sy * i))
    sleep "$pause"
  done
  sleep 0.1
  xdotool mouseup 1
}

# A person places the orb with several drags in a row: each one moves it,
# not only every other one, however quickly the hand moves.
drags_in_a_row_each_move_the_orb() {
  connected_orb_at 1000 300
  local x=1000 n=0 pause
  for pause in 0.02 0.05 0.08 0.15; do
    n=$((n + 1))
    drag_in_steps $((x + 44)) 344 10 -20 0 "$pause"
    x=$((x - 200))
    wait_for_origin "$id" "$x,300" 2>/dev/null ||
      fail "drag $n (steps ${pause}s apart) left the orb at $(origin "$id"), expected $x,300"
    # The hand leaves the orb and comes back about a second later, longer than
    # a click takes to open the card: by then the page has the orb at rest,
    # not armed by a click.
    xdotool mousemove 400 150
    sleep 1
    wait_for_view orb 2>/dev/null || fail "drag $n opened the card: the page shows '$(page_view)'"
    [ "$(geometry "$id")" = 88x88 ] || fail "drag $n opened the card ($(geometry "$id"))"
  done
  click_at $((x + 44)) 344
  check "the first click after the drags opens the card" wait_for_size "$id" 328x328
}

# Where the card opens and the orb returns, at each edge and corner.
expand_and_collapse_at_the_edges() {
  start_service
  place_orb_at 600 300
  connect_first_key
  local orb card
  # orb place -> card place on a 1280x800 screen
  for pair in "-4,300:-4,300" "1196,300:956,300" "600,-4:600,-4" "600,716:600,476" \
              "1196,716:956,476" "-4,-4:-4,-4" "1100,300:860,300" "600,600:600,360"; do
    orb=${pair%:*} card=${pair#*:}
    restart_program "${orb%,*}" "${orb#*,}"
    check "the orb starts at $orb" wait_for_origin "$id" "$orb"
    read -r cx cy < <(orb_centre "$id")
    click_at "$cx" "$cy"
    check "a click opens the card at $orb" wait_for_size "$id" 328x328
    check "the card of the orb at $orb" wait_for_origin "$id" "$card"
    check "the card has finished opening at $orb" wait_for_view card
    pointer_away
    check "the card closes at $orb" wait_for_size "$id" 88x88
    check "the orb returns to $orb" wait_for_origin "$id" "$orb"
  done
}

# A locked widget lets a click through to the window beneath it; unlocked
# from the tray, it takes the click again.
lock_lets_clicks_through() {
  connected_orb_at 600 300
  # A plain window beneath the orb that reports the clicks it gets.
  stdbuf -oL xev -event button -geometry 200x200+550+250 >"$work/xev" 2>&1 &
  pids+=($!)
  eventually 100 event_window_viewable || fail "the window beneath did not appear"
  xdotool windowraise "$id"
  stop_program
  printf '{\n  "locked": true,\n  "alwaysOnTop": true,\n  "stayExpanded": false,\n  "language": "zh-CN"\n}' \
    >"$config/preferences.json"
  "$watcher" >"$work/watcher" &
  pids+=($!)
  for _ in $(seq 50); do grep -q ready "$work/watcher" && break; sleep 0.1; done
  restart_program
  check "the orb starts in its place" wait_for_origin "$id" 600,300
  click_at 644 344
  # A click goes to one window only: the one beneath got it, the widget did not.
  eventually 50 grep -q ButtonRelease "$work/xev" || fail "the click did not reach the window beneath the locked widget"
  [ "$(geometry "$id")" = 88x88 ] && page_at_rest orb || fail "the locked widget took the click: '$(page_view)'"
  for _ in $(seq 50); do [ "$(wc -l <"$work/watcher")" -ge 2 ] && break; sleep 0.1; done
  read -r item_bus item_path < <(sed -n 2p "$work/watcher")
  menu_path=$(gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" | tr -d "'")
  click_item 5  # unlock
  eventually 50 grep -q '"locked": false' "$config/preferences.json" || fail "unlocking was not stored"
  local before
  before=$(grep -c ButtonRelease "$work/xev")
  click_at 644 344
  check "the unlocked widget takes the click" wait_for_size "$id" 328x328
  [ "$(grep -c ButtonRelease "$work/xev")" = "$before" ] || fail "the click went through the unlocked widget"
}

# Always-on-top off in the stored preferences leaves the window unraised;
# the card's pin turns it on.
always_on_top_follows_the_preference() {
  start_service
  place_orb_at 600 300
  connect_first_key
  stop_program
  printf '{\n  "locked": false,\n  "alwaysOnTop": false,\n  "stayExpanded": false,\n  "language": "zh-CN"\n}' \
    >"$config/preferences.json"
  restart_program
  xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && fail "kept above although the preference is off"
  click_at 644 344
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card has opened" wait_for_view card
  click_at $((600 + 284)) $((300 + 46))  # the pin
  for _ in $(seq 30); do xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && break; sleep 0.1; done
  xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the pin did not keep the window above"
  eventually 50 grep -q '"alwaysOnTop": true' "$config/preferences.json" || fail "the pin was not stored"
}

# On a monitor of scale 2 every size doubles.
orb_at_scale_two() {
  start_service
  place_orb_at 600 300
  connect_first_key
  stop_program
  GDK_SCALE=2 "$program" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  pids+=($app_pid)
  id=$(widget_window) || fail "no widget window appeared at scale 2"
  check "the orb is 176x176 physical pixels at scale 2" wait_for_size "$id" 176x176
}

write_preferences() {  # language
  printf '{\n  "locked": false,\n  "alwaysOnTop": true,\n  "stayExpanded": false,\n  "language": "%s"\n}' "$1" \
    >"$config/preferences.json"
}

# The other window called by the product's name: the delete question.
question_window() {
  local w
  for _ in $(seq 50); do
    for w in $(xdotool search --name '^Velaro Balance Float$' 2>/dev/null); do
      [ "$w" != "$id" ] && xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

keyring_has_profile_key() {  # profile id
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.SearchItems \
    "{'service': 'app.velaro.balance-float', 'account': 'api-key:$1'}" | grep -q "objectpath '/"
}

keyring_lacks_profile_key() { ! keyring_has_profile_key "$1"; }

# From the open card: the profile chip opens the key manager, the row's menu
# offers the delete button, which asks the desktop's own question.
ask_to_delete() {  # language
  click_at 660 362  # the profile chip under the card's title
  check "the key manager opens" wait_for_size "$id" 328x328
  check "the key manager has opened" wait_for_view key-manager
  screenshot "$id" "delete-1-key-manager-$1"
  local clicks
  clicks=$(clicks_handled)
  click_at 876 399  # the row's menu
  check "the page took the click on the row's menu" eventually 50 clicks_more_than "$clicks"
  check "the row's menu has opened" wait_for_view key-manager
  screenshot "$id" "delete-2-row-menu-$1"
  click_at "$delete_x" "$delete_y"
  question=$(question_window) || fail "no question appeared ($1)"
  sleep 0.5  # the question's frame, for the picture
  import -window root "$artifacts/delete-3-question-$1.png"
}

delete_through_the_dialog() {
  start_service
  place_orb_at 600 300
  connect_first_key
  local profile
  profile=$(grep -o '"activeProfileId": "[^"]*"' "$config/api-key-profiles.json" | cut -d'"' -f4)
  check "the keyring holds the key" keyring_has_profile_key "$profile"
  delete_x=837 delete_y=399  # the row menu's delete button

  stop_program
  write_preferences en
  restart_program
  screenshot "$id" orb-english
  click_at 644 344
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card has opened" wait_for_view card
  screenshot "$id" card-english
  ask_to_delete en
  # Cancel is the default answer.
  xdotool windowactivate --sync "$question" key Return
  for _ in $(seq 30); do xwininfo -id "$question" >/dev/null 2>&1 || break; sleep 0.1; done
  xwininfo -id "$question" >/dev/null 2>&1 && fail "the question stayed after Return"
  # Whatever the answer did is done once the program has ended.
  stop_program
  grep -q "\"id\": \"$profile\"" "$config/api-key-profiles.json" || fail "cancelling removed the profile"
  check "cancelling kept the key" keyring_has_profile_key "$profile"

  write_preferences zh-CN
  restart_program
  click_at 644 344
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card has opened" wait_for_view card
  ask_to_delete zh
  xdotool windowactivate --sync "$question" key Tab Return
  for _ in $(seq 50); do grep -q "\"id\": \"$profile\"" "$config/api-key-profiles.json" || break; sleep 0.1; done
  grep -q "\"id\": \"$profile\"" "$config/api-key-profiles.json" && fail "confirming did not remove the profile"
  eventually 50 keyring_lacks_profile_key "$profile" || fail "confirming left the key in the keyring"
  return 0
}

pixel_at() {  # x y: the colour on the screen
  import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1
}
# The bounding shape's extents, or "none" for a window that is not cut.
shape_extents() {
  xwininfo -shape -id "$1" | awk '/Window shape extents:/{print $4; found=1} /No window shape defined/{print "none"; found=1}
    END{if (!found) print "unreadable"}'
}

# Without a compositor the window is cut to its face, so the rounded corners
# show what lies beneath instead of black; once a compositor runs the window
# is whole again and transparency does the work.
cut_to_the_face() { [ "$(shape_extents "$1")" = 320x320+4+4 ]; }
corner_is_white() { [ "$(pixel_at 107 107)" = "#FFFFFF" ]; }
shape_follows_the_compositor() {
  white_window_beneath 600x600+0+0
  place_orb_at 100 100
  start_program
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  eventually 100 cut_to_the_face "$id" || fail "the card is not cut to its face: $(shape_extents "$id")"
  eventually 100 drawn "$id" || fail "the key manager was never drawn"
  [ "$(pixel_at 107 107)" = "#FFFFFF" ] || fail "the card's corner shows $(pixel_at 107 107), not the window beneath"
  sleep 1  # the key manager's opening, for the picture
  screenshot "$id" shaped-card-without-compositor
  xcompmgr >"$work/xcompmgr.log" 2>&1 &
  pids+=($!)
  eventually 100 not_cut "$id" || fail "with a compositor the window is still cut: $(shape_extents "$id")"
  # The compositor draws the transparent corner over the white window once it has the widget's frame.
  eventually 50 corner_is_white || fail "with a compositor the corner shows $(pixel_at 107 107)"
  screenshot "$id" card-with-compositor
}

# A place remembered on a monitor that is gone brings the widget back onto
# the screen, and the remembered place follows.
# The 328-px key manager lies wholly on the 1280-px screen (its margin may overhang).
on_screen() { local x; x=$(origin "$1" | cut -d, -f1); ((x >= -4 && x + 328 <= 1284)); }

returns_from_a_gone_monitor() {
  place_orb_at 5000 300
  start_program
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  # The window manager may apply the new size before the move that goes with it.
  eventually 60 on_screen "$id" || fail "the widget is not on the screen: $(origin "$id")"
  # The saved place is kept until the user moves the widget: its monitor may
  # come later (a dock, a monitor that wakes after the login).
  grep -q '"x": 5000' "$config/window-state.json" ||
    fail "the saved place was given up: $(cat "$config/window-state.json")"
}

# The same first start on a busy machine, where the page draws its first frame
# only after it has opened the key manager: the late frame leaves the key
# manager where it fits, not at the orb's place past the screen's edge.
a_late_first_frame_keeps_the_key_manager_on_screen() {
  place_orb_at 5000 300
  # Every animation frame asked for in the page's first three seconds waits for them.
  cat >"$work/late-frame.js" <<'JS'
(() => {
  const frame = window.requestAnimationFrame.bind(window);
  const start = performance.now();
  window.requestAnimationFrame = (callback) => {
    const wait = 3000 - (performance.now() - start);
    if (wait <= 0) return frame(callback);
    setTimeout(() => frame(callback), wait);
    return 0;
  };
})();
JS
  export VELARO_TEST_PAGE_START_SCRIPT=$work/late-frame.js
  start_program
  unset VELARO_TEST_PAGE_START_SCRIPT
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  eventually 60 on_screen "$id" || fail "the key manager is not on the screen: $(origin "$id")"
  # Past the late first frame (the page answers once a frame has been drawn),
  # with the page at rest, it has not moved off.
  printf 'return await new Promise((drawn) => requestAnimationFrame(() => drawn("drawn")));\n' >"$work/frame.js"
  run_in_page "$work/frame.js" 20 | grep -q '"result":"drawn"' || fail "the page drew no frame"
  check "the key manager is at rest" wait_for_view key-manager
  check "after the first frame the key manager is not on the screen: $(origin "$id")" on_screen "$id"
}

# Whatever GDK_BACKEND says, the widget runs on X11; with no X display at all
# it says what to do in one line.
runs_on_x11_whatever_the_session_says() {
  local status=0
  env -u DISPLAY "$program" >"$work/no-display.out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "without a display the program ended with $status"
  [ "$(wc -l <"$work/no-display.out")" = 1 ] || fail "without a display: $(cat "$work/no-display.out")"
  grep -q 'set DISPLAY' "$work/no-display.out" || fail "the line does not say what to do: $(cat "$work/no-display.out")"
  GDK_BACKEND=wayland "$program" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  pids+=($app_pid)
  id=$(widget_window) || fail "with GDK_BACKEND=wayland no widget window appeared: $(cat "$work/stderr")"
}
