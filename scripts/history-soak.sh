#!/usr/bin/env bash
# Crash soak of the spending history (a tool, not a test):
#   scripts/history-soak.sh [rounds]     300 rounds on disk and 300 in memory by default
# Each round starts a writer that records readings in the history's SQLite
# file through the program's own database code, one commit per reading, kills
# it with SIGKILL at a random moment and opens the file again as the program
# does: it must open without being set aside and hold every reading up to the
# last one committed (the one being written may or may not be there).
# BUILD=<folder> uses another build tree than build-soak.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}
build=${BUILD:-build-soak}

# A new tree needs no shell; an existing one keeps its own settings.
options=()
[ -f "$build/CMakeCache.txt" ] || options=(-DVELARO_BUILD_SHELL=OFF)
scripts/build.sh "$build" "${options[@]}" --target velaro_history_soak >/dev/null
helper=$PWD/$build/fuzz/velaro_history_soak

work=$(mktemp -d "${TMPDIR:-/tmp}/velaro-history-soak-XXXXXX")
memory=$(mktemp -d /dev/shm/velaro-history-soak-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$memory"' EXIT

failed=0
soak() {
  local label=$1 folder=$2 log=$2.log next=0 round status result
  local -A landed=([after-commit]=0 [commit-landed-before-its-log-line]=0)
  mkdir -p "$folder"
  for ((round = 1; round <= rounds; round++)); do
    "$helper" write "$folder" "$next" >>"$log" 2>"$work/writer.err" &
    local writer=$!
    # 0 to 50 ms: from none to a few dozen commits, every step of one hit.
    sleep "$(printf '0.%06d' $((RANDOM % 50000)))"
    kill -KILL "$writer"
    status=0
    wait "$writer" 2>/dev/null || status=$?
    if ((status != 137)); then
      echo "$label, round $round: the writer ended by itself (exit $status):"
      cat "$work/writer.err"
      exit 1
    fi
    if result=$("$helper" check "$folder" "$log"); then
      read -r _ next phase <<<"$result"
      landed[$phase]=$((landed[$phase] + 1))
    else
      echo "$label, round $round: $result"
      failed=$((failed + 1))
      return
    fi
  done
  echo "$label: $rounds kills, $next readings kept in order; the last commit had logged itself in" \
    "${landed[after-commit]} rounds and landed before its log line in ${landed[commit-landed-before-its-log-line]}"
}

soak "on disk" "$work/disk"
soak "in memory" "$memory/history"
((failed == 0)) || { echo "history soak failed"; exit 1; }
echo "history soak passed: no kill lost more than the reading being written"
