// Extracting archives as real tools write them, and zip bombs: each gives exactly its files, and only its broken
// or overlapping entries fail.
#include <gtest/gtest.h>

#include "tests/support/odd_archives.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/temp_dir.h"

using namespace zipengine;

// The overlapping archives join the odd table. Each archive is written to a temp dir and opened
// for extraction into out, every entry is extracted, and the recorded failures must number
// odd.failed.
TEST(OddArchives, ExtractWithTheirOwnFilesAndOnlyBrokenEntriesFail) {
    auto table = testsupport::OddArchives();
    for (auto& bomb : testsupport::OverlappingArchives()) table.push_back(std::move(bomb));
    for (const testsupport::OddArchive& odd : table) {
        SCOPED_TRACE(odd.what);
        testsupport::TempDir tmp;
        const auto archive = drivertest::WriteArchive(tmp, "odd.zip", odd.bytes);
        std::vector<drivertest::Failure> failures;
        TZipArchiver arc;
        drivertest::RecordFailures(arc, failures);
        drivertest::OpenForExtraction(arc, archive, tmp / "out");
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        EXPECT_EQ(int(failures.size()), odd.failed);
        // An overlapping entry's message must carry the zip bomb hint.
        for (const drivertest::Failure& failure : failures)
            if (failure.native == errOverlappingEntry)
                EXPECT_NE(failure.message.find(u"possible zip bomb"), std::u16string::npos);
        // The tree under out must equal the expected map exactly, so a failed entry may leave no
        // file behind.
        EXPECT_EQ(drivertest::FilesBelow(tmp / "out"), odd.files);
    }
}
