// Replays every input under tests/fixtures/fuzz/ through the fuzzing harness: each one once crashed, hung or
// exhausted memory in the engine. The harness swallows the engine's own errors, so a failure here is a crash, a
// sanitizer report or an exception of another family.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/archive_harness.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Reproducers() {
    std::vector<fs::path> files;
    const fs::path folder = fs::path(ZE_FIXTURES_DIR) / "fuzz";
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzRegressions, EveryReproducerRunsThroughTheHarness) {
    const std::vector<fs::path> files = Reproducers();
    if (files.empty()) GTEST_SKIP() << "no reproducers under " << ZE_FIXTURES_DIR << "/fuzz";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NO_THROW(fuzzharness::RunArchiveHarness(bytes.data(), bytes.size()));
    }
}

}  // namespace
