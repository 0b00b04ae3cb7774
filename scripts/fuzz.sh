#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) in AddressSanitizer's tree
# (build-asan, scripts/sanitizer-trees.sh) and runs each on a copy of its seed
# corpus in fuzz/corpus/:
#   scripts/fuzz.sh [seconds-per-target] [target...]
#   scripts/fuzz.sh --build-only
# Targets: usage_answer http_failure settings_files command_table history_file (all by
# default). Prints executions and coverage per target; fails when any target
# crashed, leaked, hung or broke one of its rules, and keeps the input that
# did it under build-asan/fuzz-runs/<target>/findings/.
# For long runs:
#   FUZZ_CONTINUE=1  go on from the corpus the last run of a target kept in
#                    build-asan/fuzz-runs/<target>/corpus (seeds added back)
#                    instead of starting again from the seeds alone
#   FUZZ_RUNS=N      also stop a target after N executions
# e.g. FUZZ_CONTINUE=1 FUZZ_RUNS=10000000 nice -n 10 scripts/fuzz.sh 3600 settings_files
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=false
[ "${1:-}" = "--build-only" ] && { build_only=true; shift; }
seconds=${1:-10}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(usage_answer http_failure settings_files command_table history_file)
. scripts/sanitizer-trees.sh
build=${asan_tree[0]}

# Debian's clang and the fuzzer runtime; installed once when missing.
if ! command -v clang++ >/dev/null 2>&1 || ! compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends clang libclang-rt-dev
fi

scripts/build.sh "${asan_tree[@]}" --target velaro_fuzz_targets
$build_only && exit 0

failed=()
for target in "${targets[@]}"; do
  run="$build/fuzz-runs/$target"
  if [ "${FUZZ_CONTINUE:-0}" = 1 ] && [ -d "$run/corpus" ]; then
    rm -rf "$run/findings" "$run/log"
  else
    rm -rf "$run"
  fi
  mkdir -p "$run/findings" "$run/corpus"
  cp -r "fuzz/corpus/$target/." "$run/corpus/"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -artifact_prefix="$run/findings/")
  [ -n "${FUZZ_RUNS:-}" ] && options+=(-runs="$FUZZ_RUNS")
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
  # "Done N runs in S second(s)": the time actually taken, which is less than
  # asked when FUZZ_RUNS ended the run.
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$run/log")
  printf '%-15s %10s runs in %ss (%s/s)  cov %s  ft %s  corpus %s' \
    "$target" "${runs:-?}" "${took:-$seconds}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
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
