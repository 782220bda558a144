// The extraction driver through the public API: the program's own call over archives made by zip and 7-Zip,
// the password dialog, the failure question, overwrite modes, cancellation, names that try to leave the
// destination, the event order, the exact-name shortcut and a run over the peer corpus.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "engine/archiver.h"
#include "engine/errors.h"
#include "rtl/files.h"
#include "rtl/strings.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/archive_builder.h"
#include "tests/support/environment.h"
#include "tests/support/peer_tools.h"
#include "tests/support/refused_password.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zipengine;
using namespace drivertest;
using testsupport::CraftedEntry;
using testsupport::RunIn;

// A file entry whose contents default to "data", the value the expected maps below compare
// against.
CraftedEntry Named(std::string name, std::string data = "data") {
    return testsupport::CraftedFile(std::move(name), std::move(data));
}

// ---- The program's call over a tree packed by the peer tools ----

struct TreeFile {
    std::string path;
    std::string bytes;
};

// Writes the tree under src and returns its files. docs/empty-folder exists only as a directory
// and is left out of the list, because FilesBelow counts regular files only.
std::vector<TreeFile> MakeTree(const fs::path& src) {
    std::vector<TreeFile> files = {
        {"docs/a.txt", testsupport::TextBytes(5000, 1)},
        {"docs/sub/deep.txt", testsupport::TextBytes(300, 2)},
        {"empty.txt", ""},
        {"big.txt", testsupport::TextBytes(3200000, 3)},
        {"noise.bin", testsupport::RandomBytes(70000, 4)},
        {"ro.txt", "read only\n"},
    };
    for (const auto& f : files) testsupport::WriteFile(src / f.path, f.bytes);
    fs::create_directories(src / "docs" / "empty-folder");
    return files;
}

TEST(DriverTest, ProgramCallExtractsArchivesOfThePeerTools) {
    // Pins the time zone, so that the local time set by touch and the DOS times in the archives
    // convert the same way on every run.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    testsupport::TempDir tmp;
    const fs::path src = tmp / "src";
    const auto files = MakeTree(src);
    // Every file gets the same local time, and ro.txt loses its write bits, so its extracted copy
    // must be read-only too.
    ASSERT_EQ(RunIn(src,
                    "touch -d '2021-06-15 10:20:30' docs/a.txt docs/sub/deep.txt empty.txt big.txt noise.bin "
                    "ro.txt && chmod 444 ro.txt"),
              0);
    // The paths are relative to src. docs is packed recursively, so its subfolder and its empty
    // folder come along.
    const std::string items = "docs empty.txt big.txt noise.bin ro.txt";
    // Empty when 7-Zip is not installed; the AES makers check this before running.
    const std::string sevenZip = testsupport::SevenZip();

    struct Maker {
        const char* archive;
        std::string command;
        bool sevenZipNeeded;
    };
    // zip writes traditional encryption with -P, and 7-Zip writes AES with -mem. aes192 also uses
    // -mx0, so stored AES data is covered too.
    const std::vector<Maker> makers = {
        {"deflated.zip", "zip -q -r ../deflated.zip " + items, false},
        {"stored.zip", "zip -q -r -0 ../stored.zip " + items, false},
        {"traditional.zip", "zip -q -r -P secret ../traditional.zip " + items, false},
        {"traditional-stored.zip", "zip -q -r -0 -P secret ../traditional-stored.zip " + items, false},
        {"aes128.zip", sevenZip + " a -tzip -psecret -mem=AES128 ../aes128.zip " + items, true},
        {"aes192.zip", sevenZip + " a -tzip -psecret -mem=AES192 -mx0 ../aes192.zip " + items, true},
        {"aes256.zip", sevenZip + " a -tzip -psecret -mem=AES256 ../aes256.zip " + items, true},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.archive);
        // A missing 7-Zip marks the test as failed but lets the remaining makers run.
        if (m.sevenZipNeeded && sevenZip.empty()) {
            ADD_FAILURE() << "7-Zip is not installed";
            continue;
        }
        ASSERT_EQ(RunIn(src, m.command), 0);
        const fs::path dest = tmp / (std::string("out-") + m.archive);
        TZipArchiver arc;
        // ScriptedDialogs records every dialog shown while it lives. The password is set in
        // advance, so History must stay empty.
        testsupport::ScriptedDialogs dialogs;  // any dialog would be a fault here
        arc.SetFileName((tmp / m.archive).u16string());
        arc.SetPassword("secret");
        arc.SetBaseDir(dest.u16string());
        arc.OpenArchive(0);
        // The options are set after OpenArchive. CreateDirs and Recurse rebuild the folder tree,
        // and omAlways keeps a leftover file from stopping an entry.
        arc.Options().SetCreateDirs(true);
        arc.Options().SetRecurse(true);
        arc.Options().SetOverwriteMode(omAlways);
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        arc.CloseArchive();

        EXPECT_TRUE(dialogs.History().empty());
        EXPECT_TRUE(fs::is_directory(dest / "docs" / "empty-folder"));
        auto extracted = FilesBelow(dest);
        // Six regular files in each tree.
        EXPECT_EQ(extracted.size(), files.size());
        for (const auto& f : files) {
            SCOPED_TRACE(f.path);
            EXPECT_EQ(extracted[f.path], f.bytes);
            // The times come from the UTC blocks both tools write (7-Zip's DOS time would be an hour off here).
            EXPECT_EQ(MTimeOf(dest / f.path), MTimeOf(src / f.path));
            // Only ro.txt comes out without the owner's write bit.
            EXPECT_EQ(IsWritable(dest / f.path), f.path != "ro.txt");
        }
    }
}

// ---- Password dialog ----

TEST(DriverTest, WrongPasswordAsksPerEntryUntilTypedOrCancelled) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "src" / "a.txt", "first entry\n");
    testsupport::WriteFile(tmp / "src" / "b.txt", testsupport::TextBytes(20000));
    const std::string sevenZip = testsupport::SevenZip();
    // Each tool packs the same two files under the password secret.
    ASSERT_EQ(RunIn(tmp / "src", "zip -q -P secret ../traditional.zip a.txt b.txt"), 0);
    ASSERT_FALSE(sevenZip.empty());
    ASSERT_EQ(RunIn(tmp / "src", sevenZip + " a -tzip -psecret -mem=AES256 ../aes.zip a.txt b.txt"), 0);

    for (const char* name : {"traditional.zip", "aes.zip"}) {
        SCOPED_TRACE(name);
        const fs::path dest = tmp / (std::string("out-") + name);
        TZipArchiver arc;
        testsupport::ScriptedDialogs dialogs;
        // Both RefusedPassword calls give passwords the archive refuses. One is set before
        // opening; the other is typed into the second dialog.
        const std::string guess = testsupport::RefusedPassword(tmp / name, "guess");
        // Queued answers are used in order. std::nullopt stands for Cancel, which skips a.txt.
        dialogs.QueuePassword(std::nullopt);          // a.txt: Cancel
        dialogs.QueuePassword(rtl::FromUtf8(guess));  // b.txt: still wrong
        dialogs.QueuePassword(u"secret");             // b.txt: right
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        OpenForExtraction(arc, tmp / name, dest, testsupport::RefusedPassword(tmp / name));
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

        EXPECT_TRUE(failures.empty()) << "a skipped entry is no failure";
        EXPECT_FALSE(fs::exists(dest / "a.txt")) << "a skipped entry leaves no file";
        EXPECT_EQ(testsupport::ReadFile(dest / "b.txt"), testsupport::TextBytes(20000));
        // Three dialogs in all: one for a.txt and two for b.txt. The first two are checked by
        // their text, the third by its prompt.
        ASSERT_EQ(dialogs.History().size(), 3u);
        EXPECT_EQ(dialogs.History()[0].text, u"Password for \"a.txt\"");
        EXPECT_EQ(dialogs.History()[1].text, u"Password for \"b.txt\"");
        EXPECT_EQ(dialogs.History()[2].prompt, u"Enter password: ");
        // The password typed in the dialog replaces the one given before opening.
        EXPECT_EQ(arc.Password(), "secret") << "a typed password stays";
    }
}

TEST(DriverTest, SkippedOrFailedEntryLeavesAnExistingFileUntouched) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "src" / "a.txt", "good contents\n");
    ASSERT_EQ(RunIn(tmp / "src", "zip -q -P secret ../traditional.zip a.txt"), 0);
    // An entry whose recorded CRC differs from that of its data in the low byte, so extracting it
    // ends in errBadData.
    CraftedEntry badCrc = Named("a.txt", "other bytes");
    badCrc.crc = testsupport::Crc32Of(badCrc.data) ^ 0xFF;
    const fs::path broken = WriteArchive(tmp, "broken.zip", testsupport::BuildZip({badCrc}));
    const fs::path dest = tmp / "out";
    // This existing file is the state that both runs below must leave exactly as it is.
    testsupport::WriteFile(dest / "a.txt", "good contents\n");

    {
        TZipArchiver arc;
        // With no answer queued, the password dialog is cancelled, which skips the only entry.
        testsupport::ScriptedDialogs dialogs;  // the password dialog is cancelled
        OpenForExtraction(arc, tmp / "traditional.zip", dest, testsupport::RefusedPassword(tmp / "traditional.zip"));
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        ASSERT_EQ(dialogs.History().size(), 1u);
        EXPECT_TRUE(dialogs.History()[0].isPassword);
    }
    {
        TZipArchiver arc;
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        OpenForExtraction(arc, broken, dest);
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].native, errBadData);
    }
    EXPECT_EQ(FilesBelow(dest), (std::map<std::string, std::string>{{"a.txt", "good contents\n"}}))
        << "no part file is left behind either";
}

// ---- Failure question ----

TEST(DriverTest, FailureQuestionRetriesIgnoresAndAborts) {
    testsupport::TempDir tmp;
    CraftedEntry badCrc = Named("crc.txt", "checked bytes");
    badCrc.crc = testsupport::Crc32Of(badCrc.data) ^ 0xFF;
    // Method 9 is Deflate64 in the zip format, which the engine reports under its own code.
    CraftedEntry deflate64 = Named("d64.txt");
    deflate64.method = 9;
    // The order matters: a.txt succeeds, crc.txt and d64.txt fail, and z.txt comes after the
    // abort.
    const fs::path archive =
        WriteArchive(tmp, "a.zip", testsupport::BuildZip({Named("a.txt"), badCrc, deflate64, Named("z.txt")}));
    TZipArchiver arc;
    testsupport::ScriptedDialogs dialogs;
    // No failure handler is set, so the scripted message box answers the failure question. Retry
    // extracts crc.txt again, and it fails the same way.
    dialogs.QueueAnswer(rtl::mrRetry);   // crc.txt
    dialogs.QueueAnswer(rtl::mrIgnore);  // crc.txt again
    dialogs.QueueAnswer(rtl::mrAbort);   // d64.txt
    std::vector<std::u16string> overall;
    // Only batch start and end are recorded, to show that both still arrive after the abort.
    arc.OnOverallProgress = [&](TZABaseArchiver*, double, TZAProcessOperation, TZAProgressPhase phase, bool&) {
        if (phase != ppProcess) overall.push_back(phase == ppStart ? u"start" : u"end");
    };
    OpenForExtraction(arc, archive, tmp / "out");
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

    const auto& shown = dialogs.History();
    ASSERT_EQ(shown.size(), 3u);
    const rtl::TMsgDlgButtons abortRetryIgnore = {rtl::TMsgDlgBtn::mbAbort, rtl::TMsgDlgBtn::mbRetry,
                                                  rtl::TMsgDlgBtn::mbIgnore};
    for (const auto& s : shown) {
        EXPECT_EQ(s.kind, rtl::TMsgDlgType::mtConfirmation);
        EXPECT_EQ(s.buttons, abortRetryIgnore);
    }
    // The text carries the native error as a five-digit number, followed by a fixed suffix.
    EXPECT_EQ(shown[0].text,
              u"Invalid size or check sum of file or unsupported compression format - Native error: "
              u"00008. File processing error, possibly disk is full");
    EXPECT_EQ(shown[1].text, shown[0].text);
    EXPECT_EQ(shown[2].text,
              u"Deflate64 compression method is not supported - Native error: 00055. File processing "
              u"error, possibly disk is full");
    // Only a.txt remains: the failed entries leave nothing behind, and z.txt is never reached
    // after Abort.
    EXPECT_EQ(FilesBelow(tmp / "out"), (std::map<std::string, std::string>{{"a.txt", "data"}}));
    EXPECT_EQ(overall, (std::vector<std::u16string>{u"start", u"end"}));
}

// ---- Overwrite modes ----

constexpr uint16_t Date20200101 = 0x5021;
// DOS dates hold the years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4.
// So 0x5021 is 40/1/1, i.e. 2020-01-01, and 0x4F9F is 39/12/31, i.e. 2019-12-31.
constexpr uint16_t Date20191231 = 0x4F9F;
// DOS times hold hours in bits 11-15, minutes in bits 5-10 and seconds divided by two in bits 0-4.
// So 0x6000 is 12:00:00, and 0x6001 adds one two-second unit, giving 12:00:02.
constexpr uint16_t Time120000 = 0x6000;
constexpr uint16_t Time120002 = 0x6001;

// replaceReadOnly sets the option that decides c.txt. modeAfter is the overwrite mode the options
// hold after the run, which answers "to all" can change.
struct OverwriteCase {
    const char* label;
    TZAOverwriteMode mode;
    bool replaceReadOnly;
    std::vector<int> answers;  // scripted message box results (omPrompt)
    std::string expected;      // per file a, b, c: 'n' new, 'o' old
    TZAOverwriteMode modeAfter;
};

TEST(DriverTest, OverwriteModesDecidePerExistingFile) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    // Entries stamped 2020-01-01 12:00:00; existing a newer by 2 s, b a day older, c as old; c is read-only.
    const std::vector<OverwriteCase> cases = {
        {"always", omAlways, true, {}, "nnn", omAlways},
        {"never", omNever, true, {}, "ooo", omNever},
        {"if newer", omIfNewer, true, {}, "ono", omIfNewer},
        {"if older", omIfOlder, true, {}, "noo", omIfOlder},
        {"read-only kept", omAlways, false, {}, "nno", omAlways},
        {"prompt: yes to all", omPrompt, true, {rtl::mrYesToAll}, "nnn", omAlways},
        {"prompt: no, then no to all", omPrompt, true, {rtl::mrNo, rtl::mrNoToAll}, "ooo", omNever},
        {"prompt: yes, closed", omPrompt, true, {rtl::mrYes}, "noo", omPrompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir tmp;
        const fs::path archive = WriteArchive(
            tmp, "a.zip", testsupport::BuildZip({Named("a.txt", "new"), Named("b.txt", "new"), Named("c.txt", "new")}));
        const fs::path dest = tmp / "out";
        // Each stamp puts the DOS date in the high 16 bits and the DOS time in the low 16, so
        // a.txt gets 0x50216001.
        const std::pair<const char*, int32_t> existing[] = {
            {"a.txt", int32_t(Date20200101) << 16 | Time120002},
            {"b.txt", int32_t(Date20191231) << 16 | Time120000},
            {"c.txt", int32_t(Date20200101) << 16 | Time120000},
        };
        for (const auto& [file, stamp] : existing) {
            testsupport::WriteFile(dest / file, "old");
            ASSERT_EQ(rtl::FileSetDate((dest / file).u16string(), stamp), 0);
        }
        // Removing every write bit makes c.txt the read-only file.
        fs::permissions(dest / "c.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);

        TZipArchiver arc;
        testsupport::ScriptedDialogs dialogs;
        for (int answer : c.answers) dialogs.QueueAnswer(answer);
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        arc.Options().SetOverwriteMode(c.mode);
        arc.Options().SetReplaceReadOnly(c.replaceReadOnly);
        OpenForExtraction(arc, archive, dest);
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

        EXPECT_TRUE(failures.empty());
        std::string got;
        for (const char* file : {"a.txt", "b.txt", "c.txt"})
            got += testsupport::ReadFile(dest / file) == "new" ? 'n' : 'o';
        EXPECT_EQ(got, c.expected);
        // Yes to all turns the mode into omAlways and no to all into omNever. Single answers leave
        // omPrompt in place.
        EXPECT_EQ(arc.Options().OverwriteMode(), c.modeAfter);
        // Only the yes-then-closed case shows more dialogs than it has answers: two more, one each
        // for b.txt and c.txt, which both stay old.
        EXPECT_EQ(dialogs.History().size(), c.answers.size() + (c.label == std::string("prompt: yes, closed") ? 2 : 0));
        if (!dialogs.History().empty()) {
            // The first question names the existing file (the destination joined to the name with
            // a backslash) and then the entry's name.
            EXPECT_EQ(dialogs.History()[0].text,
                      u"Overwrite file \"" + (dest.u16string() + u"\\a.txt") + u"\" with \"a.txt\"");
        }
    }
}

// ---- Cancellation ----

TEST(DriverTest, CancellingEndsTheBatch) {
    struct CancelCase {
        const char* label;
        bool atBatchStart;  // else in the third progress event of big.bin
        std::vector<std::string> events;
        std::map<std::string, std::string> files;
    };
    const std::vector<CancelCase> cases = {
        {"during a large entry: its partial file goes, the batch still ends",
         false,
         {"batch start", "first.txt start", "first.txt end", "big.bin start", "big.bin end", "batch end"},
         {{"first.txt", "data"}}},
        {"at the batch start: no entry and no end", true, {"batch start"}, {}},
    };
    testsupport::TempDir tmp;
    // Three million random bytes make big.bin long enough to produce at least three process
    // events.
    CraftedEntry big = Named("big.bin", testsupport::RandomBytes(3000000));
    const fs::path archive =
        WriteArchive(tmp, "a.zip", testsupport::BuildZip({Named("first.txt"), big, Named("last.txt")}));
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path dest = tmp / (c.atBatchStart ? "out-start" : "out-entry");
        TZipArchiver arc;
        std::vector<std::string> events;
        int processEvents = 0;
        arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string& name, double, TZAProcessOperation,
                                 TZAProgressPhase phase, bool& cancel) {
            if (phase != ppProcess) events.push_back(rtl::ToUtf8(name) + (phase == ppStart ? " start" : " end"));
            // processEvents counts only big.bin's ppProcess events; the cancel is given in the
            // third one.
            if (phase == ppProcess && name == u"big.bin" && ++processEvents == 3) cancel = true;
        };
        arc.OnOverallProgress = [&](TZABaseArchiver*, double, TZAProcessOperation, TZAProgressPhase phase,
                                    bool& cancel) {
            if (phase != ppProcess) events.push_back(phase == ppStart ? "batch start" : "batch end");
            // Cancelling at the batch start stops before any entry is confirmed or started.
            if (phase == ppStart && c.atBatchStart) cancel = true;
        };
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        OpenForExtraction(arc, archive, dest);
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

        EXPECT_EQ(processEvents, c.atBatchStart ? 0 : 3) << "no progress after the cancellation";
        EXPECT_TRUE(failures.empty());
        // The cancelled big.bin leaves no partial file, and last.txt is never reached.
        EXPECT_EQ(FilesBelow(dest), c.files);
        EXPECT_EQ(events, c.events);
    }
}

// ---- Names that try to leave the destination ----

TEST(DriverTest, ArchiveNamesNeverLeaveTheDestination) {
    const std::string kLongName = std::string(250, 'n') + ".txt";  // as long as a file name may be
    testsupport::TempDir tmp;
    // The names mix forward and back slashes, climbing parts, drive letters, server prefixes and
    // embedded zero characters, kept by the explicit lengths 13 and 17. A few plain names are
    // redirected by the handler below.
    const fs::path archive = WriteArchive(
        tmp, "names.zip",
        testsupport::BuildZip({Named("../evil1.txt"), Named("..\\evil2.txt"), Named("sub/../../evil3.txt"),
                               Named("sub\\..\\evil4.txt"), Named("/abs/x.txt"), Named("C:\\drive\\y.txt"),
                               Named("D:relative.txt"), Named("\\\\server\\share\\z.txt"),
                               Named("//server2/share2/w.txt"), Named("//evil.txt"), Named("x/a:b.txt"),
                               Named("d\\e\\", ""), Named("a/./b//c.txt"), Named("dots..txt"), Named("renamed.txt"),
                               Named("elsewhere.txt"), Named("absolute.txt"), Named(std::string("..\0/nul1.txt", 13)),
                               Named(std::string("sub/nul\0/nul2.txt", 17)), Named("C:"), Named(kLongName)}));
    const fs::path dest = tmp / "out" / "dest";
    TZipArchiver arc;
    std::vector<Failure> failures;
    RecordFailures(arc, failures);
    // Names given by a handler are used as given: a plain one below the destination, a complete path as it is.
    const std::u16string elsewhere = (tmp / "handler").u16string() + u"\\\\moved.txt";
    const fs::path absolute = tmp / "absolute" / "abs.txt";
    // Each branch rewrites only its own name; every other entry keeps the name the archive gave
    // it.
    arc.OnExtractFile = [&](TZABaseArchiver*, std::u16string& name, uint32_t&, const std::string&) {
        if (name == u"renamed.txt") name = u"handler-dir\\renamed.txt";
        if (name == u"elsewhere.txt") name = elsewhere;
        if (name == u"absolute.txt") name = absolute.u16string();
    };
    OpenForExtraction(arc, archive, dest);
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

    // Refused: names that climb, names that a zero character would cut short on disk, and a file named by a
    // drive alone.
    const std::vector<std::u16string> refused = {u"..\\evil1.txt",
                                                 u"..\\evil2.txt",
                                                 u"sub\\..\\..\\evil3.txt",
                                                 u"sub\\..\\evil4.txt",
                                                 std::u16string(u"..\0\\nul1.txt", 13),
                                                 std::u16string(u"sub\\nul\0\\nul2.txt", 17),
                                                 u"C:"};
    // Failures arrive in archive order, each carrying the name as reported: separators turned to
    // backslashes and zero characters kept.
    ASSERT_EQ(failures.size(), refused.size());
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::u16string& climbing = refused[i];
        EXPECT_EQ(failures[i].name, climbing);
        EXPECT_EQ(failures[i].native, errCannotCreateFile);
        EXPECT_NE(failures[i].message.find(climbing), std::u16string::npos);
    }
    EXPECT_FALSE(fs::exists(dest / "sub")) << "a refused name makes no folder either";
    // Accepted names lose drive letters, leading slashes, server prefixes, './' parts and doubled
    // separators, so each one lands below dest. A colon inside a later part is kept.
    const std::map<std::string, std::string> expected = {
        {"dest/abs/x.txt", "data"},    {"dest/drive/y.txt", "data"},
        {"dest/relative.txt", "data"}, {"dest/server/share/z.txt", "data"},
        {"dest/server2/share2/w.txt", "data"}, {"dest/evil.txt", "data"},
        {"dest/x/a:b.txt", "data"},    {"dest/a/b/c.txt", "data"},
        {"dest/dots..txt", "data"},    {"dest/handler-dir/renamed.txt", "data"},
        {"dest/" + kLongName, "data"},
    };
    EXPECT_EQ(FilesBelow(tmp / "out"), expected);
    EXPECT_TRUE(fs::is_directory(dest / "d" / "e")) << "a trailing backslash makes a folder";
    // The three files counted beyond expected at the end are names.zip, this file and the absolute
    // one.
    EXPECT_EQ(testsupport::ReadFile(tmp / "handler" / "moved.txt"), "data");
    EXPECT_EQ(testsupport::ReadFile(absolute), "data") << "an absolute path from the handler is used as it stands";
    // Nothing else anywhere in the temporary folder.
    EXPECT_EQ(FilesBelow(tmp.Path()).size(), expected.size() + 3);
}

TEST(DriverTest, ExistingLinkAtTheTargetIsReplacedNotFollowed) {
    testsupport::TempDir tmp;
    const fs::path archive =
        WriteArchive(tmp, "a.zip", testsupport::BuildZip({Named("a.txt", "new"), Named("b.txt", "new")}));
    const fs::path outside = tmp / "outside.txt";
    testsupport::WriteFile(outside, "outside");
    // outside.txt is left readable by its owner only, so a write through the link would also
    // change its contents or permissions.
    fs::permissions(outside, fs::perms::owner_read);
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    // a.txt is a link to an existing file outside dest; b.txt is a link whose target does not
    // exist.
    fs::create_symlink(outside, dest / "a.txt");
    fs::create_symlink(tmp / "dangling.txt", dest / "b.txt");

    TZipArchiver arc;
    std::vector<Failure> failures;
    RecordFailures(arc, failures);
    OpenForExtraction(arc, archive, dest);
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

    EXPECT_TRUE(failures.empty());
    for (const char* name : {"a.txt", "b.txt"}) {
        EXPECT_FALSE(fs::is_symlink(dest / name));
        EXPECT_EQ(testsupport::ReadFile(dest / name), "new");
    }
    EXPECT_EQ(testsupport::ReadFile(outside), "outside");
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_FALSE(fs::exists(tmp / "dangling.txt"));
}

// ---- Event order ----

TEST(DriverTest, EventsOfOneEntryComeInOrder) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "src" / "a.txt", "some text\n");
    ASSERT_EQ(RunIn(tmp / "src", "zip -q -0 -P secret ../a.zip a.txt"), 0);
    const fs::path dest = tmp / "out";
    testsupport::WriteFile(dest / "a.txt", "old");

    TZipArchiver arc;
    std::vector<std::string> events;
    auto phase = [](TZAProgressPhase p) { return p == ppStart ? "start" : p == ppProcess ? "process" : "end"; };
    arc.OnOverallProgress = [&](TZABaseArchiver*, double p, TZAProcessOperation op, TZAProgressPhase ph, bool&) {
        EXPECT_EQ(op, poExtract);
        events.push_back(std::string("overall ") + phase(ph) + " " + std::to_string(int(p)));
    };
    arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string& n, double p, TZAProcessOperation,
                             TZAProgressPhase ph, bool&) {
        events.push_back("file " + rtl::ToUtf8(n) + " " + phase(ph) + " " + std::to_string(int(p)));
    };
    // confirm arrives true and is left as it is. The overwrite flag arrives false and is set to
    // true, which lets the existing file be replaced under omPrompt.
    arc.OnConfirmProcessFile = [&](TZABaseArchiver*, const std::u16string& n, TZAProcessOperation, bool& confirm) {
        EXPECT_TRUE(confirm);
        events.push_back("confirm " + rtl::ToUtf8(n));
    };
    arc.OnExtractFile = [&](TZABaseArchiver*, std::u16string& n, uint32_t&, const std::string&) {
        events.push_back("extract " + rtl::ToUtf8(n));
    };
    arc.OnConfirmOverwrite = [&](TZABaseArchiver*, const std::u16string& src, std::u16string&, bool& confirm) {
        EXPECT_FALSE(confirm);
        confirm = true;
        events.push_back("overwrite " + rtl::ToUtf8(src));
    };
    // The handler first sees the wrong password set before opening, then supplies the right one.
    arc.OnPassword = [&](TZABaseArchiver*, const std::u16string& n, std::string& password, bool&) {
        events.push_back("password " + rtl::ToUtf8(n) + " " + password);
        password = "secret";
    };
    arc.Options().SetOverwriteMode(omPrompt);
    const std::string wrong = testsupport::RefusedPassword(tmp / "a.zip");
    OpenForExtraction(arc, tmp / "a.zip", dest, wrong);
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

    // The confirmation comes before the file start, the name event before the overwrite question,
    // and the password request only after the overwrite is agreed.
    EXPECT_EQ(events,
              (std::vector<std::string>{"overall start 0", "confirm a.txt", "file a.txt start 0", "extract a.txt",
                                        "overwrite a.txt", "password a.txt " + wrong, "file a.txt process 100",
                                        "overall process 100", "file a.txt end 100", "overall end 100"}));
    EXPECT_EQ(testsupport::ReadFile(dest / "a.txt"), "some text\n");
}

// ---- Exact name ----

TEST(DriverTest, ExactNameWithoutRecursionExtractsOnlyThatEntry) {
    testsupport::TempDir tmp;
    const fs::path archive = WriteArchive(
        tmp, "a.zip", testsupport::BuildZip({Named("docs/readme.txt", "deep"), Named("readme.txt", "top")}));
    // One name present at the top level of the archive, and one the archive lacks.
    for (const char16_t* mask : {u"readme.txt", u"missing.txt"}) {
        SCOPED_TRACE(rtl::ToUtf8(mask));
        const fs::path dest = tmp / ("out-" + rtl::ToUtf8(mask));
        TZipArchiver arc;
        int batchEvents = 0;
        arc.OnOverallProgress = [&](TZABaseArchiver*, double, TZAProcessOperation, TZAProgressPhase ph, bool&) {
            if (ph != ppProcess) ++batchEvents;
        };
        // Without recursion, the mask matches only the top-level readme.txt, not docs/readme.txt.
        arc.Options().SetRecurse(false);
        OpenForExtraction(arc, archive, dest);
        arc.ExtractFiles(mask, DefaultSearchAttr, u"");
        if (mask == std::u16string(u"readme.txt")) {
            EXPECT_EQ(FilesBelow(dest), (std::map<std::string, std::string>{{"readme.txt", "top"}}));
            EXPECT_EQ(batchEvents, 2);
        } else {
            EXPECT_FALSE(fs::exists(dest));
            EXPECT_EQ(batchEvents, 0);
        }
    }
}

// ---- Peer corpus ----

TEST(DriverTest, PeerCorpusExtractsWithoutHarm) {
    // ZE_PEER_CORPUS is a path defined when the tests are built; the test is skipped when that
    // folder does not exist.
    const fs::path corpus = ZE_PEER_CORPUS;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "peer corpus not found at " << corpus;
    // Any dialog that still appears is cancelled, so the run never waits for input.
    testsupport::ScriptedDialogs dialogs;  // every dialog answers Cancel
    int archives = 0;
    int extracted = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".zip") continue;
        SCOPED_TRACE(entry.path().string());
        ++archives;
        testsupport::TempDir tmp;
        const fs::path dest = tmp / "dest";
        TZipArchiver arc;
        std::map<std::u16string, int> tries;
        arc.OnPassword = [&tries](TZABaseArchiver*, const std::u16string& name, std::string& password, bool& skip) {
            static const char* passwords[] = {"foofoofoo", "foo", "1234"};
            int& n = tries[name];
            if (n < 3)
                password = passwords[n++];
            else
                skip = true;
        };
        // Every failure is ignored, so one broken entry does not end the run over its archive.
        arc.OnProcessFileFailure = [](TZABaseArchiver*, const std::u16string&, TZAProcessOperation, int32_t, int32_t,
                                      const std::u16string&, TZAAction& action) { action = fxaIgnore; };
        try {
            arc.SetFileName(entry.path().u16string());
            arc.SetBaseDir(dest.u16string());
            arc.OpenArchive(0);
            arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        } catch (const rtl::Exception&) {
            // An archive that cannot be opened or read ends the run: acceptable, harm is not.
        }
        arc.CloseArchive();
        for (const auto& [name, n] : tries) EXPECT_LE(n, 3);
        // Every path in the temporary folder must be dest itself or lie below it.
        for (const auto& f : fs::recursive_directory_iterator(tmp.Path())) {
            const auto rel = fs::relative(f.path(), tmp.Path()).generic_string();
            EXPECT_TRUE(rel == "dest" || rel.rfind("dest/", 0) == 0) << "written outside: " << rel;
        }
        extracted += static_cast<int>(FilesBelow(dest).size());
    }
    // The corpus must hold more than 100 archives and yield more than 100 files, so a nearly empty
    // corpus cannot pass unnoticed.
    EXPECT_GT(archives, 100);
    EXPECT_GT(extracted, 100);
}

}  // namespace
