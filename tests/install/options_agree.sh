#!/usr/bin/env bash
# options_agree.sh PROGRAM MAN_PAGE: the options that `PROGRAM --help` lists
# are the options the man page describes, and both name the same version.
# The man page itself must format without a warning.
set -euo pipefail
program=$1 man_page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -man -ww -z -Tutf8 "$man_page" 2>&1) || fail "groff could not format $man_page"
[ -z "$warnings" ] || fail "the man page formats with warnings: $warnings"

help=$("$program" --help) || fail "--help ended with an error"
# Option lines start with two spaces and a dash; the names end where two
# spaces start the description.
help_options=$(printf '%s\n' "$help" | grep -E '^  -' | sed -E 's/^  ((-[a-zA-Z], )?--[a-z-]+).*/\1/' |
  tr ',' '\n' | tr -d ' ' | sort -u)
# In the man page's OPTIONS section, an option's names are the line after .TP.
man_options=$(awk '/^\.SH /{ in_options = ($2 == "OPTIONS") } in_options && previous == ".TP" { print } { previous = $0 }' \
  "$man_page" | grep -oE '\\-(\\-)?[a-zA-Z][a-z-]*' | tr -d '\\' | sort -u)

[ -n "$help_options" ] || fail "found no options in --help"
[ -n "$man_options" ] || fail "found no options in the man page"
if [ "$help_options" != "$man_options" ]; then
  fail "--help and the man page list different options:
$(diff <(echo "$help_options") <(echo "$man_options") | grep '^[<>]' | sed 's/^</  only in --help:/; s/^>/  only in the man page:/')"
fi

version=$("$program" --version) || fail "--version ended with an error"
grep -q "^\.TH .*\"$version\"" "$man_page" || fail "the man page's header does not name \"$version\""
echo "--help and the man page list the same $(echo "$help_options" | wc -l) options; both say $version"
