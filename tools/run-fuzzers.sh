#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for a
# bounded time (ZOR_FUZZ_SECONDS, default 60), ZOR_JOBS of them at a time.
# Usage: tools/run-fuzzers.sh [NAME...] (default: every fuzzer).
# The fuzzers are those tools/fuzz/CMakeLists.txt declares, one line each;
# nothing here names them. Every fuzzer runs even when one fails; the script
# fails when any found a crash or a broken promise, whose input is left in
# build-fuzz/crashes. Seeds of valid inputs are in tools/fuzz/seeds/NAME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
seconds=${ZOR_FUZZ_SECONDS:-60}
jobs=${ZOR_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOR_BUILD_FUZZERS=ON -DZOR_SANITIZE=address,undefined \
  -DZOR_BUILD_QT=OFF -DZOR_BUILD_TESTS=OFF -DZOR_BUILD_BENCHMARKS=OFF >/dev/null

if [ $# -gt 0 ]; then
  fuzzers=("$@")
  cmake --build "$dir" -j "$jobs" --target "${fuzzers[@]}"
else
  mapfile -t fuzzers <"$dir/fuzzers.txt"
  cmake --build "$dir" -j "$jobs" --target fuzzers
fi

mkdir -p "$dir/crashes" "$dir/logs"
run_one() {
  local name=$1
  local corpus="$dir/corpus/$name"
  local seeds="$root/tools/fuzz/seeds/$name"
  mkdir -p "$corpus"
  [ -d "$seeds" ] || seeds=
  # New inputs go to the first folder, which grows from run to run; the
  # seeds stay as they are. A crash ends with a non-zero status.
  "$dir/bin/$name" "$corpus" ${seeds:+"$seeds"} -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/crashes/$name-" -print_final_stats=1 >"$dir/logs/$name.log" 2>&1
}

failed=()
report() {
  local name=$1 status=$2
  if [ "$status" -eq 0 ]; then
    echo "== $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$name.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "== $name FAILED (status $status):"
    tail -n 40 "$dir/logs/$name.log"
    failed+=("$name")
  fi
}

echo "== ${#fuzzers[@]} fuzzers, ${seconds}s each, $jobs at a time"
pending=("${fuzzers[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  batch=("${pending[@]:0:$jobs}")
  pending=("${pending[@]:$jobs}")
  pids=()
  for name in "${batch[@]}"; do
    run_one "$name" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    report "${batch[$i]}" "$status"
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers with findings: ${failed[*]} (inputs in $dir/crashes)"
  exit 1
fi
