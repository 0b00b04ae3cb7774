#!/usr/bin/env bash
# A day of running, compressed: the real widget (a connected build with the
# test hooks, the target velaro-balance-float-connected) against the loopback
# stand-in service, its five-minute poll sped up and its reading kept for
# no time, so every poll reaches the service; the window expands and
# collapses through the page's bridge between samples. Every 500 refresh
# cycles it prints the PSS of every process of the program (the widget, the
# WebKit web and network processes) and their open file descriptors, as CSV;
# at the end, the size of the spending history's file.
#   bench/day-of-running.sh PROGRAM PKI_FOLDER [CYCLES] [TOGGLES] [POLL_MS]
# Defaults: 10000 cycles, 2000 expand/collapse pairs, a poll every 50 ms.
# Single samples mislead: the web process's collector frees in steps (tens
# of MB at times), and PSS splits shared pages with any other program that
# maps them (another WebKit program starting on the machine moved one sample
# down by 70 MB). It passes when, after the first sample (caches warm), the
# median total PSS of the run's second half is within 5 MB of the first
# half's, and the descriptors at the last sample are no more than at the first. Run it as root (the
# widget cannot be dumped, so only root reads its /proc files), niced on a
# shared machine. It runs in a private network namespace when it can, so the
# stand-in's fixed port meets no other run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

if [ "${1:-}" != --inside ]; then
  [ $# -ge 2 ] || { echo "usage: $0 PROGRAM PKI_FOLDER [CYCLES] [TOGGLES] [POLL_MS]" >&2; exit 2; }
  program=$(readlink -f "$1") pki=$(readlink -f "$2")
  shift 2
  if unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash \
      "$root/scripts/with-test-session.sh" "$0" --inside "$program" "$pki" "$@"
  fi
  exec "$root/scripts/with-test-session.sh" "$0" --inside "$program" "$pki" "$@"
fi

program=$2 pki=$3 cycles=${4:-10000} toggles=${5:-2000} poll_ms=${6:-50}
sample_every=500
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

node "$root/tests/shell/fake_service.mjs" 39443 "$pki/server.pem" "$pki/server.key" >"$work/service" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^ready [0-9]' "$work/service" && break; sleep 0.1; done
grep -q '^ready [0-9]' "$work/service" || { echo "the stand-in service did not start" >&2; exit 1; }

export VELARO_TEST_PAGE_SCRIPT="$work/page-script.js" VELARO_TEST_PAGE_REPORT="$work/page-report.json"
start_program() {
  "$program" >>"$work/stdout" 2>>"$work/stderr" &
  app_pid=$!
  pids+=($app_pid)
  # The page hook is in place once the window is (a signal before it would
  # end the program): a loaded machine takes more than a few seconds.
  local shown=false
  for _ in $(seq 1200); do
    xdotool search --name '^Velaro Balance Float$' >/dev/null 2>&1 && { shown=true; break; }
    kill -0 "$app_pid" 2>/dev/null || { echo "the widget ended at its start" >&2; exit 1; }
    sleep 0.1
  done
  $shown || { echo "the widget showed no window within 2 minutes" >&2; exit 1; }
  sleep 1
}
run_in_page() {  # script text, seconds
  printf '%s\n' "$1" >"$VELARO_TEST_PAGE_SCRIPT"
  rm -f "$VELARO_TEST_PAGE_REPORT"
  kill -USR2 "$app_pid"
  for _ in $(seq $(($2 * 10))); do [ -s "$VELARO_TEST_PAGE_REPORT" ] && return 0; sleep 0.1; done
  echo "the page did not answer: $1" >&2
  exit 1
}

# A key, added through the page's bridge; the next start is connected.
start_program
run_in_page "return await window.webkit.messageHandlers.velaro.postMessage(
  { kind: 'command', command: 'add_api_key', args: { name: 'Bench', apiKey: 'sk-good-bench-0001' } });" 30
grep -q '"status":"ok"' "$VELARO_TEST_PAGE_REPORT" || { echo "adding the key failed: $(cat "$VELARO_TEST_PAGE_REPORT")" >&2; exit 1; }
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

# The page's own poll, at POLL_MS instead of five minutes.
cat >"$work/start.js" <<JS
const pageSetInterval = window.setInterval.bind(window);
window.setInterval = (run, ms, ...rest) => pageSetInterval(run, ms >= 30000 ? $poll_ms : ms, ...rest);
JS
export VELARO_TEST_PAGE_START_SCRIPT="$work/start.js" VELARO_TEST_SNAPSHOT_MAX_AGE_MS=0
start_program

requests() { grep -c 'GET /v1/usage' "$work/service" || true; }
processes() {  # the widget and every process below it
  local all=$app_pid queue=$app_pid pid child
  while [ -n "$queue" ]; do
    set -- $queue
    pid=$1
    shift
    queue="$*"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
      all="$all $child"
      queue="$queue $child"
    done
  done
  echo "$all"
}
pss_kb() { awk '/^Pss:/{print $2}' /proc/"$1"/smaps_rollup; }
# Memory the process itself wrote (its heaps): unlike PSS, and unlike clean
# private pages, it does not move when other programs on the machine load or
# drop the same libraries.
dirty_kb() { awk '/^Private_Dirty:/{print $2}' /proc/"$1"/smaps_rollup; }
fd_count() { ls /proc/"$1"/fd | wc -l; }

toggle_batch=$((toggles * sample_every / cycles))
toggle_script="const send = (command, args = {}) =>
  window.webkit.messageHandlers.velaro.postMessage({ kind: 'command', command, args });
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
for (let i = 0; i < $toggle_batch; i++) {
  await send('expand_widget', { workArea: null });
  await frame();
  await send('collapse_widget');
  await frame();
}
return $toggle_batch;"

base=$(requests)
toggled=0
echo "cycle,expand_collapse,pss_kb_total,private_dirty_kb_total,fds_total,processes,pss_kb_each,private_dirty_kb_each,fds_each"
first_pss="" first_fds="" samples=()
for ((mark = 0; mark <= cycles; mark += sample_every)); do
  while [ $(( $(requests) - base )) -lt "$mark" ]; do
    kill -0 "$app_pid" 2>/dev/null || { echo "the widget ended" >&2; exit 1; }
    sleep 0.2
  done
  total_pss=0 total_private=0 total_fds=0 each_pss="" each_dirty="" each_fds="" names=""
  for pid in $(processes); do
    p=$(pss_kb "$pid") f=$(fd_count "$pid")
    d=$(dirty_kb "$pid")
    total_pss=$((total_pss + p)) total_fds=$((total_fds + f)) total_private=$((total_private + d))
    each_dirty="$each_dirty$d;"
    names="$names$(cut -c1-15 /proc/"$pid"/comm | tr -d ' ');" each_pss="$each_pss$p;" each_fds="$each_fds$f;"
  done
  echo "$mark,$toggled,$total_pss,$total_private,$total_fds,${names%;},${each_pss%;},${each_dirty%;},${each_fds%;}"
  # The baseline is the first sample after warming up.
  if [ "$mark" = "$sample_every" ]; then first_pss=$total_pss first_private=$total_private first_fds=$total_fds; fi
  [ "$mark" -ge "$sample_every" ] && samples+=("$mark $total_pss")
  if [ "$mark" -lt "$cycles" ]; then
    run_in_page "$toggle_script" 300
    toggled=$((toggled + toggle_batch))
  fi
done
[ -n "$first_pss" ] || { first_pss=$total_pss first_private=$total_private first_fds=$total_fds; }
fd_growth=$((total_fds - first_fds))
echo "# from cycle $sample_every to $cycles: PSS grew by $((total_pss - first_pss)) kB (private dirty memory by" \
  "$((total_private - first_private)) kB), descriptors by $fd_growth" >&2
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
half=$((cycles / 2))
first_half=$(printf '%s\n' "${samples[@]}" | awk -v half=$half '$1 <= half { print $2 }' | median)
second_half=$(printf '%s\n' "${samples[@]}" | awk -v half=$half '$1 > half { print $2 }' | median)
median_growth=$((second_half - first_half))
echo "# median PSS: first half $first_half kB, second half $second_half kB, growth $median_growth kB" >&2
# Every reading reached the spending history; readings of one key less than a
# minute apart within a service day keep only the later, so its file stays small.
history="${XDG_DATA_HOME:-$HOME/.local/share}/app.velaro.balance-float/history.sqlite3"
# SQLite reuses the write-ahead log's file after each automatic checkpoint
# (every 1000 pages), so the log stays at about 4 MB once it has filled.
size_of() { if [ -f "$1" ]; then stat -c %s "$1"; else echo 0; fi; }
echo "# spending history after $cycles readings: the database $(size_of "$history") bytes," \
  "its write-ahead log $(size_of "$history-wal") bytes, rows:" \
  "$(sqlite3 -readonly "$history" 'SELECT (SELECT count(*) FROM readings) || " readings, " || (SELECT count(*) FROM daily_costs) || " days"' 2>&1)" >&2
[ "$median_growth" -lt 5120 ] && [ "$fd_growth" -le 0 ]
