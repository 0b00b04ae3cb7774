#!/usr/bin/env bash
# Installs everything the project needs on Debian 12: the Debian packages that are
# missing (one apt-get update, only when something is missing) and the page's npm
# packages from the lock file. Safe to run again; it does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config
  # portable core
  nlohmann-json3-dev libasio-dev libcurl4-openssl-dev libsecret-1-dev libsqlite3-dev
  libgtest-dev libgmock-dev ca-certificates openssl libssl-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  # the web process's sandbox
  bubblewrap xdg-dbus-proxy
  # installing and packaging: icons drawn from the SVG, the Debian package,
  # the validators of the desktop entry, the AppStream metadata and the man page
  librsvg2-bin dpkg-dev desktop-file-utils appstream groff-base file
  # tests: a real keyring, a real X display, a real browser engine, a real panel
  dbus dbus-x11 libglib2.0-bin gnome-keyring
  xvfb xauth xdotool openbox x11-utils imagemagick fonts-wqy-microhei xcompmgr xfce4-panel
  chromium
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# One query for all of them: a query per package took half a minute on a busy machine.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f face/package-lock.json ]; then
  if [ ! -d face/node_modules ] || [ face/package-lock.json -nt face/node_modules/.package-lock.json ]; then
    (cd face && npm ci --no-audit --no-fund)
  fi
fi
