#!/usr/bin/env bash
# connected_build.sh SOURCE FOLDER WATCHER ARTIFACTS: builds the program
# against the loopback stand-in service (fixed port, a root made here) in
# FOLDER/tree, then runs the connected end-to-end scenarios with it.
set -euo pipefail
source=$1 folder=$2 watcher=$3 artifacts=$4
"$source/tests/shell/make_test_pki.sh" "$folder/pki"
cmake -S "$source" -B "$folder/tree" -DVELARO_SERVICE_BASE_ADDRESS=https://127.0.0.1:39443 \
  "-DVELARO_ROOT_BUNDLE=$folder/pki/root.pem" -DVELARO_TEST_HOOKS=ON >/dev/null
cmake --build "$folder/tree" -j2 --target velaro-balance-float >/dev/null
exec "$source/tests/shell/end_to_end.sh" "$folder/tree/velaro-balance-float" "$watcher" "$artifacts" "$folder/pki"
