#!/usr/bin/env bash
# no_test_hooks.sh PROGRAM ADDRESS [TEST_PROGRAM]: the program to ship carries
# the service address it was configured with and none of the test hooks, whose
# variables all start with VELARO_TEST_ (only the tree's connected test
# program, built from the same libraries, has them). With TEST_PROGRAM (that
# connected program), each hook named below is first found in it, so that a
# hook whose name has changed, or a search that finds nothing, cannot pass
# unseen.
set -euo pipefail
program=$1 address=$2 test_program=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
hooks_named=(VELARO_TEST_PAGE_START_SCRIPT VELARO_TEST_PAGE_SCRIPT VELARO_TEST_PAGE_REPORT
  VELARO_TEST_SERVICE_ADDRESS VELARO_TEST_SNAPSHOT_MAX_AGE_MS VELARO_TEST_KEEP_DUMPABLE)
if [ -n "$test_program" ]; then
  test_text=$(strings -a "$test_program")
  for hook in "${hooks_named[@]}"; do
    grep -qxF "$hook" <<<"$test_text" || fail "the test program $test_program lacks the hook $hook"
  done
fi
text=$(strings -a "$program")
grep -qF "$address" <<<"$text" || fail "$program does not carry the service address $address"
hooks=$(grep -E 'VELARO_TEST_|page_test_hooks' <<<"$text" | sort -u || true)
[ -z "$hooks" ] || fail "$program carries test hooks: $hooks"
for hook in "${hooks_named[@]}"; do
  grep -qF "${hook#VELARO_TEST_}" <<<"$text" && fail "$program carries the hook's name ${hook#VELARO_TEST_}"
done
exit 0
