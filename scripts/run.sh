#!/usr/bin/env bash
# Sets up, builds and starts the widget.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DVELARO_BUILD_SHELL=ON
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY to an X11 (or XWayland) display to see the widget." >&2
  exit 1
fi
exec build/velaro-balance-float
