#!/usr/bin/env bash
# The widget against a stand-in service on this machine, for trying it
# without a Velaro account: any name and any key show a card whose figures
# move slowly. Run through `scripts/run.sh --demo` (which sets up first).
#
# Nothing of the user's is touched: the demo has its own program (the
# target velaro-balance-float-demo of the build tree, whose built-in service
# address is the stand-in's, with a root certificate made by the build), its
# own home and configuration folders, thrown away at the end, and its own D-Bus
# session with its own keyring. So it has no tray icon (the panel is on the
# user's bus) and sits in the taskbar; it never hands over to the user's own
# running widget. Quitting the widget stops the stand-in.
#
# VELARO_DEMO_BUILD (default build, the tree scripts/run.sh builds) is the
# build tree; the root and the stand-in's certificate are its
# tests/shell/connected/pki, shared with the connected end-to-end runs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
build=${VELARO_DEMO_BUILD:-build}
pki=$build/tests/shell/connected/pki
port=39443

# The test certificates last 30 days: older ones are made again by the build.
if [ -s "$pki/server.pem" ] && ! openssl x509 -checkend 86400 -noout -in "$pki/server.pem" >/dev/null; then
  rm -rf "$pki"
fi
scripts/build.sh "$build" -DVELARO_BUILD_SHELL=ON --target velaro-balance-float-demo
pki=$(cd "$pki" && pwd)
program=$(cd "$build/tests/shell/demo" && pwd)/velaro-balance-float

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

node tests/shell/fake_service.mjs "$port" "$pki/server.pem" "$pki/server.key" --demo >"$home/service.log" 2>&1 &
service=$!
for _ in $(seq 50); do grep -q "^ready" "$home/service.log" && break; sleep 0.1; done
grep -q "^ready" "$home/service.log" || { echo "the demo service did not start: $(cat "$home/service.log")" >&2; exit 1; }

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "Demo: type any name and any key; the figures come from a stand-in service on this machine."
dbus-run-session -- bash -c '
  printf demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  exec "$@"' bash "$program" "$@"
