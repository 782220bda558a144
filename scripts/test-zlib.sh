#!/usr/bin/env bash
# The zlib fallback build: the engine without ISA-L (ZE_ISAL=OFF) and its decoding, extraction and crypto tests.
# ./test runs this after the main configuration; arguments go to each test program (e.g. --gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/test-zlib
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZE_ISAL=OFF -DZE_BUILD_APP=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_engine_extract test_engine_crypto
"$build/tests/test_engine_crypto" --gtest_brief=1 "$@"
"$build/tests/test_engine_extract" --gtest_brief=1 "$@"
