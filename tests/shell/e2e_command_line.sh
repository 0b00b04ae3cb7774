# Scenarios of end_to_end.sh for the command line: a second launch with an
# option makes the running widget act, over the session bus or, without one,
# over the instance socket; with no widget running the options answer on the
# spot. Sourced by end_to_end.sh, whose helpers (start_program, widget_window,
# map_state, ...) they use. No tray host runs in these scenarios.

# A second launch with the given options; its status, output and error
# output land in $work/launch.{status,out,err}. With no_display set, the
# launch runs as from ssh, cron or a user unit: the session bus, no DISPLAY.
launch() {
  local status=0 unset_display=()
  [ -n "${no_display:-}" ] && unset_display=(-u DISPLAY)
  timeout 30 env "${unset_display[@]}" "$program" "$@" >"$work/launch.out" 2>"$work/launch.err" || status=$?
  echo "$status" >"$work/launch.status"
}
launch_status() { cat "$work/launch.status"; }
expect_launch() {  # expected status, options...
  local expected=$1
  shift
  launch "$@"
  [ "$(launch_status)" = "$expected" ] ||
    fail "$* ended with $(launch_status), expected $expected: $(cat "$work/launch.err")"
}

wait_for_exit() {  # pid
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# The first copy ends through --quit from a second launch, with status 0.
quit_from_a_second_launch() {
  expect_launch 0 --quit
  check "--quit ended the running widget" wait_for_exit "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  [ "$status" = 0 ] || fail "the widget ended with $status after --quit"
}

# A click as a hand makes it, with the focus first on another window.
click_held() {  # window to focus first, x, y (screen)
  xdotool windowactivate --sync "$1"
  xdotool mousemove "$2" "$3"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
}
button_releases() { grep -c ButtonRelease "$work/xev" || true; }
more_releases_than() { (($(button_releases) > $1)); }

stored_preferences() {  # locked, language
  mkdir -p "$config"
  printf '{\n  "locked": %s,\n  "alwaysOnTop": true,\n  "stayExpanded": false,\n  "language": "%s"\n}' \
    "$1" "$2" >"$config/preferences.json"
}

command_line_drives_the_running_widget() {
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328

  expect_launch 0 --hide
  check "--hide hides the widget" wait_for_state "$id" IsUnMapped
  expect_launch 0 --show
  check "--show shows the widget" wait_for_state "$id" IsViewable
  for _ in $(seq 30); do [ "$(xdotool getwindowfocus)" = "$id" ] && break; sleep 0.1; done
  [ "$(xdotool getwindowfocus)" = "$id" ] || fail "--show did not give the widget the focus"
  expect_launch 0 --toggle
  check "--toggle hides a shown widget" wait_for_state "$id" IsUnMapped
  expect_launch 0 --toggle
  check "--toggle shows a hidden widget" wait_for_state "$id" IsViewable
  expect_launch 0 --refresh
  # A plain second launch still brings the widget forward.
  expect_launch 0 --hide
  check "--hide hides the widget again" wait_for_state "$id" IsUnMapped
  expect_launch 0
  check "a plain second launch shows the widget" wait_for_state "$id" IsViewable
  # Wrong options never reach the running widget.
  expect_launch 2 --hide --quit
  expect_launch 2 --frobnicate
  grep -q '^Usage: ' "$work/launch.err" || fail "an unknown option gave no usage text"
  expect_launch 0 --help
  grep -q -- '--unlock' "$work/launch.out" || fail "--help does not list --unlock"
  [ "$(map_state "$id")" = IsViewable ] || fail "a wrong command line changed the widget"
  # Where the web process's sandbox cannot be made, its line is said as well.
  [ "$(grep -v '^web process sandbox cannot be made here' "$work/stderr" | grep -c .)" -le 1 ] ||
    fail "the widget wrote more than its fallback line: $(cat "$work/stderr")"
  quit_from_a_second_launch
}

# A widget started locked does not take clicks; --unlock from a second launch
# makes it take them (the window manager focuses the widget on a click that
# reaches it), and stores that.
command_line_unlock_takes_clicks() {
  stored_preferences true en
  # A plain window under the whole screen that reports the clicks it gets
  # (line-buffered: a few clicks would not fill xev's output buffer).
  stdbuf -oL xev -event button -geometry 1280x800+0+0 >"$work/xev" 2>&1 &
  pids+=($!)
  eventually 100 event_window_viewable || fail "the window beneath did not appear"
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  eventually 100 drawn "$id" || fail "the key manager was never drawn"
  local xev_window x y before
  xev_window=$(xdotool search --name '^Event Tester$' | head -1)
  read -r x y < <(origin "$id" | tr , ' ')
  x=$((x + 164)) y=$((y + 164))
  # Locked: the click goes through to the window beneath (a click goes to
  # one window only), so the widget is not focused.
  before=$(button_releases)
  click_held "$xev_window" "$x" "$y"
  eventually 50 more_releases_than "$before" || fail "the click did not reach the window beneath the locked widget"
  [ "$(xdotool getwindowfocus)" = "$id" ] && fail "the locked widget took the click"

  expect_launch 0 --unlock
  eventually 50 grep -q '"locked": false' "$config/preferences.json" || fail "--unlock was not stored"
  grep -q '"language": "en"' "$config/preferences.json" || fail "--unlock lost the other preferences"
  before=$(button_releases)
  click_held "$xev_window" "$x" "$y"
  # The window manager focuses the widget on the click that reaches it; that click reached no other window.
  for _ in $(seq 30); do [ "$(xdotool getwindowfocus)" = "$id" ] && break; sleep 0.1; done
  [ "$(xdotool getwindowfocus)" = "$id" ] || fail "the click on the unlocked widget did not focus it"
  [ "$(button_releases)" = "$before" ] || fail "the click went through the unlocked widget"
  quit_from_a_second_launch
}

# Requests from where there is no display (ssh, cron, a user unit) reach the
# running widget over the session bus; only a launch that would itself become
# the widget needs the display.
command_line_needs_no_display() {
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  no_display=1 expect_launch 0 --hide
  check "--hide without a display hides the widget" wait_for_state "$id" IsUnMapped
  no_display=1 expect_launch 0 --show
  check "--show without a display shows the widget" wait_for_state "$id" IsViewable
  no_display=1 expect_launch 0 --toggle
  check "--toggle without a display hides the widget" wait_for_state "$id" IsUnMapped
  no_display=1 expect_launch 0
  check "a plain launch without a display shows the widget" wait_for_state "$id" IsViewable
  no_display=1 expect_launch 0 --refresh
  no_display=1 expect_launch 0 --unlock
  kill -0 "$app_pid" || fail "the widget ended"
  no_display=1 quit_from_a_second_launch

  # None running now: the requests are answered on the spot, and a launch
  # that would become the widget asks for a display, and leaves none behind.
  no_display=1 expect_launch 1 --quit
  grep -q 'no widget is running' "$work/launch.err" || fail "--quit without a display, none running: $(cat "$work/launch.err")"
  no_display=1 expect_launch 1
  grep -q 'set DISPLAY' "$work/launch.err" || fail "a start without a display did not ask for DISPLAY: $(cat "$work/launch.err")"
  xdotool search --name '^Velaro Balance Float$' >/dev/null 2>&1 && fail "a launch without a display made a widget window"
  start_program
  widget_window >/dev/null || fail "no widget could start after a launch without a display"
}

# Nothing running: --quit and --hide fail with one line and start nothing;
# --unlock clears a stored lock in the file and starts nothing either.
command_line_with_none_running() {
  local option
  for option in --quit --hide; do
    expect_launch 1 "$option"
    [ "$(wc -l <"$work/launch.err")" = 1 ] || fail "$option: not one line: $(cat "$work/launch.err")"
    grep -q 'no widget is running' "$work/launch.err" || fail "$option: $(cat "$work/launch.err")"
  done
  # Not locked: nothing to clear, and no file is made.
  expect_launch 0 --unlock
  [ -e "$config/preferences.json" ] && fail "--unlock made a preferences file"
  stored_preferences true en
  expect_launch 0 --unlock
  grep -q 'cleared the stored lock' "$work/launch.out" || fail "--unlock did not say what it did"
  grep -q '"locked": false' "$config/preferences.json" || fail "--unlock left the stored lock"
  grep -q '"language": "en"' "$config/preferences.json" || fail "--unlock lost the other preferences"
  [ -e "$config/preferences.json.bak" ] || fail "--unlock did not go through the settings writer"
  xdotool search --name '^Velaro Balance Float$' >/dev/null 2>&1 && fail "a widget window appeared"
  return 0
}

# The same requests travel over the instance socket when the session bus
# address leads nowhere.
command_line_without_session_bus() {
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  expect_launch 0 --hide
  check "--hide over the socket hides the widget" wait_for_state "$id" IsUnMapped
  expect_launch 0 --show
  check "--show over the socket shows the widget" wait_for_state "$id" IsViewable
  no_display=1 expect_launch 0 --hide
  check "--hide over the socket without a display hides the widget" wait_for_state "$id" IsUnMapped
  no_display=1 expect_launch 0 --show
  check "--show over the socket without a display shows the widget" wait_for_state "$id" IsViewable
  quit_from_a_second_launch
  expect_launch 1 --quit
}

# The widget lives on one desktop (not on all of them). Seen from another
# desktop it is not on screen: --toggle and --show bring it over, mapped and
# focused, instead of hiding it where the user cannot find it (it is kept out
# of the pager).
desktop_of() { xdotool get_desktop_for_window "$1" 2>/dev/null; }
on_the_desktop_in_view() {  # window
  local desktop
  for _ in $(seq 50); do
    desktop=$(desktop_of "$1")
    [ "$desktop" = "$(xdotool get_desktop)" ] && [ "$(map_state "$1")" = IsViewable ] && return 0
    sleep 0.1
  done
  echo "the widget is on desktop ${desktop:-none} ($(map_state "$1")), the desktop in view is $(xdotool get_desktop)" >&2
  return 1
}
go_to_desktop() {
  xdotool set_desktop "$1"
  for _ in $(seq 50); do [ "$(xdotool get_desktop)" = "$1" ] && return 0; sleep 0.1; done
  fail "desktop $1 did not come into view"
}
show_brings_the_widget_to_the_desktop_in_view() {
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  [ "$(xdotool get_num_desktops)" -ge 4 ] || fail "the window manager offers fewer than 4 desktops"
  [ "$(desktop_of "$id")" = 0 ] || fail "the widget started on desktop $(desktop_of "$id"), not 0"

  go_to_desktop 1
  check "the widget is out of view on another desktop" wait_for_state "$id" IsUnMapped
  expect_launch 0 --toggle
  check "--toggle from another desktop brings the widget over" on_the_desktop_in_view "$id"

  go_to_desktop 2
  expect_launch 0 --show
  check "--show from another desktop brings the widget over" on_the_desktop_in_view "$id"
  for _ in $(seq 30); do [ "$(xdotool getwindowfocus)" = "$id" ] && break; sleep 0.1; done
  [ "$(xdotool getwindowfocus)" = "$id" ] || fail "--show did not give the widget the focus"

  # On the desktop in view the toggle still hides; hidden on one desktop, it
  # is shown on the one in view.
  expect_launch 0 --toggle
  check "--toggle hides the widget in view" wait_for_state "$id" IsUnMapped
  go_to_desktop 3
  expect_launch 0 --toggle
  check "--toggle shows the hidden widget on the desktop in view" on_the_desktop_in_view "$id"
  quit_from_a_second_launch
}

# A launch from cron: no session bus, no runtime folder, only a home and
# (for the options that may start a widget) a display. It reaches the widget
# started in the session over the instance socket and ends: no second window,
# no second process (a launch that became a widget would not end). The session's runtime folder is a folder of the test run
# here, not logind's /run/user/<uid> that a launch from cron would look in:
# the widget is started without it, so that both work the folder out alike.
cron_launch() {  # expected status, options...
  local expected=$1 status=0
  shift
  timeout 30 env -i HOME="$HOME" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin "$program" "$@" \
    >"$work/launch.out" 2>"$work/launch.err" || status=$?
  [ "$status" = "$expected" ] || fail "from cron, $* ended with $status, expected $expected: $(cat "$work/launch.err")"
}
command_line_from_cron() {
  unset XDG_RUNTIME_DIR
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  cron_launch 0 --toggle
  check "--toggle from cron hides the widget" wait_for_state "$id" IsUnMapped
  cron_launch 0 --toggle
  check "--toggle from cron shows the widget" wait_for_state "$id" IsViewable
  cron_launch 0 --refresh
  [ "$(xdotool search --name '^Velaro Balance Float$' | wc -l)" = 1 ] ||
    fail "a launch from cron made a second widget window"
  grep -q 'tray setup failed' "$work/launch.err" && fail "a launch from cron set up a widget of its own"
  cron_launch 0 --quit
  check "--quit from cron ended the running widget" wait_for_exit "$app_pid"
}

# Minimized from its taskbar button (no tray here, so the widget is in the
# taskbar), the widget is out of sight: Show / Hide brings it back instead of
# hiding what nobody sees.
a_minimized_widget_comes_back() {
  start_program
  local id
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  xdotool windowminimize --sync "$id"
  check "the widget is minimized" wait_for_state "$id" IsUnMapped
  expect_launch 0 --toggle
  check "--toggle brings a minimized widget back" wait_for_state "$id" IsViewable
  expect_launch 0 --toggle
  check "--toggle hides the widget in view" wait_for_state "$id" IsUnMapped
  expect_launch 0 --toggle
  check "--toggle shows the hidden widget" wait_for_state "$id" IsViewable
  xdotool windowminimize --sync "$id"
  check "the widget is minimized again" wait_for_state "$id" IsUnMapped
  expect_launch 0 --show
  check "--show brings a minimized widget back" wait_for_state "$id" IsViewable
  quit_from_a_second_launch
}
