/*
 * Checks how the directory manager rebuilds its entry list from local headers when no usable
 * central directory is found. The cases are an archive cut before its central directory (with or
 * without a stub in front), an end record claiming 0xFFFF entries with no zip64 locator, an end
 * record that is read and then rejected, and data cut inside the last header. Archives come from
 * the zip tool through RunIn or from BuildZip, and each is wrapped in Loaded, on which LoadDir
 * must be called before CDir is read. Rebuilt items are compared with those of the intact archive:
 * names, absolute local header offsets, CRC and sizes, including those taken from data descriptors
 * and zip64 blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/directory/dir_manager.h"
#include "rtl/codepages.h"
#include "rtl/strings.h"
#include "tests/engine/directory/loaded_directory.h"
#include "tests/support/archive_builder.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

using namespace zipengine;
using dirtest::Loaded;
using testsupport::ArchiveLayout;
using testsupport::BuildZip;
using testsupport::CraftedEntry;
using testsupport::ExtraBlock;
using testsupport::ReadFile;
using testsupport::RunIn;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The archive up to its central directory (the end record's offset; no stub, no zip64).
std::string LocalPart(const std::string& zip) {
    // With no archive comment the 22-byte end record closes the archive, and its 4-byte central
    // directory offset starts at record byte 16, which is size - 6.
    uint32_t offset = GetLE32(reinterpret_cast<const uint8_t*>(zip.data()) + zip.size() - 6);
    return zip.substr(0, offset);
}

// The end record's two 2-byte entry counts start at record byte 8, which is size - 14; with no
// locator in front, the tests below expect a rebuild from the local headers.
std::string WithCount0xFFFF(std::string zip) {
    zip.replace(zip.size() - 14, 4, "\xFF\xFF\xFF\xFF");  // entriesOnDisk and entriesCentralDir
    return zip;
}

}  // namespace

TEST(DirRebuild, ItemsComeFromLocalHeadersWithAbsoluteOffsets) {
    TempDir tmp;
    WriteFile(tmp / "a.txt", "hello");
    WriteFile(tmp / "empty.txt", "");
    WriteFile(tmp / "sub/b.bin", testsupport::TextBytes(900));
    // t.zip is built from files; s.zip from a pipe with -fz-, so the entry gets a data descriptor
    // but no zip64 local header; z.zip from a pipe where zip writes zip64 local headers. Piping
    // through cat makes zip's output unseekable.
    ASSERT_EQ(RunIn(tmp.Path(),
                    "zip -q -r t.zip a.txt empty.txt sub && "
                    "(printf 'streamed data' | zip -q -fz- - - | cat > s.zip) && "
                    "(printf 'streamed data' | zip -q - - | cat > z.zip)"),
              0);
    const std::string zip = ReadFile(tmp / "t.zip");
    Loaded original(zip, false);
    original.dm->LoadDir();
    // The folder sub/ is an entry of its own, so the four items are a.txt, empty.txt, sub/ and
    // sub/b.bin.
    ASSERT_EQ(original.dm->CDir.Count(), 4);

    const std::string stub(1000, 's');
    struct Variant {
        const char* what;
        std::string bytes;
        int64_t shift;
    };
    // The 1000-byte stub moves every local header by 1000, so rebuilt offsets must be the central
    // ones plus 1000; the 0xFFFF variant keeps the bytes in place.
    for (const Variant& v : std::vector<Variant>{{"no end record, stub in front", stub + LocalPart(zip), 1000},
                                                 {"0xFFFF entries without locator", WithCount0xFFFF(zip), 0}}) {
        SCOPED_TRACE(v.what);
        Loaded loaded(v.bytes, false);
        loaded.dm->LoadDir();
        TZADirManager& dm = *loaded.dm;
        ASSERT_EQ(dm.CDir.Count(), 4);
        // After a rebuild the directory offset is the end of the scanned bytes, e.g. 1000 plus the
        // local part's length for the stub case. The stub counts as 0 because offsets are kept
        // absolute.
        EXPECT_EQ(dm.CentralDirOffset, int64_t(v.bytes.size()));
        EXPECT_EQ(dm.StubSize, 0);
        const std::vector<uint32_t> attrs = {0x20, 0x20, 0x10, 0x20};  // only the name's trailing "/" makes a folder
        for (int32_t i = 0; i < 4; ++i) {
            const TDirItem& item = dm.CDir.ItemsPtr(i);
            const TDirItem& central = original.dm->CDir.ItemsPtr(i);
            EXPECT_EQ(item.Name, central.Name);
            EXPECT_EQ(item.CentralDir.relOffsetLH, central.CentralDir.relOffsetLH + v.shift);
            EXPECT_EQ(item.CentralDir.externalAttr, attrs[size_t(i)]) << i;
            EXPECT_EQ(item.CentralDir.crc32, central.CentralDir.crc32);
            EXPECT_EQ(item.CentralDir.compSize, central.CentralDir.compSize);
            EXPECT_EQ(item.CentralDir.unCompSize, central.CentralDir.unCompSize);
            EXPECT_EQ(item.CentralDir.commentLength, 0);
            // Only the local header supplies a version, so version made by equals the extract
            // version.
            EXPECT_EQ(item.CentralDir.versionMadeBy, item.CentralDir.extractVersion);
            ASSERT_FALSE(item.ExtraFields.empty());  // zip's time stamp block of the local header
            EXPECT_EQ(item.ExtraFields[0].headerID, 0x5455);
        }
    }

    // An entry written with a data descriptor gets its CRC and sizes from it.
    const std::string streamed = ReadFile(tmp / "s.zip");
    Loaded streamedOriginal(streamed, false);
    streamedOriginal.dm->LoadDir();
    // Only the local part is kept; the local header holds zeros for CRC and sizes, so they must
    // come from the descriptor that follows the data.
    Loaded rebuilt(LocalPart(streamed), false);
    rebuilt.dm->LoadDir();
    ASSERT_EQ(rebuilt.dm->CDir.Count(), 1);
    const TZAZipCentralDir& cd = rebuilt.dm->CDir.ItemsPtr(0).CentralDir;
    EXPECT_TRUE(cd.genPurposeFlag & gpfDataDescriptor);
    EXPECT_EQ(cd.crc32, testsupport::Crc32Of("streamed data"));
    // 13 is the length of "streamed data".
    EXPECT_EQ(cd.unCompSize, 13u);
    EXPECT_EQ(cd.compSize, streamedOriginal.dm->CDir.ItemsPtr(0).CentralDir.compSize);
    EXPECT_EQ(cd.externalAttr, 0x20u);

    // The same from a pipe with zip64 local headers: sizes all ones, the real ones in the zip64 block and the
    // 8-byte sizes of the descriptor.
    Loaded wide(LocalPart(ReadFile(tmp / "z.zip")), false);
    wide.dm->LoadDir();
    ASSERT_EQ(wide.dm->CDir.Count(), 1);
    const TDirItem& item = wide.dm->CDir.ItemsPtr(0);
    // The accessors are used because the raw 32-bit fields may hold all ones, with the real values
    // in the zip64 block.
    EXPECT_EQ(item.UncompressedSize(), 13);
    EXPECT_EQ(item.CompressedSize(), streamedOriginal.dm->CDir.ItemsPtr(0).CompressedSize());
    EXPECT_EQ(item.CentralDir.crc32, testsupport::Crc32Of("streamed data"));
}

// outer.zip stores another archive's local part uncompressed, so the scan also meets inner.txt's
// header inside its data and lists it as an item at its absolute position.
TEST(DirRebuild, ScanFindsInnerArchivesAndSkipsHeadersWithLargeExtraAreas) {
    const std::string inner = LocalPart(BuildZip({testsupport::StoredEntry("inner.txt", "in")}));
    // big-extra's extra area is 4 + 296 = 300 bytes. The test expects that header to be passed
    // over, leaving outer.zip, inner.txt and last.
    std::vector<CraftedEntry> entries = {
        testsupport::StoredEntry("outer.zip", inner),
        testsupport::StoredEntry("big-extra", "x", 0, ExtraBlock(0x7777, std::string(296, 'e'))),
        testsupport::StoredEntry("last", "z", 0, ExtraBlock(0x7777, "ab"))};
    ArchiveLayout layout;
    layout.entryCount = 0xFFFF;
    const std::string zip = BuildZip(entries, layout);
    Loaded loaded(zip, false);
    loaded.dm->LoadDir();
    ASSERT_EQ(loaded.dm->CDir.Count(), 3);
    EXPECT_EQ(loaded.dm->CDir.ItemsPtr(0).Name, u"outer.zip");
    EXPECT_EQ(loaded.dm->CDir.ItemsPtr(1).Name, u"inner.txt");
    // outer.zip's local header is 30 fixed bytes plus its 9-byte name, and the inner header starts
    // at the first data byte, so 30 + 9 = 39.
    EXPECT_EQ(loaded.dm->CDir.ItemsPtr(1).CentralDir.relOffsetLH, 30u + 9u);
    EXPECT_EQ(loaded.dm->CDir.ItemsPtr(2).Name, u"last");
    ASSERT_EQ(loaded.dm->CDir.ItemsPtr(2).ExtraFields.size(), 1u);
    // last's small extra area is kept as one block with its 2 data bytes.
    EXPECT_EQ(loaded.dm->CDir.ItemsPtr(2).ExtraFields[0].dataSize, 2);
}

// With ANSI page 1252 and OEM page 850, byte 0x84 reads as ä after OEM conversion and as „ without
// it.
TEST(DirRebuild, NamesAreOemConvertedOnlyAfterAnEndRecordWasRead) {
    rtl::SetCodePages(1252, 850);
    const std::vector<CraftedEntry> entries = {testsupport::StoredEntry("\x84.txt", "1"),
                                               testsupport::StoredEntry("utf8-\xC3\xA4", "2", gpfUtf8)};
    const std::string zip = BuildZip(entries);
    ArchiveLayout rejected;  // an end record whose comment runs past the end: read, then rejected
    rejected.commentLength = 1;
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string first;
    };
    const std::u16string converted = rtl::FromUtf8("ä.txt"), unconverted = rtl::FromUtf8("„.txt");
    // An end record that is found, or read and then rejected, turns OEM conversion on; the bare
    // local part, with no end record, leaves names in the ANSI page.
    for (const Case& c : std::vector<Case>{{"found with 0xFFFF entries", WithCount0xFFFF(zip), converted},
                                           {"none found", LocalPart(zip), unconverted},
                                           {"one read and rejected", BuildZip(entries, rejected), converted}}) {
        Loaded loaded(c.bytes, true);
        loaded.dm->LoadDir();
        ASSERT_EQ(loaded.dm->CDir.Count(), 2) << c.what;
        EXPECT_EQ(loaded.dm->CDir.ItemsPtr(0).Name, c.first) << c.what;
        // A UTF-8 name comes out as the loaded directory gives it.
        EXPECT_EQ(loaded.dm->CDir.ItemsPtr(1).Name, rtl::FromUtf8("utf8-ä")) << c.what;
    }
    // Restores the default code pages for later tests.
    rtl::SetCodePages(0, 0);
}

TEST(DirRebuild, LocalHeadersWithoutAnAcceptableOneAreNoArchive) {
    std::string bytes;
    // These are 160000 bytes of back-to-back signatures. With no header accepted, the load must
    // throw errInvalidArchive and leave CDir empty.
    for (int i = 0; i < 40000; ++i) bytes += "PK\x03\x04";  // each "header" claims a size beyond the stream
    Loaded loaded(bytes, true);
    try {
        loaded.dm->LoadDir();
        ADD_FAILURE() << "no exception";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, errInvalidArchive);
    }
    EXPECT_EQ(loaded.dm->CDir.Count(), 0);
}

// A cut inside the last header must drop only that entry and keep the two before it.
TEST(DirRebuild, TruncatedArchiveKeepsTheEntriesBeforeTheCut) {
    TempDir tmp;
    WriteFile(tmp / "a.txt", "first");
    WriteFile(tmp / "b.txt", "second");
    WriteFile(tmp / "a_rather_long_name_for_the_last_entry.txt", "third");
    ASSERT_EQ(RunIn(tmp.Path(), "zip -q t.zip a.txt b.txt a_rather_long_name_for_the_last_entry.txt"), 0);
    const std::string local = LocalPart(ReadFile(tmp / "t.zip"));
    // Cut inside the last local header's name, as a broken download would.
    const size_t last = local.rfind("PK\x03\x04");
    // Both offsets are counted from the last signature: past the 30-byte fixed header and 5 bytes
    // into the name, or past 30 bytes and the 41-byte name and 3 bytes into the extra area.
    for (size_t cut : {last + 30 + 5, last + 30 + 41 + 3}) {  // in the name; in the extra area
        SCOPED_TRACE(cut);
        // openCorrupted is false, and the local headers are still read.
        Loaded loaded(local.substr(0, cut), false);
        loaded.dm->LoadDir();
        ASSERT_EQ(loaded.dm->CDir.Count(), 2);
        EXPECT_EQ(loaded.dm->CDir.ItemsPtr(1).Name, u"b.txt");
    }
}
