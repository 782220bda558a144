/*
 * Checks that the engine opens and extracts split archives made by the zip tool, and how it asks
 * for volumes through its request and failure events. It also checks that single-file and
 * self-extracting archives open without any volume event. The SplitArchive fixture builds a fresh
 * four-volume set for each test, and tests then delete or rename volumes before opening. The last
 * test patches zip64 records to extreme volume numbers and expects opening to fail with a given
 * native error while the mode still reads as splitting.
 */
#include <gtest/gtest.h>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "rtl/strings.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engine_errors.h"
#include "tests/support/peer_tools.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

using namespace zipengine;
using testsupport::TempDir;

namespace {

// A split archive made by zip: split.z01 to split.z03 and split.zip, with an entry that spans three volumes and a
// central directory (of 402 entries) that starts on the third volume and ends on the last.
struct SplitArchive {
    TempDir dir;
    // Random bytes barely compress, so 250000 of them in 100 KiB volumes fill split.z01 and
    // split.z02 and run into split.z03.
    std::string big = testsupport::RandomBytes(250000, 7);
    std::string small = "small file\n";

    SplitArchive() {
        testsupport::WriteFile(dir / "src/big.bin", big);
        testsupport::WriteFile(dir / "src/small.txt", small);
        // The 400 long-named files make the central directory big enough to cross from the third
        // volume into the last one.
        for (int i = 1; i <= 400; ++i)
            testsupport::WriteFile(dir / ("src/file_number_" + std::to_string(i) + "_with_a_long_name.txt"),
                                   "row " + std::to_string(i) + "\n");
        EXPECT_EQ(testsupport::RunIn(dir / "src", "zip -q -s 100k ../split.zip big.bin small.txt file_*"), 0);
        EXPECT_TRUE(testsupport::fs::exists(dir / "split.z03"));
        EXPECT_FALSE(testsupport::fs::exists(dir / "split.z04"));
        // The end record names disk 3 and a directory starting on disk 2.
        std::string last = testsupport::ReadFile(dir / "split.zip");
        // Offset 4 of the end record holds this disk's number and offset 6 the directory's
        // starting disk, both zero-based: 3 is split.zip and 2 is split.z03. Only their low bytes
        // are compared.
        size_t end = last.rfind("PK\x05\x06");
        EXPECT_EQ(last[end + 4], 3);
        EXPECT_EQ(last[end + 6], 2);
    }
};

// Decodes one entry into memory, so that tests can compare it byte for byte with what was written.
std::string ExtractToString(TZipArchiver& arc, const std::u16string& name) {
    rtl::TMemoryStream out;
    arc.ExtractToStream(name, out);
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace

TEST(SplitArchives, EveryEntryExtractsByteExact) {
    SplitArchive split;
    TZipArchiver arc;
    arc.SetFileName(split.dir.U16("split.zip"));
    arc.OpenArchive(0);
    EXPECT_EQ(arc.SpanningMode(), smSplitting);
    // 402 is big.bin, small.txt and the 400 numbered files, read from a directory spread over two
    // volumes.
    ASSERT_EQ(arc.DirManager()->CDir.Count(), 402);
    EXPECT_EQ(ExtractToString(arc, u"big.bin"), split.big);
    EXPECT_EQ(ExtractToString(arc, u"small.txt"), split.small);

    arc.SetBaseDir(split.dir.U16("out"));
    // Unlike the single reads above, this batch walks every volume in turn.
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
    EXPECT_EQ(testsupport::ReadFile(split.dir / "out/big.bin"), split.big);
    EXPECT_EQ(testsupport::ReadFile(split.dir / "out/small.txt"), split.small);
    EXPECT_EQ(testsupport::ReadFile(split.dir / "out/file_number_400_with_a_long_name.txt"), "row 400\n");
}

TEST(SplitArchives, MissingVolumeWithoutHandlerFailsWith45AndAborts) {
    SplitArchive split;
    // Only big.bin starts on split.z01; the later entries and the directory lie on later volumes,
    // so the archive still opens.
    testsupport::fs::remove(split.dir / "split.z01");
    // No answers are scripted, so any dialog the engine showed would appear in History.
    testsupport::ScriptedDialogs dialogs;
    TZipArchiver arc;
    arc.SetFileName(split.dir.U16("split.zip"));
    arc.OpenArchive(0);
    arc.SetBaseDir(split.dir.U16("out"));
    std::vector<int32_t> failures;
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
    // The default failure question aborts a cancelled volume without asking.
    EXPECT_TRUE(dialogs.History().empty());
    EXPECT_FALSE(testsupport::fs::exists(split.dir / "out/big.bin"));

    // With the failure event answering ignore, the batch must report exactly one failure:
    // big.bin's cancelled volume.
    arc.OnProcessFileFailure = [&](TZABaseArchiver*, const std::u16string&, TZAProcessOperation, int32_t native,
                                   int32_t, const std::u16string&, TZAAction& action) {
        failures.push_back(native);
        action = fxaIgnore;
    };
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
    EXPECT_EQ(failures, std::vector<int32_t>{errVolumeCancelled});
}

TEST(SplitArchives, MiddleVolumeHandlerGetsOneBasedNumbersAndMaySupplyAFile) {
    SplitArchive split;
    // Volume 2 loses its default name, so only the handler's answer can supply it.
    testsupport::fs::rename(split.dir / "split.z02", split.dir / "renamed.part");
    TZipArchiver arc;
    arc.SetFileName(split.dir.U16("split.zip"));
    std::vector<int32_t> asked;
    std::vector<std::u16string> proposed;
    arc.OnRequestMiddleVolume = [&](TZABaseArchiver*, int32_t volume, std::u16string& name, bool& cancel) {
        asked.push_back(volume);
        proposed.push_back(name);
        // Handler numbers are 1-based, so volume 2 is the file zip named .z02.
        if (volume == 2) name = split.dir.U16("renamed.part");
        cancel = false;
    };
    int firstRequests = 0;
    // The first volume still exists, so answering without cancelling keeps the name the engine
    // proposed.
    arc.OnRequestFirstVolume = [&](TZABaseArchiver*, std::u16string&, bool& cancel) {
        ++firstRequests;
        cancel = false;
    };
    arc.OpenArchive(0);
    EXPECT_EQ(ExtractToString(arc, u"big.bin"), split.big);
    EXPECT_GE(firstRequests, 1);
    ASSERT_FALSE(asked.empty());
    // The first volume has its own event, so the middle-volume event should only ever see numbers
    // from 2 up.
    for (int32_t v : asked) EXPECT_GE(v, 2);
    auto second = std::find(asked.begin(), asked.end(), 2);
    ASSERT_NE(second, asked.end());
    const std::u16string& name = proposed[second - asked.begin()];
    // The name proposed for volume 2 ends in .z02, ignoring case, which matches the 1-based number
    // to zip's naming.
    EXPECT_EQ(rtl::LowerAscii(name.substr(name.size() - 4)), u".z02");
}

TEST(SplitArchives, AdvancedNamingIsDetected) {
    SplitArchive split;
    // Renames split.z01 to split.z03 into the split_001.zip pattern; split.zip stays the last
    // volume.
    for (int i = 1; i <= 3; ++i)
        testsupport::fs::rename(split.dir / ("split.z0" + std::to_string(i)),
                                split.dir / ("split_00" + std::to_string(i) + ".zip"));
    TZipArchiver arc;
    arc.SetFileName(split.dir.U16("split.zip"));
    arc.OpenArchive(0);
    EXPECT_EQ(arc.SpanningMode(), smSplitting);
    EXPECT_TRUE(arc.SpanningOptions().AdvancedNaming());
    EXPECT_EQ(ExtractToString(arc, u"big.bin"), split.big);
}

TEST(SingleFileArchives, NeverFireVolumeEvents) {
    TempDir dir;
    testsupport::WriteFile(dir / "src/a.txt", "a");
    ASSERT_EQ(testsupport::RunIn(dir / "src", "zip -q ../a.zip a.txt"), 0);
    TZipArchiver arc;
    int events = 0;
    arc.OnRequestFirstVolume = [&](TZABaseArchiver*, std::u16string&, bool&) { ++events; };
    arc.OnRequestLastVolume = [&](TZABaseArchiver*, std::u16string&, bool&) { ++events; };
    arc.OnRequestMiddleVolume = [&](TZABaseArchiver*, int32_t, std::u16string&, bool&) { ++events; };
    arc.SetFileName(dir.U16("a.zip"));
    arc.OpenArchive(0);
    EXPECT_EQ(ExtractToString(arc, u"a.txt"), "a");
    EXPECT_EQ(events, 0);
    EXPECT_EQ(arc.SpanningMode(), smNone);
}

TEST(SelfExtractingArchives, ExeWithStubOpensAndExtracts) {
    TempDir dir;
    testsupport::WriteFile(dir / "src/a.txt", "inside the exe");
    ASSERT_EQ(testsupport::RunIn(dir / "src", "zip -q ../a.zip a.txt"), 0);
    // The "MZ" header and random stub put 30002 bytes before the zip, whose recorded offsets still
    // count from its own start. Opening therefore has to find the archive behind the stub.
    testsupport::WriteFile(dir / "setup.exe",
                           "MZ" + testsupport::RandomBytes(30000, 3) + testsupport::ReadFile(dir / "a.zip"));
    TZipArchiver arc;
    arc.SetFileName(dir.U16("setup.exe"));
    arc.OpenArchive(0);
    EXPECT_EQ(arc.SpanningMode(), smNone);
    EXPECT_EQ(ExtractToString(arc, u"a.txt"), "inside the exe");
}

// A single file whose end record names disk 0xFFFF is taken for the last disk of a spanned set; its zip64 records
// then name the directory's volume and the number of volumes freely. Volume 2^31 - 1 must neither overflow the
// 1-based numbers that names, messages and handlers use nor be followed by a volume that cannot exist.
TEST(SpannedArchives, HostileZip64VolumeNumbersFailCleanly) {
    struct Case {
        uint32_t startVolume, volumeCount;
        bool directoryAtTheVeryEnd;  // fewer than 46 bytes of the volume left at the directory's start
        int32_t expected;
    };
    for (const Case& c :
         {Case{0x7FFFFFFF, 3, false, errVolumeCancelled}, Case{0x7FFFFFFF, 0x80000000, true, errCannotOpenVolumes}}) {
        SCOPED_TRACE(c.startVolume);
        testsupport::ArchiveLayout layout;
        layout.zip64 = true;
        std::string zip = testsupport::BuildZip({testsupport::StoredEntry("a.txt", "abc")}, layout);
        // The offsets assume no archive comment: a 22-byte end record at the very end, the 20-byte
        // zip64 locator before it, and the 56-byte zip64 end record before that.
        const size_t end = zip.size() - 22, locator = end - 20, zip64End = locator - 56;
        // Both the disk number and the directory's starting disk become 0xFFFF, which marks the
        // file as the last disk of a set.
        zip.replace(end + 4, 4, testsupport::LE16(0xFFFF) + testsupport::LE16(0xFFFF));
        // Offset 16 of the locator holds the total number of volumes.
        zip.replace(locator + 16, 4, testsupport::LE32(c.volumeCount));
        // Offset 20 of the zip64 end record holds the volume on which the directory starts.
        zip.replace(zip64End + 20, 4, testsupport::LE32(c.startVolume));
        // Offset 48 holds the directory's offset. Pointing it 10 bytes before the end leaves less
        // room than the 46 bytes a central directory header needs.
        if (c.directoryAtTheVeryEnd) zip.replace(zip64End + 48, 8, testsupport::LE64(zip.size() - 10));
        TempDir dir;
        testsupport::WriteFile(dir / "hostile.zip", zip);
        // The volume before the last one lies beside it: the end record belongs to a volume set.
        testsupport::WriteFile(dir / "hostile.z65535", "not much of a volume");
        TZipArchiver arc;
        arc.SetFileName(dir.U16("hostile.zip"));
        // The first case expects the request for volume 2^31 - 1 to end as cancelled. The second,
        // whose directory runs off the end of that volume, expects the open itself to fail.
        EXPECT_EQ(testsupport::NativeErrorOf([&] { arc.OpenArchive(0); }), c.expected);
        // The failed open still leaves the splitting mode that the 0xFFFF end record set.
        EXPECT_EQ(arc.SpanningMode(), smSplitting);
    }
}
