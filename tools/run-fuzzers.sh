#!/usr/bin/env bash
# Builds every libFuzzer target (tools/fuzz/Fuzz*.cpp) with clang in
# build-fuzz and runs each for a bounded time (ZOR_FUZZ_SECONDS, default 60).
# Fails when a fuzzer finds a crash; its input is left in build-fuzz/crashes.
# Seeds of valid inputs are in tools/fuzz/seeds/NAME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
seconds=${ZOR_FUZZ_SECONDS:-60}
jobs=${ZOR_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOR_BUILD_FUZZERS=ON -DZOR_SANITIZE=address,undefined \
  -DZOR_BUILD_QT=OFF -DZOR_BUILD_TESTS=OFF -DZOR_BUILD_BENCHMARKS=OFF >/dev/null

fuzzers=()
for source in "$root"/tools/fuzz/Fuzz*.cpp; do
  fuzzers+=("$(basename "$source" .cpp)")
done
cmake --build "$dir" -j "$jobs" --target "${fuzzers[@]}"

mkdir -p "$dir/crashes"
for name in "${fuzzers[@]}"; do
  corpus="$dir/corpus/$name"
  seeds="$root/tools/fuzz/seeds/$name"
  mkdir -p "$corpus"
  [ -d "$seeds" ] || seeds=
  echo "== $name for ${seconds}s"
  # New inputs go to the first folder, which grows from run to run; the
  # seeds (valid replies) stay as they are. A crash ends with a non-zero status.
  "$dir/bin/$name" "$corpus" ${seeds:+"$seeds"} -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/crashes/$name-" -print_final_stats=1
done
