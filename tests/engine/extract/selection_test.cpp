/*
 * Tests the archive search on an archive made by the system zip tool, with a hidden bit and a
 * read-only bit patched into its central records afterwards. FindFirst with a mask, attributes and
 * an exclusion mask walks the entries through FindNext, except that an exact name goes straight to
 * that entry and ends the search. FindFirst with only an item uses the masks, exclusions and
 * search attributes stored on the archiver instead. The reported items carry sizes, a compression
 * rate, a DOS date and time, a CRC and attributes, and they split each name into StoredPath and
 * FileName with backslashes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "engine/archiver.h"
#include "engine/directory/zip_records.h"
#include "rtl/strings.h"
#include "tests/support/archive_records.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

namespace zipengine {
namespace {

using testsupport::TempDir;

using testsupport::PatchCentralRecord;

// Offset 38 of a central record holds the external attributes; the bits are ORed into them, so the
// attributes already there stay.
void AddAttributes(const std::filesystem::path& archive, const std::string& name, uint32_t bits) {
    PatchCentralRecord(archive, name, [&](uint8_t* r) { PutLE32(r + 38, GetLE32(r + 38) | bits); });
}

// 5000 bytes of text, which compress, so the compressed size comes out below the original.
const std::string kReadme = testsupport::TextBytes(5000, 3);

// An archive with files in the root, a folder with a subfolder, an empty file, an encrypted stored file that
// grows by its encryption header, a hidden file and a read-only file; all stamped 2021-03-04 15:30:20 (UTC).
class SelectionTest : public ::testing::Test {
protected:
    // Every file is stamped with one UTC time before zipping. -X leaves out the extra blocks, and
    // TZ=UTC makes the stored DOS time read 15:30:20.
    void SetUp() override {
        const auto src = dir / "src";
        testsupport::WriteFile(src / "readme.txt", kReadme);
        testsupport::WriteFile(src / "README", "no extension");
        testsupport::WriteFile(src / "c.txt", "c in the root");
        testsupport::WriteFile(src / "empty.txt", "");
        testsupport::WriteFile(src / "hidden.txt", "hidden");
        testsupport::WriteFile(src / "secret.bin", testsupport::RandomBytes(300));
        testsupport::WriteFile(src / "docs/a.txt", "a in docs");
        testsupport::WriteFile(src / "docs/a.tmp", "temp");
        testsupport::WriteFile(src / "docs/sub/a.txt", "a in sub");
        testsupport::WriteFile(src / "docs/sub/c.txt", "c in sub");
        ASSERT_EQ(testsupport::RunIn(src, "TZ=UTC find . -exec touch -t 202103041530.20 {} +"), 0);
        ASSERT_EQ(testsupport::RunIn(src,
                                     "TZ=UTC zip -X ../arc.zip readme.txt README c.txt empty.txt hidden.txt docs/ "
                                     "docs/a.txt docs/a.tmp docs/sub/ docs/sub/a.txt docs/sub/c.txt"),
                  0);
        // The second zip call appends secret.bin to the same archive, stored (-0) and with
        // traditional encryption, so it comes last in archive order.
        ASSERT_EQ(testsupport::RunIn(src, "zip -X -0 -P pw ../arc.zip secret.bin"), 0);
        // 0x02 marks hidden.txt as hidden and 0x01 marks c.txt as read-only.
        AddAttributes(dir / "arc.zip", "hidden.txt", 0x02);
        AddAttributes(dir / "arc.zip", "c.txt", 0x01);
        arc.SetFileName(dir.U16("arc.zip"));
        arc.OpenArchive(0);
    }

    // Every entry that the explicit search reports, as "StoredPath + FileName".
    std::vector<std::string> Find(const std::u16string& mask, int32_t attr = DefaultSearchAttr,
                                  const std::u16string& exclusion = u"") {
        // FindNext is called until it returns false, so the names come out in search order.
        std::vector<std::string> names;
        TZAArchiveItem item;
        for (bool found = arc.FindFirst(mask, item, attr, exclusion); found; found = arc.FindNext(item))
            names.push_back(rtl::ToUtf8(item.StoredPath + item.FileName));
        return names;
    }

    // Searches with the masks, exclusions and attributes stored on the archiver, not with
    // arguments.
    std::vector<std::string> FindByProperties() {
        std::vector<std::string> names;
        TZAArchiveItem item;
        for (bool found = arc.FindFirst(item); found; found = arc.FindNext(item))
            names.push_back(rtl::ToUtf8(item.StoredPath + item.FileName));
        return names;
    }

    TempDir dir;
    TZipArchiver arc;
};

using Names = std::vector<std::string>;

TEST_F(SelectionTest, ExactNameFillsTheItemAndEndsTheSearch) {
    // Recursion is off, yet the exact lookup below still finds an entry inside a subfolder.
    arc.Options().SetRecurse(false);
    TZAArchiveItem item;
    // Exact mode: the name index, ASCII-case-insensitive, "\" accepted.
    ASSERT_TRUE(arc.FindFirst(u"README.TXT", item, DefaultSearchAttr, u""));
    EXPECT_EQ(item.FileName, u"readme.txt");
    EXPECT_EQ(item.StoredPath, u"");
    EXPECT_EQ(item.UncompressedSize, static_cast<int64_t>(kReadme.size()));
    EXPECT_GT(item.CompressedSize, 0);
    EXPECT_LT(item.CompressedSize, item.UncompressedSize);
    EXPECT_DOUBLE_EQ(item.CompressionRate, (1.0 - double(item.CompressedSize) / double(item.UncompressedSize)) * 100);
    EXPECT_FALSE(item.Encrypted);
    // DOS date: the year counts from 1980 (2021 - 1980 = 41), then month 3 and day 4.
    EXPECT_EQ(item.LastModFileDate, (41 << 9) | (3 << 5) | 4);
    // DOS time keeps seconds in 2-second steps, so 20 seconds is stored as 10.
    EXPECT_EQ(item.LastModFileTime, (15 << 11) | (30 << 5) | 10);
    EXPECT_EQ(static_cast<uint32_t>(item.CRC),
              crc32(0, reinterpret_cast<const Bytef*>(kReadme.data()), static_cast<uInt>(kReadme.size())));
    // After an exact match, FindNext reports nothing more.
    EXPECT_FALSE(arc.FindNext(item));

    ASSERT_TRUE(arc.FindFirst(u"Docs\\Sub\\A.TXT", item, DefaultSearchAttr, u""));
    EXPECT_EQ(item.FileName, u"a.txt");
    EXPECT_EQ(item.StoredPath, u"docs\\sub\\");
    EXPECT_FALSE(arc.FindNext(item));

    // A hidden entry, or one the exclusion mask names, is still reported by an exact lookup.
    ASSERT_TRUE(arc.FindFirst(u"hidden.txt", item, 0x20, u"*.txt"));
    EXPECT_EQ(item.ExternalFileAttributes & 0x02, 0x02u);

    // A folder entry loses its trailing separator.
    ASSERT_TRUE(arc.FindFirst(u"docs\\sub\\", item, DefaultSearchAttr, u""));
    EXPECT_EQ(item.FileName, u"sub");
    EXPECT_EQ(item.StoredPath, u"docs\\");
    EXPECT_EQ(item.ExternalFileAttributes & 0x10, 0x10u);
}

// An empty entry counts as fully compressed. For secret.bin, the formula would give (1 - 312/300)
// * 100 = -4, but the rate is expected to stop at 0.
TEST_F(SelectionTest, CompressionRateOfEmptyAndGrownEntries) {
    TZAArchiveItem item;
    ASSERT_TRUE(arc.FindFirst(u"empty.txt", item, DefaultSearchAttr, u""));
    EXPECT_EQ(item.UncompressedSize, 0);
    EXPECT_DOUBLE_EQ(item.CompressionRate, 100.0);
    ASSERT_TRUE(arc.FindFirst(u"secret.bin", item, DefaultSearchAttr, u""));
    EXPECT_TRUE(item.Encrypted);
    EXPECT_EQ(item.CompressedSize, 312);  // stored data behind the 12-byte encryption header
    EXPECT_EQ(item.UncompressedSize, 300);
    EXPECT_DOUBLE_EQ(item.CompressionRate, 0.0);
}

TEST_F(SelectionTest, MasksFoldersAttributesAndExclusions) {
    // all lists every entry in archive order, with secret.bin last. Folder entries appear without
    // their trailing separator.
    const Names all = {"readme.txt",  "README",      "c.txt",     "empty.txt",        "hidden.txt",       "docs",
                       "docs\\a.txt", "docs\\a.tmp", "docs\\sub", "docs\\sub\\a.txt", "docs\\sub\\c.txt", "secret.bin"};
    // Entries without hidden, system, volume or folder bits; read-only never hides an entry.
    const Names plainFiles = {"readme.txt",       "README",           "c.txt",
                              "empty.txt",        "docs\\a.txt",      "docs\\a.tmp",
                              "docs\\sub\\a.txt", "docs\\sub\\c.txt", "secret.bin"};
    struct Case {
        const char* what;
        bool recurse;
        std::u16string mask;
        int32_t attr;
        std::u16string exclusion;
        Names expected;
    } cases[] = {
        {"*.* takes everything", true, u"*.*", DefaultSearchAttr, u"", all},
        {"*.* without the folder test",
         false,
         u"*.*",
         DefaultSearchAttr,
         u"",
         {"readme.txt", "README", "c.txt", "empty.txt", "hidden.txt", "docs", "secret.bin"}},
        {"archive bit only", true, u"*.*", 0x20, u"", plainFiles},
        {"* crosses folders",
         true,
         u"*.txt",
         DefaultSearchAttr,
         u"",
         {"readme.txt", "c.txt", "empty.txt", "hidden.txt", "docs\\a.txt", "docs\\sub\\a.txt", "docs\\sub\\c.txt"}},
        {"root only without recursion",
         false,
         u"*.txt",
         DefaultSearchAttr,
         u"",
         {"readme.txt", "c.txt", "empty.txt", "hidden.txt"}},
        {"one folder without recursion", false, u"DOCS\\*.txt", DefaultSearchAttr, u"", {"docs\\a.txt"}},
        {"mask ending in a dot", false, u"*.", DefaultSearchAttr, u"", {"README", "docs"}},
        {"a plain name in every folder", true, u"c.txt", DefaultSearchAttr, u"", {"c.txt", "docs\\sub\\c.txt"}},
        {"exclusion in / form", true, u"docs\\a.*", DefaultSearchAttr, u"docs/*.tmp", {"docs\\a.txt"}},
        {"exclusion in \\ form is not converted",
         true,
         u"docs\\a.*",
         DefaultSearchAttr,
         u"docs\\*.tmp",
         {"docs\\a.txt", "docs\\a.tmp"}},
        {"drive prefix removed", true, u"C:*.tmp", DefaultSearchAttr, u"", {"docs\\a.tmp"}},
        // Cutting this mask to its first 259 characters would leave only stars, which match everything.
        {"mask too long for the search record", true, std::u16string(258, u'*') + u"*.zzz", DefaultSearchAttr, u"", {}},
    };
    // Each case sets recursion itself, because the option stays on the archiver from one search to
    // the next.
    for (const auto& c : cases) {
        arc.Options().SetRecurse(c.recurse);
        EXPECT_EQ(Find(c.mask, c.attr, c.exclusion), c.expected) << c.what;
    }

    // When the store path keeps the drive, "C:" is no longer removed from the mask, and it matches
    // nothing.
    arc.Options().SetStorePath(spFullPathWithDrive);
    EXPECT_EQ(Find(u"C:*.tmp"), Names{}) << "drive kept with spFullPathWithDrive";
}

// The stored masks reach docs\a.txt even with recursion off. hidden.txt fails the 0x20 attribute,
// empty.txt and everything under docs\sub are excluded, and docs\a.tmp and secret.bin match no
// mask.
TEST_F(SelectionTest, PropertyDrivenSearchScansEveryFolder) {
    arc.SetFileMasks({u"*.txt", u"README"});
    arc.SetExclusionMasks({u"docs\\sub\\*", u"empty.*"});
    arc.Options().SetSearchAttr(0x20);
    const Names expected = {"readme.txt", "README", "c.txt", "docs\\a.txt"};
    arc.Options().SetRecurse(true);
    EXPECT_EQ(FindByProperties(), expected);
    arc.Options().SetRecurse(false);
    EXPECT_EQ(FindByProperties(), expected);
}

// Searching before any archive is opened throws errArchiveNotOpen; when no exception comes, FAIL
// ends the test.
TEST(Selection, ClosedArchiveIsRefused) {
    TZipArchiver arc;
    TZAArchiveItem item;
    try {
        arc.FindFirst(item);
        FAIL() << "FindFirst on a closed archive";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, errArchiveNotOpen);
    }
    try {
        arc.FindNext(item);
        FAIL() << "FindNext on a closed archive";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, errArchiveNotOpen);
    }
}

}  // namespace
}  // namespace zipengine
