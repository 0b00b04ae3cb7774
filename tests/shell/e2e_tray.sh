# Scenarios of end_to_end.sh for the tray icon when the panel comes late or
# goes away: the stand-in watcher, and Debian's xfce4-panel with its status
# tray as a user meets it. Sourced by end_to_end.sh, whose helpers
# (start_program, widget_window, map_state, ...) they use.

in_taskbar() { ! xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; }
wait_for_taskbar() {  # window, "in" or "out"
  for _ in $(seq 50); do
    if in_taskbar "$1"; then [ "$2" = in ] && return 0; else [ "$2" = out ] && return 0; fi
    sleep 0.1
  done
  return 1
}
wait_for_line() {  # file, pattern
  for _ in $(seq 50); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
item_property() {  # bus name, property
  gdbus call --session --timeout 5 --dest "$1" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$2"
}

# The watcher starts 3 s after the widget: the item registers and the widget
# leaves the taskbar; the watcher quitting puts it back. (A watcher without a
# host, and a host that registers later, are met on a private bus by the
# tray's own tests.)
tray_host_arrives_and_leaves() {
  start_program
  local started=$SECONDS id
  id=$(widget_window) || fail "no widget window appeared"
  check "no watcher: the widget is in the taskbar" wait_for_taskbar "$id" in
  sleep $((3 - (SECONDS - started) > 0 ? 3 - (SECONDS - started) : 0))
  "$watcher" >"$work/watcher" &
  local watcher_pid=$!
  pids+=($watcher_pid)
  check "the watcher starts" wait_for_line "$work/watcher" ready
  check "the item registers with a watcher that appears later" wait_for_line "$work/watcher" '^org.kde.StatusNotifierItem-'
  local item_bus
  item_bus=$(grep -m1 '^org.kde.StatusNotifierItem-' "$work/watcher" | cut -d' ' -f1)
  item_property "$item_bus" ItemIsMenu | grep -q '<false>' || fail "the item says it is only a menu"
  item_property "$item_bus" Category | grep -q "<'ApplicationStatus'>" || fail "the item's category is wrong"
  item_property "$item_bus" IconPixmap | grep -q '(16, 16, \[byte' || fail "the item has no 16 px pixmap"
  check "a host: the widget leaves the taskbar" wait_for_taskbar "$id" out
  grep -q 'tray host found; leaving the taskbar' "$work/stderr" || fail "no line for the host that came"

  kill "$watcher_pid"
  check "the watcher quits: the widget is back in the taskbar" wait_for_taskbar "$id" in
  grep -q 'tray host gone; back in the taskbar' "$work/stderr" || fail "no line for the host that went"
  kill -0 "$app_pid" || fail "program ended"
}

# A panel whose only plugin is the status tray, configured in this home.
start_xfce_panel() {
  local channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$channel"
  cat >"$channel/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
  xfce4-panel >"$work/panel.log" 2>&1 &
  pids+=($!)
}

# The status tray runs in a plugin process (wrapper-2.0) whose window sits in
# the panel; with our icon its only item, the icon is that window's middle.
tray_icon_center() {
  local window
  for window in $(xdotool search --class wrapper-2.0 2>/dev/null); do
    xwininfo -id "$window" | awk '
      /Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2}
      /Map State:/{viewable=($3=="IsViewable")}
      END{ if (viewable && y == 0 && w < 100) { print int(x + w / 2), int(y + h / 2); found=1 } exit !found }' &&
      return 0
  done
  return 1
}
screenshot_panel() { import -window root -crop 200x250+0+0 +repage "$artifacts/$1.png"; }
# The plugin's mapped windows below the panel tall enough for eight rows.
viewable_menu_windows() {
  local window
  for window in $(xdotool search --class wrapper-2.0 2>/dev/null); do
    xwininfo -id "$window" | awk '/Absolute upper-left Y:/{y=$4} /Height:/{h=$2} /Map State:/{v=($3=="IsViewable")}
      END{ if (v && y >= 32 && h >= 8 * 20) print "'"$window"'" }'
  done
}

xfce_panel_started_later_shows_the_widget() {
  start_program
  local started=$SECONDS id
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  # Hidden, the way a user hides it: a close request.
  timeout 10 xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
  check "close request hides the window" wait_for_state "$id" IsUnMapped
  sleep $((5 - (SECONDS - started) > 0 ? 5 - (SECONDS - started) : 0))
  start_xfce_panel
  local items=""
  for _ in $(seq 100); do
    items=$(gdbus call --session --timeout 2 --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
      2>/dev/null) && echo "$items" | grep -q StatusNotifierItem- && break
    sleep 0.1
  done
  echo "$items" | grep -q StatusNotifierItem- || fail "the panel's watcher never got the item: $items $(cat "$work/panel.log")"
  check "the panel: the widget leaves the taskbar" wait_for_line "$work/stderr" 'tray host found; leaving the taskbar'
  local icon
  for _ in $(seq 50); do icon=$(tray_icon_center) && break; sleep 0.1; done
  [ -n "${icon:-}" ] || fail "no tray icon in the panel"
  sleep 0.5
  screenshot_panel xfce-panel-icon

  # A left click, as a hand makes it: shown and focused, no menu.
  read -r x y <<<"$icon"
  xdotool mousemove "$x" "$y"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
  check "a left click on the icon shows the widget" wait_for_state "$id" IsViewable
  for _ in $(seq 30); do [ "$(xdotool getwindowfocus)" = "$id" ] && break; sleep 0.1; done
  [ "$(xdotool getwindowfocus)" = "$id" ] || fail "the left click did not give the widget the focus"
  in_taskbar "$id" && fail "the widget is in the taskbar while the panel shows its icon"
  # The click's effect (shown, focused) is there: it opened no menu with it.
  [ -z "$(viewable_menu_windows)" ] || fail "a left click opened a menu"

  # A right click opens the menu with the eight items.
  xdotool mousemove "$x" "$y" mousedown 3
  sleep 0.12
  xdotool mouseup 3
  local menu=""
  for _ in $(seq 30); do menu=$(viewable_menu_windows) && [ -n "$menu" ] && break; sleep 0.1; done
  [ -n "$menu" ] || fail "a right click opened no menu"
  sleep 0.3
  screenshot_panel xfce-panel-menu
  # The menu the panel shows, read as the panel reads it (menu_labels).
  item_bus=$(echo "$items" | grep -o "org.kde.StatusNotifierItem-[0-9]*-[0-9]*" | head -1)
  menu_path=$(item_property "$item_bus" Menu | grep -o "'/[^']*'" | tr -d "'")
  local chinese=$'显示 / 隐藏\n立即刷新\n管理 API Keys\n停用当前 Key\n解锁悬浮窗\nSwitch to English\n开机启动\n退出'
  [ "$(menu_labels)" = "$chinese" ] || fail "the panel's menu holds: $(menu_labels | tr '\n' '|')"
  xdotool key Escape
  kill -0 "$app_pid" || fail "program ended"
}
