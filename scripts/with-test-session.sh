#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a throw-away home and an
# unlocked gnome-keyring, so tests meet the real Secret Service and never the
# user's own keyring.
set -euo pipefail
if [ -n "${VELARO_TEST_SESSION:-}" ]; then exec "$@"; fi
home=$(mktemp -d)
# A service the bus started (xfconfd) may still write its files as the bus
# goes away: the folder is removed again a moment later, and a folder left in
# /tmp never fails the run.
trap 'rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home"; } || true' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VELARO_TEST_SESSION=1
dbus-run-session -- bash -c '
  printf test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  exec "$@"' bash "$@"
