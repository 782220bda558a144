#!/usr/bin/env bash
# Builds the fuzz targets with clang++ in build/fuzz and runs one of them.
#
#   tests/fuzz/run.sh [TARGET] [SECONDS] [extra libFuzzer options...]
#
# TARGET is archive_fuzzer (default), volume_fuzzer or wildcard_fuzzer; SECONDS defaults to 60. The archive and
# volume fuzzers are seeded with the peer corpus (when present, used in place; ZE_PEER_CORPUS names another place),
# the volume fuzzer also with a split archive made by zip; each target keeps what it finds in
# build/fuzz/corpus/TARGET.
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
if [[ $target == volume_fuzzer && -z $(ls -A "$corpus") ]] && command -v zip >/dev/null; then
    # One real split archive in the target's input format: the volume count, the lengths of all but the last
    # volume, then the volumes.
    scratch=$(mktemp -d)
    head -c 90000 /dev/urandom >"$scratch/noise.bin"
    seq 1 3000 >"$scratch/lines.txt"
    (cd "$scratch" && zip -q -0 -s 64k v.zip noise.bin lines.txt)
    python3 - "$scratch" "$corpus/split-archive" <<'EOF'
import glob, struct, sys
parts = sorted(glob.glob(sys.argv[1] + "/v.z[0-9][0-9]")) + [sys.argv[1] + "/v.zip"]
data = [open(p, "rb").read() for p in parts]
head = bytes([len(data) - 2]) + b"".join(struct.pack("<H", len(d) - 1) for d in data[:-1])
open(sys.argv[2], "wb").write(head + b"".join(data))
EOF
    rm -rf "$scratch"
fi
if [[ $target == archive_fuzzer || $target == volume_fuzzer ]]; then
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
# A volume set holds a few volumes of up to 64 KiB each.
max_len=65536
[[ $target == volume_fuzzer ]] && max_len=196608
exec "$build/tests/fuzz/$target" -max_len=$max_len -timeout=20 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" "${seeds[@]}"
