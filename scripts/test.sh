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

scripts/setup.sh

run_ctest() {  # build folder, extra ctest arguments
  local dir=$1
  shift
  scripts/with-test-session.sh ctest --test-dir "$dir" --output-on-failure -j2 "$@"
}

scripts/build.sh build -DVELARO_BUILD_SHELL=ON
# The form of the code first: it takes seconds and needs the build's compile commands.
scripts/lint.sh
run_ctest build

if ! $quick; then
  scripts/build.sh build-asan -DVELARO_SANITIZE=address -DVELARO_BUILD_SHELL=OFF
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan -L core
  scripts/build.sh build-tsan -DVELARO_SANITIZE=thread -DVELARO_BUILD_SHELL=OFF --target velaro_concurrency_tests
  TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L concurrency
  # Each fuzz target for a few seconds on its seed corpus (clang, libFuzzer).
  scripts/fuzz.sh 5
fi

if [ -f face/package.json ]; then
  (cd face && npm test && npm run test:browser)
fi
echo "all tests passed"
