// gobd-unzip on archives as real tools write them: the same files as the engine gives, exit 1 only where an
// entry fails.
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/odd_archives.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/temp_dir.h"

TEST(GobdUnzipOddArchives, ExtractWithTheirOwnFilesAndOnlyBrokenEntriesFail) {
    auto table = testsupport::OddArchives();
    for (auto& bomb : testsupport::OverlappingArchives()) table.push_back(std::move(bomb));
    for (const testsupport::OddArchive& odd : table) {
        SCOPED_TRACE(odd.what);
        testsupport::TempDir tmp;
        testsupport::WriteFile(tmp / "odd.zip", odd.bytes);
        auto result = clitest::RunCli({"extract", "odd.zip", "-d", "out", "--non-interactive"}, tmp.Path());
        EXPECT_EQ(result.status, odd.failed ? 1 : 0) << result.err;
        EXPECT_EQ(drivertest::FilesBelow(tmp / "out"), odd.files);
    }
}

TEST(GobdUnzipOddArchives, LocalHeadersWithoutAnyEntryAreNoArchive) {
    testsupport::TempDir tmp;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "PK\x03\x04";  // no header with a size the file can hold
    testsupport::WriteFile(tmp / "damaged.zip", bytes);
    auto result = clitest::RunCli({"test", "damaged.zip", "--non-interactive"}, tmp.Path());
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_NE(result.err.find("Native error: 00035"), std::string::npos) << result.err;
}
