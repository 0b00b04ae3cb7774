#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) in
# build-fuzz and runs each on a copy of its seed corpus in fuzz/corpus/:
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Targets: usage_answer http_failure settings_files command_table (all by
# default). Prints executions and coverage per target; fails when any target
# crashed, leaked, hung or broke one of its rules, and keeps the input that
# did it under build-fuzz/fuzz-runs/<target>/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(usage_answer http_failure settings_files command_table)
build=build-fuzz

# Debian's clang and the fuzzer runtime; installed once when missing.
if ! command -v clang++ >/dev/null 2>&1 || ! compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends clang libclang-rt-dev
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DVELARO_FUZZ=ON -DVELARO_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" -j2 --target velaro_fuzz_targets

failed=()
for target in "${targets[@]}"; do
  run="$build/fuzz-runs/$target"
  rm -rf "$run"
  mkdir -p "$run/findings"
  cp -r "fuzz/corpus/$target" "$run/corpus"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -artifact_prefix="$run/findings/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")

  status=0
  UBSAN_OPTIONS=print_stacktrace=1 "$build/fuzz/fuzz_$target" "${options[@]}" "$run/corpus" >"$run/log" 2>&1 || status=$?

  # libFuzzer's last status line: "#N DONE cov: C ft: F corp: K/SIZE ...".
  last=$(grep -E '^#[0-9]+' "$run/log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  rate=$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-15s %10s runs in %ss (%s/s)  cov %s  ft %s  corpus %s' \
    "$target" "${runs:-?}" "$seconds" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
  if ((status == 0)); then
    echo "  no crash"
  else
    echo "  FAILED (exit $status)"
    grep -E 'broken rule|ERROR: |SUMMARY: |runtime error|Test unit written' "$run/log" | head -n 10 || true
    echo "  full output: $run/log"
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "fuzzing passed: ${#targets[@]} targets, ${seconds}s each"
