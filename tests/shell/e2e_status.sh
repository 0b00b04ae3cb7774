# Scenarios of end_to_end.sh for --status: the figures for any bar, from the
# running widget over its socket, or from the spending history when none
# runs. Sourced by end_to_end.sh (connected runs), whose helpers they use
# (and those of e2e_gestures.sh, e2e_demo.sh and e2e_tray.sh).

# One --status launch; its output, error output and status land in
# $work/status.{out,err,code}. Options: --status's own.
status_of() {
  local code=0
  timeout 10 "$program" "$@" >"$work/status.out" 2>"$work/status.err" || code=$?
  echo "$code" >"$work/status.code"
}
expect_status() {  # exit status, line pattern (grep -E), options...
  local code=$1 pattern=$2
  shift 2
  status_of "$@"
  [ "$(cat "$work/status.code")" = "$code" ] ||
    fail "$* ended with $(cat "$work/status.code"), expected $code: $(cat "$work/status.out" "$work/status.err")"
  [ "$(wc -l <"$work/status.out")" = 1 ] || fail "$* printed not one line: $(cat "$work/status.out")"
  grep -qE "$pattern" "$work/status.out" || fail "$* printed '$(cat "$work/status.out")', not /$pattern/"
}
# Checks a JSON status line: each NAME=VALUE (VALUE as JSON) holds.
json_holds() {  # line, NAME=VALUE...
  node -e '
    const status = JSON.parse(process.argv[1]);
    for (const field of ["text", "alt", "tooltip", "class", "percentage", "balance", "unit", "todayCost",
      "runwayDays", "asOfDate", "updatedAt", "status"]) {
      if (!(field in status)) { console.error("no " + field + " in " + process.argv[1]); process.exit(1); }
    }
    for (const pair of process.argv.slice(2)) {
      const [name, value] = [pair.slice(0, pair.indexOf("=")), JSON.parse(pair.slice(pair.indexOf("=") + 1))];
      if (JSON.stringify(status[name]) !== JSON.stringify(value)) {
        console.error(name + " is " + JSON.stringify(status[name]) + ", expected " + JSON.stringify(value));
        process.exit(1);
      }
    }' "$@"
}
follow_printed() { [ -s "$work/follow.out" ]; }

status_for_any_bar() {
  start_service
  local service=${pids[-1]}
  place_orb_at 600 300
  write_preferences en
  # Nothing runs and no key is saved.
  expect_status 1 '^Not connected$' --status

  set_service_figures 24.86 1.28
  connect_first_key
  expect_status 0 '^\$24\.9 · Today \$1\.28 · ≈ 19 days at the 7-day pace$' --status
  status_of --status=json
  json_holds "$(cat "$work/status.out")" class='"ok"' alt='"ok"' balance=24.86 unit='"USD"' todayCost=1.28 \
    status='"ok"' percentage=65 || fail "the JSON status: $(cat "$work/status.out")"
  # From where there is no display and no bus: the socket.
  local code=0
  env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$program" --status >"$work/status.out" 2>&1 || code=$?
  [ "$code" = 0 ] && grep -q '^\$24\.9 · ' "$work/status.out" ||
    fail "--status without a display or a bus ended with $code: $(cat "$work/status.out")"

  # A follower: a line now, one at each change, the end when the widget quits.
  "$program" --status=json --follow >"$work/follow.out" 2>"$work/follow.err" &
  local follower=$!
  pids+=($follower)
  eventually 50 follow_printed || fail "--follow printed nothing"
  set_service_figures 2.5 1.28
  refresh_and_wait
  eventually 50 grep -q '"balance":2.5' "$work/follow.out" || fail "--follow did not print the new reading: $(cat "$work/follow.out")"
  json_holds "$(grep '"balance":2.5' "$work/follow.out" | tail -1)" class='"low"' ||
    fail "under 3 days left is not low: $(tail -1 "$work/follow.out")"

  # The service goes away: the figures stay, marked stale, as on the card.
  kill "$service"
  wait "$service" 2>/dev/null || true
  "$program" --refresh || fail "--refresh failed"
  eventually 100 grep -q '"class":"stale"' "$work/follow.out" || fail "a failed reading did not make the figures stale: $(tail -1 "$work/follow.out")"
  expect_status 0 '^\$2\.50 · Today \$1\.28 · Data stale \((just now|[0-9]+ min ago)\)$' --status

  "$program" --quit || fail "--quit failed"
  check "the widget quit" wait_for_exit "$app_pid"
  check "--follow ended with the widget" wait_for_exit "$follower"
  json_holds "$(tail -1 "$work/follow.out")" class='"stale"' balance=2.5 ||
    fail "the follower's last line is not the history's: $(tail -1 "$work/follow.out")"
  grep -q 'the widget is not running' <(tail -1 "$work/follow.out") || fail "the last line does not say the widget quit"

  # No widget: the history's last reading, with its age.
  expect_status 0 '^\$2\.50 · read (just now|[0-9]+ min ago) · the widget is not running$' --status
  xdotool search --name '^Velaro Balance Float$' >/dev/null 2>&1 && fail "--status started a widget"

  # The key is in no output.
  grep -l 'sk-good' "$work"/status.* "$work"/follow.* && fail "a key is in the output of --status"
  return 0
}
