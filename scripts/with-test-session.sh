#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a throw-away home and an
# unlocked gnome-keyring, so tests meet the real Secret Service and never the
# user's own keyring.
# The bus and the keyring are this script's own children and die with it
# (parent-death signal), however it ends: a test killed at its timeout leaves
# no daemon behind to hold a folder or slow the next run.
set -euo pipefail
if [ -n "${VELARO_TEST_SESSION:-}" ]; then exec "$@"; fi
home=$(mktemp -d)
daemons=()
finish() {
  kill "${daemons[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  # A service the bus started (xfconfd) may still write its files as the bus
  # goes away: the folder is removed again a moment later, and a folder left in
  # /tmp never fails the run.
  rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home"; } || true
}
trap finish EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VELARO_TEST_SESSION=1

setpriv --pdeathsig KILL dbus-daemon --session --nofork --print-address=3 3>"$home/bus" &
daemons+=($!)
for _ in $(seq 100); do [ -s "$home/bus" ] && break; sleep 0.1; done
[ -s "$home/bus" ] || { echo "with-test-session: the session bus did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$home/bus")
export DBUS_SESSION_BUS_ADDRESS
printf test-password | setpriv --pdeathsig KILL gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
daemons+=($!)
gdbus wait --session --timeout 10 org.freedesktop.secrets
# Not exec: the daemons' parent must live as long as the command.
status=0
"$@" || status=$?
exit $status
