#!/usr/bin/env bash
# The widget against a stand-in service on this machine, for trying it
# without a Velaro account: any name and any key show a card whose figures
# move slowly. Run through `scripts/run.sh --demo` (which sets up first).
#
# Nothing of the user's is touched: the demo has its own build (whose built-in
# service address is the stand-in's, with a root certificate made here on
# first use), its own home and configuration folders, thrown away at the end,
# and its own D-Bus session with its own keyring. So it has no tray icon (the
# panel is on the user's bus) and sits in the taskbar; it never hands over to
# the user's own running widget. Quitting the widget stops the stand-in.
#
# VELARO_DEMO_FOLDER (default build-demo) holds pki/ and tree/, the layout
# of the connected end-to-end build, which it may share.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${VELARO_DEMO_FOLDER:-build-demo}
port=39443

# The test certificates last 30 days: a demo tree older than that gets new ones.
if [ -s "$folder/pki/server.pem" ] && ! openssl x509 -checkend 86400 -noout -in "$folder/pki/server.pem" >/dev/null; then
  rm -rf "$folder/pki"
fi
tests/shell/make_test_pki.sh "$folder/pki"
# The same options, written the same way, as the connected end-to-end build's:
# a tree shared with it is not built again.
folder=$(cd "$folder" && pwd)
cmake -S . -B "$folder/tree" -DVELARO_SERVICE_BASE_ADDRESS=https://127.0.0.1:$port \
  "-DVELARO_ROOT_BUNDLE=$folder/pki/root.pem" >/dev/null
cmake --build "$folder/tree" -j2 --target velaro-balance-float

home=$(mktemp -d "${TMPDIR:-/tmp}/velaro-demo.XXXXXX")
service=
cleanup() {
  if [ -n "$service" ]; then
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

node tests/shell/fake_service.mjs "$port" "$folder/pki/server.pem" "$folder/pki/server.key" --demo >"$home/service.log" 2>&1 &
service=$!
for _ in $(seq 50); do grep -q ready "$home/service.log" && break; sleep 0.1; done
grep -q ready "$home/service.log" || { echo "the demo service did not start: $(cat "$home/service.log")" >&2; exit 1; }

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "Demo: type any name and any key; the figures come from a stand-in service on this machine."
dbus-run-session -- bash -c '
  printf demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  exec "$@"' bash "$folder/tree/velaro-balance-float" "$@"
