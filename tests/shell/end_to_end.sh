#!/usr/bin/env bash
# Runs the real program as a user would meet it: on an X server (Xvfb) with a
# window manager (openbox), in a private D-Bus session with gnome-keyring, and
# acts through real pointer and keyboard events (xdotool).
#   end_to_end.sh PROGRAM WATCHER ARTIFACT_FOLDER [PKI_FOLDER]
#   end_to_end.sh --list plain|connected   (the scenarios of a run, one a line)
# With PKI_FOLDER, PROGRAM is a build whose service is the loopback stand-in
# (fake_service.mjs with that folder's certificate, on a port the system gives
# each scenario), and the scenarios that need a connected key run instead.
# Each scenario gets its own display, bus, keyring, home folder and stand-in
# port, so scenarios may run side by side (ctest runs one test per scenario).
# ONLY=<scenario> runs just that one; a name the run does not have fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

plain_scenarios="first_start_without_tray single_instance_and_close single_instance_without_session_bus tray_menu
  shape_follows_the_compositor command_line_drives_the_running_widget command_line_unlock_takes_clicks
  command_line_with_none_running command_line_needs_no_display command_line_without_session_bus
  show_brings_the_widget_to_the_desktop_in_view returns_from_a_gone_monitor
  runs_on_x11_whatever_the_session_says tray_host_arrives_and_leaves xfce_panel_started_later_shows_the_widget
  command_line_from_cron a_minimized_widget_comes_back"
connected_scenarios="add_key_then_orb_and_card card_click_keeps_the_snapped_orb the_card_closes_however_soon_the_pointer_leaves
  panels_grow_from_the_orbs_corner a_dragged_card_closes_into_its_corner
  orb_drag_then_click drags_in_a_row_each_move_the_orb a_quit_right_after_a_drag_keeps_the_place
  drag_with_a_pause expand_and_collapse_at_the_edges lock_lets_clicks_through always_on_top_follows_the_preference
  orb_at_scale_two delete_through_the_dialog demo_run_leaves_the_user_untouched low_balance_warnings
  widget_menu_matches_the_tray quit_during_a_held_request hostile_bridge_input the_key_in_no_file
  the_page_comes_back_after_its_process_ends spending_history_of_two_keys a_late_first_frame_keeps_the_key_manager_on_screen
  panel_label_follows_the_balance panel_tooltip_in_xfce the_site_opens_as_the_session_would status_for_any_bar"

if [ "${1:-}" = --list ]; then
  case ${2:-} in
    plain) printf '%s\n' $plain_scenarios ;;
    connected) printf '%s\n' $connected_scenarios ;;
    *) echo "usage: $0 --list plain|connected" >&2; exit 2 ;;
  esac
  exit 0
fi

if [ "${1:-}" != "--scenario" ]; then
  program=$1 watcher=$2 artifacts=$3 pki=${4:-}
  mkdir -p "$artifacts"
  failed=0
  scenarios=$plain_scenarios run=plain
  [ -n "$pki" ] && scenarios=$connected_scenarios run=connected
  if [ -n "${ONLY:-}" ]; then
    case " $(echo $scenarios) " in
      *" $ONLY "*) scenarios=$ONLY ;;
      *) echo "no scenario $ONLY in the $run run" >&2; exit 1 ;;
    esac
  fi
  for scenario in $scenarios; do
    echo "== $scenario"
    if env -u VELARO_TEST_SESSION "$root/scripts/with-test-session.sh" \
        "$0" --scenario "$scenario" "$program" "$watcher" "$artifacts" "$pki"; then
      echo "== $scenario: passed"
    else
      echo "== $scenario: FAILED"
      failed=1
    fi
  done
  exit $failed
fi

scenario=$2 program=$3 watcher=$4 artifacts=$5 pki=${6:-}
work=$(mktemp -d)
pids=()
cleanup() {
  # Only what still runs: the number of a process that has ended may already
  # belong to another one (on a busy machine process numbers come round fast).
  local running
  running=" $(jobs -pr | tr '\n' ' ') "
  for pid in "${pids[@]}"; do [[ $running == *" $pid "* ]] && kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # A service the bus started may still be writing its files here.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  # What the screen showed, for whoever reads the failure.
  import -window root "$artifacts/failed-$scenario.png" 2>/dev/null || true
  exit 1
}
check() { local what=$1; shift; "$@" || fail "$what"; }
# Tries a check up to TRIES times, 0.1 s apart, until it holds.
eventually() {  # tries, command...
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The display, a window manager that handles close requests (Alt+F4) and focus.
# Xvfb writes its display number once it takes connections (seconds on a
# busy machine: it compiles its keymap first). The window manager is ready
# once it lists what it supports; on a busy machine that can take several
# seconds, and a window mapped before it would go unmanaged (no focus, no close
# request). Now and then openbox gives up on a display that has only just
# started, and once in a while the display itself stops answering before the
# window manager reaches it: the window manager is started again, then the
# whole desktop, display and all.
display_answers() { [ -n "${DISPLAY:-}" ] && xprop -root >/dev/null 2>&1; }
wm_ready() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; }
start_display() {
  unset DISPLAY
  exec 3>"$work/display"
  setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=($xvfb_pid)
  for _ in $(seq 300); do [ -s "$work/display" ] && break; kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -1 "$work/display")"
  for _ in $(seq 300); do display_answers && return 0; kill -0 "$xvfb_pid" 2>/dev/null || return 1; sleep 0.1; done
  return 1
}
start_window_manager() {
  setpriv --pdeathsig KILL openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  pids+=($wm_pid)
  for _ in $(seq 300); do wm_ready && return 0; kill -0 "$wm_pid" 2>/dev/null || return 1; sleep 0.1; done
  return 1
}
desktop_ready=false
for attempt in 1 2 3; do
  if start_display; then
    for _ in 1 2 3; do
      start_window_manager && { desktop_ready=true; break 2; }
      kill "$wm_pid" 2>/dev/null || true
      display_answers || break
      sleep 1
    done
  fi
  echo "the desktop did not start (attempt $attempt; display ${DISPLAY:-none}$(kill -0 "$xvfb_pid" 2>/dev/null || echo ', Xvfb had ended'))" >&2
  kill "$xvfb_pid" "${wm_pid:-}" 2>/dev/null || true
done
$desktop_ready || {
  echo "FAIL: the desktop did not start: Xvfb: $(cat "$work/xvfb.log"); openbox: $(cat "$work/openbox.log" 2>/dev/null)" >&2
  exit 1
}

config="$XDG_CONFIG_HOME/app.velaro.balance-float"

start_program() {  # stderr goes to $work/stderr
  "$program" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  pids+=($app_pid)
}

# The widget's X window id, once it is mapped and viewable.
widget_window() {
  local id
  for _ in $(seq 150); do
    for id in $(xdotool search --name '^Velaro Balance Float$' 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}
geometry() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
origin() { xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x "," y}'; }
map_state() { xwininfo -id "$1" | awk '/Map State:/{print $3}'; }
wait_for_size() {  # window, expected size
  for _ in $(seq 100); do [ "$(geometry "$1")" = "$2" ] && return 0; sleep 0.1; done
  echo "size is $(geometry "$1"), expected $2" >&2
  return 1
}
wait_for_state() {  # window, map state
  for _ in $(seq 100); do [ "$(map_state "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}
# A close request through the window manager (Alt+F4 on the active window).
# On a loaded machine the activation right after the start can fail
# ("XGetWindowProperty[_NET_ACTIVE_WINDOW] failed") and the keys go nowhere,
# as they would for a person pressing them before the window had the focus:
# asked again, three times at most.
close_by_window_manager() {  # window
  for _ in 1 2 3; do
    timeout 10 xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4 || true
    for _ in $(seq 30); do [ "$(map_state "$1")" = IsUnMapped ] && return 0; sleep 0.1; done
  done
  return 1
}
# The connected program's test hooks (src/platform/linux/page/page_test_hooks.hpp):
# a script run in the page on SIGUSR2, its report in a file. The program reads
# these when it starts; every connected scenario has them.
page_scripts="$here/page"
use_page_hook() {
  export VELARO_TEST_PAGE_SCRIPT="$work/page-script.js" VELARO_TEST_PAGE_REPORT="$work/page-report.json"
}
# The page's report on a script, or status 1 when none came within the seconds given.
page_answer() {  # script file [seconds]
  cp "$1" "$VELARO_TEST_PAGE_SCRIPT"
  rm -f "$VELARO_TEST_PAGE_REPORT"
  kill -USR2 "$app_pid" 2>/dev/null || return 1
  for _ in $(seq $((${2:-10} * 50))); do
    [ -s "$VELARO_TEST_PAGE_REPORT" ] && { cat "$VELARO_TEST_PAGE_REPORT"; return 0; }
    sleep 0.02
  done
  return 1
}
# Runs a script in the page and prints the hook's report.
run_in_page() {  # script file [seconds]
  page_answer "$@" || fail "the page script $(basename "$1") gave no report"
}
page_text() {  # script file: the script's result, a string
  page_answer "$1" 5 | sed -n 's/.*"result":"\([^"]*\)".*/\1/p'
}
page_text_is() { [ "$(page_text "$1")" = "$2" ]; }
# What the page shows ("card settled clicks=3": page/view.js).
page_view() { page_text "$page_scripts/view.js"; }
page_at_rest() { [[ "$(page_view)" == "$1 settled "* ]]; }
# Waits until the page shows that view at rest, and the window has the size
# given: the card has finished opening, the orb closing, the key manager
# drawing (the page's own word, not a time).
wait_for_view() {  # view (key-manager, card, orb), [window size]
  eventually 150 page_at_rest "$1" || { echo "the page shows '$(page_view)', not $1 at rest" >&2; return 1; }
  [ -z "${2:-}" ] || wait_for_size "$id" "$2"
}
# The clicks the page has handled: each one counted after the page's own
# handlers ran, so a check of what a click did not do waits for this first.
clicks_handled() { page_view | sed -n 's/.*clicks=\([0-9]*\).*/\1/p'; }
clicks_more_than() { local now; now=$(clicks_handled); [ -n "$now" ] && ((now > $1)); }

# Types into the field that has the keyboard focus, once the page says it is
# the one expected (a text or password field, empty) and the widget's window
# has the focus: the key manager focuses its first field when it opens, and
# keys typed before that would go nowhere.
field_has_focus() {  # text|password
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && [ "$(page_text "$page_scripts/focus.js")" = "$1 focused 0" ]
}
type_into_field() {  # text|password, what to type
  eventually 150 field_has_focus "$1" ||
    fail "the $1 field never had the focus: the page says '$(page_text "$page_scripts/focus.js")', the focus is on $(xdotool getwindowfocus) (the widget $id)"
  xdotool type --delay 20 "$2"
}
# A name and a key, as a person fills the key manager (Return is the caller's).
type_name_and_key() {  # name, key
  type_into_field text "$1"
  xdotool key Tab
  type_into_field password "$2"
}

# A real click on the page's button of that accessible name. The page may be
# drawing the view the button is on: the button is looked for again until it
# is there, and the click is made once the page is at rest.
button_at() {  # label: its centre in the window
  run_in_page "$page_scripts/button_rects.js" | node -e '
    const report = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const button = (report.result || []).find((b) => b.label === process.argv[1]);
    if (!button) process.exit(1);
    console.log(button.x, button.y);' "$1"
}
page_settled() { [[ "$(page_view)" == *" settled "* ]]; }
click_button() {  # label
  local at=""
  for _ in $(seq 50); do
    page_settled && at=$(button_at "$1") && break
    sleep 0.1
  done
  [ -n "$at" ] || fail "no button \"$1\" on the page: $(run_in_page "$page_scripts/button_rects.js")"
  local origin_now
  origin_now=$(origin "$id")
  click_at $(( ${origin_now%,*} + ${at% *} )) $(( ${origin_now#*,} + ${at#* } ))
}

# xev's plain white window, mapped (beneath the widget, started later).
event_window_viewable() {
  local window
  for window in $(xdotool search --name '^Event Tester$' 2>/dev/null); do
    xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
white_window_beneath() {  # geometry
  xev -geometry "$1" >/dev/null 2>&1 &
  pids+=($!)
  eventually 100 event_window_viewable || fail "the white window did not appear"
}
# The widget's window is whole, not cut to its face (a compositor runs).
not_cut() { [ "$(shape_extents "$1")" = none ]; }

# The page has drawn a frame into the window: its middle shows more than a
# few colours (text, a field's edge), where a window not yet drawn shows one.
# For the plain program, which has no hook to ask the page.
drawn() {  # window
  local colours
  colours=$(import -window root -crop "120x120+$(origin "$1" | awk -F, '{print $1 + 104 "+" $2 + 104}')" \
    -format %k info: 2>/dev/null) && ((colours > 20))
}
screenshot() {  # window, name
  import -window root -crop "$(geometry "$1")+$(origin "$1" | tr , +)" +repage "$artifacts/$2.png"
}

first_start_without_tray() {
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  # No profiles yet: the page opens the key manager, which needs the card size.
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  # The page has started (and read what settings there are) once it draws.
  eventually 100 drawn "$id" || fail "the key manager was never drawn"
  sleep 1  # its opening animation, for the picture
  screenshot "$id" key-manager
  check "no tray host: the fallback line" grep -qx 'tray setup failed; enabling taskbar fallback' "$work/stderr"
  [ "$(grep -c 'tray setup failed' "$work/stderr")" = 1 ] || fail "the fallback line appears once"
  xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR && fail "window is kept out of the taskbar"
  xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "window is not kept above"
  [ -e "$config/preferences.json" ] && fail "a first start wrote preferences.json"
  [ -e "$config/api-key-profiles.json" ] && fail "a first start wrote api-key-profiles.json"
  kill -0 "$app_pid" || fail "program ended"
}

single_instance_and_close() {
  start_program
  local first=$app_pid id place
  id=$(widget_window) || fail "no widget window appeared"
  place=$(origin "$id")
  # A close request through the window manager (Alt+F4) only hides the widget.
  check "close request hides the window" close_by_window_manager "$id"
  # (Had the request ended the program, the second copy below would stay
  # running as the widget.)
  kill -0 "$first" || fail "close request ended the program"
  # A second copy brings the first one forward and ends.
  "$program" >"$work/second.out" 2>&1 &
  local second=$!
  for _ in $(seq 100); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$second" 2>/dev/null && fail "the second copy is still running"
  wait "$second" || fail "the second copy ended with an error"
  kill -0 "$first" || fail "the first copy ended"
  check "second launch shows the widget" wait_for_state "$id" IsViewable
  [ "$(origin "$id")" = "$place" ] || fail "widget came back at $(origin "$id"), not $place"
  # The second launch also gives the widget the keyboard focus.
  for _ in $(seq 30); do [ "$(xdotool getwindowfocus)" = "$id" ] && break; sleep 0.1; done
  [ "$(xdotool getwindowfocus)" = "$id" ] || fail "the widget did not get the focus"
}

# A session bus address that leads nowhere: GApplication would let every
# copy run, the socket guard keeps it to one.
single_instance_without_session_bus() {
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
  start_program
  local first=$app_pid id
  id=$(widget_window) || fail "no widget window appeared"
  check "close request hides the window" close_by_window_manager "$id"
  "$program" >"$work/second.out" 2>&1 &
  local second=$!
  for _ in $(seq 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$second" 2>/dev/null && fail "the second copy is still running"
  wait "$second" || fail "the second copy ended with an error: $(cat "$work/second.out")"
  kill -0 "$first" || fail "the first copy ended"
  check "second launch shows the widget" wait_for_state "$id" IsViewable
}

# The tray through the stand-in panel: the exported menu, read and clicked
# over D-Bus the way a panel does it.
menu_layout() { gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
  --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'; }
menu_labels() { menu_layout | grep -o "'label': <'[^']*'>" | sed "s/'label': <'\\(.*\\)'>/\\1/"; }
menu_ids() { menu_layout | grep -o '<([0-9]*, {' | tr -dc '0-9\n'; }
click_item() {  # position in the menu, from 1
  local id
  id=$(menu_ids | sed -n "$1p")
  gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.Event "$id" clicked '<int32 0>' 0 >/dev/null
}

tray_menu() {
  "$watcher" >"$work/watcher" &
  pids+=($!)
  for _ in $(seq 50); do grep -q ready "$work/watcher" && break; sleep 0.1; done
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  for _ in $(seq 50); do [ "$(wc -l <"$work/watcher")" -ge 2 ] && break; sleep 0.1; done
  read -r item_bus item_path < <(sed -n 2p "$work/watcher")
  [ -n "${item_bus:-}" ] || fail "no tray item registered"
  menu_path=$(gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" | tr -d "'")
  grep -q 'tray setup failed' "$work/stderr" && fail "tray reported as failed with a host present"
  xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "window is in the taskbar with a tray"

  local chinese english_after
  chinese=$'显示 / 隐藏\n立即刷新\n管理 API Keys\n停用当前 Key\n解锁悬浮窗\nSwitch to English\n开机启动\n退出'
  english_after=$'Show / Hide\nRefresh now\nManage API Keys\nDeactivate current Key\nUnlock widget\n切换到中文\nStart at login\nQuit'
  [ "$(menu_labels)" = "$chinese" ] || fail "menu does not start in Chinese: $(menu_labels | tr '\n' '|')"

  click_item 6  # language
  for _ in $(seq 30); do [ "$(menu_labels)" = "$english_after" ] && break; sleep 0.1; done
  [ "$(menu_labels)" = "$english_after" ] || fail "language switch gave: $(menu_labels | tr '\n' '|')"
  eventually 50 grep -q '"language": "en"' "$config/preferences.json" || fail "language not written to preferences.json"
  eventually 100 drawn "$id" || fail "the key manager is not drawn"
  sleep 1  # the page's redraw in English, for the picture
  screenshot "$id" key-manager-english

  click_item 7  # start at login
  local entry="$XDG_CONFIG_HOME/autostart/app.velaro.balance-float.desktop"
  for _ in $(seq 30); do [ -e "$entry" ] && break; sleep 0.1; done
  grep -qx "Exec=\"$(readlink -f "$program")\"" "$entry" || fail "autostart entry missing or wrong"
  menu_layout | grep -q "'toggle-state': <1>" || fail "start at login is not checked"
  click_item 7
  for _ in $(seq 30); do [ -e "$entry" ] || break; sleep 0.1; done
  [ -e "$entry" ] && fail "autostart entry still there"
  menu_layout | grep -q "'toggle-state': <1>" && fail "start at login is still checked"

  click_item 1  # show / hide
  check "show / hide hides a visible widget" wait_for_state "$id" IsUnMapped
  gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.kde.StatusNotifierItem.SecondaryActivate 0 0 >/dev/null
  check "middle click shows the hidden widget" wait_for_state "$id" IsViewable

  click_item 8  # quit
  local status=0
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "quit did not end the program"
  wait "$app_pid" || status=$?
  [ "$status" = 0 ] || fail "quit ended with $status"
}

add_key_then_orb_and_card() {
  start_service
  # The screenshots (the README's too) show the real look: a compositor, so
  # the transparent corners show the white window beneath them.
  white_window_beneath 1280x800+0+0
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  place_orb_at 600 300
  start_program
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  check "the widget is whole under the compositor" eventually 100 not_cut "$id"
  # The name field has the focus; the key field is next.
  type_name_and_key Main sk-good-e2e-0001
  check "the key is in its field" eventually 50 page_text_is "$page_scripts/focus.js" "password focused 16"
  check "the key manager is at rest" wait_for_view key-manager
  screenshot "$id" key-manager-filled
  xdotool key Return
  local profiles="$config/api-key-profiles.json"
  for _ in $(seq 100); do [ -s "$profiles" ] && break; sleep 0.1; done
  [ -s "$profiles" ] || fail "adding the key wrote no profile list"
  grep -q '"name": "Main"' "$profiles" || fail "the profile list lacks the new profile"
  grep -q 'sk-good' "$profiles" && fail "the key was written to the profile list"
  local profile_id
  profile_id=$(grep -o '"activeProfileId": "[^"]*"' "$profiles" | cut -d'"' -f4)
  [ -n "$profile_id" ] || fail "the new profile is not active"
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.SearchItems \
    "{'service': 'app.velaro.balance-float', 'account': 'api-key:$profile_id'}" | grep -q "objectpath '/" ||
    fail "the keyring holds no entry for the new profile"
  grep -q "GET /v1/usage" "$work/service" || fail "the key was not verified against the service"
  check "the card opens with the figures" wait_for_view card 328x328
  screenshot "$id" card
  # The pointer enters the card, then leaves it: the card closes into the orb.
  local card_origin
  card_origin=$(origin "$id")
  xdotool mousemove --window "$id" 160 160
  sleep 0.5  # the pointer rests on the card
  xdotool mousemove 1270 790
  check "pointer away collapses to the orb" wait_for_view orb 88x88
  screenshot "$id" orb
  echo "card at $card_origin, orb at $(origin "$id")"
  # A click on the orb opens the card again.
  xdotool mousemove --window "$id" 44 44 click 1
  check "a click on the orb opens the card" wait_for_view card 328x328
  screenshot "$id" card-again
}

source "$here/e2e_tray.sh"
source "$here/e2e_gestures.sh"
source "$here/e2e_command_line.sh"
source "$here/e2e_demo.sh"
source "$here/e2e_widget_menu.sh"
source "$here/e2e_reliability.sh"
source "$here/e2e_panel_label.sh"
source "$here/e2e_history.sh"
source "$here/e2e_status.sh"
[ -n "$pki" ] && use_page_hook
"$scenario"
