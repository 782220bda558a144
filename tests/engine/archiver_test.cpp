/*
 * Checks the archiver's starting settings, how its compression, option, volume-size and
 * volume-number rules work, and what each event operation does when no handler is set. Without a
 * handler, the event operations ask questions through dialogs. ScriptedDialogs answers those
 * dialogs from a queue and records each dialog in History, so a test can check the text, kind and
 * buttons shown. ProbeArchiver makes the protected event operations callable. NativeErrorOf runs a
 * lambda, and its result is compared with the expected native error code.
 */
#include <gtest/gtest.h>

#include "engine/archiver.h"
#include "engine/options.h"
#include "tests/support/engine_errors.h"
#include "tests/support/scripted_dialogs.h"

using namespace zipengine;
using testsupport::ScriptedDialogs;

using testsupport::NativeErrorOf;

namespace {

// Exposes the event operations so that their defaults can be exercised directly.
class ProbeArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::DoOnConfirmOverwrite;
    using TZABaseArchiver::DoOnDiskFull;
    using TZABaseArchiver::DoOnExtractFile;
    using TZABaseArchiver::DoOnFileProgress;
    using TZABaseArchiver::DoOnPassword;
    using TZABaseArchiver::DoOnProcessFileFailure;
};

}  // namespace

// Pins every value a freshly built archiver reports. Changing any constructor default breaks this
// test.
TEST(TZipArchiver, Defaults) {
    TZipArchiver arc;
    EXPECT_EQ(arc.CompressionLevel(), clFastest);
    EXPECT_EQ(arc.CompressionMode(), 1);
    EXPECT_EQ(arc.CompressionMethod(), 8);
    EXPECT_EQ(arc.Zip64Mode(), zmDisabled);
    EXPECT_TRUE(arc.OpenCorruptedArchives());
    EXPECT_FALSE(arc.ExtractCorruptedFiles());
    EXPECT_EQ(arc.EncryptionMethod(), caPkzipClassic);
    EXPECT_EQ(arc.SpanningMode(), smNone);
    EXPECT_FALSE(arc.Active());
    EXPECT_FALSE(arc.InMemory());
    // The compare is exact, so the trailing space in the version string is part of the expected
    // value.
    EXPECT_EQ(arc.CurrentVersion(), u"6.80 ");
    EXPECT_EQ(arc.Options().SearchAttr(), DefaultSearchAttr);
    EXPECT_TRUE(arc.Options().Recurse());
    EXPECT_TRUE(arc.Options().CreateDirs());
    EXPECT_EQ(arc.Options().OverwriteMode(), omAlways);
    EXPECT_EQ(arc.Options().StorePath(), spRelativePath);
    EXPECT_TRUE(arc.Options().OEMFileNames());
    EXPECT_EQ(arc.Name(), u"");
}

// Level and mode are two views of one setting. Mode 5 reads back as clNormal, but setting clNormal
// stores mode 6. So mode-to-level maps several modes onto one level, and level-to-mode picks a
// single mode. The method follows the same setting: level none gives method 0, and level max gives
// method 8.
TEST(TZipArchiver, CompressionLevelAndModeStayCoupled) {
    TZipArchiver arc;
    arc.SetCompressionMode(5);
    EXPECT_EQ(arc.CompressionLevel(), clNormal);
    arc.SetCompressionLevel(clNormal);
    EXPECT_EQ(arc.CompressionMode(), 6);
    arc.SetCompressionMode(0);
    EXPECT_EQ(arc.CompressionLevel(), clNone);
    EXPECT_EQ(arc.CompressionMethod(), 0);
    arc.SetCompressionLevel(clMax);
    EXPECT_EQ(arc.CompressionMode(), 9);
    EXPECT_EQ(arc.CompressionMethod(), 8);

    // Mode 10 is out of range and raises errCompressionMode. Mode 9 and clMax are still in place
    // afterwards, so the value is checked before anything is stored.
    EXPECT_EQ(NativeErrorOf([&] { arc.SetCompressionMode(10); }), errCompressionMode);
    EXPECT_EQ(arc.CompressionMode(), 9);
    EXPECT_EQ(arc.CompressionLevel(), clMax);
}

// Size and FileCount need an open archive. CloseArchive, by contrast, is accepted any number of
// times on an archiver that was never opened.
TEST(TZipArchiver, ClosedArchiveRefusesSizeAndFileCount) {
    TZipArchiver arc;
    EXPECT_EQ(NativeErrorOf([&] { arc.Size(); }), errArchiveNotOpen);
    EXPECT_EQ(NativeErrorOf([&] { arc.FileCount(); }), errArchiveNotOpen);
    arc.CloseArchive();  // closing a never-opened archiver does nothing
    arc.CloseArchive();
}

// Clearing the caller's list after SetFileMasks still leaves two masks in the archiver, which
// shows the list is copied rather than referenced.
TEST(TZipArchiver, MaskListsAreCopiedIntoTheOwnedOnes) {
    TZipArchiver arc;
    TStringList masks{u"*.txt", u"*.csv"};
    arc.SetFileMasks(masks);
    masks.clear();
    EXPECT_EQ(arc.FileMasks().size(), 2u);
}

// Assign copies the recurse flag, search attributes and overwrite mode from b. It leaves a's share
// mode at the default smShareDenyNone, even though b holds smShareExclusive.
TEST(TZAOptions, AssignLeavesShareMode) {
    TZAOptions a, b;
    b.SetShareMode(smShareExclusive);
    b.SetRecurse(false);
    b.SetSearchAttr(0x20);
    b.SetOverwriteMode(omNever);
    a.Assign(b);
    EXPECT_EQ(a.ShareMode(), smShareDenyNone);
    EXPECT_FALSE(a.Recurse());
    EXPECT_EQ(a.SearchAttr(), 0x20);
    EXPECT_EQ(a.OverwriteMode(), omNever);
}

// A custom size below the floor is raised to it: 1000 becomes 65536. The first volume reports -1
// until a first-volume size is set, then it reports that size (5000). Other volumes take the
// preset size. vs4700MB gives 4928307200, which does not fit in 32 bits. vsCustom falls back to
// the raised custom size of 65536.
TEST(TZASpanningOptions, CustomSizeFloorAndVolumeSizes) {
    TZASpanningOptions s;
    s.SetCustomVolumeSize(1000);
    EXPECT_EQ(s.CustomVolumeSize(), 65536);
    TZAVolumeNumberInfo first;
    first.SetFirstVolume(true);
    EXPECT_EQ(s.GetVolumeSize(first), -1);
    s.SetFirstVolumeSize(5000);
    EXPECT_EQ(s.GetVolumeSize(first), 5000);
    TZAVolumeNumberInfo second;
    second.SetVolumeNumber(1);
    s.SetVolumeSize(vs1_44MB);
    EXPECT_EQ(s.GetVolumeSize(second), 1457664);
    s.SetVolumeSize(vs4700MB);
    EXPECT_EQ(s.GetVolumeSize(second), 4928307200LL);
    s.SetVolumeSize(vsCustom);
    EXPECT_EQ(s.GetVolumeSize(second), 65536);
}

TEST(TZAVolumeNumberInfo, FirstAndLastSemantics) {
    TZAVolumeNumberInfo v;
    EXPECT_FALSE(v.FirstVolume());
    EXPECT_FALSE(v.LastVolume());
    v.SetLastVolume(true);  // last number unknown: the kind decides
    EXPECT_TRUE(v.LastVolume());
    EXPECT_EQ(v.VolumeNumber(), -1);
    // Passing false after true does not turn the kind back: the volume still reports last.
    v.SetLastVolume(false);
    EXPECT_TRUE(v.LastVolume());

    TZAVolumeNumberInfo w;
    w.SetLastVolumeNumber(2);
    w.SetVolumeNumber(2);
    EXPECT_TRUE(w.LastVolume());  // known last number: the number decides
    w.SetVolumeNumber(1);
    EXPECT_FALSE(w.LastVolume());
    // Marking w as first overrides its number and sets the kind to vnkFirst.
    w.SetFirstVolume(true);
    EXPECT_TRUE(w.FirstVolume());
    EXPECT_EQ(w.VolumeKind(), vnkFirst);
}

// A volume marked last by its kind equals one that is last by number (3 of 3). Two volumes
// numbered 1 are equal, two default volumes are equal, and first, second and unknown volumes each
// differ from one another.
TEST(TZAVolumeNumberInfo, IsEqualTo) {
    TZAVolumeNumberInfo last;
    last.SetLastVolume(true);
    TZAVolumeNumberInfo lastByNumber;
    lastByNumber.SetLastVolumeNumber(3);
    lastByNumber.SetVolumeNumber(3);
    TZAVolumeNumberInfo first;
    first.SetFirstVolume(true);
    TZAVolumeNumberInfo second;
    second.SetVolumeNumber(1);
    TZAVolumeNumberInfo alsoSecond;
    alsoSecond.SetVolumeNumber(1);
    TZAVolumeNumberInfo unknown, alsoUnknown;

    EXPECT_TRUE(last.IsEqualTo(lastByNumber));
    EXPECT_FALSE(last.IsEqualTo(second));
    EXPECT_TRUE(first.IsEqualTo(first));
    EXPECT_FALSE(first.IsEqualTo(second));
    EXPECT_TRUE(second.IsEqualTo(alsoSecond));
    EXPECT_FALSE(second.IsEqualTo(first));
    EXPECT_TRUE(unknown.IsEqualTo(alsoUnknown));
    EXPECT_FALSE(unknown.IsEqualTo(second));
}

// Yes and No answer only this file and leave the mode at omPrompt. NoToAll and YesToAll also
// switch the mode to omNever or omAlways, so later files are not asked. Cancel counts as No.
TEST(ArchiverDefaults, OverwriteQuestion) {
    struct Case {
        int answer;
        bool confirm;
        TZAOverwriteMode modeAfter;
    };
    const Case cases[] = {{rtl::mrYes, true, omPrompt},
                          {rtl::mrNo, false, omPrompt},
                          {rtl::mrNoToAll, false, omNever},
                          {rtl::mrYesToAll, true, omAlways},
                          {rtl::mrCancel, false, omPrompt}};
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.QueueAnswer(c.answer);
        ProbeArchiver arc;
        arc.Options().SetOverwriteMode(omPrompt);
        std::u16string dest = u"/t/a.txt";
        // The flag starts at the opposite of the expected answer, so each case passes only if the
        // operation writes the flag.
        bool confirm = !c.confirm;
        arc.DoOnConfirmOverwrite(u"a.txt", dest, confirm);
        EXPECT_EQ(confirm, c.confirm);
        EXPECT_EQ(arc.Options().OverwriteMode(), c.modeAfter);
        ASSERT_EQ(dialogs.History().size(), 1u);
        const auto& shown = dialogs.History()[0];
        // The question names the destination path first and the archived name second.
        EXPECT_EQ(shown.text, u"Overwrite file \"/t/a.txt\" with \"a.txt\"");
        EXPECT_EQ(shown.kind, rtl::TMsgDlgType::mtConfirmation);
        EXPECT_EQ(shown.buttons, (rtl::TMsgDlgButtons{rtl::TMsgDlgBtn::mbYes, rtl::TMsgDlgBtn::mbNo,
                                                      rtl::TMsgDlgBtn::mbNoToAll, rtl::TMsgDlgBtn::mbYesToAll}));
    }
}

// The first queued answer supplies the password and clears skip. The second answer, nullopt, acts
// as Cancel: it sets skip and leaves the previous password in place. The dialog limits input to
// 255 characters.
TEST(ArchiverDefaults, PasswordDialog) {
    ScriptedDialogs dialogs;
    dialogs.QueuePassword(u"geheim");
    dialogs.QueuePassword(std::nullopt);
    ProbeArchiver arc;
    std::string password = "old";
    bool skip = true;
    arc.DoOnPassword(u"docs/a.txt", password, skip);
    EXPECT_EQ(password, "geheim");
    EXPECT_FALSE(skip);
    arc.DoOnPassword(u"docs/b.txt", password, skip);
    EXPECT_TRUE(skip);
    EXPECT_EQ(password, "geheim");  // Cancel keeps the password
    ASSERT_EQ(dialogs.History().size(), 2u);
    EXPECT_TRUE(dialogs.History()[0].isPassword);
    EXPECT_EQ(dialogs.History()[0].text, u"Password for \"docs/a.txt\"");
    EXPECT_EQ(dialogs.History()[0].prompt, u"Enter password: ");
    EXPECT_EQ(dialogs.History()[0].maxLength, 255);
}

// errPathTooLong shows the bare message with Abort and Ignore. The other shown errors add a
// disk-full hint and also offer Retry. Cancel maps to fxaAbort. errVolumeCancelled aborts at once
// and shows no dialog.
TEST(ArchiverDefaults, FailureQuestion) {
    struct Case {
        int32_t nativeError;
        int answer;
        TZAAction action;
        bool dialogShown;
    };
    const Case cases[] = {
        {errBadData, rtl::mrRetry, fxaRetry, true},       {errBadData, rtl::mrIgnore, fxaIgnore, true},
        {errBadData, rtl::mrAbort, fxaAbort, true},       {errBadData, rtl::mrCancel, fxaAbort, true},
        {errPathTooLong, rtl::mrIgnore, fxaIgnore, true}, {errVolumeCancelled, rtl::mrIgnore, fxaAbort, false}};
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.QueueAnswer(c.answer);
        ProbeArchiver arc;
        TZAAction action = fxaRetry;
        arc.DoOnProcessFileFailure(u"a.txt", poExtract, c.nativeError, 4, u"Broken", action);
        EXPECT_EQ(action, c.action) << c.nativeError;
        ASSERT_EQ(dialogs.History().size(), c.dialogShown ? 1u : 0u);
        if (!c.dialogShown) continue;
        const auto& shown = dialogs.History()[0];
        if (c.nativeError == errPathTooLong) {
            EXPECT_EQ(shown.text, u"Broken");
            EXPECT_EQ(shown.buttons, (rtl::TMsgDlgButtons{rtl::TMsgDlgBtn::mbAbort, rtl::TMsgDlgBtn::mbIgnore}));
        } else {
            EXPECT_EQ(shown.text, u"Broken. File processing error, possibly disk is full");
            EXPECT_EQ(shown.buttons, (rtl::TMsgDlgButtons{rtl::TMsgDlgBtn::mbAbort, rtl::TMsgDlgBtn::mbRetry,
                                                          rtl::TMsgDlgBtn::mbIgnore}));
        }
    }
}

// No ScriptedDialogs object exists here, so both questions get Cancel. The password question sets
// skip, and the failure question returns fxaAbort.
TEST(ArchiverDefaults, WithoutAServiceDialogsAnswerCancel) {
    ProbeArchiver arc;
    std::string password = "x";
    bool skip = false;
    arc.DoOnPassword(u"a", password, skip);
    EXPECT_TRUE(skip);
    TZAAction action = fxaRetry;
    arc.DoOnProcessFileFailure(u"a", poExtract, 8, 4, u"m", action);
    EXPECT_EQ(action, fxaAbort);
}

// With no OnDiskFull handler, the operation throws EZAException with errDiskFull. rfind at
// position 0 checks that the message begins with the disk-full text and does not start with the
// archiver name "Zip1".
TEST(ArchiverDefaults, DiskFullWithoutHandlerRaises65WithoutPrefix) {
    ProbeArchiver arc;
    arc.SetName(u"Zip1");
    bool cancel = false;
    try {
        arc.DoOnDiskFull(-1, u"x.zip", cancel);
        FAIL() << "no exception";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, errDiskFull);
        EXPECT_EQ(e.Message().rfind(u"Disk is full.", 0), 0u);
    }
}

// Handlers receive names with forward slashes turned into backslashes. The volume is passed up by
// one, so the -1 given here reaches the handler as 0.
TEST(ArchiverDefaults, HandlersReceiveBackslashNamesAndOneBasedVolumes) {
    ProbeArchiver arc;
    std::u16string seenProgressName, seenExtractName;
    int32_t seenVolume = -5;
    arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string& name, double, TZAProcessOperation,
                             TZAProgressPhase, bool&) { seenProgressName = name; };
    arc.OnExtractFile = [&](TZABaseArchiver*, std::u16string& name, uint32_t&, const std::string&) {
        seenExtractName = name;
    };
    arc.OnDiskFull = [&](TZABaseArchiver*, int32_t volume, const std::u16string&, bool&) { seenVolume = volume; };
    bool cancel = false;
    arc.DoOnFileProgress(u"a/b/c.txt", 50, poExtract, ppProcess, cancel);
    std::u16string name = u"a/b/c.txt";
    uint32_t attr = 0;
    arc.DoOnExtractFile(name, attr, "");
    arc.DoOnDiskFull(-1, u"x.zip", cancel);
    EXPECT_EQ(seenProgressName, u"a\\b\\c.txt");
    EXPECT_EQ(seenExtractName, u"a\\b\\c.txt");
    EXPECT_EQ(seenVolume, 0);
}

// The spanning mode can be changed freely while the archiver is closed, but not once the archive
// is open.
TEST(TZipArchiver, SpanningModeCannotChangeWhileOpen) {
    rtl::TMemoryStream stream;  // outlives the archiver that holds it
    TZipArchiver arc;
    arc.SetSpanningMode(smSplitting);
    EXPECT_EQ(arc.SpanningMode(), smSplitting);
    arc.SetSpanningMode(smNone);
    arc.OpenArchive(stream, true);
    // The EZAException catch comes first, so an archive-specific exception fails the test. Only a
    // plain rtl::Exception with the exact message passes.
    try {
        arc.SetSpanningMode(smSpanning);
        FAIL() << "no exception";
    } catch (const EZAException&) {
        FAIL() << "wrong exception class";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Cannot set spanning mode on open archive");
    }
    // The refused change leaves the previous mode in place.
    EXPECT_EQ(arc.SpanningMode(), smNone);
}
