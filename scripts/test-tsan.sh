#!/usr/bin/env bash
# The threaded decoding under ThreadSanitizer (ZE_TSAN): reading ahead of long entries, AES keys derived ahead,
# unnamed output files made ahead, and the extraction runs that use them. ./test runs this after the main
# configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZE_TSAN=ON -DZE_BUILD_APP=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_engine_extract test_engine_crypto
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$build/tests/test_engine_crypto" --gtest_brief=1 --gtest_filter='AesKeysAhead.*:Pbkdf2*'
"$build/tests/test_engine_extract" --gtest_brief=1 \
  --gtest_filter='DecoderTest.*:DecoderHost.*:Inflater.*:DriverTest.*:MemoryExtractTest.*:PasswordTest.*:UnnamedFileSupply.*'
