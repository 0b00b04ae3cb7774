#!/usr/bin/env bash
# Sets the project up on stock Debian releases the way a new user's first run
# does, and says how long each step takes: in a clean root of each release
# (debootstrap, minbase), scripts/setup.sh installs what the two commands need
# from the release's own archive and the npm registry, then the page's unit
# tests run (`npm test` in face/) and the plain tree builds
# (`scripts/build.sh build -DVELARO_BUILD_SHELL=ON`).
#   scripts/setup-check.sh [RELEASE...]     (default: bookworm trixie)
#   VELARO_SETUP_CHECK_TARGET=NAME          builds only that target of the tree
#   VELARO_SETUP_CHECK_CMAKE_OPTIONS=...    more options for the tree's configure
# The project's files are this worktree's as they are now (committed or not,
# not the ignored ones: no node_modules, no build folder, no tools/node).
# Needs root (debootstrap, chroot, mounts, namespaces).
#
# The roots are made once and kept beside scripts/deb-install-check.sh's (the
# same one for this machine's own release), in
# ${VELARO_DEB_CHECK_CACHE:-~/.cache/velaro-deb-install-check}/<release>-<arch>,
# with the packages apt fetched: a first run downloads every package, later
# ones only the npm packages. Each run works on a throw-away overlay over the
# root. The builds run at the lowest priority. Logs and times are kept in
# test-artifacts/setup-check/<release>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/.." && pwd)
self=$here/$(basename "$0")
project=/src/velaro

fail() { echo "FAIL: $*" >&2; exit 1; }
now() { date +%s; }
# Seconds since the run began, before each step.
step() { printf '%5ss  %s\n' "$(($(now) - started))" "$*"; }

# Mounts what programs inside ROOT expect, in the current (private) mount
# namespace: nothing here reaches the machine's own mount table.
mount_system_folders() {  # root
  local r=$1
  mount -t proc proc "$r/proc"
  mount --rbind /sys "$r/sys"
  mount --rbind /dev "$r/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
  mount -t tmpfs -o mode=755 tmpfs "$r/run"
  mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
  cp /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
}

# A command in the root as its root user, with a login's plain environment
# (and node told of this machine's own certificate authorities, when it has
# any: see below).
node_ca=()
in_root() {
  chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root USER=root LANG=C.UTF-8 TERM=dumb "${node_ca[@]}" "$@"
}

update_cached_lists() {  # root
  root=$1
  mount_system_folders "$root"
  nice -n 10 chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 apt-get -q update >/dev/null
}

# Runs one timed step in the root; its output goes to the log.
timed() {  # log, label, command...
  local log=$1 label=$2 began status=0
  shift 2
  step "$label"
  began=$(now)
  in_root bash -c "cd $project && $*" >"$log" 2>&1 || status=$?
  took=$(($(now) - began))
  if ((status != 0)); then
    tail -40 "$log" >&2
    fail "$label failed (status $status) after ${took} s; the whole log is $log"
  fi
  printf '       took %s s\n' "$took"
  echo "$label: $took s" >>"$artifacts/times"
}

# The check of one release, inside `unshare --mount --pid --fork`: everything
# it starts ends with it, and every mount goes away with its namespace.
check_in_namespace() {  # release, cached root, work folder, artifacts
  local release=$1 cached=$2 work=$3
  artifacts=$4
  mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
  mount -t overlay overlay -o "lowerdir=$cached,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  root=$work/root
  mount_system_folders "$root"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  # No daemon of a package starts in the root, and dpkg does not sync every
  # file of a root that is thrown away anyway.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/setup-check-unsafe-io"
  # A network that looks into HTTPS has a certificate authority of its own,
  # which this machine trusts: the root trusts it too (the certificates that
  # Debian's ca-certificates adds to the system's list when it installs), and
  # so do node and npm there, which otherwise know only the roots built in.
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    [ ! -x "$root/usr/sbin/update-ca-certificates" ] || in_root update-ca-certificates >/dev/null
    node_ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
  fi

  mkdir -p "$root$project"
  (cd "$root_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$root$project"
  step "Debian $(cat "$root/etc/debian_version"), $(in_root dpkg-query -W -f='.\n' | wc -l) packages; the project copied to $project"

  timed "$artifacts/setup.log" "scripts/setup.sh" scripts/setup.sh
  grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$artifacts/setup.log" | sed 's/^/       apt: /' || true
  grep -E '^setup: ' "$artifacts/setup.log" | sed 's/^/       /' || true
  printf '       node %s, npm %s (%s)\n' \
    "$(in_root bash -c ". $project/scripts/node-env.sh && node --version")" \
    "$(in_root bash -c ". $project/scripts/node-env.sh && npm --version")" \
    "$(in_root bash -c ". $project/scripts/node-env.sh && command -v node")"
  # A second run finds everything there and does nothing.
  timed "$artifacts/setup-again.log" "scripts/setup.sh again" scripts/setup.sh
  [ ! -s "$artifacts/setup-again.log" ] || { cat "$artifacts/setup-again.log" >&2; fail "the second scripts/setup.sh did something"; }

  timed "$artifacts/face-test.log" "the page's unit tests (npm test in face/)" \
    ". scripts/node-env.sh && cd face && npm test"
  grep -E '^ *(Test Files|Tests) ' "$artifacts/face-test.log" | sed 's/^ */       /' || true

  local target=()
  [ -n "${VELARO_SETUP_CHECK_TARGET:-}" ] && target=(--target "$VELARO_SETUP_CHECK_TARGET")
  local options=(-DVELARO_BUILD_SHELL=ON ${VELARO_SETUP_CHECK_CMAKE_OPTIONS:-} "${target[@]}")
  timed "$artifacts/build.log" "the plain tree built (nice -n 19 scripts/build.sh build ${options[*]})" \
    nice -n 19 scripts/build.sh build "${options[@]}"
  printf '       gcc %s, cmake %s\n' "$(in_root gcc -dumpfullversion)" "$(in_root cmake --version | awk 'NR == 1 {print $3}')"
}

if [ "${1:-}" = --in-namespace ]; then
  shift
  started=$1 cache=$2
  shift 2
  "$@"
  exit
fi

started=$(now)
[ "$(id -u)" = 0 ] || fail "run as root: the check uses debootstrap, chroot and mount namespaces"
cd "$root_dir"
releases=("$@")
((${#releases[@]})) || releases=(bookworm trixie)

missing=()
for p in debootstrap debian-archive-keyring util-linux; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The archive this machine installs from: apt's own reading of its sources,
# keeping Debian's (origin Debian) suites and components; another release
# takes the same mirrors with its own suites (trixie, trixie-updates,
# trixie-security).
arch=$(dpkg --print-architecture)
. /etc/os-release
own=$VERSION_CODENAME
own_sources=$(apt-cache policy | awk -v arch="$arch" '
  /^ *[0-9]+ [a-z]+:\/\// { url=$2; split($3, s, "/"); suite=s[1]; comp=s[2]; a=$4; next }
  /^ *release / && url != "" { if ($0 ~ /o=Debian,/ && a == arch) print url, suite, comp; url="" }' |
  sort -u | awk '{k=$1" "$2; if (!(k in c)) {order[++n]=k; c[k]=$3} else c[k]=c[k]" "$3}
  END {for (i=1; i<=n; i++) print "deb " order[i] " " c[order[i]]}')
http_proxy_setting= https_proxy_setting=
eval "$(apt-config shell http_proxy_setting Acquire::http::Proxy https_proxy_setting Acquire::https::Proxy)"
work=
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
base_cache=${VELARO_DEB_CHECK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velaro-deb-install-check}

for release in "${releases[@]}"; do
  [ -e "/usr/share/debootstrap/scripts/$release" ] ||
    fail "this debootstrap ($(dpkg-query -W -f='${Version}' debootstrap)) has no script for $release"
  sources=$(echo "$own_sources" | awk -v own="$own" -v r="$release" '
    { if ($3 == own) $3 = r; else if (index($3, own "-") == 1) $3 = r substr($3, length(own) + 1); print }')
  mirror=$(echo "$sources" | awk -v s="$release" '$3 == s {print $2; exit}')
  [ -n "$mirror" ] || fail "no Debian source for $own among apt's sources"
  artifacts=$root_dir/test-artifacts/setup-check/$release
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  : >"$artifacts/times"

  cache=$base_cache/$release-$arch
  mkdir -p "$cache/archives/partial"
  cached=$cache/root
  wanted="$sources
proxy ${http_proxy_setting:+set}"
  exec 9>"$cache/lock"
  flock 9
  echo "== $release"
  if [ ! -f "$cache/root.made" ] || [ "$(cat "$cache/root.made")" != "$wanted" ]; then
    step "debootstrap --variant=minbase $release from $mirror (once; kept in $cache)"
    began=$(now)
    rm -rf "$cached" "$cache/root.new"
    (
      [ -n "$http_proxy_setting" ] && export http_proxy=$http_proxy_setting
      nice -n 10 debootstrap --variant=minbase --arch="$arch" --cache-dir="$cache/archives" \
        "$release" "$cache/root.new" "$mirror" >"$artifacts/debootstrap.log" 2>&1
    ) || { tail -30 "$artifacts/debootstrap.log" >&2; fail "debootstrap of $release failed"; }
    echo "$sources" >"$cache/root.new/etc/apt/sources.list"
    if [ -n "$http_proxy_setting$https_proxy_setting" ]; then
      {
        [ -n "$http_proxy_setting" ] && echo "Acquire::http::Proxy \"$http_proxy_setting\";"
        [ -n "$https_proxy_setting" ] && echo "Acquire::https::Proxy \"$https_proxy_setting\";"
      } >"$cache/root.new/etc/apt/apt.conf.d/01proxy"
    fi
    unshare --mount --pid --fork --propagation private "$self" --in-namespace "$started" "$cache" \
      update_cached_lists "$cache/root.new" || fail "apt-get update in the new $release root failed"
    mv "$cache/root.new" "$cached"
    echo "$wanted" >"$cache/root.made"
    printf '       took %s s\n' "$(($(now) - began))"
    echo "debootstrap (once): $(($(now) - began)) s" >>"$artifacts/times"
  else
    step "clean $release root from $cache"
  fi

  work=$(mktemp -d "${TMPDIR:-/tmp}/velaro-setup-check.XXXXXX")
  status=0
  unshare --mount --pid --fork --propagation private "$self" --in-namespace "$started" "$cache" \
    check_in_namespace "$release" "$cached" "$work" "$artifacts" || status=$?
  rm -rf "$work"
  work=
  flock -u 9
  ((status == 0)) || fail "the set-up in a clean $release root failed"
  step "passed in a clean $release root: set up, the page's unit tests, the plain tree built"
done
