#!/usr/bin/env bash
# install_tree.sh BUILD_FOLDER: `cmake --install` into a throw-away prefix
# puts exactly the expected files there, the icons at their sizes, and the
# installed program runs.
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

id=app.velaro.balance-float
expected="bin/velaro-balance-float
share/applications/$id.desktop
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/velaro-balance-float.1.gz
share/metainfo/$id.metainfo.xml"
for size in 16 22 24 32 48 64 128 256; do
  expected+=$'\n'"share/icons/hicolor/${size}x${size}/apps/$id.png"
done
expected=$(echo "$expected" | sort)
found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$found" != "$expected" ]; then
  fail "the installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$found") | grep '^[<>]' | sed 's/^</  missing:/; s/^>/  unexpected:/')"
fi

for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is $(file -b "$png")"
done
# The desktop entry and the metadata name what was installed.
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the desktop entry names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata launches another desktop entry"
gzip -t "$prefix/share/man/man1/velaro-balance-float.1.gz" || fail "the man page is not a gzip file"
"$prefix/bin/velaro-balance-float" --version | grep -q '^velaro-balance-float ' || fail "the installed program does not run"
echo "installed $(echo "$found" | wc -l) files, as expected"
