/*
 * Loads archives through TZADirManager and checks the central directory it builds in CDir: names,
 * methods, sizes, CRCs, attributes, comments, zip64 data, stub size and local header positions.
 * Archives come from the zip tool run in a temporary folder, or from BuildZip, which crafts
 * entries and layouts byte by byte to reach edge cases. For Loaded, the second argument says
 * whether corrupt archives may open. The order of calls is: construct, optionally ask
 * HasCentralDirEnd, call LoadDir, then read CDir. Failure tests check the native error code, or
 * rtl::EReadError when a strict load meets a broken directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/directory/dir_manager.h"
#include "engine/errors.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/strings.h"
#include "tests/engine/directory/loaded_directory.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engine_errors.h"
#include "tests/support/environment.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

using namespace zipengine;
using dirtest::Loaded;
using dirtest::LoadedFile;
using testsupport::ArchiveLayout;
using testsupport::BuildZip;
using testsupport::CraftedEntry;
using testsupport::ExtraBlock;
using testsupport::LE16;
using testsupport::LE32;
using testsupport::LE64;
using testsupport::NativeErrorOf;
using testsupport::ReadFile;
using testsupport::RunIn;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::u16string U(const std::string& utf8) { return rtl::FromUtf8(utf8); }

// a.txt (stored, with a set time), sub/ and sub/b.bin (deflated, read-only), an entry comment each and an
// archive comment, made by zip in Folder as t.zip.
void MakeToolArchive(const TempDir& folder) {
    // The UTC zone lets the time given to touch reach the archive unshifted, so the DOS time and
    // date fields can be checked exactly.
    testsupport::ScopedTimeZone zone("UTC");
    WriteFile(folder / "a.txt", "hello");
    WriteFile(folder / "sub/b.bin", testsupport::TextBytes(800));
    // -r also adds the folder entry sub/. -c reads one comment line per entry from standard input,
    // in entry order, and -z reads the archive comment. chmod 444 makes sub/b.bin read-only, which
    // shows as the attribute bit checked below.
    ASSERT_EQ(RunIn(folder.Path(),
                    "touch -d '2020-01-02 12:30:44' a.txt && chmod 444 sub/b.bin && "
                    "printf 'c1\\nc2\\nc3\\n' | zip -q -r -9 -c t.zip a.txt sub && "
                    "printf 'archive comment' | zip -q -z t.zip"),
              0);
}

// Every file item's local header offset leads to a local header carrying its name.
void ExpectLocalHeadersAtOffsets(TZADirManager& dm, const std::string& file) {
    for (int32_t i = 0; i < dm.CDir.Count(); ++i) {
        const TDirItem& item = dm.CDir.ItemsPtr(i);
        int64_t at = item.LocalHeaderOffset();
        // The 30-byte fixed part of the local header must lie within the file before its signature
        // and name length are read.
        ASSERT_LE(at + 30, int64_t(file.size())) << i;
        EXPECT_EQ(file.substr(size_t(at), 4), "PK\x03\x04") << i;
        // The name length sits 26 bytes into the local header, and the name itself starts right
        // after the 30-byte fixed part.
        uint16_t nameLength = GetLE16(reinterpret_cast<const uint8_t*>(file.data()) + at + 26);
        EXPECT_EQ(U(file.substr(size_t(at) + 30, nameLength)), item.Name) << i;
    }
}

}  // namespace

TEST(DirLoading, OrdinaryArchiveFromZip) {
    TempDir tmp;
    MakeToolArchive(tmp);
    const std::string file = ReadFile(tmp / "t.zip");
    LoadedFile loaded(tmp.U16("t.zip"), false);
    TZADirManager& dm = *loaded.dm;
    // The end record can be located before LoadDir is called.
    ASSERT_TRUE(dm.HasCentralDirEnd());
    dm.LoadDir();

    ASSERT_EQ(dm.CDir.Count(), 3);
    EXPECT_EQ(dm.ArchiveComment, "archive comment");
    EXPECT_FALSE(dm.FZip64);
    EXPECT_EQ(dm.StubSize, 0);
    // With no stub, the directory offset is exactly the one the end record stores.
    EXPECT_EQ(dm.CentralDirOffset, dm.CentralDirEnd.offsetStartDir);
    EXPECT_EQ(dm.CentralDirEnd.entriesCentralDir, 3);

    struct Expected {
        std::u16string name;
        uint16_t method;
        std::string data;
        uint8_t attr;
        std::string comment;
    };
    // Attribute byte 0x10 marks the folder entry and 0x01 the read-only file.
    const std::vector<Expected> expected = {{u"a.txt", 0, "hello", 0x00, "c1"},
                                            {u"sub/", 0, "", 0x10, "c2"},
                                            {u"sub/b.bin", 8, testsupport::TextBytes(800), 0x01, "c3"}};
    for (int32_t i = 0; i < 3; ++i) {
        const TDirItem& item = dm.CDir.ItemsPtr(i);
        const Expected& e = expected[size_t(i)];
        EXPECT_EQ(item.Name, e.name);
        EXPECT_EQ(item.CentralDir.compMethod, e.method) << i;
        EXPECT_EQ(item.CompressionMethod, e.method) << i;
        EXPECT_EQ(item.UncompressedSize(), int64_t(e.data.size())) << i;
        EXPECT_EQ(item.CentralDir.crc32, testsupport::Crc32Of(e.data)) << i;
        EXPECT_EQ(item.CentralDir.externalAttr & 0xFF, e.attr) << i;
        EXPECT_EQ(item.Comment, e.comment) << i;
        EXPECT_FALSE(item.bHugeFile) << i;
        EXPECT_EQ(item.ZAEncryptionAlgorithm, caPkzipClassic) << i;
    }
    // The first entry's local header starts the file.
    EXPECT_EQ(dm.CDir.ItemsPtr(0).CentralDir.relOffsetLH, 0u);
    // Deflating 800 bytes of text has to come out smaller than the input.
    EXPECT_LT(dm.CDir.ItemsPtr(2).CompressedSize(), 800);
    // For 12:30:44 the DOS time is 12<<11 | 30<<5 | 22, since seconds are stored halved: 44 / 2 =
    // 22.
    EXPECT_EQ(dm.CDir.ItemsPtr(0).CentralDir.lastModTime, (12 << 11) | (30 << 5) | 22);
    // For 2020-01-02 the DOS date is (2020 - 1980 = 40)<<9 | 1<<5 | 2.
    EXPECT_EQ(dm.CDir.ItemsPtr(0).CentralDir.lastModDate, (40 << 9) | (1 << 5) | 2);
    EXPECT_FALSE(dm.IsEncrypted());
    EXPECT_FALSE(dm.IsSFXArchive());
    ExpectLocalHeadersAtOffsets(dm, file);
    int32_t no;
    // An upper-case query finds the entry because the index lowers ASCII letters.
    EXPECT_TRUE(dm.CDir.FileExists(u"SUB/B.BIN", no));
    EXPECT_EQ(no, 2);
}

TEST(DirLoading, ForcedZip64RecordsGiveTheSameEntries) {
    TempDir tmp;
    MakeToolArchive(tmp);
    // -fz forces zip64 records into the same entries, so both archives must yield the same names,
    // CRCs and sizes.
    ASSERT_EQ(RunIn(tmp.Path(), "zip -q -r -fz z64.zip a.txt sub"), 0);
    LoadedFile plain(tmp.U16("t.zip"), false);
    LoadedFile forced(tmp.U16("z64.zip"), false);
    plain.dm->LoadDir();
    forced.dm->LoadDir();

    EXPECT_TRUE(forced.dm->FZip64);
    EXPECT_EQ(forced.dm->Zip64CentralDirEnd.entriesCentralDir, 3u);
    ASSERT_EQ(forced.dm->CDir.Count(), 3);
    bool anyHuge = false;
    for (int32_t i = 0; i < 3; ++i) {
        const TDirItem& p = plain.dm->CDir.ItemsPtr(i);
        const TDirItem& f = forced.dm->CDir.ItemsPtr(i);
        EXPECT_EQ(f.Name, p.Name);
        EXPECT_EQ(f.CentralDir.crc32, p.CentralDir.crc32);
        EXPECT_EQ(f.UncompressedSize(), p.UncompressedSize()) << i;
        EXPECT_EQ(f.CompressedSize(), p.CompressedSize()) << i;
        // At least one item must be flagged huge, because its sizes came from a zip64 block.
        anyHuge = anyHuge || f.bHugeFile;
    }
    EXPECT_TRUE(anyHuge);
    ExpectLocalHeadersAtOffsets(*forced.dm, ReadFile(tmp / "z64.zip"));
}

TEST(DirLoading, Zip64ArchiveWithMoreThan65535Entries) {
    // 70000 entries exceed the 16-bit count of the classic end record, which then holds 0xFFFF, so
    // the real count must come from the zip64 end record.
    std::vector<CraftedEntry> entries(70000);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "d" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt";
        entries[i].data = std::to_string(i);
    }
    ArchiveLayout layout;
    layout.zip64 = true;
    const std::string zip = BuildZip(entries, layout);
    Loaded loaded(zip, false);
    TZADirManager& dm = *loaded.dm;
    dm.LoadDir();

    EXPECT_TRUE(dm.FZip64);
    EXPECT_EQ(dm.CentralDirEnd.entriesCentralDir, 0xFFFF);
    ASSERT_EQ(dm.CDir.Count(), 70000);
    // These indexes sit on both sides of the 16-bit boundary.
    for (int32_t i : {0, 65535, 65536, 69999}) {
        const TDirItem& item = dm.CDir.ItemsPtr(i);
        EXPECT_EQ(rtl::ToUtf8(item.Name), entries[size_t(i)].name);
        EXPECT_EQ(item.CentralDir.crc32, testsupport::Crc32Of(entries[size_t(i)].data));
        int32_t no;
        // A lower-cased query still reaches the item, since only ASCII case is folded.
        EXPECT_TRUE(dm.CDir.FileExists(rtl::LowerAscii(item.Name), no));
        EXPECT_EQ(no, i);
    }
    EXPECT_EQ(dm.StubSize, 0);
}

TEST(DirLoading, StubInFrontWithAndWithoutAdjustedOffsets) {
    TempDir tmp;
    MakeToolArchive(tmp);
    const std::string archive = ReadFile(tmp / "t.zip");
    // The 40000-byte stub is prepended twice. zip -A then rewrites the offsets in adjusted.zip
    // only, while sfx.zip keeps offsets counted from the original start.
    const std::string stub(40000, 'S');
    WriteFile(tmp / "sfx.zip", stub + archive);
    WriteFile(tmp / "adjusted.zip", stub + archive);
    ASSERT_EQ(RunIn(tmp.Path(), "zip -q -A adjusted.zip"), 0);

    LoadedFile original(tmp.U16("t.zip"));
    original.dm->LoadDir();
    for (const char* name : {"sfx.zip", "adjusted.zip"}) {
        SCOPED_TRACE(name);
        const std::string file = ReadFile(tmp / name);
        LoadedFile loaded(tmp.U16(name));
        TZADirManager& dm = *loaded.dm;
        dm.LoadDir();
        ASSERT_EQ(dm.CDir.Count(), 3);
        // Both files load the same: a 40000-byte stub, and offsets shifted by it, whether or not
        // the file already stores them shifted.
        EXPECT_EQ(dm.StubSize, 40000);
        EXPECT_TRUE(dm.IsSFXArchive());
        EXPECT_EQ(dm.CentralDirOffset, 40000 + original.dm->CentralDirOffset);
        for (int32_t i : {0, 2}) {
            EXPECT_EQ(dm.CDir.ItemsPtr(i).CentralDir.relOffsetLH,
                      original.dm->CDir.ItemsPtr(i).CentralDir.relOffsetLH + 40000);
        }
        // The stub moved every local header, folders' too.
        ExpectLocalHeadersAtOffsets(dm, file);
    }
}

TEST(DirLoading, DataInFrontAreFoundFromWhereTheDirectoryReallyIs) {
    // Entries whose local headers hold CRC and sizes 0 (data descriptors), as in a module file.
    std::vector<CraftedEntry> described = {testsupport::StoredEntry("classes/module-info.class", "module"),
                                           testsupport::StoredEntry("classes/a/B.class", std::string(300, 'b')),
                                           CraftedEntry{}};
    // A folder entry among the described ones: its local header moves with the stub like any
    // other.
    described[2].name = "conf/";
    described[2].externalAttr = 0x10;
    // With data descriptors the local headers hold zero CRC and sizes, so nothing can be taken
    // from them.
    for (CraftedEntry& e : described) e.dataDescriptor = true;
    const std::string module = BuildZip(described);
    const std::string first = BuildZip({testsupport::StoredEntry("first.txt", "of the first archive")});
    const std::string second =
        BuildZip({testsupport::StoredEntry("second.txt", "of the second"), testsupport::StoredEntry("more.txt", "x")});
    // A zip64 archive behind a stub, one offset held in the zip64 block.
    std::vector<CraftedEntry> huge = {testsupport::StoredEntry("a.txt", "aaaa"),
                                      testsupport::StoredEntry("b.txt", "bbbb")};
    // Only b.txt keeps its local header offset in its zip64 block, so that offset must be shifted
    // by the stub as well.
    huge[1].zip64 = true;
    ArchiveLayout stubbed64;
    stubbed64.zip64 = true;
    stubbed64.stub = std::string(700, 's');

    struct Case {
        const char* what;
        std::string bytes;
        int64_t shift;
        std::vector<std::u16string> names;
    };
    // In the joined case the whole first archive counts as the stub, and only the second archive's
    // entries are listed.
    for (const Case& c : std::vector<Case>{
             {"module file behind JM",
              std::string("JM\x01\x00", 4) + module,
              4,
              {u"classes/module-info.class", u"classes/a/B.class", u"conf/"}},
             {"two archives joined", first + second, int64_t(first.size()), {u"second.txt", u"more.txt"}},
             {"zip64 behind a stub", BuildZip(huge, stubbed64), 700, {u"a.txt", u"b.txt"}},
         }) {
        SCOPED_TRACE(c.what);
        Loaded loaded(c.bytes);
        TZADirManager& dm = *loaded.dm;
        dm.LoadDir();
        ASSERT_EQ(dm.CDir.Count(), int32_t(c.names.size()));
        EXPECT_EQ(dm.StubSize, c.shift);
        for (int32_t i = 0; i < dm.CDir.Count(); ++i) EXPECT_EQ(dm.CDir.ItemsPtr(i).Name, c.names[size_t(i)]);
        ExpectLocalHeadersAtOffsets(dm, c.bytes);  // folders too: their headers moved with the rest
    }
}

TEST(DirLoading, SplitArchiveIsReadThroughTheArchiversVolumes) {
    TempDir tmp;
    for (int i = 0; i < 100; ++i)
        WriteFile(tmp / ("f" + std::to_string(i) + ".bin"), testsupport::RandomBytes(1000, unsigned(i)));
    // -s 64k splits about 100000 stored bytes into a t.z01 part and the final t.zip, so the last
    // volume number is 1.
    ASSERT_EQ(RunIn(tmp.Path(), "zip -q -0 -s 64k t.zip f*.bin"), 0);
    ASSERT_TRUE(std::filesystem::exists(tmp / "t.z01"));
    // Volumes are opened through TZipArchiver, which supplies the manager with the split archive.
    TZipArchiver arc;
    arc.SetFileName(tmp.U16("t.zip"));
    arc.OpenArchive(0);
    TZADirManager& dm = *arc.DirManager();
    EXPECT_EQ(arc.SpanningMode(), smSplitting);
    EXPECT_EQ(dm.LastVolumeNumber(), 1);
    ASSERT_EQ(dm.CDir.Count(), 100);
    EXPECT_EQ(dm.StubSize, 0);  // no stub detection across volumes
    int32_t onFirstVolume = 0;
    for (int32_t i = 0; i < 100; ++i) {
        const TDirItem& item = dm.CDir.ItemsPtr(i);
        EXPECT_EQ(item.UncompressedSize(), 1000);
        // Counting entries whose data starts on disk 0: a count strictly between 0 and 100 shows
        // the entries are spread over both volumes.
        onFirstVolume += item.CentralDir.diskNumberStart == 0;
    }
    EXPECT_GT(onFirstVolume, 0);
    EXPECT_LT(onFirstVolume, 100);
    arc.CloseArchive();
}

// The archive is just an end record behind 100 bytes, so the stub size is measured at that record.
// Even so, the archive is not reported as self-extracting.
TEST(DirLoading, EmptyArchiveBehindStubHasStubSizeAtItsEndRecord) {
    ArchiveLayout layout;
    layout.stub = std::string(100, 'x');
    Loaded loaded(BuildZip({}, layout), false);
    loaded.dm->LoadDir();
    EXPECT_EQ(loaded.dm->CDir.Count(), 0);
    EXPECT_EQ(loaded.dm->StubSize, 100);
    EXPECT_FALSE(loaded.dm->IsSFXArchive());
}

TEST(DirLoading, NamesFromUtf8Oem850AndUnicodeBlocks) {
    // Code pages are process-wide settings here, which is why the test resets them before it ends.
    rtl::SetCodePages(1252, 850);
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e.txt";
    std::vector<CraftedEntry> entries(10);
    entries[0].name = utf8;
    entries[0].flags = gpfUtf8;
    // Without the UTF-8 flag, byte 0x84 is read through code page 850 and gives ä.
    entries[1].name = "\x84pfel.txt";  // code page 850
    entries[2].name = "replaced.txt";
    entries[2].flags = gpfUtf8;
    // A "NUCX" block replaces the stored name even though the entry is flagged UTF-8.
    entries[2].centralExtra = ExtraBlock(0x554E, testsupport::NucxData(U("Ünicode/名前.txt")));
    entries[3].name = "kept.txt";
    // A block with this tag but without the "NUCX" marker is not taken as a name and stays among
    // the extra fields.
    entries[3].centralExtra = ExtraBlock(0x554E, "XUCN" + LE32(1) + LE16(u'x'));
    entries[4].name = "short.txt";  // the block's name needs more bytes than the block holds
    // The block claims 5 characters, 10 bytes, but holds 2, so the stored name is kept.
    entries[4].centralExtra = ExtraBlock(0x554E, "NUCX" + LE32(5) + LE16(u'x'));
    entries[5].name = utf8;  // UTF-8 without the flag, as tools on Linux write it
    // Unicode Path blocks: taken when their checksum matches the stored name, and a "NUCX" name wins in any order.
    auto pathBlock = [](const std::string& stored, const std::string& name) {
        // Version byte 1, then the CRC-32 of the stored name, then the UTF-8 name.
        return ExtraBlock(0x7075, "\x01" + LE32(testsupport::Crc32Of(stored)) + name);
    };
    entries[6].name = "\x81ber.txt";
    entries[6].centralExtra = pathBlock(entries[6].name, "\xC3\xBC" "ber/pfad.txt");
    entries[7].name = "stale.txt";
    // The checksum belongs to a different name, so the block is stale and "stale.txt" stays.
    entries[7].centralExtra = pathBlock("renamed since", "neu.txt");
    entries[8].name = "both.txt";
    entries[8].centralExtra =
        ExtraBlock(0x554E, testsupport::NucxData(u"nucx.txt")) + pathBlock("both.txt", "path.txt");
    entries[9].name = "both2.txt";
    entries[9].centralExtra =
        pathBlock("both2.txt", "path.txt") + ExtraBlock(0x554E, testsupport::NucxData(u"nucx2.txt"));
    Loaded loaded(BuildZip(entries), false);
    loaded.dm->LoadDir();
    const std::vector<std::u16string> names = {U("Grüße.txt"), U("äpfel.txt"), U("Ünicode/名前.txt"), u"kept.txt",
                                               u"short.txt",   U("Grüße.txt"), U("über/pfad.txt"),    u"stale.txt",
                                               u"nucx.txt",    u"nucx2.txt"};
    ASSERT_EQ(loaded.dm->CDir.Count(), int32_t(names.size()));
    for (int32_t i = 0; i < loaded.dm->CDir.Count(); ++i)
        EXPECT_EQ(loaded.dm->CDir.ItemsPtr(i).Name, names[size_t(i)]) << i;
    EXPECT_EQ(loaded.dm->CDir.ItemsPtr(3).ExtraFields.size(), 1u);
    int32_t no;
    // Lowering ü is not required, so the query with a lower-case ü may either match or report -1.
    EXPECT_TRUE(loaded.dm->CDir.FileExists(U("ünicode/名前.TXT"), no) || no == -1);
    EXPECT_TRUE(loaded.dm->CDir.FileExists(U("Ünicode/名前.TXT"), no));
    EXPECT_EQ(no, 2);
    // The replaced stored name must not remain in the index.
    EXPECT_FALSE(loaded.dm->CDir.FileExists(u"replaced.txt", no));

    // 7-Zip marks non-ASCII names as UTF-8.
    TempDir tmp;
    WriteFile(tmp / "Grüße.txt", "x");
    std::string sevenZip = testsupport::SevenZip();
    // An empty path means the external tool is not installed, and that part of the test is
    // skipped.
    if (!sevenZip.empty()) {
        ASSERT_EQ(RunIn(tmp.Path(), sevenZip + " a -tzip u.zip 'Grüße.txt'"), 0);
        LoadedFile tool(tmp.U16("u.zip"), false);
        tool.dm->LoadDir();
        ASSERT_EQ(tool.dm->CDir.Count(), 1);
        EXPECT_EQ(tool.dm->CDir.ItemsPtr(0).Name, U("Grüße.txt"));
    }
    rtl::SetCodePages(0, 0);
}

TEST(DirLoading, ExtraBlocksAreReadWithinTheirBounds) {
    std::vector<CraftedEntry> entries(6);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = "e" + std::to_string(i);
    // All three fields marked, but the block holds only the first.
    entries[0].centralCompSize = entries[0].centralUnCompSize = entries[0].centralOffset = 0xFFFFFFFF;
    entries[0].centralExtra = ExtraBlock(0x0001, LE64(0x123456789));
    // Only the compressed size marked: the first 8 bytes are that; a disk number that runs past is absent.
    entries[1].centralCompSize = 0xFFFFFFFF;
    // A marked disk number needs 4 more bytes, but only 2 follow the compressed size, so it reads
    // as 0.
    entries[1].centralDiskStart = 0xFFFF;
    entries[1].centralExtra = ExtraBlock(0x0001, LE64(77) + "\x01\x02");
    // 9 bytes of extra area with a block claiming 20: it keeps 5.
    entries[2].centralExtra = LE16(0x7777) + LE16(20) + "abcde";
    // AES blocks: honoured, ignored at version 0x4114, ignored when shorter than 7 bytes.
    const std::string aes = LE16(2) + "AE" + "\x03" + LE16(8);
    entries[3].method = 99;
    entries[3].flags = gpfEncrypted;
    entries[3].centralExtra = ExtraBlock(0x9901, aes);
    entries[4].method = 99;
    entries[4].extractVersion = 0x4114;
    entries[4].centralExtra = ExtraBlock(0x9901, aes);
    entries[5].method = 99;
    entries[5].centralExtra = ExtraBlock(0x9901, aes.substr(0, 6)) + "\x01\x02\x03";  // and a tail of 3 bytes
    entries[5].comment = "after the tail";
    Loaded loaded(BuildZip(entries));
    loaded.dm->LoadDir();
    ASSERT_EQ(loaded.dm->CDir.Count(), 6);
    auto item = [&](int32_t i) -> const TDirItem& { return loaded.dm->CDir.ItemsPtr(i); };

    EXPECT_TRUE(item(0).bHugeFile);
    EXPECT_EQ(item(0).Zip64ExtInfo.uncompSize, 0x123456789);
    EXPECT_EQ(item(0).Zip64ExtInfo.compSize, 0);
    EXPECT_EQ(item(0).Zip64ExtInfo.relOffsetLH, 0);
    EXPECT_EQ(item(1).CompressedSize(), 77);
    // The 2 trailing bytes are too few for a disk number, so it stays 0.
    EXPECT_EQ(item(1).Zip64ExtInfo.diskNumberStart, 0u);
    ASSERT_EQ(item(2).ExtraFields.size(), 1u);
    // The 9-byte area holds 4 header bytes and 5 data bytes, so the block keeps those 5 rather
    // than the 20 it claims.
    EXPECT_EQ(item(2).ExtraFields[0].dataSize, 5);
    EXPECT_EQ(item(2).ExtraFields[0].pData, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_FALSE(item(2).bHugeFile);
    // Strength 3 maps to AES-256, and the real compression method 8 replaces method 99.
    EXPECT_EQ(item(3).ZAEncryptionAlgorithm, caAES_256);
    EXPECT_EQ(item(3).CompressionMethod, 8);
    EXPECT_TRUE(loaded.dm->IsEncrypted() == false);
    EXPECT_EQ(item(4).ZAEncryptionAlgorithm, caPkzipClassic);
    EXPECT_EQ(item(4).CompressionMethod, 99);
    EXPECT_EQ(item(5).CompressionMethod, 99);
    EXPECT_EQ(item(5).ExtraFields.size(), 1u);
    // The 3-byte tail inside the extra area must not shift where the comment is read from.
    EXPECT_EQ(item(5).Comment, "after the tail");
}

TEST(DirLoading, EndRecordSearchTakesTheLastPlausibleRecord) {
    const std::vector<CraftedEntry> entries = {testsupport::StoredEntry("one", "1"),
                                               testsupport::StoredEntry("two", "22")};
    const std::string plain = BuildZip(entries);
    // A well-formed empty end record inside the comment is nearer the end and wins.
    const std::string fake = LE32(0x06054B50) + std::string(18, '\0');
    ArchiveLayout layout;
    layout.comment = "<" + fake + ">";
    {
        const std::string zip = BuildZip(entries, layout);
        Loaded loaded(zip, false);
        ASSERT_TRUE(loaded.dm->HasCentralDirEnd());
        loaded.dm->LoadDir();
        EXPECT_EQ(loaded.dm->CDir.Count(), 0);
        // The comment follows plain's bytes, so the fake record sits after "<" at plain.size() +
        // 1. Since its directory starts at 0 with size 0, the whole distance counts as stub.
        EXPECT_EQ(loaded.dm->StubSize, int64_t(plain.size() + 1));
    }
    // A fake with more entries on its disk than in total is not plausible: the real record wins.
    layout.comment = "<" + LE32(0x06054B50) + LE16(0) + LE16(0) + LE16(3) + LE16(2) + std::string(10, '\0') + ">";
    {
        Loaded loaded(BuildZip(entries, layout), false);
        loaded.dm->LoadDir();
        EXPECT_EQ(loaded.dm->CDir.Count(), 2);
        EXPECT_EQ(loaded.dm->ArchiveComment, layout.comment);
    }
    // A comment length one byte past the end rejects the only record: no end record, the directory is rebuilt.
    layout.comment = "12345";
    // The comment length claims 6 bytes where the file ends after 5.
    layout.commentLength = 6;
    {
        const std::string zip = BuildZip(entries, layout);
        Loaded strict(zip, false);
        EXPECT_FALSE(strict.dm->HasCentralDirEnd());
        // The lenient manager accepts the missing record and rebuilds from local headers.
        Loaded lenient(zip, true);
        EXPECT_TRUE(lenient.dm->HasCentralDirEnd());
        lenient.dm->LoadDir();
        EXPECT_EQ(lenient.dm->CDir.Count(), 2);
        // A rebuilt directory sets the offset to the file size.
        EXPECT_EQ(lenient.dm->CentralDirOffset, int64_t(zip.size()));  // the rebuild's mark
        EXPECT_TRUE(lenient.dm->ArchiveComment.empty());
    }
    layout.commentLength = 5;
    Loaded exact(BuildZip(entries, layout), false);
    EXPECT_TRUE(exact.dm->HasCentralDirEnd());
    EXPECT_EQ(exact.dm->ArchiveComment, "12345");
    EXPECT_EQ(exact.dm->CentralDirEnd.commentLength, 5);
}

TEST(DirLoading, DirectoryCutShortIsRebuiltOnlyWhenCorruptArchivesMayOpen) {
    const std::vector<CraftedEntry> entries = {testsupport::StoredEntry("a", "1"), testsupport::StoredEntry("b", "2")};
    ArchiveLayout layout;
    // The end record claims 40 entries where only 2 central headers exist, so reading runs off the
    // directory.
    layout.entryCount = 40;
    // Central headers in reverse order: the failed loop leaves b, a in slots that the rebuild refills as a, b.
    layout.reverseCentral = true;
    const std::string zip = BuildZip(entries, layout);

    Loaded strict(zip, false);
    // A strict load rejects the short directory with a read error rather than a native code.
    EXPECT_THROW(strict.dm->LoadDir(), rtl::EReadError);

    Loaded lenient(zip, true);
    lenient.dm->LoadDir();
    ASSERT_EQ(lenient.dm->CDir.Count(), 2);
    EXPECT_EQ(lenient.dm->CDir.ItemsPtr(0).Name, u"a");
    EXPECT_EQ(lenient.dm->CDir.ItemsPtr(1).Name, u"b");
    // The rebuild took the entries from the local headers, in file order.
    EXPECT_EQ(lenient.dm->CentralDirOffset, int64_t(zip.size()));
}

TEST(DirLoading, BogusZip64CountAllocatesOnlyWhatTheDataHolds) {
    const std::vector<CraftedEntry> entries = {testsupport::StoredEntry("a", "1"), testsupport::StoredEntry("b", "2")};
    ArchiveLayout layout;
    layout.zip64 = true;
    // The zip64 end record claims 0xFFFFFFFF entries for a directory that holds 2.
    layout.zip64EntryCount = 0xFFFFFFFF;
    const std::string zip = BuildZip(entries, layout);

    Loaded strict(zip, false);
    EXPECT_THROW(strict.dm->LoadDir(), rtl::EReadError);
    // Even after the failure, capacity stays at one growth step and was never sized from the
    // claimed count.
    EXPECT_LE(strict.dm->CDir.Capacity(), 1000);

    Loaded lenient(zip, true);
    lenient.dm->LoadDir();
    EXPECT_EQ(lenient.dm->CDir.Count(), 2);
}

TEST(DirLoading, FailureCodes) {
    const std::vector<CraftedEntry> entries = {testsupport::StoredEntry("a", "1")};
    ArchiveLayout zip64;
    zip64.zip64 = true;
    // The locator points at offset 0, where a local header sits instead of a zip64 end record.
    zip64.locatorOffset = 0;  // a local header, not a zip64 end record
    std::string noRecord = BuildZip(entries, zip64);
    // Renaming the real record's signature leaves no zip64 end record to fall back on.
    noRecord.replace(noRecord.rfind("PK\x06\x06"), 4, "XXXX");  // nor is there one before the locator
    std::vector<CraftedEntry> oversized = entries;
    // A central compressed size far beyond the file's length.
    oversized[0].centralCompSize = 0x7FFFFFFF;

    struct Case {
        const char* what;
        std::string bytes;
        bool openCorrupted;
        int32_t code;
    };
    // Random bytes hold no local header, so even a lenient rebuild fails with errInvalidArchive.
    for (const Case& c : std::vector<Case>{
             {"no local header anywhere", testsupport::RandomBytes(5000), true, errInvalidArchive},
             {"no zip64 end record where the locator says nor before it", noRecord, true, errNo64BitDirEnd},
             {"compressed sizes exceed the stream", BuildZip(oversized), false, errArchiveDamaged},
         }) {
        Loaded loaded(c.bytes, c.openCorrupted);
        EXPECT_EQ(NativeErrorOf([&] { loaded.dm->LoadDir(); }), c.code) << c.what;
    }
    Loaded lenient(BuildZip(oversized), true);  // the size check only runs for intact archives
    EXPECT_NO_THROW(lenient.dm->LoadDir());

    // A multi-volume archive cannot be rebuilt.
    Loaded spanned(testsupport::RandomBytes(100), true);
    // In spanning mode the lenient rebuild is refused with errCannotOpenVolumes, even though the
    // bytes are the same kind of junk.
    spanned.arc.SetSpanningMode(smSpanning);
    EXPECT_EQ(NativeErrorOf([&] { spanned.dm->LoadDir(); }), errCannotOpenVolumes);
}
