#!/usr/bin/env bash
# Builds the fuzzers (preset fuzz), replays the committed starting inputs and every crasher kept in
# fuzz/regressions/ (all must pass), then fuzzes each target for the given time and prints how
# long it ran and how many inputs it tried. A crasher found is left in
# build/fuzz/runs/<target>/artifacts/; keep it in fuzz/regressions/<target>/ once understood.
#
#   bash fuzz/run.sh [seconds per target, 60 by default]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(command_line read_names rewrite)
declare -A dictionary=([command_line]=command_line.dict [read_names]=profile.dict
  [rewrite]=profile.dict)
# Long enough for words past the 4096-character cut of the command line.
declare -A max_len=([command_line]=10000 [read_names]=4096 [rewrite]=4096)

echo "== fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

echo "== fuzz: replay of the corpus and regressions"
ctest --preset fuzz

runs=build/fuzz/runs
failed=()
summary=()
for target in "${targets[@]}"; do
  echo "== fuzz: $target for ${seconds} s"
  # Each run starts from the committed corpus only, so its numbers compare with earlier runs.
  rm -rf "${runs:?}/$target"
  mkdir -p "$runs/$target/corpus" "$runs/$target/artifacts"
  log=$runs/$target/fuzz.log
  start=$(date +%s)
  inputs=("$runs/$target/corpus" "fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  status=0
  "build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
    -max_len="${max_len[$target]}" -dict="fuzz/${dictionary[$target]}" -print_final_stats=1 \
    -artifact_prefix="$runs/$target/artifacts/" \
    "${inputs[@]}" >"$log" 2>&1 ||
    status=$?
  took=$(($(date +%s) - start))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  corpus_size=$(find "fuzz/corpus/$target" -type f | wc -l)
  found=$(find "$runs/$target/corpus" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    pattern='^property failed|^==[0-9]+==ERROR|runtime error|SUMMARY|Test unit written'
    grep -E -A 3 "$pattern" "$log" | head -n 40 || tail -n 40 "$log"
  fi
  summary+=("$(printf '%-13s %4s s %9s runs %6s/s  cov %5s  %4s inputs %5s new  %s' "$target" \
    "$took" "${executions:-?}" "${per_second:-?}" "${coverage:-?}" "$corpus_size" "$found" \
    "$([ "$status" -eq 0 ] && echo ok || echo FAILED)")")
done

echo "== fuzz: summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: property or sanitizer failure in: ${failed[*]} (logs in $runs/<target>/fuzz.log)" >&2
  exit 1
fi
