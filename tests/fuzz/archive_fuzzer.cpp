// libFuzzer target for the archive engine: the input bytes are an archive, run through the shared harness.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzharness::RunArchiveHarness(data, size);
    return 0;
}
