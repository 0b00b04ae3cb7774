# Scenarios of end_to_end.sh for the balance in the panel: the tray item's
# label and tooltip as the stand-in watcher's panel would read them, and the
# tooltip as Debian's xfce4-panel shows it. Sourced by end_to_end.sh
# (connected runs), whose helpers they use (and those of e2e_tray.sh,
# e2e_gestures.sh, e2e_demo.sh and e2e_reliability.sh).

item_label() { item_property "$1" XAyatanaLabel | sed -n "s/^(<'\(.*\)'>,)\$/\1/p"; }
wait_for_label() {  # bus name, label
  for _ in $(seq 50); do [ "$(item_label "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}
# The stand-in refuses these keys from now on, as the site does a deleted key.
revoke_keys() {  # JSON array of keys
  put_to_stand_in /test/revoked "$1" "revoked keys"
}
# One command through the page's own bridge, as the page sends it; prints the hook's report.
page_command() {  # command, arguments as a script's object literal
  printf "return await window.webkit.messageHandlers.velaro.postMessage(%s);\n" \
    "{ kind: 'command', command: '$1', args: $2 }" >"$work/command.js"
  run_in_page "$work/command.js"
}

# The label is the orb's text ("$24.9" for $24.86, the table of cases both
# sides follow) and follows the service's balance; the tooltip has the figures.
# A key the service refuses shows the card's status word, a good key brings a
# figure back, and a disconnect shows at once the card's words for no key.
panel_label_follows_the_balance() {
  use_page_hook
  "$watcher" >"$work/watcher" &
  pids+=($!)
  check "the watcher starts" wait_for_line "$work/watcher" ready
  start_service
  set_service_figures 24.86 1
  connect_first_key
  check "the item registers" wait_for_line "$work/watcher" '^org.kde.StatusNotifierItem-'
  local item_bus
  item_bus=$(grep -m1 '^org.kde.StatusNotifierItem-' "$work/watcher" | cut -d' ' -f1)
  wait_for_label "$item_bus" '$24.9' || fail "the label is '$(item_label "$item_bus")', not the orb's \$24.9"
  item_property "$item_bus" XAyatanaLabelGuide | grep -qF "'\$24.9'" || fail "the label has no guide"
  item_property "$item_bus" ToolTip | grep -qF '$24.86' || fail "the tooltip lacks the balance: $(item_property "$item_bus" ToolTip)"
  item_property "$item_bus" Title | grep -q "Velaro" || fail "the title is no longer the program's name"

  set_service_figures 2.5 1
  refresh_and_wait
  wait_for_label "$item_bus" '$2.50' || fail "the label did not follow the balance: '$(item_label "$item_bus")'"
  item_property "$item_bus" ToolTip | grep -qF '$2.50' || fail "the tooltip did not follow the balance"

  # The service refuses the key now: the card's status word (the page speaks
  # Chinese until switched), never the figure.
  revoke_keys '["sk-good-e2e-0001"]'
  refresh_and_wait
  wait_for_label "$item_bus" 'API Key 无效' || fail "a refused key left the label at '$(item_label "$item_bus")'"
  local tip
  tip=$(item_property "$item_bus" ToolTip)
  case "$tip" in
    *"'API Key 无效', '请检查 Key 是否完整"*) ;;
    *) fail "the tooltip does not say the key is refused: $tip" ;;
  esac
  case "$tip" in *'$2.50'*) fail "the tooltip still holds the last figure: $tip" ;; esac
  echo 'return document.body.innerText;' >"$work/text.js"
  run_in_page "$work/text.js" | grep -qF 'API Key 无效' ||
    fail "the page does not show the same word: $(cat "$VELARO_TEST_PAGE_REPORT")"

  # A good key for the same profile, through the page's bridge: a figure again.
  local profile_id
  profile_id=$(grep -o '"activeProfileId": "[^"]*"' "$config/api-key-profiles.json" | cut -d'"' -f4)
  page_command rebind_api_key "{ profileId: '$profile_id', apiKey: 'sk-good-e2e-0002' }" | grep -q '"status":"ok"' ||
    fail "the page's rebind to a good key was refused: $(cat "$VELARO_TEST_PAGE_REPORT")"
  wait_for_label "$item_bus" '$2.50' ||
    fail "a good key again did not bring the figure back: '$(item_label "$item_bus")'"

  # Disconnected through the page's bridge: at once what the card says without a key.
  page_command disconnect_api_key '{}' >/dev/null
  wait_for_label "$item_bus" '尚未连接' || fail "after a disconnect the label is '$(item_label "$item_bus")'"
  tip=$(item_property "$item_bus" ToolTip)
  case "$tip" in
    *"'尚未连接', '请输入 Velaro API Key。'"*) ;;
    *) fail "after a disconnect the tooltip is $tip" ;;
  esac
}

# Viewable windows straight under the root that lie below the panel, as
# "id x y width height".
windows_below_the_panel() {
  local window
  for window in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xwininfo -id "$window" 2>/dev/null | awk -v id="$window" '
      /Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2}
      /Map State:/{v=($3=="IsViewable")} END{ if (v && y >= 32 && y < 200 && w < 600) print id, x, y, w, h }'
  done
}

# Debian's xfce4-panel draws no label beside the icon: there the figures are
# in the tooltip, which shows when the pointer rests on the icon.
panel_tooltip_in_xfce() {
  start_service
  set_service_figures 24.86 1
  start_xfce_panel
  place_orb_at 900 400
  # In English, like the README that shows it.
  printf '{\n  "locked": false,\n  "language": "en"\n}' >"$config/preferences.json"
  connect_first_key
  local icon
  for _ in $(seq 100); do icon=$(tray_icon_center) && break; sleep 0.1; done
  [ -n "${icon:-}" ] || fail "no tray icon in the panel"
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88
  local before
  before=$(windows_below_the_panel)
  read -r x y <<<"$icon"
  xdotool mousemove "$((x - 3))" "$y"
  sleep 0.2
  xdotool mousemove "$x" "$y"
  local tip=""
  for _ in $(seq 50); do
    tip=$(windows_below_the_panel | grep -vxF "$before" | head -1) && [ -n "$tip" ] && break
    sleep 0.1
  done
  [ -n "$tip" ] || fail "no tooltip showed while the pointer rested on the icon"
  sleep 0.5
  local _id tx ty tw th
  read -r _id tx ty tw th <<<"$tip"
  echo "tooltip at $tx,$ty, ${tw}x$th"
  # The README's picture: the panel's left end with the tooltip under it.
  import -window root -crop "$((tx + tw > 304 ? tx + tw + 16 : 320))x$((ty + th + 12))+0+0" +repage \
    "$artifacts/panel-tooltip.png"
}
