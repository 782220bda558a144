#!/usr/bin/env bash
# Builds the fuzz targets with clang++ in build/fuzz and runs one of them.
#
#   tests/fuzz/run.sh [TARGET] [SECONDS] [extra libFuzzer options...]
#
# TARGET is archive_fuzzer (default) or wildcard_fuzzer; SECONDS defaults to 60. The archive fuzzer is seeded
# with the peer corpus (when present, used in place) and keeps what it finds in build/fuzz/corpus/TARGET.
# Runs in one process (one core). Crash reproducers land in build/fuzz/artifacts/. Reproduce one with: build/fuzz/tests/fuzz/TARGET FILE
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
target=${1:-archive_fuzzer}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZE_FUZZ=ON -DZE_BUILD_TESTS=OFF -DZE_BUILD_APP=OFF -DZE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "$target" -j2

corpus="$build/corpus/$target"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
seeds=()
if [[ $target == archive_fuzzer ]]; then
    peer=${ZE_PEER_CORPUS:-$root/../shared/peer-corpus}
    if [[ -d $peer ]]; then
        for dir in "$peer"/*/; do seeds+=("$dir"); done
    else
        echo "peer corpus not found at $peer: starting from the scratch corpus only" >&2
    fi
fi

# The entry decoder may legitimately hold an entry of up to 64 MiB (the harness's cap) several times over;
# anything far beyond that from an input of at most max_len bytes is a finding.
cd "$build"
exec "$build/tests/fuzz/$target" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" "${seeds[@]}"
