#!/usr/bin/env bash
# no_test_hooks.sh PROGRAM ADDRESS: the program to ship carries the service
# address it was configured with and none of the test hooks, whose variables
# all start with VELARO_TEST_ (only the tree's connected test program, built
# from the same libraries, has them).
set -euo pipefail
program=$1 address=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
text=$(strings -a "$program")
grep -qF "$address" <<<"$text" || fail "$program does not carry the service address $address"
hooks=$(grep -E 'VELARO_TEST_|page_test_hooks' <<<"$text" | sort -u || true)
[ -z "$hooks" ] || fail "$program carries test hooks: $hooks"
