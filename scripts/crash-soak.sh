#!/usr/bin/env bash
# Crash soak of the settings files and the two side files (the window's place,
# the warnings given) (a tool, not a test):
#   scripts/crash-soak.sh [rounds]      1000 rounds on disk and 1000 in memory by default
# Each round starts a writer that writes the four files through the
# program's own write path, a new version each time, kills it with SIGKILL at a
# random moment and checks with the program's own loaders that they find the
# last version written or the one being written, never the defaults. Then a
# write meets a full disk and a read-only folder: it must fail with a message
# and leave the previous version readable.
# Needs root for the small tmpfs and the read-only bind mount; without mount
# rights it falls back to /dev/full and to an unprivileged user.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1000}

scripts/build.sh build-soak -DVELARO_BUILD_SHELL=OFF --target velaro_settings_soak >/dev/null
helper=$PWD/build-soak/fuzz/velaro_settings_soak

work=$(mktemp -d "${TMPDIR:-/tmp}/velaro-soak-XXXXXX")
chmod 755 "$work"
mounted=()
mounted_dirs=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" || true; done
  rm -rf "$work" "${mounted_dirs[@]}"
}
trap cleanup EXIT

# --- kills at random moments ---
losses=0

# Runs the kill rounds on one folder and reports them under a label.
soak() {
  local label=$1 folder=$2 log=$2.log next=1 from_backup=0 round status result phase
  local -A landed=([between-writes]=0 [before-open-or-after-commit]=0 [temporary-file]=0 [backup-only]=0)
  local lost=0
  "$helper" write-one "$folder" 0 >>"$log"
  for ((round = 1; round <= rounds; round++)); do
    "$helper" write "$folder" "$next" >>"$log" 2>>"$work/writer.err" &
    local writer=$!
    # 0 to 30 ms: a few writes at most, and every step of a write gets hit.
    sleep "$(printf '0.%06d' $((RANDOM % 30000)))"
    kill -KILL "$writer"
    status=0
    wait "$writer" 2>/dev/null || status=$?
    if ((status != 137)); then
      echo "$label, round $round: the writer ended by itself (exit $status):"
      cat "$work/writer.err"
      exit 1
    fi
    if result=$("$helper" check "$folder" "$log" 2>"$work/check.err"); then
      read -r _ next phase <<<"$result"
      landed[$phase]=$((landed[$phase] + 1))
    else
      echo "$label, round $round: $result"
      lost=$((lost + 1))
      next=$(($(sed -n "s/^write [a-z]* //p" "$log" | sort -n | tail -n 1) + 1))
    fi
    grep -q 'recovered from backup' "$work/check.err" && from_backup=$((from_backup + 1))
  done
  echo "$label: $rounds kills, $((next - 1)) versions begun, $lost losses; the loaders used a backup $from_backup times"
  echo "  where the kills landed: ${landed[temporary-file]} with a temporary file left," \
    "${landed[backup-only]} between the two renames, ${landed[before-open-or-after-commit]} before the" \
    "temporary file or after the commit, ${landed[between-writes]} between two writes"
  losses=$((losses + lost))
}

# On the machine's disk each write waits for its fsync, so most kills land
# while the temporary file is synced; in memory the fsync costs nothing and
# the renames take a larger share of each write.
soak "on disk" "$work/config"
memory=$work/memory
mkdir "$memory"
if mount -t tmpfs -o size=16m velaro-soak "$memory" 2>/dev/null; then
  mounted+=("$memory")
  soak "in memory (tmpfs)" "$memory/config"
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/velaro-soak-XXXXXX)
  mounted_dirs+=("$memory")
  soak "in memory (/dev/shm)" "$memory/config"
else
  echo "in memory: skipped, no tmpfs can be mounted and there is no /dev/shm"
fi

# --- a full disk ---
failed=0
full=$work/full
mkdir "$full"
if mount -t tmpfs -o size=256k velaro-soak "$full" 2>/dev/null; then
  mounted+=("$full")
  echo "full disk: a 256 KiB tmpfs, filled up"
  "$helper" write-one "$full" 1 >/dev/null
  "$helper" fill "$full"
  "$helper" refused "$full" 2 || failed=1
  rm "$full/filler"
  if "$helper" write-one "$full" 2 >/dev/null; then
    echo "with space freed, the next write succeeds"
  else
    echo "with space freed, the next write STILL FAILS"
    failed=1
  fi
else
  echo "full disk: no mount rights here; the temporary files lead to /dev/full instead"
  "$helper" write-one "$full" 1 >/dev/null
  ln -s /dev/full "$full/preferences.json.tmp"
  ln -s /dev/full "$full/api-key-profiles.json.tmp"
  ln -s /dev/full "$full/window-state.json.tmp"
  ln -s /dev/full "$full/notification-state.json.tmp"
  "$helper" refused "$full" 2 || failed=1
fi

# --- a read-only folder ---
read_only=$work/read-only
"$helper" write-one "$read_only" 1 >/dev/null
if mount --bind "$read_only" "$read_only" 2>/dev/null; then
  mounted+=("$read_only")
  mount -o remount,ro,bind "$read_only"
  echo "read-only folder: a read-only bind mount"
  "$helper" refused "$read_only" 2 || failed=1
else
  # Root writes through permission bits, so the write runs as nobody.
  echo "read-only folder: mode 0555, written as user nobody"
  chmod 0555 "$read_only"
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$helper" refused "$read_only" 2 || failed=1
fi

if ((losses > 0 || failed)); then
  echo "crash soak FAILED"
  exit 1
fi
echo "crash soak passed"
