# End-to-end scenarios of the spending history: readings of two keys, the
# history view in the card, the key manager's balances, the export.
# Sourced by end_to_end.sh (connected runs), whose helpers they use.

# The stand-in's figures for one key from now on: a balance and 30 days of
# costs, today first.
set_figures() {  # key, balance, JSON array of daily costs
  put_to_stand_in /test/figures "{\"key\": \"$1\", \"balance\": $2, \"dailyCosts\": $3}" figures
}

history_state() {
  run_in_page "$page_scripts/history_state.js"
}

# After readings of two keys the key manager shows each one's balance; the
# card's history draws thirty bars that follow the service's daily costs;
# --export-history prints those days, with the widget running and without.
spending_history_of_two_keys() {
  use_page_hook
  # The service's day (UTC+8) may change during the run: its rows are of the
  # day before the readings or the day after them.
  local day_before
  day_before=$(TZ=Asia/Shanghai date +%F)
  start_service
  # Thirty days that differ, today ($0.30) first and the dearest ($3.00) 20 days ago.
  local costs='[0.3,1.2,0.6,2.4,0.9,1.5,0.45,2.1,1.05,0.75,1.8,0.15,2.7,1.35,0.6,1.95,0.3,2.25,1.65,0.9,3,0.45,1.2,2.55,0.75,1.5,0.6,2.85,1.05,0.4]'
  set_figures sk-good-e2e-0001 40.5 "$costs"
  set_figures sk-good-e2e-0002 12.4 "$costs"
  place_orb_at 600 300
  mkdir -p "$config"
  write_preferences en
  connect_first_key
  # A second key, read at another balance, becomes the active one.
  click_button "Manage API Keys, active Main"
  click_button "Add API Key"
  type_name_and_key Spare sk-good-e2e-0002
  xdotool key Return
  for _ in $(seq 100); do grep -q '"name": "Spare"' "$config/api-key-profiles.json" 2>/dev/null && break; sleep 0.1; done
  grep -q '"name": "Spare"' "$config/api-key-profiles.json" || fail "the second key was not added"
  check "the card opens with the second key" wait_for_view card

  click_button "Manage API Keys, active Spare"
  check "the key manager opens" wait_for_view key-manager
  eventually 50 both_balances_shown || fail "the key manager does not show both keys' balances"
  screenshot "$id" key-manager-balances
  click_button "Back to balance"
  click_button "Spending history"
  eventually 50 bars_follow_the_costs "$costs" || fail "the history's bars do not follow the service's daily costs"
  screenshot "$id" history-view

  # The export, beside the running widget: both keys' 30 days.
  local csv="$work/history.csv"
  "$program" --export-history "$csv" || fail "--export-history failed beside the running widget"
  head -1 "$csv" | tr -d '\r' | grep -q '^profile,date,daily cost,last balance,unit$' || fail "the export's header: $(head -1 "$csv")"
  [ "$(grep -c '^Main,' "$csv")" = 30 ] && [ "$(grep -c '^Spare,' "$csv")" = 30 ] ||
    fail "the export holds $(grep -c '^Main,' "$csv") days of Main and $(grep -c '^Spare,' "$csv") of Spare, 30 each expected"
  grep -qE "^Spare,($day_before|$(TZ=Asia/Shanghai date +%F)),0.3,12.4,USD" "$csv" ||
    fail "today's row of Spare: $(grep '^Spare' "$csv" | tail -1)"

  # And once the widget has quit: the same file.
  "$program" --quit >/dev/null 2>&1 || fail "--quit failed"
  check "the widget quits" wait_for_exit "$app_pid"
  "$program" --export-history >"$work/again.csv" || fail "--export-history failed with no widget running"
  cmp -s "$csv" "$work/again.csv" || fail "the export without the widget differs: $(diff "$csv" "$work/again.csv" | head -5)"
}

# The key manager shows each key's balance, just read.
both_balances_shown() {
  local state
  state=$(history_state)
  node -e '
    const { result } = JSON.parse(process.argv[1]);
    const want = [/^\$40\.50? · just now$/, /^\$12\.40? · just now$/];
    const lines = result.balances.map((line) => line.replace(/\s+/g, " "));
    if (lines.length !== 2 || !want.every((line) => lines.some((shown) => line.test(shown)))) {
      console.error("the key manager shows " + JSON.stringify(lines) + ", expected both of " + want.join(" and "));
      process.exit(1);
    }' "$state"
}

# The history draws thirty bars, each the share of the dearest day's cost
# that its day's cost is, today last.
bars_follow_the_costs() {  # JSON array of daily costs, today first
  local state
  state=$(history_state)
  node -e '
    const { result } = JSON.parse(process.argv[1]);
    const costs = JSON.parse(process.argv[2]).reverse();  // oldest first, as drawn
    const most = Math.max(...costs);
    if (result.bars.length !== 30) { console.error(result.bars.length + " bars, 30 expected"); process.exit(1); }
    result.bars.forEach((bar, day) => {
      const expected = costs[day] / most;
      if (Math.abs(bar.share - expected) > 0.03) {
        console.error("bar " + day + " (" + bar.label + ") fills " + bar.share.toFixed(3) + " of the chart, expected " + expected.toFixed(3));
        process.exit(1);
      }
    });
    if (!/cost \$0\.30? /.test(result.bars[29].label)) { console.error("today is not last: " + result.bars[29].label); process.exit(1); }' \
    "$state" "$1"
}
