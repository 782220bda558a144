/*
 * Tests how TZipArchiver opens and closes archives, given by file name or by the caller's stream:
 * what OpenArchive loads, which name, mode and state checks refuse it with which native error, and
 * what is left on disk afterwards. Archives come from zip through MakeArchive. OtherProcessCanOpen
 * tells whether the archiver still holds the file in a way that keeps other openers out. An open
 * with mode 0 needs an existing file and allows no update, OpenArchive() without a mode creates a
 * missing file, and the mode 0x22 used here lets updates begin. Further tests cover in-memory
 * archives, nested updates and event handlers that close or reopen the archive during a run.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "rtl/streams.h"
#include "tests/support/engine_errors.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

using namespace zipengine;
using testsupport::TempDir;

using testsupport::NativeErrorOf;

namespace {

// A small archive made by zip: two files and a folder.
void MakeArchive(const TempDir& dir, const std::string& name = "a.zip") {
    testsupport::WriteFile(dir / "src/readme.txt", "hello");
    testsupport::WriteFile(dir / "src/docs/b.txt", testsupport::TextBytes(5000));
    ASSERT_EQ(testsupport::RunIn(dir / "src", "echo 'the comment' | zip -q -r -z ../" + name + " readme.txt docs"), 0);
}

// Opens a second read stream with no sharing restriction. While the archiver holds the file, this
// throws EFOpenError and the function returns false.
bool OtherProcessCanOpen(const std::u16string& name) {
    try {
        rtl::TFileStream s(name, rtl::fmOpenRead | rtl::fmShareDenyNone);
        return true;
    } catch (const rtl::EFOpenError&) {
        return false;
    }
}

}  // namespace

TEST(OpenArchive, ReadOpenLoadsTheDirectoryKeepsOthersOutAndWritesNothing) {
    TempDir dir;
    MakeArchive(dir);
    const std::u16string name = dir.U16("a.zip");
    // The bytes and modification time taken before opening let the test check afterwards that a
    // read-only open and close wrote nothing.
    const std::string before = testsupport::ReadFile(dir / "a.zip");
    struct stat st1 {};
    ASSERT_EQ(stat((dir / "a.zip").c_str(), &st1), 0);

    int afterOpenCalls = 0;
    {
        TZipArchiver arc;
        arc.AfterOpen = [&](TZABaseArchiver*) { ++afterOpenCalls; };
        arc.SetFileName(name);
        arc.OpenArchive(0);
        EXPECT_TRUE(arc.Active());
        // There are three directory entries but only two files, because the docs folder counts in
        // the central directory but not as a file.
        EXPECT_EQ(arc.DirManager()->CDir.Count(), 3);
        EXPECT_EQ(arc.FileCount(), 2);
        EXPECT_EQ(arc.Size(), static_cast<int64_t>(before.size()));
        EXPECT_EQ(arc.Comment(), "the comment");
        EXPECT_FALSE(OtherProcessCanOpen(name));
        arc.CloseArchive();
        EXPECT_FALSE(arc.Active());
        EXPECT_EQ(arc.Comment(), "");
        EXPECT_TRUE(OtherProcessCanOpen(name));
        // A second close on a closed archive changes nothing, and AfterOpen has still fired only
        // once.
        arc.CloseArchive();
    }
    EXPECT_EQ(afterOpenCalls, 1);
    EXPECT_EQ(testsupport::ReadFile(dir / "a.zip"), before);
    struct stat st2 {};
    ASSERT_EQ(stat((dir / "a.zip").c_str(), &st2), 0);
    EXPECT_EQ(st1.st_mtim.tv_sec, st2.st_mtim.tv_sec);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
}

TEST(OpenArchive, DestructionClosesAndReleasesTheFile) {
    TempDir dir;
    MakeArchive(dir);
    {
        TZipArchiver arc;
        arc.SetFileName(dir.U16("a.zip"));
        arc.OpenArchive(0);
    }
    EXPECT_TRUE(OtherProcessCanOpen(dir.U16("a.zip")));
}

TEST(OpenArchive, NameChecks) {
    TempDir dir;
    TZipArchiver arc;
    // With no name set, an open with a mode and an open without one fail with different errors.
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(0); }), errBlankFileNameWithMode);
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(); }), errBlankFileName);
    // A name that is only a folder counts as blank.
    arc.SetFileName(dir.U16() + u"/");
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(0); }), errBlankFileNameWithMode);
    arc.SetFileName(dir.U16("missing.zip"));
    try {
        arc.OpenArchive(0);
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, errArchiveNotFound);
        EXPECT_EQ(e.Message(), u"File \"" + dir.U16("missing.zip") + u"\" not found - Native error: 00012");
    }
    // A failed open with mode 0 never creates the missing file.
    EXPECT_FALSE(testsupport::fs::exists(dir / "missing.zip"));
}

TEST(OpenArchive, FailedChecksLeaveAPreviouslyOpenArchiveOpen) {
    TempDir dir;
    MakeArchive(dir);
    TZipArchiver arc;
    arc.SetFileName(dir.U16("a.zip"));
    arc.OpenArchive(0);
    arc.SetFileName(dir.U16("missing.zip"));
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(0); }), errArchiveNotFound);
    EXPECT_TRUE(arc.Active());
}

TEST(OpenArchive, MissingFileWithoutModeCreatesAnEmptyArchiveAtClose) {
    TempDir dir;
    TZipArchiver arc;
    arc.SetFileName(dir.U16("new.zip"));
    // Without a mode, a missing file is created empty at once, and its end record is written only
    // at close.
    arc.OpenArchive();
    EXPECT_TRUE(arc.Active());
    EXPECT_EQ(testsupport::ReadFile(dir / "new.zip"), "");
    arc.CloseArchive();
    // An empty archive's end record is the 4 signature bytes plus 18 zero bytes: no entries, a
    // directory size of 0 and an offset of 0, 22 bytes in all.
    const std::string expected("PK\x05\x06" + std::string(18, '\0'));
    EXPECT_EQ(testsupport::ReadFile(dir / "new.zip"), expected);
    // ... which opens again as an archive without entries.
    arc.OpenArchive(0);
    EXPECT_EQ(arc.DirManager()->CDir.Count(), 0);
}

TEST(OpenArchive, FileWithoutUsableEndRecordIsRebuiltOrRefused) {
    TempDir dir;
    MakeArchive(dir);
    const std::string bytes = testsupport::ReadFile(dir / "a.zip");
    // rfind finds the last end-record signature, which is the real end record.
    const size_t end = bytes.rfind("PK\x05\x06");
    // A stray end record naming disk 3 as its own and the directory's, in a file on a fixed disk with no volume
    // files beside it: no disk is asked for, the local headers are read.
    std::string stray = bytes;
    stray.replace(end + 4, 4, std::string("\x03\x00\x03\x00", 4));
    // cut.zip has no end record at all, and stray.zip has one whose disk numbers this single file
    // cannot satisfy.
    for (const auto& [name, archive] : {std::pair<std::string, std::string>{"cut.zip", bytes.substr(0, end)},
                                        {"stray.zip", stray}}) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(dir / name, archive);
        int volumeQuestions = 0;
        TZipArchiver arc;
        // Every volume request cancels and is counted, so asking for any disk would stop the open
        // and show up in the count.
        arc.OnRequestFirstVolume = arc.OnRequestLastVolume = [&](TZABaseArchiver*, std::u16string&, bool& cancel) {
            ++volumeQuestions;
            cancel = true;
        };
        arc.OnRequestMiddleVolume = [&](TZABaseArchiver*, int32_t, std::u16string&, bool& cancel) {
            ++volumeQuestions;
            cancel = true;
        };
        arc.SetFileName(dir.U16(name));
        arc.OpenArchive(0);
        // The three entries are read from the local headers, and the archive is not treated as
        // spanned.
        EXPECT_EQ(arc.DirManager()->CDir.Count(), 3);
        EXPECT_EQ(arc.SpanningMode(), smNone);
        EXPECT_EQ(volumeQuestions, 0);
        arc.CloseArchive();

        // Once corrupted archives are no longer opened, the same file is refused with
        // errNoCentralDirEnd and released.
        arc.SetOpenCorruptedArchives(false);
        EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(0); }), errNoCentralDirEnd);
        EXPECT_FALSE(arc.Active());
        EXPECT_TRUE(OtherProcessCanOpen(dir.U16(name)));
        EXPECT_EQ(volumeQuestions, 0);
    }
}

TEST(OpenArchive, NotAnArchiveGives35) {
    TempDir dir;
    testsupport::WriteFile(dir / "text.zip", "just some text, no archive at all");
    TZipArchiver arc;
    arc.SetFileName(dir.U16("text.zip"));
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(0); }), errInvalidArchive);
    EXPECT_FALSE(arc.Active());
    arc.CloseArchive();  // releases the leftovers
    EXPECT_TRUE(OtherProcessCanOpen(dir.U16("text.zip")));
}

TEST(OpenArchive, CallersStream) {
    rtl::TMemoryStream empty;
    TZipArchiver arc;
    // An empty stream is not an archive. The failure must leave the caller's stream intact, since
    // it is written to below.
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(empty, false); }), errInvalidArchive);
    arc.CloseArchive();
    empty.WriteBuffer("x", 1);  // the caller's stream is still alive and usable

    rtl::TMemoryStream created;
    created.WriteBuffer("junk", 4);
    arc.OpenArchive(created, true);
    EXPECT_TRUE(arc.Active());
    EXPECT_EQ(created.Size(), 22);  // truncated, then the empty directory written at once
    arc.CloseArchive();
    EXPECT_EQ(created.Size(), 22);

    // A caller's stream cannot be split into volumes, so splitting mode refuses it.
    arc.SetSpanningMode(smSplitting);
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(created, false); }), errMultiVolumeStream);
}

TEST(OpenArchive, InMemoryArchivesCanOnlyBeCreated) {
    TempDir dir;
    MakeArchive(dir);
    TZipArchiver arc;
    arc.SetFileName(dir.U16("a.zip"));
    arc.SetInMemory(true);
    // An in-memory archive cannot be loaded from an existing file, but activating it creates an
    // empty one.
    EXPECT_EQ(NativeErrorOf([&] { arc.OpenArchive(0); }), errInMemoryCreateOnly);
    arc.SetActive(true);
    EXPECT_TRUE(arc.Active());
    EXPECT_EQ(arc.DirManager()->CDir.Count(), 0);
    arc.SetActive(false);
    EXPECT_FALSE(arc.Active());
}

TEST(OpenArchive, InMemorySwitchedOffWritesTheFile) {
    TempDir dir;
    TZipArchiver arc;
    arc.SetInMemory(true);
    arc.SetActive(true);
    // Leaving memory needs a file name to write to. When the switch is refused, the archive stays
    // in memory and active.
    EXPECT_EQ(NativeErrorOf([&] { arc.SetInMemory(false); }), errInMemoryBlankFileName);
    EXPECT_TRUE(arc.InMemory());
    EXPECT_TRUE(arc.Active());
    arc.SetFileName(dir.U16("saved.zip"));
    arc.SetInMemory(false);
    EXPECT_FALSE(arc.InMemory());
    EXPECT_TRUE(arc.Active());
    arc.CloseArchive();
    // Closing writes the archive to the named file, which then starts with an empty archive's end
    // record.
    EXPECT_EQ(testsupport::ReadFile(dir / "saved.zip").substr(0, 4), "PK\x05\x06");
}

TEST(UpdateTransaction, ReadOnlyOpenRefusesAndNestingCounts) {
    TempDir dir;
    MakeArchive(dir);
    TZipArchiver arc;
    arc.SetFileName(dir.U16("a.zip"));
    arc.OpenArchive(0);
    // Mode 0 opens read-only, so no update can begin.
    EXPECT_EQ(NativeErrorOf([&] { arc.BeginUpdate(); }), errReadOnlyArchive);
    EXPECT_FALSE(arc.InUpdate());
    arc.CloseArchive();

    arc.OpenArchive(0x22);
    arc.BeginUpdate();
    // Updates nest, so two BeginUpdate calls need two EndUpdate calls, and extracting while an
    // update is open is refused.
    arc.BeginUpdate();
    arc.EndUpdate();
    EXPECT_TRUE(arc.InUpdate());
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractFiles(u"*.*", DefaultSearchAttr, u""); }), errUpdateNotEnded);
    arc.EndUpdate();
    EXPECT_FALSE(arc.InUpdate());
    arc.BeginUpdate();
    // CancelUpdate ends the update in one call.
    arc.CancelUpdate();
    EXPECT_FALSE(arc.InUpdate());
}

TEST(OpenArchive, HandlerClosingTheArchiveMidRunCancelsAndClosesAfterwards) {
    TempDir dir;
    MakeArchive(dir);
    TZipArchiver arc;
    arc.SetFileName(dir.U16("a.zip"));
    arc.OpenArchive(0);
    arc.SetBaseDir(dir.U16("out"));
    int calls = 0;
    arc.OnFileProgress = [&](TZABaseArchiver* sender, const std::u16string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
        // Only the first ppProcess call closes the archive, and it does so from inside the running
        // extraction.
        if (phase == ppProcess && calls++ == 0) sender->CloseArchive();
    };
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
    // The run stops, the archive is closed by the time ExtractFiles returns, and docs/b.txt is
    // never written.
    EXPECT_FALSE(arc.Active());
    EXPECT_TRUE(OtherProcessCanOpen(dir.U16("a.zip")));
    EXPECT_FALSE(testsupport::fs::exists(dir / "out/docs/b.txt"));

    arc.OpenArchive(0);
    calls = 0;
    rtl::TMemoryStream out;
    arc.ExtractToStream(u"readme.txt", out);  // the same for a single entry
    EXPECT_FALSE(arc.Active());

    arc.OnFileProgress = nullptr;
    arc.OnConfirmProcessFile = [&](TZABaseArchiver* sender, const std::u16string&, TZAProcessOperation, bool&) {
        // Reopening from a handler during a run is refused with a plain rtl::Exception rather than
        // an EZAException, and the archive stays open with both files.
        sender->OpenArchive(0);
    };
    arc.OpenArchive(0);
    try {
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        FAIL() << "reopening from a handler was not refused";
    } catch (const EZAException&) {
        FAIL() << "an engine failure would have gone to the failure event";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"The archive cannot be opened while it is being processed");
    }
    EXPECT_TRUE(arc.Active());
    EXPECT_EQ(arc.FileCount(), 2);
}
