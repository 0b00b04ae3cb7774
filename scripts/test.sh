#!/usr/bin/env bash
# Sets up, builds and runs every test: the core and shell tests, the same core
# tests under AddressSanitizer + UndefinedBehaviorSanitizer and the concurrent
# ones under ThreadSanitizer, a short run of every fuzz target, and the page's
# unit and browser tests; before them, the formatters and linters
# (scripts/lint.sh).
#   scripts/test.sh           everything
#   scripts/test.sh --quick   the plain build only (no sanitizer builds)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
[ "${1:-}" = "--quick" ] && quick=true

# Each step says when it is done, in seconds since the start: where the time goes.
done_at() { echo "== test.sh: $1 at ${SECONDS} s"; }

scripts/setup.sh
# The Node setup chose (tools/node when the system's is too old) for the page's
# tests and the end-to-end runs' stand-ins.
. scripts/node-env.sh
done_at "setup done"

run_ctest() {  # build folder, extra ctest arguments
  local dir=$1
  shift
  scripts/with-test-session.sh ctest --test-dir "$dir" --output-on-failure -j2 "$@"
}

scripts/build.sh build -DVELARO_BUILD_SHELL=ON
done_at "the plain tree built"
# The form of the code first: it takes seconds and needs the build's compile commands.
scripts/lint.sh
done_at "lint done"

# The sanitizer and fuzz trees build at the lowest priority while the plain
# tree's tests and the page's tests run: the end-to-end runs and the browser
# tests spend most of their time waiting for a window, a page or a frame, and
# any process of theirs that wants the processor gets it first. Each tree's
# tests run as soon as it is built (and the page's tests are done), while the
# next one builds.
if ! $quick; then
  other_trees_log=$(mktemp)
  built=$(mktemp -d)
  trap 'rm -rf "$other_trees_log" "$built"' EXIT
  exec 3>&1
  (
    nice -n 19 scripts/build.sh build-asan -DVELARO_SANITIZE=address -DVELARO_BUILD_SHELL=OFF -DCMAKE_UNITY_BUILD=ON &&
      touch "$built/asan" && done_at "AddressSanitizer's tree built" >&3 &&
      nice -n 19 scripts/build.sh build-tsan -DVELARO_SANITIZE=thread -DVELARO_BUILD_SHELL=OFF -DCMAKE_UNITY_BUILD=ON --target velaro_concurrency_tests &&
      touch "$built/tsan" && done_at "ThreadSanitizer's tree built" >&3 &&
      nice -n 19 scripts/fuzz.sh --build-only &&
      touch "$built/fuzz" && done_at "the fuzz tree built" >&3
  ) >"$other_trees_log" 2>&1 &
  other_trees=$!
fi
# Waits until the background trees include this one; fails when they stopped before it.
wait_for_tree() {  # asan, tsan or fuzz
  while [ ! -e "$built/$1" ]; do
    if ! kill -0 "$other_trees" 2>/dev/null && [ ! -e "$built/$1" ]; then
      cat "$other_trees_log"
      echo "building the sanitizer and fuzz trees failed" >&2
      exit 1
    fi
    sleep 1
  done
}
run_ctest build
done_at "the plain tree's tests passed"

if [ -f face/package.json ]; then
  (cd face && npm test)
  done_at "the page's unit tests passed"
  (cd face && npm run test:browser)
  done_at "the page's browser tests passed"
fi

if ! $quick; then
  wait_for_tree asan
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan -L core
  done_at "AddressSanitizer's tests passed"
  wait_for_tree tsan
  TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L concurrency
  done_at "ThreadSanitizer's tests passed"
  # Each fuzz target for a few seconds on its seed corpus (clang, libFuzzer).
  wait_for_tree fuzz
  wait "$other_trees"
  scripts/fuzz.sh 5
  done_at "the fuzz runs done"
fi
echo "all tests passed"
