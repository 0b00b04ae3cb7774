#!/usr/bin/env bash
# Compares the widget with a bare WebKitGTK page in the same kind of window,
# and with another commit's widget, on Xvfb + openbox (no compositor) in a
# private D-Bus session with gnome-keyring:
#   time to first paint (launch until the window is shown: the bare page drops
#   its empty shape, the widget is cut to its face, both only after the page's
#   first frame), total PSS of all processes (UI, web, network), and CPU with
#   the card open under a resting pointer (its figures, then its spending
#   history), the orb at rest right after the card
#   closed, the orb after its first minute at rest, and hidden.
# Beside them, the floors: the widget's own built page (face/dist) in the bare
# program, on its sample data with no native side ("page alone"; its memory
# also after the views a widget round shows before its own is measured), and one
# ring-wide strip turned once a second on the bare page (the card at rest).
# The programs take turns, round after round, and each figure is the median of
# the rounds. The widget must be a build against the loopback stand-in service
# (the connected end-to-end tree), so that it shows real figures:
#   bench/shell-idle.sh [--against REV] [--rounds N] [PROGRAM PKI_FOLDER]
# Defaults: 3 rounds; build/tests/shell/connected/velaro-balance-float
# and its pki. --against builds REV the same way (in build-bench/, kept for the
# next run) and measures it in the same rounds. BENCH_SECONDS (30) is each CPU
# window. It ends with one line per goal: the ratio, the goal, and whether it
# is met; the exit status is 1 when one is missed. Goals against REV are
# judged only with --against.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${VELARO_BENCH_INNER:-}" ]; then
  against="" rounds=3
  while (($#)); do
    case $1 in
      --against) against=$2; shift 2 ;;
      --rounds) rounds=$2; shift 2 ;;
      *) break ;;
    esac
  done
  program=${1:-$root/build/tests/shell/connected/velaro-balance-float}
  pki=${2:-$root/build/tests/shell/connected/pki}
  [ -x "$program" ] || { echo "no connected build at $program: build the tree first (scripts/build.sh build)" >&2; exit 1; }
  other=""
  if [ -n "$against" ]; then
    rev=$(git -C "$root" rev-parse --short "$against")
    dir=$root/build-bench/$rev
    other=$dir/tree/velaro-balance-float
    if [ ! -x "$other" ]; then
      echo "building $against ($rev) in $dir" >&2
      rm -rf "$dir/src" && mkdir -p "$dir/src"
      git -C "$root" archive "$rev" | tar -x -C "$dir/src"
      # The page's packages: this checkout's, when the lock file is the same.
      if cmp -s "$dir/src/face/package-lock.json" "$root/face/package-lock.json"; then
        ln -s "$root/face/node_modules" "$dir/src/face/node_modules"
      else
        (cd "$dir/src/face" && npm ci --no-audit --no-fund >/dev/null)
      fi
      cmake -S "$dir/src" -B "$dir/tree" -DVELARO_SERVICE_BASE_ADDRESS=https://127.0.0.1:39443 \
        "-DVELARO_ROOT_BUNDLE=$pki/root.pem" -DVELARO_TEST_HOOKS=ON >/dev/null
      cmake --build "$dir/tree" -j2 --target velaro-balance-float >/dev/null
    fi
  fi
  export VELARO_BENCH_INNER=1
  exec env -u VELARO_TEST_SESSION "$root/scripts/with-test-session.sh" "$0" "$rounds" "$program" "$pki" "$other"
fi
rounds=$1 program=$2 pki=$3 other=${4:-}
seconds=${BENCH_SECONDS:-30}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -o "$work/bare-page" "$root/bench/shell-bare-page.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1)
printf '<!doctype html><meta charset="utf-8"><body style="margin:0;background:transparent">' >"$work/bare.html"
# The least a turning ring can cost: one strip of the ring's width turned at the
# card's rest pace (once a second, a quarter of the full speed), over the bare page.
cat >"$work/strip.html" <<'HTML'
<!doctype html><meta charset="utf-8"><body style="margin:0;background:transparent">
<div id="strip" style="position:absolute;left:4px;right:4px;top:4px;height:2px"></div>
<script>
const strip = document.getElementById('strip');
setInterval(() => {
  strip.style.background = `conic-gradient(from ${(performance.now() / 19200) * 360 % 360}deg, #527ef3, #4ebfca, #ff8f76, #527ef3)`;
}, 1000);
</script>
HTML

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
for _ in $(seq 50); do grep -q '^ready [0-9]' "$work/service" && break; sleep 0.1; done

descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
family() { echo "$1"; descendants "$1"; }
# "total ui web network" in MB: all processes, then the program's own, the web
# processes and the network process (helpers such as bubblewrap count only in
# the total).
pss_mb() {
  local total=0 ui=0 web=0 net=0 p kb
  for p in $(family "$1"); do
    kb=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    kb=${kb:-0}
    total=$((total + kb))
    if [ "$p" = "$1" ]; then ui=$((ui + kb)); continue; fi
    case $(cat "/proc/$p/comm" 2>/dev/null) in
      WebKitWebProces*) web=$((web + kb)) ;;
      WebKitNetworkPr*) net=$((net + kb)) ;;
    esac
  done
  echo "$((total / 1024)) $((ui / 1024)) $((web / 1024)) $((net / 1024))"
}
cpu_ticks() {
  local total=0 p t
  for p in $(family "$1"); do
    t=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
cpu_percent() {  # pid: share of one core over $seconds
  local t0 t1
  t0=$(cpu_ticks "$1")
  sleep "$seconds"
  t1=$(cpu_ticks "$1")
  awk -v a="$t0" -v b="$t1" -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN{printf "%.2f", 100 * (b - a) / hz / s}'
}
# Shown: viewable, and either not shaped at all (the bare page, or the widget
# under a compositor) or cut to something (the widget's face without one);
# the widget is mapped cut to nothing until its first frame.
shown() {
  local info
  info=$(xwininfo -id "$1" -shape 2>/dev/null) || return 1
  grep -q 'Map State: IsViewable' <<<"$info" || return 1
  grep -q 'No window shape defined' <<<"$info" && return 0
  # "Window shape extents:  320x320+4+4"; cut to nothing, the size is 0x0.
  awk '/Window shape extents/{split($4, size, "x"); w = size[1] + 0} END{exit !(w > 0)}' <<<"$info"
}
shown_ms() {  # title, start time in ns
  local id
  for _ in $(seq 500); do
    for id in $(xdotool search --name "$1" 2>/dev/null); do
      if shown "$id"; then echo $((($(date +%s%N) - $2) / 1000000)); return 0; fi
    done
    sleep 0.02
  done
  echo "n/a"
}
window_of() { xdotool search --name "$1" | head -1; }
size_of() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
wait_size() { for _ in $(seq 100); do [ "$(size_of "$1")" = "$2" ] && return 0; sleep 0.1; done; return 1; }

# One round of the bare program on an HTML file or a page's folder:
# "paint pss cpu ui_pss web_pss network_pss".
measure_bare() {  # file or folder
  local start bare paint pss parts cpu
  start=$(date +%s%N)
  "$work/bare-page" "$1" &
  bare=$!
  pids+=($bare)
  paint=$(shown_ms '^Bare WebKitGTK page$' "$start")
  sleep 3
  read -r pss parts <<<"$(pss_mb "$bare")"
  cpu=$(cpu_percent "$bare")
  kill "$bare"
  wait "$bare" 2>/dev/null || true
  echo "$paint $pss $cpu $parts"
}

# The page alone through the views a widget round shows before its memory is
# measured: started without a key (its key manager), the first sample key
# chosen, its card under the pointer, the card's history, then the pointer
# away, the card closed into its orb: "pss ui_pss web_pss network_pss". The
# places are the page's own in a 328 px window.
measure_page_views() {
  local page id pss parts
  JSC_useJIT=0 "$work/bare-page" --size 328x328 --query '?state=connect' "$root/face/dist" &
  page=$!
  pids+=($page)
  [ "$(shown_ms '^Bare WebKitGTK page$' "$(date +%s%N)")" != n/a ] || { echo "the page alone did not show" >&2; exit 1; }
  id=$(window_of '^Bare WebKitGTK page$')
  sleep 2
  xdotool mousemove --window "$id" 76 122 click 1
  sleep 1
  xdotool mousemove --window "$id" 67 70 click 1
  sleep 1
  xdotool mousemove --window "$id" 160 160
  sleep 2
  xdotool mousemove --window "$id" 296 262 click 1
  sleep 2
  xdotool mousemove 1270 790
  sleep 4
  read -r pss parts <<<"$(pss_mb "$page")"
  kill "$page"
  wait "$page" 2>/dev/null || true
  echo "$pss $parts"
}

# One round of a widget, on a settings folder of its own (so each start is a
# first start: the key manager, a key, then the card):
# "paint pss card_cpu orb_cpu orb_late_cpu hidden_cpu ui_pss web_pss network_pss history_cpu".
measure_widget() {  # program, round
  local start app id paint pss parts card orb late hidden closed history
  XDG_CONFIG_HOME=$(mktemp -d "$work/config-$2-XXXX")
  export XDG_CONFIG_HOME
  start=$(date +%s%N)
  "$1" >/dev/null 2>"$work/stderr" &
  app=$!
  pids+=($app)
  paint=$(shown_ms '^Velaro Balance Float$' "$start")
  id=$(window_of '^Velaro Balance Float$')
  wait_size "$id" 328x328 || { echo "no key manager from $1" >&2; exit 1; }
  sleep 1
  xdotool type --delay 20 "Bench"; xdotool key Tab; xdotool type --delay 20 "sk-good-bench"; xdotool key Return
  sleep 3
  # The card is open while the pointer rests on it (it closes when the pointer leaves).
  xdotool mousemove --window "$id" 160 160
  sleep 2
  card=$(cpu_percent "$app")
  # The card's spending history (its button sits above the site button; a
  # widget without one stays on its figures), the pointer resting on it.
  xdotool mousemove --window "$id" 272 238 click 1
  sleep 1
  xdotool mousemove --window "$id" 160 120
  sleep 2
  history=$(cpu_percent "$app")
  xdotool mousemove 1270 790
  wait_size "$id" 88x88 || { echo "the card of $1 did not close into the orb" >&2; exit 1; }
  closed=$(date +%s)
  sleep 2
  read -r pss parts <<<"$(pss_mb "$app")"
  orb=$(cpu_percent "$app")
  # The orb after its first minute at rest.
  while (($(date +%s) - closed < 60)); do sleep 1; done
  late=$(cpu_percent "$app")
  xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
  sleep 2
  hidden=$(cpu_percent "$app")
  kill "$app"
  wait "$app" 2>/dev/null || true
  unset XDG_CONFIG_HOME
  echo "$paint $pss $card $orb $late $hidden $parts $history"
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  measure_bare "$work/bare.html" >>"$work/bare"
  # The floor: the widget's own page in the bare program (on its sample data,
  # scripts interpreted as the widget has them), with no native side.
  JSC_useJIT=0 measure_bare "$root/face/dist" >>"$work/page"
  measure_bare "$work/strip.html" >>"$work/strip"
  measure_page_views >>"$work/views"
  measure_widget "$program" "$round" >>"$work/widget"
  [ -z "$other" ] || measure_widget "$other" "$round" >>"$work/other"
done

median() {  # file, column
  [ -s "$1" ] || { echo "-"; return; }
  awk -v c="$2" '$c != "n/a" {print $c}' "$1" | sort -g | awk '{v[NR] = $1} END{
    if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The orb over its first five minutes at rest, from the two windows: the first
# 30 s, then the rate after the first minute for the other 270 s (by then a
# resting orb has long stopped; one that never rests runs at the same rate).
five_minutes() {  # file
  local first late
  first=$(median "$1" 4) late=$(median "$1" 5)
  if [ "$first" = "-" ] || [ "$late" = "-" ]; then echo "-"; return; fi
  awk -v a="$first" -v b="$late" 'BEGIN{printf "%.2f", (30 * a + 270 * b) / 300}'
}

# widget columns: 1 paint, 2 pss, 3 card, 4 orb, 5 orb late, 6 hidden, 7-9 pss of the UI, web and
# network processes, 10 the card's history; bare and page alone: 1 paint, 2 pss, 3 cpu, 4-6 pss of
# the UI, web and network processes.
printf '%-38s %10s %10s %10s %10s\n' "median of $rounds rounds" "widget" "against" "bare page" "page alone"
printf '%-38s %10s %10s %10s %10s\n' "first paint (ms)" "$(median "$work/widget" 1)" "$(median "$work/other" 1)" "$(median "$work/bare" 1)" "$(median "$work/page" 1)"
printf '%-38s %10s %10s %10s %10s\n' "PSS, all processes, orb (MB)" "$(median "$work/widget" 2)" "$(median "$work/other" 2)" "$(median "$work/bare" 2)" "$(median "$work/page" 2)"
printf '%-38s %10s %10s %10s %10s\n' "  of which the program's own" "$(median "$work/widget" 7)" "$(median "$work/other" 7)" "$(median "$work/bare" 4)" "$(median "$work/page" 4)"
printf '%-38s %10s %10s %10s %10s\n' "  of which the web process" "$(median "$work/widget" 8)" "$(median "$work/other" 8)" "$(median "$work/bare" 5)" "$(median "$work/page" 5)"
printf '%-38s %10s %10s %10s %10s\n' "  of which the network process" "$(median "$work/widget" 9)" "$(median "$work/other" 9)" "$(median "$work/bare" 6)" "$(median "$work/page" 6)"
printf '%-38s %10s %10s %10s %10s\n' "CPU card, pointer resting (% core)" "$(median "$work/widget" 3)" "$(median "$work/other" 3)" "" ""
printf '%-38s %10s %10s %10s %10s\n' "  one strip turned at the rest pace" "" "" "$(median "$work/strip" 3)" ""
printf '%-38s %10s %10s %10s %10s\n' "CPU card's history, pointer resting" "$(median "$work/widget" 10)" "$(median "$work/other" 10)" "" ""
printf '%-38s %10s %10s %10s %10s\n' "CPU orb, first ${seconds} s at rest" "$(median "$work/widget" 4)" "$(median "$work/other" 4)" "$(median "$work/bare" 3)" "$(median "$work/page" 3)"
printf '%-38s %10s %10s %10s %10s\n' "CPU orb after its first minute" "$(median "$work/widget" 5)" "$(median "$work/other" 5)" "$(median "$work/bare" 3)" ""
printf '%-38s %10s %10s %10s %10s\n' "  over its first 5 minutes (from both)" "$(five_minutes "$work/widget")" "$(five_minutes "$work/other")" "" ""
printf '%-38s %10s %10s %10s %10s\n' "CPU hidden" "$(median "$work/widget" 6)" "$(median "$work/other" 6)" "" ""
echo

missed=0
# figure, measured, reference, how ("ratio" or "points"), goal
judge() {
  local verdict
  if [ "$2" = "-" ] || [ "$3" = "-" ] || [ "$2" = "n/a" ] || [ "$3" = "n/a" ]; then
    printf '%-38s not judged (no figure to compare with)\n' "$1"
    return
  fi
  verdict=$(awk -v a="$2" -v b="$3" -v how="$4" -v goal="$5" 'BEGIN{
    if (how == "ratio") { if (b == 0) { print "n/a"; exit } v = a / b; printf "%.2fx, goal <= %.2fx", v, goal }
    else { v = a - b; printf "%+.2f points, goal <= %+.2f", v, goal }
    print (v <= goal ? " : met" : " : MISSED") }')
  printf '%-38s %s\n' "$1" "$verdict"
  [[ $verdict == *MISSED* ]] && missed=1
  return 0
}
judge "first paint, against the bare page" "$(median "$work/widget" 1)" "$(median "$work/bare" 1)" ratio 1.10
judge "PSS, against the bare page" "$(median "$work/widget" 2)" "$(median "$work/bare" 2)" ratio 1.10
judge "orb after a minute, over the bare page" "$(median "$work/widget" 5)" "$(median "$work/bare" 3)" points 0.20
judge "orb, first 5 minutes, against REV" "$(five_minutes "$work/widget")" "$(five_minutes "$work/other")" ratio 0.30
judge "card, against REV" "$(median "$work/widget" 3)" "$(median "$work/other" 3)" ratio 0.33
judge "card's history, against the card" "$(median "$work/widget" 10)" "$(median "$work/widget" 3)" ratio 1.00

# Where the floor is: what the page alone costs over the bare page, and what the
# native side adds to it. Told, not judged.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2fx", a / b }'; }
echo
printf '%-38s %s\n' "first paint, the page alone" "$(ratio "$(median "$work/page" 1)" "$(median "$work/bare" 1)") the bare page; the widget $(ratio "$(median "$work/widget" 1)" "$(median "$work/page" 1)") the page alone"
printf '%-38s %s\n' "PSS, the page alone" "$(ratio "$(median "$work/page" 2)" "$(median "$work/bare" 2)") the bare page; the widget $(ratio "$(median "$work/widget" 2)" "$(median "$work/page" 2)") the page alone"
printf '%-38s %s\n' "PSS, the page alone after the views" "$(ratio "$(median "$work/views" 1)" "$(median "$work/bare" 2)") the bare page, its web process $(median "$work/views" 3) MB (the widget's $(median "$work/widget" 8)); the widget $(ratio "$(median "$work/widget" 2)" "$(median "$work/views" 1)") it"
printf '%-38s %s\n' "CPU card, over one strip at rest pace" "$(ratio "$(median "$work/widget" 3)" "$(median "$work/strip" 3)") (the card turns eight pieces, and twice a second in its first ten seconds)"
exit $missed
