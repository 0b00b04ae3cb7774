#!/usr/bin/env bash
# Installs the Debian package into a clean Debian root the way a user would:
# apt resolves its dependencies from the same archive this machine uses; the
# installed program answers --version and draws its orb on a display inside
# the root; a purge then leaves none of the package's files behind.
#   scripts/deb-install-check.sh [BUILD_FOLDER | PACKAGE.deb]    (default: build)
# A build folder is brought up to date and cpack makes its package. Needs
# root (debootstrap, chroot, mounts, namespaces).
#
# The clean root (debootstrap, minbase) is made once and kept with the
# packages apt fetched, in ${VELARO_DEB_CHECK_CACHE:-~/.cache/velaro-deb-install-check};
# each run works on a throw-away overlay over it, so every check starts from
# the same pristine root. The display, the keyring and the session bus used to
# see the orb (xvfb, x11-utils, gnome-keyring, libsecret-tools, dbus-daemon)
# are test tools, installed into the overlay only after the package itself.
# Each run leaves its logs, the screen and the orb in test-artifacts/deb-install/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/.." && pwd)
package_name=velaro-balance-float
window_title='Velaro Balance Float'
check_user=widget-user
test_tools=(xvfb x11-utils gnome-keyring libsecret-tools dbus-daemon)

fail() { echo "FAIL: $*" >&2; exit 1; }
# Seconds since the run began, before each step: the namespaces' shells start
# their own clocks, so they are handed the start time.
step() { printf '%5ss  %s\n' "$(($(date +%s) - started))" "$*"; }
self=$here/$(basename "$0")

# Mounts what programs inside ROOT expect, in the current (private) mount
# namespace: nothing here reaches the machine's own mount table.
mount_system_folders() {  # root
  local r=$1
  mount -t proc proc "$r/proc"
  mount --rbind /sys "$r/sys"
  mount --rbind /dev "$r/dev"
  # Shared memory of X and the web engine stays inside the check.
  mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
  mount -t tmpfs -o mode=755 tmpfs "$r/run"
  mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
  cp /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
}

# apt inside the root: no daemon of a package starts in it (policy-rc.d), no
# question is asked, and dpkg does not sync every file of a root that is
# thrown away anyway (hundreds of packages: minutes on a busy disk).
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
apt_in_root() { nice -n 10 chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  LANG=C.UTF-8 apt-get -q -y -o Dpkg::Use-Pty=0 -o Dpkg::Options::=--force-unsafe-io "$@"; }

# Runs inside `unshare --mount --pid --fork`: the lists of the cached root are
# fetched once, right after debootstrap.
update_cached_lists() {  # root
  root=$1
  mount_system_folders "$root"
  apt_in_root update >/dev/null
}

# The session inside the root, run as a plain user in a network namespace of
# its own: no address, so the service cannot be reached (the orb shows a
# reading that failed, as offline), and the widget's abstract socket and the
# display cannot meet any other program on this machine.
session_script() {
  cat <<'EOF'
set -eu
check=/check
profile=7c1f3a52-9d0e-4b6f-8a21-3e5d9c4b7f10
key=sk-deb-install-check-0001
# An unlocked keyring holding the key of one active profile: the widget
# starts connected, so it shows the orb rather than the key manager.
printf check-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
printf %s "$key" | secret-tool store --label='Velaro API key' xdg:schema app.velaro.balance-float.Credential \
  service app.velaro.balance-float account "api-key:$profile"
mkdir -p "$HOME/.config/app.velaro.balance-float"
cat >"$HOME/.config/app.velaro.balance-float/api-key-profiles.json" <<JSON
{
  "activeProfileId": "$profile",
  "profiles": [
    { "id": "$profile", "name": "Main", "createdAt": "2025-01-01T00:00:00Z", "lastVerifiedAt": null }
  ]
}
JSON

mkdir -p "$check/fb"
Xvfb :1 -screen 0 1280x800x24 -nolisten tcp -fbdir "$check/fb" >"$check/xvfb.log" 2>&1 &
export DISPLAY=:1
for _ in $(seq 300); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
xprop -root >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

velaro-balance-float >"$check/program.out" 2>"$check/program.err" &
program=$!
# The widget's window once it is mapped at the orb's size; its place for
# whoever looks at the screen.
for _ in $(seq 600); do
  for id in $(xwininfo -root -tree | grep -F "\"$WINDOW_TITLE\"" | awk '{print $1}'); do
    info=$(xwininfo -id "$id")
    if echo "$info" | grep -q 'Map State: IsViewable'; then
      echo "$info" | awk -v id="$id" '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
        /Width:/{w=$2} /Height:/{h=$2} END{print id, x, y, w, h}' >"$check/window.new"
      mv "$check/window.new" "$check/window"
    fi
  done
  [ -f "$check/seen" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
# The installed program's own --quit ends the running widget.
velaro-balance-float --quit >"$check/quit.out" 2>&1 || echo "--quit failed: $(cat "$check/quit.out")" >&2
status=0
wait "$program" || status=$?
echo "$status" >"$check/program.status"
EOF
}

# Counts the colours of the window's area on the screen (Xvfb keeps the
# screen as an XWD file); the orb's gradient and text give dozens, a blank
# or black window one.
window_colours() {  # framebuffer file, x y w h
  convert "xwd:$1" -crop "$4x$5+$2+$3" +repage -format %k info: 2>/dev/null || echo 0
}

# The check itself, inside `unshare --mount --pid --fork`: everything it
# starts ends with it, and every mount goes away with its namespace.
check_in_namespace() {  # cached root, work folder, package, artifacts
  local cached=$1 work=$2 deb=$3 artifacts=$4
  mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
  mount -t overlay overlay -o "lowerdir=$cached,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  root=$work/root
  mount_system_folders "$root"
  # Packages fetched by earlier runs are used again; apt still resolves the
  # dependencies from the archive's current lists.
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mkdir -p "$root/check"
  install -m 644 "$deb" "$root/check/$(basename "$deb")"

  step "apt-get update"
  apt_in_root update >"$artifacts/apt-update.log" 2>&1 || { cat "$artifacts/apt-update.log" >&2; fail "apt-get update in the root failed"; }
  step "apt-get install ./$(basename "$deb") (its dependencies from the archive)"
  apt_in_root install "/check/$(basename "$deb")" >"$artifacts/apt-install.log" 2>&1 ||
    { tail -30 "$artifacts/apt-install.log" >&2; fail "apt-get install of the package failed"; }
  grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$artifacts/apt-install.log" | sed 's/^/        /'

  local version expected
  expected=$(dpkg-deb -f "$deb" Version)
  version=$(in_root "$package_name" --version) || fail "$package_name --version failed in the root"
  [ "$version" = "$package_name $expected" ] || fail "--version says '$version', the package is $expected"
  step "$package_name --version: $version"
  in_root dpkg-query -L "$package_name" >"$work/files"

  step "apt-get install test tools: ${test_tools[*]}"
  apt_in_root install --no-install-recommends "${test_tools[@]}" >"$artifacts/apt-test-tools.log" 2>&1 ||
    { tail -30 "$artifacts/apt-test-tools.log" >&2; fail "the test tools did not install"; }

  step "starting the widget under Xvfb as a plain user"
  in_root useradd --create-home --shell /bin/sh "$check_user"
  local uid
  uid=$(in_root id -u "$check_user")
  chown "$uid" "$root/check"
  mkdir -m 700 "$root/run/user" "$root/run/user/$uid" 2>/dev/null || mkdir -p -m 700 "$root/run/user/$uid"
  chmod 755 "$root/run/user"
  chown "$uid" "$root/run/user/$uid"
  session_script >"$root/check/session.sh"
  unshare --net chroot "$root" setpriv --reuid "$uid" --regid "$uid" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="/home/$check_user" USER="$check_user" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="/run/user/$uid" WINDOW_TITLE="$window_title" \
    nice -n 10 dbus-run-session -- sh /check/session.sh >"$artifacts/session.log" 2>&1 &
  # The orb, not the loading dots drawn at the same size before the start-up
  # commands answer: the window has kept the orb's size for 3 s (a start
  # that fell back to the key manager grows to the card's size at once; the
  # reading fails at once, offline), and its pixels are many colours.
  local session=$! window="" colours=0 shown=false orb_since=""
  for _ in $(seq 1200); do
    kill -0 "$session" 2>/dev/null || break
    if [ -s "$root/check/window" ]; then
      window=$(cat "$root/check/window")
      set -- $window
      if [ "$4x$5" != 88x88 ]; then
        orb_since=""
      elif [ -z "$orb_since" ]; then
        orb_since=$(date +%s%N)
      elif (($(date +%s%N) - orb_since >= 3000000000)); then
        colours=$(window_colours "$root/check/fb/Xvfb_screen0" "$2" "$3" 88 88)
        if [ "$colours" -ge 24 ]; then shown=true; break; fi
      fi
    fi
    sleep 0.1
  done
  if [ -f "$root/check/fb/Xvfb_screen0" ]; then
    convert "xwd:$root/check/fb/Xvfb_screen0" "$artifacts/screen.png" 2>/dev/null || true
  fi
  if $shown; then
    set -- $window
    convert "xwd:$root/check/fb/Xvfb_screen0" -crop "88x88+$2+$3" +repage "$artifacts/orb.png"
  fi
  touch "$root/check/seen"
  wait "$session" || true
  cp "$root/check/program.err" "$artifacts/program.err" 2>/dev/null || true
  $shown || fail "no orb was drawn: last window '${window:-none}', $colours colours there; see $artifacts (session.log, program.err, screen.png)"
  step "the orb is drawn: window $(echo "$window" | awk '{print $1 " " $4 "x" $5 " at " $2 "," $3}'), $colours colours"
  [ "$(cat "$root/check/program.status" 2>/dev/null)" = 0 ] ||
    fail "the widget ended with status $(cat "$root/check/program.status" 2>/dev/null || echo '?') after --quit: $(cat "$artifacts/program.err")"

  step "apt-get purge $package_name"
  apt_in_root purge "$package_name" >"$artifacts/apt-purge.log" 2>&1 ||
    { tail -30 "$artifacts/apt-purge.log" >&2; fail "apt-get purge failed"; }
  in_root dpkg-query -W "$package_name" >/dev/null 2>&1 && fail "dpkg still knows $package_name after the purge"
  # Every path the package brought is gone, but for folders that other
  # packages own too (dpkg leaves those, as it should).
  local path left=() count=0
  while IFS= read -r path; do
    [ -n "$path" ] && [ "$path" != /. ] || continue
    count=$((count + 1))
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    left+=("$path")
  done <"$work/files"
  ((${#left[@]} == 0)) || fail "the purge left $(printf '%s ' "${left[@]}")"
  step "purged: none of the package's $count paths is left but folders other packages own"
}

if [ "${1:-}" = --in-namespace ]; then
  shift
  started=$1 cache=$2
  shift 2
  "$@"
  exit
fi

started=$(date +%s)
[ "$(id -u)" = 0 ] || fail "run as root: the check uses debootstrap, chroot and mount namespaces"
cd "$root_dir"
input=${1:-build}

# What the check needs on this machine (once; as scripts/setup.sh does).
missing=()
for p in debootstrap imagemagick dpkg-dev util-linux; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velaro-deb-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=$root_dir/test-artifacts/deb-install
rm -rf "$artifacts"
mkdir -p "$artifacts"

if [ -d "$input" ]; then
  [ -f "$input/CPackConfig.cmake" ] || fail "$input is no configured build folder (no CPackConfig.cmake)"
  # cpack builds whatever is out of date first, one job at a time: two jobs
  # here, the same as scripts/build.sh.
  step "cmake --build $input, then cpack -G DEB"
  nice -n 10 cmake --build "$input" -j2 >"$artifacts/build.log" 2>&1 ||
    { tail -30 "$artifacts/build.log" >&2; fail "the build in $input failed"; }
  nice -n 10 cpack -G DEB -B "$work/package" --config "$input/CPackConfig.cmake" >"$artifacts/cpack.log" 2>&1 ||
    { cat "$artifacts/cpack.log" >&2; fail "cpack -G DEB failed"; }
  debs=("$work/package"/*.deb)
  [ -f "${debs[0]}" ] || fail "cpack made no package"
  deb=${debs[0]}
else
  [ -f "$input" ] || fail "no such build folder or package: $input"
  deb=$(cd "$(dirname "$input")" && pwd)/$(basename "$input")
fi

# The archive this machine installs from: apt's own reading of its sources
# (either format), keeping Debian's (origin Debian) suites and components.
arch=$(dpkg --print-architecture)
. /etc/os-release
codename=$VERSION_CODENAME
sources=$(apt-cache policy | awk -v arch="$arch" '
  /^ *[0-9]+ [a-z]+:\/\// { url=$2; split($3, s, "/"); suite=s[1]; comp=s[2]; a=$4; next }
  /^ *release / && url != "" { if ($0 ~ /o=Debian,/ && a == arch) print url, suite, comp; url="" }' |
  sort -u | awk '{k=$1" "$2; if (!(k in c)) {order[++n]=k; c[k]=$3} else c[k]=c[k]" "$3}
  END {for (i=1; i<=n; i++) print "deb " order[i] " " c[order[i]]}')
mirror=$(echo "$sources" | awk -v s="$codename" '$3 == s {print $2; exit}')
[ -n "$mirror" ] || fail "no Debian source for $codename among apt's sources:
$(apt-cache policy | head -20)"
http_proxy_setting= https_proxy_setting=
eval "$(apt-config shell http_proxy_setting Acquire::http::Proxy https_proxy_setting Acquire::https::Proxy)"

cache=${VELARO_DEB_CHECK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velaro-deb-install-check}/$codename-$arch
mkdir -p "$cache/archives/partial"
cached=$cache/root
wanted="$sources
proxy ${http_proxy_setting:+set}"
exec 9>"$cache/lock"
flock 9
if [ ! -f "$cache/root.made" ] || [ "$(cat "$cache/root.made")" != "$wanted" ]; then
  step "debootstrap --variant=minbase $codename from $mirror (once; kept in $cache)"
  rm -rf "$cached" "$cache/root.new"
  (
    [ -n "$http_proxy_setting" ] && export http_proxy=$http_proxy_setting
    nice -n 10 debootstrap --variant=minbase --arch="$arch" --cache-dir="$cache/archives" \
      "$codename" "$cache/root.new" "$mirror" >"$artifacts/debootstrap.log" 2>&1
  ) || { tail -30 "$artifacts/debootstrap.log" >&2; fail "debootstrap failed"; }
  echo "$sources" >"$cache/root.new/etc/apt/sources.list"
  if [ -n "$http_proxy_setting$https_proxy_setting" ]; then
    {
      [ -n "$http_proxy_setting" ] && echo "Acquire::http::Proxy \"$http_proxy_setting\";"
      [ -n "$https_proxy_setting" ] && echo "Acquire::https::Proxy \"$https_proxy_setting\";"
    } >"$cache/root.new/etc/apt/apt.conf.d/01proxy"
  fi
  unshare --mount --pid --fork --propagation private "$self" --in-namespace "$started" "$cache" \
    update_cached_lists "$cache/root.new" || fail "apt-get update in the new root failed"
  mv "$cache/root.new" "$cached"
  echo "$wanted" >"$cache/root.made"
else
  step "clean $codename root from $cache"
fi

unshare --mount --pid --fork --propagation private "$self" --in-namespace "$started" "$cache" \
  check_in_namespace "$cached" "$work" "$deb" "$artifacts"
flock -u 9
step "passed: the package installs, runs and purges cleanly in a clean $codename root"
