#!/usr/bin/env bash
# Compares the widget with a bare WebKitGTK page in the same kind of window,
# on Xvfb + openbox in a private D-Bus session with gnome-keyring:
#   time to first paint (launch until the window is shown, which both do only
#   after the page's first frame), total PSS of all processes (UI, web,
#   network), and CPU over 30 s with the orb idle, the card idle and hidden.
# The widget must be a build against the loopback stand-in service (the
# connected end-to-end tree), so that it shows real figures:
#   bench/shell-idle.sh [PROGRAM PKI_FOLDER]
# Defaults: build/tests/shell/connected/tree/velaro-balance-float and its pki.
# Not a test: it prints figures and judges nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${VELARO_BENCH_INNER:-}" ]; then
  program=${1:-$root/build/tests/shell/connected/tree/velaro-balance-float}
  pki=${2:-$root/build/tests/shell/connected/pki}
  [ -x "$program" ] || { echo "no connected build at $program: run ctest -R shell_end_to_end_connected first" >&2; exit 1; }
  export VELARO_BENCH_INNER=1
  exec env -u VELARO_TEST_SESSION "$root/scripts/with-test-session.sh" "$0" "$program" "$pki"
fi
program=$1 pki=$2
seconds=${BENCH_SECONDS:-30}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -o "$work/bare-page" "$root/bench/shell-bare-page.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1)
printf '<!doctype html><meta charset="utf-8"><body style="margin:0;background:transparent">' >"$work/bare.html"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
node "$root/tests/shell/fake_service.mjs" 39443 "$pki/server.pem" "$pki/server.key" >"$work/service" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/service" && break; sleep 0.1; done

descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
family() { echo "$1"; descendants "$1"; }
pss_mb() {
  local total=0 p kb
  for p in $(family "$1"); do
    kb=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$((total / 1024))"
}
cpu_ticks() {
  local total=0 p t
  for p in $(family "$1"); do
    t=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
cpu_percent() {  # pid: share of one core over $seconds, then the lowest and highest of its thirds
  local t0 t1 t2 t3 third
  third=$(awk -v s="$seconds" 'BEGIN{print s / 3}')
  t0=$(cpu_ticks "$1"); sleep "$third"
  t1=$(cpu_ticks "$1"); sleep "$third"
  t2=$(cpu_ticks "$1"); sleep "$third"
  t3=$(cpu_ticks "$1")
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN{
    k = 100 / hz / (s / 3); x = (b - a) * k; y = (c - b) * k; z = (d - c) * k
    lo = x; if (y < lo) lo = y; if (z < lo) lo = z
    hi = x; if (y > hi) hi = y; if (z > hi) hi = z
    printf "%.1f (%.1f-%.1f)", 100 * (d - a) / hz / s, lo, hi }'
}
shown_ms() {  # title, start time in ns: until the window is viewable and no longer cut to nothing
  local id
  for _ in $(seq 300); do
    for id in $(xdotool search --name "$1" 2>/dev/null); do
      if xwininfo -id "$id" -shape 2>/dev/null | grep -q 'Map State: IsViewable' &&
         xwininfo -id "$id" -shape | grep -q 'No window shape defined'; then
        echo $((($(date +%s%N) - $2) / 1000000)); return 0
      fi
    done
    sleep 0.02
  done
  echo "n/a"
}
window_of() { xdotool search --name "$1" | head -1; }
size_of() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
wait_size() { for _ in $(seq 100); do [ "$(size_of "$1")" = "$2" ] && return 0; sleep 0.1; done; return 1; }

# The bare page.
start=$(date +%s%N)
"$work/bare-page" "$work/bare.html" &
bare=$!
pids+=($bare)
bare_paint=$(shown_ms '^Bare WebKitGTK page$' "$start")
sleep 3
bare_pss=$(pss_mb "$bare")
bare_cpu=$(cpu_percent "$bare")
kill "$bare"

# The widget: first start shows the key manager; add a key, then measure.
start=$(date +%s%N)
"$program" >/dev/null 2>"$work/stderr" &
app=$!
pids+=($app)
app_paint=$(shown_ms '^Velaro Balance Float$' "$start")
id=$(window_of '^Velaro Balance Float$')
wait_size "$id" 328x328
sleep 1
xdotool type --delay 20 "Bench"; xdotool key Tab; xdotool type --delay 20 "sk-good-bench"; xdotool key Return
sleep 3
# The card is open while the pointer rests on it (it closes when the pointer leaves).
xdotool mousemove --window "$id" 160 160
sleep 2
card_pss=$(pss_mb "$app")
card_cpu=$(cpu_percent "$app")
xdotool mousemove 1270 790
wait_size "$id" 88x88 || { echo "the card did not close into the orb" >&2; exit 1; }
sleep 2
orb_pss=$(pss_mb "$app")
orb_cpu=$(cpu_percent "$app")
xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
sleep 2
hidden_cpu=$(cpu_percent "$app")

# CPU: the mean over the whole time, and in brackets the lowest and highest of its thirds.
printf '%-28s %18s %18s\n' "" "widget" "bare page"
printf '%-28s %18s %18s\n' "first paint (ms)" "$app_paint" "$bare_paint"
printf '%-28s %18s %18s\n' "PSS, all processes (MB)" "$orb_pss (orb)" "$bare_pss"
printf '%-28s %18s %18s\n' "PSS with the card (MB)" "$card_pss" ""
printf '%-28s %18s %18s\n' "CPU orb idle (% of a core)" "$orb_cpu" "$bare_cpu"
printf '%-28s %18s %18s\n' "CPU card idle" "$card_cpu" ""
printf '%-28s %18s %18s\n' "CPU hidden" "$hidden_cpu" ""
