/*
 * Tests the archiver's in-memory extraction and probing calls (ExtractToStream, ExtractToBuffer,
 * ExtractToString, TestFiles, IsFilePasswordValid, IsValidArchiveFile) on archives built by the
 * zip command, or by 7z for AES. The MemoryExtractTest fixture writes source files to a temporary
 * folder, zips them there and opens the result in one TZipArchiver. ScriptedDialogs records each
 * prompt, so a test can assert which ones appeared. Damage comes from flipping one bit of an
 * entry's stored CRC in the central record: the data still decodes, but verification fails. Tests
 * also check that the password and the Recurse option hold the values they had before each call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "engine/crypto/classic_cipher.h"
#include "engine/directory/zip_records.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tests/support/archive_records.h"
#include "tests/support/engine_errors.h"
#include "tests/support/peer_tools.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace zipengine {
using testsupport::NativeErrorOf;

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

using testsupport::PatchCentralRecord;

// In the zip format, offset 16 of a central directory record is the CRC-32. XOR with a single bit
// makes the stored value differ from the real CRC while the compressed data stays intact.
void FlipCrc(const fs::path& archive, const std::string& name) {
    PatchCentralRecord(archive, name, [](uint8_t* r) { PutLE32(r + 16, GetLE32(r + 16) ^ 0x00010000); });
}

// About 3 MB, so that the windows at offset 2000000 and at the tail lie far into the deflate
// stream.
const std::string kBig = testsupport::TextBytes(3000000, 7);

class MemoryExtractTest : public ::testing::Test {
protected:
    // Makes archive name in the temporary folder from the given files with the zip command's options.
    fs::path MakeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                     const std::string& options = "") {
        // Each archive gets its own source folder, so stored names are exactly the given relative
        // paths, such as docs/a.txt. Calling again with the same name reuses the folder, and zip
        // adds the new files to the existing archive.
        const fs::path src = dir / ("src-" + name);
        std::string list;
        for (const auto& [file, bytes] : files) {
            testsupport::WriteFile(src / file, bytes);
            list += " " + file;
        }
        // zip runs inside src and writes the archive to its parent, which is dir. -X leaves out
        // extra file attributes.
        EXPECT_EQ(testsupport::RunIn(src, "zip -X " + options + " ../" + name + list), 0);
        return dir / name;
    }

    void Open(const fs::path& archive) {
        arc.SetFileName(archive.u16string());
        arc.OpenArchive(0);
    }

    TempDir dir;
    TZipArchiver arc;
    testsupport::ScriptedDialogs dialogs;
};

// The name is given with a backslash while the archive stores docs/a.txt, so the lookup has to
// treat both separators alike.
TEST_F(MemoryExtractTest, ExtractToStreamFindsBackslashNamesAndRestoresRecurse) {
    Open(MakeZip("a.zip", {{"a.txt", "root a"}, {"docs/a.txt", "alpha in docs"}}));
    std::vector<std::u16string> ended;
    arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string& name, double, TZAProcessOperation op,
                             TZAProgressPhase phase, bool&) {
        EXPECT_EQ(op, poExtract);
        if (phase == ppEnd) ended.push_back(name);
    };
    arc.Options().SetRecurse(true);
    rtl::TMemoryStream out;
    // The stream already holds five bytes, so the expected "head:alpha in docs" shows that
    // extraction appends at the current position.
    out.WriteBuffer("head:", 5);  // output goes at the stream's position
    arc.ExtractToStream(u"docs\\a.txt", out);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "head:alpha in docs");
    // The progress event reports the name as the caller passed it, with the backslash.
    EXPECT_EQ(ended, std::vector<std::u16string>{u"docs\\a.txt"});
    EXPECT_TRUE(arc.Options().Recurse());

    // Recurse must still be true after a failed lookup, not only after a successful one.
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"missing.txt", out); }), errEntryNotFound);
    EXPECT_TRUE(arc.Options().Recurse());
}

TEST_F(MemoryExtractTest, ExtractToBufferWindows) {
    const fs::path archive = MakeZip("big.zip", {{"big.txt", kBig}});
    // A wrong CRC shows which calls verify the entry: windows decode only part of it and check nothing.
    FlipCrc(archive, "big.txt");
    Open(archive);
    std::vector<char> buffer(100);
    // Arguments are name, buffer, count and offset into the uncompressed entry; here 100 bytes are
    // taken starting at 2000000.
    arc.ExtractToBuffer(u"big.txt", buffer.data(), 100, 2000000);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), kBig.substr(2000000, 100));
    // The upper-case name is expected to find big.txt.
    arc.ExtractToBuffer(u"BIG.TXT", buffer.data(), 100, 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), kBig.substr(0, 100));
    // 2999950 + 50 = 3000000, so this window ends exactly at the end of the entry.
    arc.ExtractToBuffer(u"big.txt", buffer.data(), 50, 2999950);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 50), kBig.substr(2999950));

    // 2999950 + 100 runs 50 bytes past the end, and offset 5000000 starts beyond it; both throw
    // instead of returning a short window.
    EXPECT_THROW(arc.ExtractToBuffer(u"big.txt", buffer.data(), 100, 2999950), rtl::EReadError);
    EXPECT_THROW(arc.ExtractToBuffer(u"big.txt", buffer.data(), 100, 5000000), rtl::EReadError);
    // A batch cancelled earlier must not turn the failed check of a later decode into success.
    arc.OnOverallProgress = [](TZABaseArchiver*, double, TZAProcessOperation, TZAProgressPhase, bool& cancel) {
        cancel = true;
    };
    // The handler cancels this batch, then is cleared, so the later call runs with no handler.
    arc.TestFiles(u"*.*", DefaultSearchAttr, u"");
    arc.OnOverallProgress = nullptr;
    // With count 0 and offset 0, the call is expected to report the flipped CRC as errBadData.
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToBuffer(u"big.txt", buffer.data(), 0, 0); }), errBadData);
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToBuffer(u"other.txt", buffer.data(), 1, 0); }), errEntryNotFound);
}

TEST_F(MemoryExtractTest, ExtractToStringUsesTheAnsiCodePage) {
    Open(MakeZip("ansi.zip", {{"ansi.txt", "\xE4\x20\x41"}}));
    // 0xE4 is U+00E4 in code page 1252. The expected "ä A" shows that the first, ANSI page decodes
    // the bytes.
    rtl::SetCodePages(1252, 850);
    std::u16string text;
    arc.ExtractToString(u"ansi.txt", text);
    // Resets the pages before the assertion so that later tests see the defaults.
    rtl::SetCodePages(0, 0);
    EXPECT_EQ(text, u"\u00e4 A");
}

TEST_F(MemoryExtractTest, ClosedArchiveIsRefused) {
    rtl::TMemoryStream out;
    std::u16string text;
    char byte = 0;
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"a", out); }), errArchiveNotOpen);
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToBuffer(u"a", &byte, 1, 0); }), errArchiveNotOpen);
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToString(u"a", text); }), errArchiveNotOpen);
    EXPECT_EQ(NativeErrorOf([&] { arc.TestFiles(); }), errArchiveNotOpen);
    EXPECT_EQ(NativeErrorOf([&] { arc.TestFiles(u"*.*", DefaultSearchAttr, u""); }), errArchiveNotOpen);
    EXPECT_EQ(NativeErrorOf([&] { arc.IsFilePasswordValid(u"a", "pw"); }), errArchiveNotOpen);
}

// A wrong password whose decrypted check byte still matches the entry: only decoding can tell it is wrong.
std::string WrongPasswordPassingTheCheckByte(const fs::path& archive) {
    // Reads the archive's first local header, so this only works while the encrypted entry is
    // stored first.
    rtl::TFileStream stream(archive.u16string(), rtl::fmOpenRead);
    uint8_t header[TZAZipLocalHeader::Size];
    stream.ReadBuffer(header, sizeof header);
    const TZAZipLocalHeader local = TZAZipLocalHeader::Parse(header);
    // Entry data starts after the fixed header, the name and the extra field; each try rewinds
    // here because the check consumes the encryption header.
    const int64_t data = TZAZipLocalHeader::Size + local.nameLength + local.extraLength;
    // Tries "wrong0", "wrong1" and so on. The traditional check compares a single byte, so a match
    // is expected long before 100000 tries.
    for (int i = 0; i < 100000; ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        stream.SetPosition(data);
        TZAClassicKeys keys;
        if (ClassicCheckHeader(stream, candidate, keys, local.crc32, local.lastModTime, local.genPurposeFlag))
            return candidate;
    }
    // Empty means no candidate passed; the test asserts against this.
    return "";
}

TEST_F(MemoryExtractTest, TraditionalPasswordProbe) {
    const fs::path archive = MakeZip("classic.zip", {{"secret.txt", testsupport::TextBytes(20000, 2)}}, "-P right");
    // Adds an unencrypted plain.txt to the same archive, after secret.txt, so the entry read above
    // stays first.
    MakeZip("classic.zip", {{"plain.txt", "not encrypted"}});
    const std::string lucky = WrongPasswordPassingTheCheckByte(archive);
    ASSERT_FALSE(lucky.empty());
    Open(archive);
    // Sets a password other than the probed ones, to check afterwards that probing leaves it
    // unchanged.
    arc.SetPassword("kept");

    EXPECT_TRUE(arc.IsFilePasswordValid(u"secret.txt", "right"));
    EXPECT_FALSE(arc.IsFilePasswordValid(u"secret.txt", "wrong"));
    // lucky passes the check byte, so only the decoded data can show that it is wrong.
    EXPECT_FALSE(arc.IsFilePasswordValid(u"secret.txt", lucky));
    // Keeping corrupted output must not make a wrong password pass.
    arc.SetExtractCorruptedFiles(true);
    EXPECT_FALSE(arc.IsFilePasswordValid(u"secret.txt", lucky));
    EXPECT_TRUE(arc.ExtractCorruptedFiles());
    // An unencrypted entry is expected to accept any password.
    EXPECT_TRUE(arc.IsFilePasswordValid(u"plain.txt", "anything"));
    EXPECT_EQ(NativeErrorOf([&] { arc.IsFilePasswordValid(u"missing.txt", "right"); }), errPasswordEntryNotFound);

    EXPECT_EQ(arc.Password(), "kept");
    // Probing never falls back to asking the user.
    EXPECT_TRUE(dialogs.History().empty());
}

TEST_F(MemoryExtractTest, AesPasswordProbe) {
    const std::string sevenZip = testsupport::SevenZip();
    if (sevenZip.empty()) GTEST_SKIP() << "no 7z command installed";
    const fs::path src = dir / "src-aes";
    testsupport::WriteFile(src / "aes.txt", testsupport::TextBytes(70000, 5));
    ASSERT_EQ(testsupport::RunIn(src, sevenZip + " a -tzip -pRight -mem=AES256 ../aes.zip aes.txt"), 0);
    Open(dir / "aes.zip");

    EXPECT_TRUE(arc.IsFilePasswordValid(u"aes.txt", "Right"));
    EXPECT_FALSE(arc.IsFilePasswordValid(u"aes.txt", "right"));
    // The probe does not store the password it tried.
    EXPECT_EQ(arc.Password(), "");
    EXPECT_TRUE(dialogs.History().empty());
}

TEST_F(MemoryExtractTest, TestFilesAsksOnceForTheCorruptedEntryAndGoesOn) {
    const fs::path archive =
        MakeZip("test.zip", {{"a.txt", "first"}, {"b.txt", testsupport::TextBytes(9000, 4)}, {"c.txt", "third"}});
    FlipCrc(archive, "b.txt");
    Open(archive);
    std::vector<std::u16string> passed;
    arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string& name, double, TZAProcessOperation op,
                             TZAProgressPhase phase, bool&) {
        EXPECT_EQ(op, poTest);
        if (phase == ppEnd) passed.push_back(name);
    };
    // Answers the one expected prompt for the corrupted b.txt with Ignore, so testing goes on to
    // c.txt.
    dialogs.QueueAnswer(rtl::mrIgnore);
    arc.TestFiles(u"*.*", DefaultSearchAttr, u"");
    // b.txt reaches no end phase; only the entries that tested well are listed.
    EXPECT_EQ(passed, (std::vector<std::u16string>{u"a.txt", u"c.txt"}));
    ASSERT_EQ(dialogs.History().size(), 1u);
    // The single prompt is about the data error, not a password request.
    EXPECT_FALSE(dialogs.History()[0].isPassword);

    // The property-driven form tags by FileMasks and ExclusionMasks.
    passed.clear();
    arc.SetFileMasks({u"*.txt"});
    // b.txt is excluded, so it is not tested again, and the dialog count stays at one.
    arc.SetExclusionMasks({u"b.*"});
    arc.TestFiles();
    EXPECT_EQ(passed, (std::vector<std::u16string>{u"a.txt", u"c.txt"}));
    EXPECT_EQ(dialogs.History().size(), 1u);
}

TEST_F(MemoryExtractTest, IsValidArchiveFile) {
    const fs::path good = MakeZip("good.zip", {{"a.txt", "alpha"}, {"b.txt", testsupport::TextBytes(5000, 9)}});
    arc.SetFileName(good.u16string());
    // Checking a file must not leave it open as the active archive.
    EXPECT_TRUE(arc.IsValidArchiveFile());
    EXPECT_FALSE(arc.Active());

    testsupport::WriteFile(dir / "text.zip", testsupport::TextBytes(3000, 1));
    arc.SetFileName((dir / "text.zip").u16string());
    EXPECT_FALSE(arc.IsValidArchiveFile());
    EXPECT_FALSE(arc.Active());
    arc.SetFileName((dir / "none.zip").u16string());
    EXPECT_FALSE(arc.IsValidArchiveFile());

    // Without its central directory the archive still counts when its local headers read and test well.
    const std::string bytes = testsupport::ReadFile(good);
    // PK\x01\x02 is the central directory signature, so the copy keeps only the local headers and
    // data.
    testsupport::WriteFile(dir / "cut.zip", bytes.substr(0, bytes.find("PK\x01\x02")));
    arc.SetFileName((dir / "cut.zip").u16string());
    EXPECT_TRUE(arc.IsValidArchiveFile());
    EXPECT_FALSE(arc.Active());
    // After probing the cut archive, the test expects corrupted archives to be allowed and no
    // spanning mode.
    EXPECT_TRUE(arc.OpenCorruptedArchives());
    EXPECT_EQ(arc.SpanningMode(), smNone);
    EXPECT_TRUE(dialogs.History().empty());
}

}  // namespace
}  // namespace zipengine
