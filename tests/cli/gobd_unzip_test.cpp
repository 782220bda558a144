// gobd-unzip end to end: the real binary on archives made by zip and 7z at test time and on crafted bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "engine/archiver.h"
#include "engine/export_password.h"
#include "packaging/version.h"
#include "tests/cli/cli_run.h"
#include "tests/support/archive_builder.h"
#include "tests/support/environment.h"
#include "tests/support/peer_tools.h"
#include "tests/support/refused_password.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testsupport::ReadFile;
using testsupport::RunIn;
using testsupport::WriteFile;
using zipengine::kExportPassword;

// Files of every kind the export holds: text, a larger compressible table, random bytes, an empty file.
std::map<std::string, std::string> SampleTree() {
    // Holds a short text, a 300000-byte table, 70000 random bytes two folders deep and an empty
    // file, so every archive must carry nested folders and a zero-length entry.
    return {
        {"a.txt", "hello export\n"},
        {"docs/table.csv", testsupport::TextBytes(300000, 7)},
        {"docs/sub/random.bin", testsupport::RandomBytes(70000, 3)},
        {"empty.txt", ""},
    };
}

void WriteTree(const fs::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) WriteFile(root / name, bytes);
}

// ASSERT leaves this helper at the first missing file, so ReadFile never runs on a missing path;
// the plain == keeps a mismatch from printing up to 300000 bytes.
void ExpectTree(const fs::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(fs::is_regular_file(root / name)) << name;
        EXPECT_TRUE(ReadFile(root / name) == bytes) << name << " differs";
    }
}

// Every regular file below root, as relative paths.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) names.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Peer tools read src and write archives into work, which is also the binary's working directory;
// keeping the two apart stops an archive from zipping itself and keeps extracted files out of the
// source tree.
class GobdUnzip : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Src());
        fs::create_directories(Work());
    }
    fs::path Src() const { return FTemp / "src"; }
    fs::path Work() const { return FTemp / "work"; }
    fs::path Archive(const std::string& name) const { return Work() / name; }
    // Runs a peer tool in the source folder; the archive goes to the work folder.
    void MakeWith(const std::string& command) const { ASSERT_EQ(RunIn(Src(), command), 0) << command; }

    testsupport::TempDir FTemp;
};

// Declares a string, named by the argument, that holds the 7-Zip command, and skips the test when
// it is empty; GTEST_SKIP returns from the enclosing function, so the macro belongs at the top of
// a test body.
#define REQUIRE_7Z(tool)                        \
    std::string tool = testsupport::SevenZip(); \
    if (tool.empty()) GTEST_SKIP() << "7-Zip (7z/7zz) is not installed; the 7z archives cannot be made"

TEST_F(GobdUnzip, ExtractsPlainTraditionalAndAesArchivesByteExact) {
    REQUIRE_7Z(sevenZip);
    auto tree = SampleTree();
    WriteTree(Src(), tree);
    const std::string work = Work().string();
    struct Case {
        std::string archive, command;
        std::vector<std::string> passwordArgs;
    };
    // Six archives from one tree: unencrypted, traditional encryption with the default export
    // password and with another one, AES-256, AES-128 with the default password, and AES-256 with
    // -mx=0 so the entries are stored. Only the cases without the default password pass -p, and
    // the passwords are quoted so the shell hands them over unchanged.
    const std::vector<Case> cases = {
        {"plain.zip", "zip -q -r " + work + "/plain.zip .", {}},
        {"traditional-export.zip",
         std::string("zip -q -r -P '") + kExportPassword + "' " + work + "/traditional-export.zip .",
         {}},
        {"traditional-own.zip", "zip -q -r -P 'own pw' " + work + "/traditional-own.zip .", {"-p", "own pw"}},
        {"aes256.zip", sevenZip + " a -tzip -mem=AES256 -p'aes pw' " + work + "/aes256.zip .", {"-p", "aes pw"}},
        {"aes128-export.zip",
         sevenZip + " a -tzip -mem=AES128 -p'" + kExportPassword + "' " + work + "/aes128-export.zip .",
         {}},
        {"aes256-stored.zip",
         sevenZip + " a -tzip -mx=0 -mem=AES256 -pxy " + work + "/aes256-stored.zip .",
         {"-p", "xy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        MakeWith(c.command);
        // Each archive extracts into its own out- folder, so the files of one case cannot satisfy
        // the check of another.
        fs::path out = Work() / ("out-" + c.archive);
        std::vector<std::string> args = {"extract", Archive(c.archive).string(), "-d", out.string()};
        args.insert(args.end(), c.passwordArgs.begin(), c.passwordArgs.end());
        auto result = RunCli(args, Work());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(Contains(result.out, " 0 failed, 0 skipped.")) << result.out;
        ExpectTree(out, tree);
        // Together with ExpectTree this rules out extra files: every expected file is present and
        // nothing else is.
        EXPECT_EQ(FilesBelow(out).size(), tree.size());
    }
}

TEST_F(GobdUnzip, TestDecodesEverythingAndWritesNothing) {
    auto tree = SampleTree();
    WriteTree(Src(), tree);
    MakeWith(std::string("zip -q -r -P '") + kExportPassword + "' " + Archive("t.zip").string() + " .");
    auto result = RunCli({"test", "t.zip"}, Work());
    EXPECT_EQ(result.status, 0) << result.err;
    // Four files and the folders docs/ and docs/sub/.
    EXPECT_EQ(result.out, "Tested 6 of 6 entries: 0 failed, 0 skipped.\n");
    // Only the archive is left in work, so test decoded every entry without writing a file.
    EXPECT_EQ(FilesBelow(Work()), std::vector<std::string>{"t.zip"});
}

TEST_F(GobdUnzip, WrongPasswordSkipsEncryptedEntriesAndLeavesNothingForThem) {
    REQUIRE_7Z(sevenZip);
    WriteFile(Src() / "plain.txt", "not encrypted\n");
    WriteFile(Src() / "secret/one.txt", testsupport::TextBytes(5000, 1));
    WriteFile(Src() / "secret/two.bin", testsupport::RandomBytes(3000, 2));
    const std::string work = Work().string();
    struct Case {
        std::string archive, plainCommand, encryptedCommand;
    };
    const Case cases[] = {
        {"traditional.zip", "zip -q " + work + "/traditional.zip plain.txt",
         "zip -q -P right " + work + "/traditional.zip secret/one.txt secret/two.bin"},
        {"aes.zip", sevenZip + " a -tzip " + work + "/aes.zip plain.txt",
         sevenZip + " a -tzip -mem=AES256 -pright " + work + "/aes.zip secret/one.txt secret/two.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // The plain entry is written first and the encrypted ones are added to the same archive,
        // so one archive mixes both kinds.
        MakeWith(c.plainCommand);
        MakeWith(c.encryptedCommand);
        fs::path out = Work() / ("out-" + c.archive);
        // RefusedPassword supplies the password used for this archive, and the skip messages below
        // expect the engine to reject it.
        const std::string wrong = testsupport::RefusedPassword(Work() / c.archive);
        // Extract and test must react alike: status 1, both encrypted entries skipped with the
        // engine's message, and 2 skipped in the summary.
        const std::vector<std::string> runs[] = {
            {"extract", c.archive, "-d", out.string(), "-p", wrong, "--non-interactive"},
            {"test", c.archive, "-p", wrong},
        };
        for (const auto& args : runs) {
            auto result = RunCli(args, Work());
            EXPECT_EQ(result.status, 1) << args[0];
            for (const char* name : {"secret/one.txt", "secret/two.bin"})
                EXPECT_TRUE(Contains(result.err, std::string("skipped: ") + name +
                                                     ": Invalid password. Cannot decompress encrypted file. - "
                                                     "Native error: 00067"))
                    << result.err;
            EXPECT_TRUE(Contains(result.out, " 2 skipped.")) << result.out;
        }
        // After both runs out holds only plain.txt, so the skipped entries left no partial files
        // and the test run wrote nothing.
        EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"plain.txt"});
    }
}

TEST_F(GobdUnzip, CorruptedEntryFailsWithTheEngineMessageAndTheRunGoesOn) {
    WriteFile(Src() / "bad.txt", "0123456789 payload that will be damaged 0123456789");
    WriteFile(Src() / "good.txt", "intact\n");
    // -0 stores the data, so payload appears verbatim in the archive and not in any name; turning
    // its first byte into P keeps every size but no longer matches the stored checksum.
    MakeWith("zip -q -0 " + Archive("crc.zip").string() + " bad.txt good.txt");
    std::string bytes = ReadFile(Archive("crc.zip"));
    auto at = bytes.find("payload");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'P';
    WriteFile(Archive("crc.zip"), bytes);

    const std::string message =
        "failed: bad.txt: Invalid size or check sum of file or unsupported compression format - Native error: 00008";
    auto extracted = RunCli({"extract", "crc.zip", "-d", "out"}, Work());
    EXPECT_EQ(extracted.status, 1);
    EXPECT_TRUE(Contains(extracted.err, message)) << extracted.err;
    // The damaged entry does not stop the run: good.txt is still extracted and bad.txt is not left
    // behind.
    EXPECT_EQ(extracted.out, "Extracted 1 of 2 entries: 1 failed, 0 skipped.\n");
    EXPECT_EQ(FilesBelow(Work() / "out"), std::vector<std::string>{"good.txt"});

    auto tested = RunCli({"test", "crc.zip"}, Work());
    EXPECT_EQ(tested.status, 1);
    EXPECT_TRUE(Contains(tested.err, message)) << tested.err;
}

TEST_F(GobdUnzip, Deflate64EntryIsReportedAsUnsupported) {
    REQUIRE_7Z(sevenZip);
    WriteFile(Src() / "big.txt", testsupport::TextBytes(200000, 5));
    WriteFile(Src() / "plain.txt", "plain\n");
    // 7-Zip writes big.txt with Deflate64 and zip then adds plain.txt to the same archive, so one
    // entry is unsupported and the other is not.
    MakeWith(sevenZip + " a -tzip -mm=Deflate64 " + Archive("d64.zip").string() + " big.txt");
    MakeWith("zip -q " + Archive("d64.zip").string() + " plain.txt");
    auto result = RunCli({"extract", "d64.zip", "-d", "out"}, Work());
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(
        Contains(result.err, "failed: big.txt: Deflate64 compression method is not supported - Native error: 00055"))
        << result.err;
    EXPECT_EQ(FilesBelow(Work() / "out"), std::vector<std::string>{"plain.txt"});

    // list still succeeds on this archive and names the method of the Deflate64 entry.
    auto listed = RunCli({"list", "d64.zip"}, Work());
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(Contains(listed.out, " Deflate64 ")) << listed.out;
}

TEST_F(GobdUnzip, ArchivesThatCannotBeOpenedExitWith2) {
    WriteFile(Work() / "notes.txt", "this is no archive at all, just a line of text\n");
    struct Case {
        std::string archive, message;
    };
    // A file that does not exist and a text file that is no archive; all three commands must exit
    // with 2, print the engine's message after the program name on stderr, and print nothing on
    // stdout.
    const Case cases[] = {
        {"missing.zip", "gobd-unzip: File \"missing.zip\" not found - Native error: 00012\n"},
        {"notes.txt", "gobd-unzip: Invalid archive file. - Native error: 00035\n"},
    };
    for (const auto& c : cases)
        for (const char* command : {"list", "test", "extract"}) {
            auto result = RunCli({command, c.archive}, Work());
            EXPECT_EQ(result.status, 2) << command << " " << c.archive;
            EXPECT_EQ(result.err, c.message) << command;
            EXPECT_EQ(result.out, "") << command;
        }
    // Opening for reading never creates the archive.
    EXPECT_EQ(FilesBelow(Work()), std::vector<std::string>{"notes.txt"});
}

TEST_F(GobdUnzip, BadArgumentsExitWith2AndSayWhy) {
    // No arguments, an unknown command, no archive, a bad overwrite mode and an unknown option;
    // each must also point to --help on stderr.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"unpack", "a.zip"}, {"extract"}, {"extract", "a.zip", "--overwrite", "maybe"}, {"list", "a.zip", "-x"},
    };
    for (const auto& args : cases) {
        auto result = RunCli(args, Work());
        EXPECT_EQ(result.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(result.err.rfind("gobd-unzip: ", 0), 0u) << result.err;
        EXPECT_TRUE(Contains(result.err, "--help")) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(GobdUnzip, HelpAndVersion) {
    auto help = RunCli({"--help"}, Work());
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"-d", "-p", "--overwrite", "--non-interactive", "--version", "Example:"})
        EXPECT_TRUE(Contains(help.out, option)) << option;

    auto version = RunCli({"--version"}, Work());
    EXPECT_EQ(version.status, 0);
    // The expected line is built from product::kVersion and the engine's own version text,
    // converted to UTF-8 with trailing spaces cut, so it matches only when the binary reports the
    // engine version the same way.
    std::string engineVersion = rtl::ToUtf8(zipengine::TZipArchiver().CurrentVersion());
    while (!engineVersion.empty() && engineVersion.back() == ' ') engineVersion.pop_back();
    ASSERT_FALSE(engineVersion.empty());
    EXPECT_EQ(version.out, std::string("gobd-unzip ") + product::kVersion + " (zipengine " + engineVersion + ")\n");
}

TEST_F(GobdUnzip, MasksChooseTheEntries) {
    WriteTree(Src(), SampleTree());
    WriteFile(Src() / "docs/notes.csv", "x;y\n");
    MakeWith("zip -q -r " + Archive("m.zip").string() + " .");
    struct Case {
        std::vector<std::string> masks;
        std::vector<std::string> files;
        int status;
    };
    // *.csv finds both tables inside docs, so masks match across folders; the upper-case mask
    // finds docs/table.csv, so matching ignores case; a mask that matches nothing gives status 1
    // and its own message, yet a.txt is still extracted.
    const Case cases[] = {
        {{"*.csv"}, {"docs/notes.csv", "docs/table.csv"}, 0},
        {{"docs/sub/*", "a.txt"}, {"a.txt", "docs/sub/random.bin"}, 0},
        {{"DOCS/TABLE.CSV"}, {"docs/table.csv"}, 0},
        {{"a.txt", "nothing*.here"}, {"a.txt"}, 1},
    };
    int run = 0;
    for (const auto& c : cases) {
        fs::path out = Work() / ("out" + std::to_string(run++));
        std::vector<std::string> args = {"extract", "m.zip", "-d", out.string()};
        args.insert(args.end(), c.masks.begin(), c.masks.end());
        auto result = RunCli(args, Work());
        EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.masks) << result.err;
        if (c.status == 1) {
            EXPECT_TRUE(Contains(result.err, "no entry matches \"nothing*.here\"")) << result.err;
        }
        EXPECT_EQ(FilesBelow(out), c.files) << testing::PrintToString(c.masks);
    }
}

TEST_F(GobdUnzip, OverwriteModesDecideAboutExistingFiles) {
    WriteFile(Src() / "a.txt", "from the archive\n");
    WriteFile(Src() / "b.txt", "also from the archive\n");
    MakeWith("zip -q " + Archive("o.zip").string() + " a.txt b.txt");
    struct Case {
        std::vector<std::string> option;
        bool replaced;
    };
    // a.txt already exists in out and b.txt does not; never and prompt keep the old a.txt, always
    // and the default replace it, and b.txt is written in every case.
    const Case cases[] = {
        {{"--overwrite", "never"}, false},
        {{"--overwrite", "prompt"}, false},  // nobody to ask: the file stays
        {{"--overwrite=always"}, true},
        {{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.option));
        fs::path out = Work() / "out";
        // Resetting out before each case makes every mode start from the same existing a.txt.
        fs::remove_all(out);
        WriteFile(out / "a.txt", "existing\n");
        std::vector<std::string> args = {"extract", "o.zip", "-d", "out", "--non-interactive"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        auto result = RunCli(args, Work());
        // Keeping an existing file is not a failure, so every mode exits with 0.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(out / "a.txt"), c.replaced ? "from the archive\n" : "existing\n");
        EXPECT_EQ(ReadFile(out / "b.txt"), "also from the archive\n");
    }
}

TEST_F(GobdUnzip, HostileNamesWriteNothingOutsideTheDestination) {
    // BuildZip writes names zip itself would not: parent steps with slashes and with backslashes,
    // steps out of a subfolder, an absolute path into work, and a drive letter.
    std::vector<testsupport::CraftedEntry> entries;
    for (const auto& [name, data] :
         std::vector<std::pair<std::string, std::string>>{{"ok.txt", "fine\n"},
                                                          {"../up1.txt", "escape 1\n"},
                                                          {"..\\up2.txt", "escape 2\n"},
                                                          {"sub/../../up3.txt", "escape 3\n"},
                                                          {"sub\\..\\..\\up4.txt", "escape 4\n"},
                                                          {(Work() / "abs.txt").string(), "absolute\n"},
                                                          {"C:\\drive.txt", "drive\n"}}) {
        testsupport::CraftedEntry entry;
        entry.name = name;
        entry.data = data;
        entries.push_back(entry);
    }
    WriteFile(Archive("hostile.zip"), testsupport::BuildZip(entries));
    // The destination sits one level below dest, so an entry that escapes by a single parent step
    // would land in work/dest, still inside the temporary root where the check below finds it.
    fs::create_directories(Work() / "dest/inner");

    auto result = RunCli({"extract", "hostile.zip", "-d", "dest/inner"}, Work());
    EXPECT_EQ(result.status, 1) << result.err;
    // The run ends with status 1 and the engine's message for the hostile names, yet ok.txt is
    // still extracted.
    EXPECT_TRUE(Contains(result.err, "Native error: 00019")) << result.err;
    EXPECT_TRUE(fs::exists(Work() / "dest/inner/ok.txt"));
    // Outside the destination only the archive itself is left.
    std::vector<std::string> outside;
    // Collects every file under the temporary root outside dest/inner; the absolute-path entry, if
    // written, would show up as work/abs.txt.
    for (const auto& name : FilesBelow(FTemp.Path()))
        if (name.rfind("work/dest/inner/", 0) != 0) outside.push_back(name);
    EXPECT_EQ(outside, std::vector<std::string>{"work/hostile.zip"});
}

TEST_F(GobdUnzip, ListShowsEveryFieldAndTheComment) {
    REQUIRE_7Z(sevenZip);
    // UTC makes the times set by touch agree with the times list prints in whatever zone the tests
    // run; touch -t gives all three files 2020-01-02 13:04:06.
    testsupport::ScopedTimeZone zone("UTC");
    WriteFile(Src() / "stored.txt", "0123456789abcdefghij");  // 20 bytes
    WriteFile(Src() / "dir/deflated.csv", testsupport::TextBytes(100000, 4));
    WriteFile(Src() / "aes.txt", testsupport::TextBytes(50000, 8));
    MakeWith("touch -t 202001021304.06 stored.txt dir/deflated.csv aes.txt");
    // stored.txt is stored with traditional encryption, deflated.csv is added unencrypted, the
    // archive comment comes from stdin through -z, and 7-Zip adds aes.txt with AES-192.
    MakeWith("zip -q -0 -P pw " + Archive("l.zip").string() + " stored.txt");
    MakeWith("zip -q " + Archive("l.zip").string() + " dir/deflated.csv");
    MakeWith("echo 'export of 2020' | zip -q -z " + Archive("l.zip").string());
    MakeWith(sevenZip + " a -tzip -mem=AES192 -ppw " + Archive("l.zip").string() + " aes.txt");

    auto result = RunCli({"list", "l.zip"}, Work());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::map<std::string, std::string> rowOf;
    std::string line, comment;
    while (std::getline(lines, line)) {
        // Each row is filed under its last space-separated word, which is the entry name; none of
        // the names holds a space.
        auto space = line.rfind(' ');
        if (space != std::string::npos) rowOf[line.substr(space + 1)] = line;
        if (line.rfind("Comment: ", 0) == 0) comment = line;
    }
    // The 20 bytes become 32 in the archive because traditional encryption adds its 12-byte header
    // to the stored data, and the ratio still reads 0%.
    EXPECT_EQ(rowOf["stored.txt"],
              "          20           32    0% Stored    traditional 2020-01-02 13:04:06 stored.txt");
    const std::string& deflated = rowOf["dir/deflated.csv"];
    // The compressed size depends on the compressor, so only the 13-character size field at the
    // start is checked.
    EXPECT_EQ(deflated.substr(0, 13), "      100000 ");
    EXPECT_TRUE(Contains(deflated, "% Deflate   -           2020-01-02 13:04:06 dir/deflated.csv")) << deflated;
    const std::string& aes = rowOf["aes.txt"];
    EXPECT_TRUE(Contains(aes, "% Deflate   AES-192     2020-01-02 13:04:")) << aes;
    EXPECT_TRUE(Contains(result.out, " 3 entries\n")) << result.out;
    EXPECT_EQ(comment, "Comment: export of 2020");
}

TEST_F(GobdUnzip, ListsAZip64ArchiveWithMoreThan65535Entries) {
    constexpr int kEntries = 70000;
    // seq -f 'f%05g' 1 70000 names the files f00001 to f70000, and touch makes them empty.
    MakeWith("seq -f 'f%05g' 1 70000 | xargs touch");
    MakeWith("zip -q -r " + Archive("many.zip").string() + " .");
    // The peer tool must have written a zip64 end record, or this test would not show what it claims.
    ASSERT_NE(ReadFile(Archive("many.zip")).find(std::string("PK\x06\x06", 4)), std::string::npos);

    auto result = RunCli({"list", "many.zip"}, Work());
    ASSERT_EQ(result.status, 0) << result.err;
    // Archive name, column titles and rule above; rule and totals below.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), kEntries + 5);
    // The empty files are stored without encryption, shown as Stored and -.
    EXPECT_TRUE(Contains(result.out, "Stored    -           ")) << result.out.substr(0, 500);
    // f65536 is the first entry past what a 16-bit count can hold, and f70000 is the last.
    for (const char* name : {" f00001\n", " f35000\n", " f65536\n", " f70000\n"})
        EXPECT_TRUE(Contains(result.out, name)) << name;
    // All entries are empty, so the totals line shows 0 bytes and 0 packed and the ratio column
    // reads 100% for that case.
    EXPECT_TRUE(Contains(result.out, "\n           0            0  100%"))
        << result.out.substr(result.out.size() - 300);
    EXPECT_TRUE(Contains(result.out, " 70000 entries\n"));
}

}  // namespace
