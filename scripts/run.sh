#!/usr/bin/env bash
# Sets up, builds and starts the widget. With --demo first: the widget
# against a stand-in service, without an account (scripts/run-demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# The widget needs an X11 display (XWayland under Wayland): say so before
# spending minutes on a build that could not be shown.
if [ -z "${DISPLAY:-}" ]; then
  echo "No X11 display: set DISPLAY (under Wayland, XWayland's display, usually :0) to see the widget." >&2
  exit 1
fi
scripts/setup.sh
. scripts/node-env.sh
if [ "${1:-}" = "--demo" ]; then
  shift
  exec scripts/run-demo.sh "$@"
fi
scripts/build.sh build -DVELARO_BUILD_SHELL=ON
exec build/velaro-balance-float "$@"
