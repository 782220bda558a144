#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and runs every one of them.
# Arguments are passed to each program, e.g. --benchmark_filter=Aes.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZE_SANITIZE=OFF -DZE_BUILD_BENCH=ON \
      -DZE_BUILD_TESTS=OFF -DZE_BUILD_APP=OFF >/dev/null
cmake --build build/bench --target benchmarks -j2

for program in build/bench/bench/*_bench; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
