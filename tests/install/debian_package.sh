#!/usr/bin/env bash
# debian_package.sh BUILD_FOLDER PROGRAM: `cpack -G DEB` builds a package of
# the program for /usr whose control data names it, its version and the
# libraries it needs, and whose contents are the installed files.
set -euo pipefail
build=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$out"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: $(ls "$out")"
deb=${debs[0]}

version=$("$program" --version | awk '{print $2}')
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velaro-balance-float ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), the program says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[ "$(basename "$deb")" = "velaro-balance-float_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package file is called $(basename "$deb")"

depends=$(field Depends)
for package in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libcurl4 libsqlite3-0 libdbusmenu-glib4; do
  echo ", $depends," | grep -qE ", $package( \([^)]*\))?," || fail "Depends lacks $package: $depends"
done

# The keyring for the keys, and the web process's sandbox.
recommends=$(field Recommends)
for package in gnome-keyring bubblewrap xdg-dbus-proxy; do
  echo ", $recommends," | grep -qE ", $package( \([^)]*\))?," || fail "Recommends lacks $package: $recommends"
done

id=app.velaro.balance-float
listing=$(dpkg-deb -c "$deb")
expected="./usr/bin/velaro-balance-float
./usr/share/applications/$id.desktop
./usr/share/metainfo/$id.metainfo.xml
./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/man/man1/velaro-balance-float.1.gz"
for size in 16 22 24 32 48 64 128 256; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
files=$(echo "$listing" | grep -v '^d' | awk '{print $6}' | sort)
if [ "$files" != "$(echo "$expected" | sort)" ]; then
  fail "the package's files differ from the expected ones:
$(diff <(echo "$expected" | sort) <(echo "$files") | grep '^[<>]' | sed 's/^</  missing:/; s/^>/  unexpected:/')"
fi
echo "$listing" | grep -q '^-rwxr-xr-x root/root .* \./usr/bin/velaro-balance-float$' ||
  fail "the program is not an executable owned by root"
echo "$(basename "$deb"): $(echo "$files" | wc -l) files; Depends: $depends"
