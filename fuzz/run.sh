#!/usr/bin/env bash
# Builds the fuzz targets with Clang if needed (in build/fuzz), runs each for a bounded
# time on a copy of its seed corpus, and prints its executions, coverage and result.
#   fuzz/run.sh SECONDS [dialogue|draw|score ...]
# Extra libFuzzer flags come from FUZZ_FLAGS (for example -runs=10000000). Exits with
# a failure when any target reports a crash, a leak, a timeout or a failed check; the
# input that did it is kept in build/fuzz/artifacts/TARGET/.
set -euo pipefail

usage() { echo "usage: $0 SECONDS [dialogue|draw|score ...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
seconds=$1
shift
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(dialogue draw score)
for target in "${targets[@]}"; do
  [ -d "$(dirname "$0")/$target/corpus" ] || { echo "$0: no fuzz target '$target'" >&2; usage; }
done

top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/fuzz
mkdir -p "$build/logs"
# Quiet when it works; the whole output when it does not.
quietly() { "$@" >"$build/logs/build.log" 2>&1 || { cat "$build/logs/build.log"; exit 1; }; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ quietly nice cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DINTRO_BUILD_FUZZ=ON -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_BENCH=OFF
fi
quietly nice cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
printf '%-9s %12s %8s %6s %7s  %s\n' target executions seconds cov ft result
for target in "${targets[@]}"; do
  corpus=$work/$target
  mkdir -p "$corpus" "$build/artifacts/$target"
  cp -L "$top/fuzz/$target/corpus/"* "$corpus/"
  log=$build/logs/$target.log
  start=$(date +%s)
  status=0
  # A generous per-input limit: only a real hang, not a busy machine, may reach it.
  # shellcheck disable=SC2086
  nice "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" ${FUZZ_FLAGS:-} "$corpus" >"$log" 2>&1 || status=$?
  elapsed=$(($(date +%s) - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$coverage")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$coverage")
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $status; log $log)"
    failed=1
  fi
  printf '%-9s %12s %8s %6s %7s  %s\n' "$target" "${runs:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR: |SUMMARY|fuzzer: |differs|Test unit written' "$log" | head -n 6 | sed 's/^/    /'
  fi
done
exit "$failed"
