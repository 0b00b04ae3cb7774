#!/usr/bin/env bash
# Configures and builds one build tree:
#   scripts/build.sh [folder] [cmake options...] [--target name]
set -euo pipefail
cd "$(dirname "$0")/.."
# The configure step finds node for the page's build.
. scripts/node-env.sh
dir=${1:-build}
shift || true
options=()
targets=()
while (($#)); do
  if [ "$1" = "--target" ]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j2 "${targets[@]}"
