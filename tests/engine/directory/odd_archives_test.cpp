// Extracting archives as real tools write them: each gives exactly its files, and only its broken entries fail.
#include <gtest/gtest.h>

#include "engine/extract/driver_support.h"
#include "odd_archives.h"
#include "support/temp_dir.h"

using namespace zipengine;

TEST(OddArchives, ExtractWithTheirOwnFilesAndOnlyBrokenEntriesFail) {
    for (const dirtest::OddArchive& odd : dirtest::OddArchives()) {
        SCOPED_TRACE(odd.what);
        testsupport::TempDir tmp;
        const auto archive = drivertest::WriteArchive(tmp, "odd.zip", odd.bytes);
        std::vector<drivertest::Failure> failures;
        TZipArchiver arc;
        drivertest::RecordFailures(arc, failures);
        drivertest::OpenForExtraction(arc, archive, tmp / "out");
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        EXPECT_EQ(int(failures.size()), odd.failed);
        EXPECT_EQ(drivertest::FilesBelow(tmp / "out"), odd.files);
    }
}
