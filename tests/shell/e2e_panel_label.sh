# Scenarios of end_to_end.sh for the balance in the panel: the tray item's
# label and tooltip as the stand-in watcher's panel would read them. Sourced
# by end_to_end.sh (connected runs), whose helpers they use.

item_label() { item_property "$1" XAyatanaLabel | sed -n "s/^(<'\(.*\)'>,)\$/\1/p"; }
wait_for_label() {  # bus name, label
  for _ in $(seq 50); do [ "$(item_label "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}

# The label is the orb's text ("$24.9" for $24.86, the table of cases both
# sides follow) and follows the service's balance; the tooltip has the figures.
panel_label_follows_the_balance() {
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
}
