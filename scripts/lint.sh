#!/usr/bin/env bash
# Checks the form of the code: clang-format on every C++ file, prettier,
# oxlint and the type checker on the page, and clang-tidy (.clang-tidy) on the
# program's C++ sources (src/; the tests answer to the compiler's warnings)
# changed since BASE: by default where this branch left its upstream, or the
# last commit when there is nothing beyond it (a clean clone of main).
# clang-tidy reads build/compile_commands.json, which configuring the tree
# writes (scripts/build.sh build, or cmake -S . -B build).
#   scripts/lint.sh [--all] [BASE]     --all: clang-tidy on every source
#   scripts/lint.sh --form             all but clang-tidy (needs no tree)
#   scripts/lint.sh --tidy [--all] [BASE]  clang-tidy only
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
form=true tidy=true
case "${1:-}" in
  --form) tidy=false; shift ;;
  --tidy) form=false; shift ;;
esac
all=false
[ "${1:-}" = "--all" ] && { all=true; shift; }

failed=0
if $form; then
  mapfile -t cpp_files < <(git ls-files '*.cpp' '*.hpp')
  if ! clang-format --dry-run --Werror "${cpp_files[@]}"; then
    echo "lint: C++ files differ from .clang-format (clang-format -i <file> rewrites them)" >&2
    failed=1
  fi
  if [ -f face/package.json ]; then
    (cd face && npm run --silent lint && npm run --silent typecheck) || failed=1
  fi
fi
$tidy || exit $failed

if $all; then
  mapfile -t tidy_files < <(git ls-files 'src/*.cpp')
else
  if [ -n "${1:-}" ]; then
    base=$(git merge-base HEAD "$1")
  else
    upstream=$(git rev-parse --abbrev-ref --symbolic-full-name '@{upstream}' 2>/dev/null || true)
    base=$([ -n "$upstream" ] && git merge-base HEAD "$upstream" || git rev-parse HEAD)
  fi
  [ "$base" = "$(git rev-parse HEAD)" ] && base=$(git rev-parse HEAD~1 2>/dev/null || echo "$base")
  # A changed header is checked through the source file of the same name.
  mapfile -t tidy_files < <(git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'src/*.hpp' |
    sed 's/\.hpp$/.cpp/' | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
fi
# Only what the build compiled (the fuzz targets build in a tree of their own).
database=build/compile_commands.json
if ((${#tidy_files[@]})); then
  [ -f "$database" ] || { echo "lint: $database missing: configure the tree first (scripts/build.sh build)" >&2; exit 1; }
  mapfile -t tidy_files < <(for f in "${tidy_files[@]}"; do grep -q "\"file\": \"$PWD/$f\"" "$database" && echo "$f"; done)
fi
if ((${#tidy_files[@]})); then
  echo "clang-tidy on ${#tidy_files[@]} file(s)"
  # clang reads neither g++'s precompiled headers nor every g++ warning's name:
  # it gets the compile commands without the former and is told to pass over
  # the latter.
  tidy_database=$(mktemp -d)
  trap 'rm -rf "$tidy_database"' EXIT
  sed -E 's/ -Winvalid-pch -include [^ ]*cmake_pch\.hxx//g' "$database" >"$tidy_database/compile_commands.json"
  # clang does not see g++'s coroutine support in Asio unless told.
  printf '%s\n' "${tidy_files[@]}" |
    xargs -P 2 -n 4 clang-tidy -p "$tidy_database" --quiet --extra-arg=-DASIO_HAS_CO_AWAIT=1 \
      --extra-arg=-Wno-unknown-warning-option 2> >(grep -v "warnings generated" >&2) ||
    failed=1
fi
exit $failed
