#!/usr/bin/env bash
# Sets up, builds and runs every test: the form of the code (formatters,
# linters, the page's type check, clang-tidy), the end-to-end runs of the real
# program, the core and shell tests, the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer and the concurrent ones under ThreadSanitizer, a
# short run of every fuzz target, and the page's unit and browser tests.
#   scripts/test.sh           everything
#   scripts/test.sh --quick   without the sanitizer trees and the fuzz runs
#
# The order keeps both cores busy: the end-to-end runs' programs are built
# first and their runs start at once, two at a time; they and the browser
# tests spend most of their time waiting for a window, a page or a frame,
# while the rest of the plain tree, clang-tidy and the sanitizer trees build
# beside them at the lowest priority. Each group of tests runs as soon as its
# tree is built and the one before it is done.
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
. scripts/sanitizer-trees.sh
done_at "setup done"

# Whatever the tests leave in the temporary folder (a test killed at its
# timeout, a crash) goes with the run.
run_folder=$(mktemp -d)
export TMPDIR=$run_folder/tmp
mkdir -p "$TMPDIR"
background=""
finish() {
  # A failed step ends the builds still running beside it.
  [ -n "$background" ] && kill -- -"$background" 2>/dev/null || true
  rm -rf "$run_folder"
}
trap finish EXIT

# The form of the code first: seconds, and no tree needed.
scripts/lint.sh --form
done_at "formatters, linters and the page's type check passed"

run_ctest() {  # build folder, ctest arguments
  local dir=$1
  shift
  scripts/with-test-session.sh ctest --test-dir "$dir" --output-on-failure "$@"
}

scripts/build.sh build -DVELARO_BUILD_SHELL=ON --target velaro_end_to_end_programs
done_at "the end-to-end programs built"

# The rest, at the lowest priority, one step after the other; each marks
# itself done in $built. In a process group of its own, so that a failure
# anywhere ends all of it.
built=$run_folder/built
mkdir -p "$built"
exec 3>&1
set -m
(
  set -e +m
  nice -n 19 cmake --build build -j2
  touch "$built/plain" && done_at "the plain tree built" >&3
  # clang-tidy on the program's files of the last change.
  nice -n 19 scripts/lint.sh --tidy
  touch "$built/tidy" && done_at "clang-tidy passed" >&3
  if ! $quick; then
    nice -n 19 scripts/build.sh "${asan_tree[@]}" --target velaro_test_programs --target velaro_fuzz_targets
    touch "$built/asan" && done_at "AddressSanitizer's tree built" >&3
    nice -n 19 scripts/build.sh "${tsan_tree[@]}" --target velaro_concurrency_tests
    touch "$built/tsan" && done_at "ThreadSanitizer's tree built" >&3
  fi
) >"$run_folder/background.log" 2>&1 &
background=$!
set +m
# Waits until the background steps include this one; fails when they stopped before it.
wait_for() {  # plain, tidy, asan or tsan
  while [ ! -e "$built/$1" ]; do
    if ! kill -0 "$background" 2>/dev/null && [ ! -e "$built/$1" ]; then
      cat "$run_folder/background.log"
      echo "test.sh: the background step before \"$1\" failed (its output is above)" >&2
      exit 1
    fi
    sleep 1
  done
}

run_ctest build -L e2e -j2
done_at "the end-to-end runs passed"

if [ -f face/package.json ]; then
  (cd face && npm test)
  done_at "the page's unit tests passed"
  (cd face && npm run test:browser)
  done_at "the page's browser tests passed"
fi

wait_for plain
run_ctest build -LE e2e -j2
done_at "the plain tree's tests passed"
wait_for tidy

if ! $quick; then
  wait_for asan
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1 run_ctest "${asan_tree[0]}" -L core -j2
  done_at "AddressSanitizer's tests passed"
  # Each fuzz target for a few seconds on its seed corpus (clang, libFuzzer).
  scripts/fuzz.sh 5
  done_at "the fuzz runs done"
  wait_for tsan
  TSAN_OPTIONS=halt_on_error=1:suppressions=$PWD/tests/tsan.supp run_ctest "${tsan_tree[0]}" -L concurrency -j2
  done_at "ThreadSanitizer's tests passed"
fi
wait "$background"
background=""
echo "all tests passed"
