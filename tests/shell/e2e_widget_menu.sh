# Scenarios of end_to_end.sh for the widget's own menu and for quitting: a
# secondary click on the orb opens the tray's eight items, each doing what the
# tray's does; quitting while the service holds a request ends the program at
# once. Sourced by end_to_end.sh, whose helpers (start_program, widget_window,
# connected_orb_at, launch, ...) they use. No tray host runs here: the widget's
# menu is then the only menu there is.

# Top-level windows that are mapped and bypass the window manager: menus
# (and whatever else of the kind was there before, which `new_popups` leaves out).
popup_windows() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x/{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  done
}
new_popups() { popup_windows | grep -vxF -f "$work/popups-before" || true; }

# A secondary click as a hand makes it, at x,y inside the widget window; waits
# for a menu window to come up.
open_widget_menu() {  # x y
  popup_windows >"$work/popups-before"
  echo none >>"$work/popups-before"
  xdotool mousemove --window "$id" "$1" "$2"
  sleep 0.1
  xdotool mousedown 3
  sleep 0.12
  xdotool mouseup 3
  for _ in $(seq 50); do [ -n "$(new_popups)" ] && return 0; sleep 0.1; done
  return 1
}

# Picks the open menu's item by keyboard (from nothing selected, Down goes to
# the first item and Up to the last); waits for the menu to close.
pick_item() {  # key, times
  local i
  for i in $(seq "$2"); do xdotool key "$1"; sleep 0.05; done
  xdotool key Return
  for _ in $(seq 30); do [ -z "$(new_popups)" ] && return 0; sleep 0.1; done
  return 1
}

widget_menu_matches_the_tray() {
  connected_orb_at 600 300

  # Item 1, "Show / Hide": hides the visible widget; the orb stays an orb.
  check "a secondary click on the orb opens a menu" open_widget_menu 44 44
  local menu
  menu=$(new_popups)
  echo "menu window: $(geometry "$menu") at $(origin "$menu")"
  [ "$(geometry "$id")" = 88x88 ] || fail "the secondary click opened the card: $(geometry "$id")"
  check "the menu closes after its first item" pick_item Down 1
  check "show / hide hid the widget" wait_for_state "$id" IsUnMapped
  expect_launch 0 --show
  check "--show brings the widget back" wait_for_state "$id" IsViewable
  check "the orb came back at 600,300" wait_for_origin "$id" 600,300

  # Item 6, the language: from Chinese to English, written like the tray's.
  grep -q '"language": "en"' "$config/preferences.json" 2>/dev/null && fail "the language is English already"
  check "a second secondary click opens the menu" open_widget_menu 44 44
  check "the menu closes after its sixth item" pick_item Down 6
  for _ in $(seq 30); do grep -q '"language": "en"' "$config/preferences.json" 2>/dev/null && break; sleep 0.1; done
  grep -q '"language": "en"' "$config/preferences.json" || fail "the language item did not switch to English"

  # Item 7, start at login: the entry appears.
  local entry="$XDG_CONFIG_HOME/autostart/app.velaro.balance-float.desktop"
  check "the menu opens a third time" open_widget_menu 44 44
  check "the menu closes after its seventh item" pick_item Down 7
  for _ in $(seq 30); do [ -e "$entry" ] && break; sleep 0.1; done
  [ -e "$entry" ] || fail "start at login wrote no autostart entry"

  # A plain click still opens the card: the secondary clicks left no press behind.
  click_at 644 344
  check "a click after the menu opens the card" wait_for_size "$id" 328x328
  # The card refreshes as it opens; a pointer that leaves during that refresh
  # is not seen (a race of the page's own, apart from the menu).
  check "the card has opened" wait_for_view card
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88

  # Item 8, "Quit": the program ends with status 0.
  check "the menu opens a fourth time" open_widget_menu 44 44
  check "the menu closes after its last item" pick_item Up 1
  check "quit from the widget's menu ended the program" wait_for_exit "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  [ "$status" = 0 ] || fail "quit from the widget's menu ended with $status"
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

quit_during_a_held_request() {
  start_service "$work/hold"
  connect_first_key
  cp "$config/api-key-profiles.json" "$work/profiles-before"

  # From now on the service holds every request for 10 s.
  touch "$work/hold"
  expect_launch 0 --refresh
  for _ in $(seq 100); do grep -q held "$work/service" && break; sleep 0.1; done
  grep -q held "$work/service" || fail "no request reached the service after --refresh"

  local started told ended
  started=$(now_ms)
  expect_launch 0 --quit
  told=$(now_ms)
  while kill -0 "$app_pid" 2>/dev/null && (($(now_ms) - started < 15000)); do sleep 0.02; done
  ended=$(now_ms)
  echo "quit with a request held: the program was gone $((ended - told)) ms after the --quit launch returned" \
    "($((ended - started)) ms in all, the launch's own start-up included)"
  kill -0 "$app_pid" 2>/dev/null && fail "the program still runs 15 s after --quit"
  # The launch returns once the running copy has taken the request; from
  # there the quit is the running copy's alone (a second process's own
  # start-up, slow on a busy machine, is no part of it).
  ((ended - told <= 1000)) || fail "the program ended $((ended - told)) ms after taking --quit, not within 1 s"
  local status=0
  wait "$app_pid" || status=$?
  [ "$status" = 0 ] || fail "the program ended with $status after --quit"
  cmp -s "$config/api-key-profiles.json" "$work/profiles-before" || fail "quitting changed the profile list"
  ls "$config" | grep -q '\.tmp$' && fail "quitting left a half-written file: $(ls "$config")"
  return 0
}

# A quit right after a drag, before the moved orb has stood still long enough
# to be saved, still keeps where the user left it. The tray's Quit, clicked
# as a panel clicks it, comes quicker than any hand.
a_quit_right_after_a_drag_keeps_the_place() {
  "$watcher" >"$work/watcher" &
  pids+=($!)
  for _ in $(seq 50); do grep -q ready "$work/watcher" && break; sleep 0.1; done
  connected_orb_at 600 300
  read -r item_bus item_path < <(sed -n 2p "$work/watcher")
  [ -n "${item_bus:-}" ] || fail "no tray item registered"
  menu_path=$(gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" | tr -d "'")
  local quit
  quit=$(menu_ids | tail -1)
  drag_by 644 344 150 0
  check "the orb moved with the pointer" wait_for_origin "$id" 750,300
  gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.Event "$quit" clicked '<int32 0>' 0 >/dev/null
  check "quit ended the widget" wait_for_exit "$app_pid"
  grep -q '"x": 750' "$config/window-state.json" ||
    fail "the place of the drag was lost at the quit: $(cat "$config/window-state.json")"
}
