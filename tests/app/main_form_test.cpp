// The main window with its choosers, message box and file manager scripted.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/qt_dialogs.h"
#include "app/startup.h"
#include "tests/app/qt_test_helpers.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/window_run.h"
#include "tests/support/archive_builder.h"
#include "tests/support/peer_tools.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CraftedFile;
using testsupport::kSampleArchive;
using testsupport::kSampleSource;
using testsupport::Q;
using testsupport::ScriptedDesktop;
using testsupport::TempDir;

// Builds on WindowRun, whose FProgram, FTarget, FDesktop, Open and Extract the tests use; FSource
// is an extra folder to pack archives from.
class MainFormTest : public testsupport::WindowRun {
protected:
    // Puts the sample under the archive name the window looks for in its program folder at
    // start-up.
    void PutSampleBesideProgram() { fs::copy_file(kSampleArchive, FProgram / "qxexport.zip"); }
    // An AES archive of bericht.txt and daten/liste.csv under a password other than the export's; empty when
    // 7-Zip is missing.
    fs::path MakeArchiveWithOtherPassword() {
        // An empty result means 7-Zip was not found; the callers then skip instead of failing.
        const std::string sevenZip = testsupport::SevenZip();
        if (sevenZip.empty()) return {};
        testsupport::WriteFile(FSource / "bericht.txt", testsupport::TextBytes(3000, 1));
        testsupport::WriteFile(FSource / "daten/liste.csv", testsupport::TextBytes(2000, 2));
        const fs::path archive = FProgram / "anders.zip";
        // Runs inside FSource so the entries are stored as bericht.txt and daten/liste.csv.
        // -mem=AES256 selects AES encryption, and -p sets a password that differs from the
        // export's. The archive path is single-quoted for the shell.
        EXPECT_EQ(testsupport::RunIn(FSource.Path(), sevenZip + " a -tzip -mem=AES256 -pAnderesPasswort '" +
                                                         archive.string() + "' bericht.txt daten"),
                  0);
        return archive;
    }

    TempDir FSource;
};

TEST_F(MainFormTest, StartUpFillsDefaultPathsFromTheProgramFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> prepare;
        const char* archiveTaken;  // the name of the file taken, or nullptr
    } cases[] = {
        {"no archive", [](const fs::path&) {}, nullptr},
        {"archive beside the program", [](const fs::path& dir) { fs::copy_file(kSampleArchive, dir / "qxexport.zip"); },
         "qxexport.zip"},
        {"link to an archive",
         [](const fs::path& dir) {
             fs::copy_file(kSampleArchive, dir / "real.zip");
             fs::create_symlink(dir / "real.zip", dir / "qxexport.zip");
         },
         "qxexport.zip"},
        {"folder of that name", [](const fs::path& dir) { fs::create_directory(dir / "qxexport.zip"); }, nullptr},
        {"name in upper case", [](const fs::path& dir) { fs::copy_file(kSampleArchive, dir / "QXEXPORT.ZIP"); },
         "QXEXPORT.ZIP"},
        {"exact name before other cases",
         [](const fs::path& dir) {
             fs::copy_file(kSampleArchive, dir / "QxExport.zip");
             fs::copy_file(kSampleArchive, dir / "qxexport.zip");
         },
         "qxexport.zip"},
        {"upper-case folder", [](const fs::path& dir) { fs::create_directory(dir / "QXEXPORT.ZIP"); }, nullptr},
    };
    // Each case gets a fresh program folder and window, so a file from one case cannot be picked
    // up in another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        c.prepare(program.Path());
        ScriptedDesktop desktop;
        app::TfrmMain* pointer = nullptr;
        app::TfrmMain window(desktop.Services(program.Path(), &pointer));
        // Links are followed, and a folder of that name is skipped in any letter case. A
        // case-insensitive match is taken, but an exact-case name wins when both exist.
        EXPECT_EQ(window.edZipFile->text(), c.archiveTaken ? Q(program / c.archiveTaken) : QString());
        // The program folder is writable here, so the target defaults to export inside it whatever
        // the archive case.
        EXPECT_EQ(window.edExtractTo->text(), Q(program / "export"));
        EXPECT_TRUE(window.lblMesaj->text().isEmpty());
    }
}

TEST_F(MainFormTest, DefaultTargetAvoidsFoldersThatMayNotBeWritten) {
    // Installed, the program lives in a system folder; the export goes beside the archive, else to the home folder.
    TempDir archives;
    const fs::path archive = archives / "maerz.zip";
    fs::copy_file(kSampleArchive, archive);
    const std::u16string program = FProgram.Path().u16string();
    const std::u16string archiveDir = archives.Path().u16string();
    struct Case {
        const char* name;
        // Folders the scripted desktop reports as not writable.
        std::vector<std::u16string> unwritable;
        bool archiveSelected;
        std::u16string expected;
    } cases[] = {
        {"program folder writable", {}, true, program + u"/export"},
        {"beside the archive", {program}, true, archiveDir + u"/export"},
        {"no archive: home", {program}, false, u"/home/nutzer/export"},
        {"archive folder read-only too: home", {program, archiveDir}, true, u"/home/nutzer/export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desktop;
        desktop.unwritable = c.unwritable;
        app::TfrmMain window(desktop.Services(FProgram.Path(), nullptr));
        // Before any archive is chosen, only a writable program folder gives program/export;
        // otherwise the scripted home folder is used.
        EXPECT_EQ(window.edExtractTo->text().toStdU16String(),
                  c.unwritable.empty() ? c.expected : u"/home/nutzer/export");
        // Selecting an archive recomputes the default target, which then follows expected: the
        // program folder, else the archive's folder, else home.
        if (c.archiveSelected) window.SelectArchive(Q(archive));
        EXPECT_EQ(window.edZipFile->text(), c.archiveSelected ? Q(archive) : QString());
        EXPECT_EQ(window.edExtractTo->text().toStdU16String(), c.expected);
    }

    // A target the user chose stays when another archive is selected.
    ScriptedDesktop desktop;
    desktop.unwritable = {program};
    desktop.folderAnswer = "/data/ziel";
    app::TfrmMain window(desktop.Services(FProgram.Path(), nullptr));
    // Button2 opens the folder chooser, answered with /data/ziel; that explicit choice must
    // survive the SelectArchive below.
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    window.SelectArchive(Q(archive));
    EXPECT_EQ(window.edExtractTo->text(), "/data/ziel");
}

TEST_F(MainFormTest, ArchiveFromTheCommandLineOrADrop) {
    struct Case {
        QStringList arguments;
        std::optional<QString> expected;
    } cases[] = {
        {{"gobd-decrypt"}, std::nullopt},
        {{"gobd-decrypt", "/data/Export März.zip"}, "/data/Export März.zip"},
        {{"gobd-decrypt", "file:///data/Export%20M%C3%A4rz.zip"}, "/data/Export März.zip"},
        {{"gobd-decrypt", "ablage/../export.zip"}, QDir::current().absoluteFilePath("export.zip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(" ").toStdString());
        // Only the program name gives no archive; a plain path is kept; a file: URL is
        // percent-decoded to its path; a relative path is made absolute against the current folder
        // with .. resolved.
        EXPECT_EQ(app::ArchiveFromArguments(c.arguments), c.expected);
    }

    app::TfrmMain& window = Open();
    window.show();
    // Sends a drag-enter and, only if the window accepts it, the drop; returns whether the drop
    // was accepted, so a refused enter counts as a refused drop.
    auto drag = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        return drop.isAccepted();
    };
    const fs::path other = FProgram / "Andere.ZIP";
    fs::copy_file(kSampleArchive, other);
    testsupport::WriteFile(FProgram / "notiz.txt", "keine ZIP-Datei");
    // Refused: a file that is not a .zip, two archives at once, and a URL that is not a local
    // file; none of them may change the archive field.
    EXPECT_FALSE(drag({QUrl::fromLocalFile(Q(FProgram / "notiz.txt"))}));
    EXPECT_FALSE(drag({QUrl::fromLocalFile(Q(other)), QUrl::fromLocalFile(Q(other))})) << "one archive at a time";
    EXPECT_FALSE(drag({QUrl("https://example.org/export.zip")}));
    EXPECT_TRUE(window.edZipFile->text().isEmpty());
    // The upper-case .ZIP extension is accepted, so the extension test ignores letter case.
    EXPECT_TRUE(drag({QUrl::fromLocalFile(Q(other))}));
    EXPECT_EQ(window.edZipFile->text(), Q(other));
}

TEST_F(MainFormTest, ProgramInTheRootGetsADoubledSeparator) {
    ScriptedDesktop desktop;
    app::TfrmMainServices services = desktop.Services("/", nullptr);
    app::TfrmMain window(services);
    // For the root, the expected target keeps both separators: "/" followed by "/export".
    EXPECT_EQ(window.edExtractTo->text(), "//export");
}

TEST_F(MainFormTest, LayoutCaptionsAndTabOrder) {
    app::TfrmMain& window = Open();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("GoBD-Datei entschlüsseln"));
    // 734 by 271 is the fixed client size; equal minimum and maximum sizes keep the user from
    // resizing.
    EXPECT_EQ(window.size(), QSize(734, 271));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window is not resizable";

    // Positions within the parent, as the window's layout gives them.
    const std::map<QWidget*, QRect> geometry{
        {window.Panel2, {0, 0, 71, 271}},         {window.Panel3, {71, 0, 663, 271}},
        {window.edZipFile, {27, 45, 441, 27}},    {window.btChooseFile, {474, 23, 162, 49}},
        {window.edExtractTo, {27, 111, 441, 27}}, {window.Button2, {474, 87, 162, 51}},
        {window.pnlMesaj, {0, 175, 663, 35}},     {window.lblMesaj, {0, 0, 663, 35}},
        {window.Panel1, {0, 210, 663, 61}},       {window.btClose, {3, 3, 198, 55}},
        {window.btExtract, {433, 3, 227, 55}},
    };
    // Rectangles are relative to each widget's parent, so lblMesaj sits at 0,0 inside pnlMesaj and
    // the two bottom buttons sit inside Panel1.
    for (const auto& [widget, rect] : geometry)
        EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
    EXPECT_EQ(window.Label1->pos(), QPoint(27, 23));
    EXPECT_EQ(window.Label2->pos(), QPoint(27, 89));

    const std::map<QAbstractButton*, QString> captions{
        {window.btChooseFile, QString::fromUtf8("Wählen Sie die Export datei")},
        {window.Button2, QString::fromUtf8("Zielordner auswählen")},
        {window.btClose, QString::fromUtf8("Fenster schließen")},
        {window.btExtract, QString::fromUtf8("Datei Entschlüsseln")},
    };
    for (const auto& [button, caption] : captions) EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(window.Label1->text(), QString::fromUtf8("Ausgewählte Datei"));
    EXPECT_EQ(window.Label2->text(), "Entpacken nach");
    EXPECT_EQ(window.btChooseFile->PictureSize(), 32);
    EXPECT_EQ(window.btClose->PictureSize(), 48);
    EXPECT_EQ(window.btExtract->CornerRounding(), 4);
    EXPECT_EQ(window.btChooseFile->font().pixelSize(), 15);
    EXPECT_EQ(window.lblMesaj->font().pixelSize(), 13);
    EXPECT_TRUE(window.lblMesaj->font().bold());
    EXPECT_TRUE(window.lblMesaj->wordWrap());
    EXPECT_EQ(window.Panel1->palette().color(QPalette::Window), QColor(0, 128, 255));
    EXPECT_EQ(window.pnlMesaj->palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_EQ(window.Image1->pixmap().deviceIndependentSize(), QSizeF(70, 260));

    EXPECT_TRUE(window.edZipFile->isReadOnly());
    EXPECT_TRUE(window.edExtractTo->isReadOnly());

    // Walking the focus chain from the first control visits the controls in tab order.
    std::vector<QWidget*> chain;
    QWidget* current = window.btChooseFile;
    do {
        if (current->focusPolicy() & Qt::TabFocus) chain.push_back(current);
        current = current->nextInFocusChain();
    } while (current != window.btChooseFile);
    // The read-only edits still take Tab focus and sit between the choosers and the bottom
    // buttons.
    const std::vector<QWidget*> expected{window.btChooseFile, window.Button2,   window.edExtractTo,
                                         window.edZipFile,    window.btExtract, window.btClose};
    EXPECT_EQ(chain, expected);
}

TEST_F(MainFormTest, ChoosersChangeTheirPathOnlyWhenConfirmed) {
    app::TfrmMain& window = Open();
    const QString archiveBefore = window.edZipFile->text();
    const QString targetBefore = window.edExtractTo->text();

    // The scripted choosers start without an answer, which acts as cancelling: each appears once
    // and both fields keep their text.
    QTest::mouseClick(window.btChooseFile, Qt::LeftButton);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    EXPECT_EQ(FDesktop.archiveChooserShown, 1);
    EXPECT_EQ(FDesktop.folderChooserShown, 1);
    EXPECT_EQ(window.edZipFile->text(), archiveBefore);
    EXPECT_EQ(window.edExtractTo->text(), targetBefore);

    // With answers set, a second round of clicks replaces both fields.
    FDesktop.archiveAnswer = "/data/exports/märz.zip";
    FDesktop.folderAnswer = "/data/ziel";
    QTest::mouseClick(window.btChooseFile, Qt::LeftButton);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    EXPECT_EQ(window.edZipFile->text(), "/data/exports/märz.zip");
    EXPECT_EQ(window.edExtractTo->text(), "/data/ziel");
}

TEST_F(MainFormTest, ExtractsTheSampleBelowTargetExportAndOpensThatFolder) {
    PutSampleBesideProgram();
    app::TfrmMain& window = Open();
    // The chooser's answer is the parent folder; the extraction goes to export below it.
    FDesktop.folderAnswer = Q(FTarget.Path());
    QTest::mouseClick(window.Button2, Qt::LeftButton);

    const fs::path result = FTarget / "export";
    // Walks the unpacked sample and checks that each folder exists below result and each file
    // there matches byte for byte. At least five files must have been compared, so an empty walk
    // cannot pass.
    auto checkEveryFile = [&] {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(kSampleSource)) {
            const fs::path extracted = result / fs::relative(entry.path(), kSampleSource);
            if (entry.is_directory()) {
                EXPECT_TRUE(fs::is_directory(extracted)) << extracted;
            } else {
                ++files;
                EXPECT_TRUE(fs::is_regular_file(extracted)) << extracted;
                EXPECT_TRUE(testsupport::ReadFile(extracted) == testsupport::ReadFile(entry.path()))
                    << "content differs: " << extracted;
            }
        }
        EXPECT_GE(files, 5);
    };

    Extract();
    EXPECT_TRUE(FDesktop.messages.isEmpty()) << FDesktop.messages.join("\n").toStdString();
    checkEveryFile();
    ASSERT_EQ(FDesktop.explored.size(), 1u);
    EXPECT_EQ(FDesktop.explored[0], result.u16string());
    // The scripted desktop records these two flags while the run is on: extract disabled and a
    // busy cursor. Afterwards the button is enabled again and no override cursor remains.
    EXPECT_FALSE(FDesktop.extractEnabledWhileRunning);
    EXPECT_TRUE(FDesktop.busyCursorWhileRunning);
    EXPECT_TRUE(window.btExtract->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A second run replaces changed files without asking.
    testsupport::WriteFile(result / "index.xml", "changed");
    testsupport::ScriptedDialogs dialogs;
    Extract();
    EXPECT_TRUE(dialogs.History().empty());
    EXPECT_TRUE(FDesktop.messages.isEmpty());
    checkEveryFile();
    EXPECT_EQ(FDesktop.explored.size(), 2u);
}

TEST_F(MainFormTest, FailuresShowTheErrorTextAndLeaveTheButtonEnabled) {
    const fs::path missing = FProgram / "nicht-da.zip";
    const fs::path locked = FProgram / "gesperrt.zip";
    const fs::path notAnArchive = FProgram / "notiz.zip";
    fs::copy_file(kSampleArchive, locked);
    testsupport::WriteFile(notAnArchive, "Dies ist keine ZIP-Datei, nur eine Notiz.\n");

    // Another opener holds the file exclusively, so it exists but cannot be opened.
    const int lockFd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);

    // Blank name, missing file, locked file and a file that is not an archive. The locked case
    // checks only the start of the message, since the system's reason text that follows varies.
    struct Case {
        QString archive;
        QString expected;  // the whole text, or its start when prefixOnly
        bool prefixOnly;
    } cases[] = {
        {"", "File name is blank. Specify appropriate file name - Native error: 00010", false},
        {Q(missing), "File \"" + Q(missing) + "\" not found - Native error: 00012", false},
        {Q(locked), "Cannot open file \"" + Q(locked) + "\". ", true},
        {Q(notAnArchive), "Invalid archive file. - Native error: 00035", false},
    };
    app::TfrmMain& window = Open();
    FDesktop.folderAnswer = Q(FTarget.Path());
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        // Cleared so that each case must produce exactly one message of its own.
        FDesktop.messages.clear();
        window.edZipFile->setText(c.archive);
        Extract();
        ASSERT_EQ(FDesktop.messages.size(), 1);
        if (c.prefixOnly) {
            EXPECT_TRUE(FDesktop.messages[0].startsWith(c.expected)) << FDesktop.messages[0].toStdString();
            EXPECT_GT(FDesktop.messages[0].size(), c.expected.size()) << "the system's reason follows";
        } else {
            EXPECT_EQ(FDesktop.messages[0], c.expected);
        }
        // After each failure the button is enabled again, no folder is opened and the busy cursor
        // is gone.
        EXPECT_TRUE(window.btExtract->isEnabled());
        EXPECT_TRUE(FDesktop.explored.empty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    ::close(lockFd);
}

TEST_F(MainFormTest, WrongPasswordBringsUpTheEnginePasswordPrompt) {
    const fs::path archive = MakeArchiveWithOtherPassword();
    // Skipped rather than failed when 7-Zip is missing.
    if (archive.empty()) GTEST_SKIP() << "7-Zip is not installed";

    struct Case {
        const char* name;
        // Answers queued for the password prompt, in order; nullopt stands for cancelling it.
        std::vector<std::optional<std::u16string>> answers;
        bool extracted;
    } cases[] = {
        {"cancelled", {std::nullopt, std::nullopt}, false},
        {"typed after a wrong try", {u"falsch", u"AnderesPasswort"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        app::TfrmMain& window = Open();
        window.edZipFile->setText(Q(archive));
        window.edExtractTo->setText(Q(target.Path()));
        FDesktop.explored.clear();
        testsupport::ScriptedDialogs dialogs;
        for (const auto& answer : c.answers) dialogs.QueuePassword(answer);

        Extract();
        // At least two prompts are required in both cases, so a cancelled or wrong first answer
        // does not end the prompting.
        ASSERT_GE(dialogs.History().size(), 2u);
        const auto& first = dialogs.History()[0];
        EXPECT_TRUE(first.isPassword);
        EXPECT_EQ(first.text, u"Password for \"bericht.txt\"");
        EXPECT_EQ(first.prompt, u"Enter password: ");
        // The prompt names the first entry, bericht.txt, and limits input to 255 characters.
        EXPECT_EQ(first.maxLength, 255);
        EXPECT_TRUE(FDesktop.messages.isEmpty()) << "the window itself reports nothing";
        // Even a cancelled run ends normally: the window shows no error and opens the result
        // folder.
        EXPECT_EQ(FDesktop.explored.size(), 1u) << "the result folder opens as usual";
        EXPECT_EQ(fs::exists(target / "export" / "bericht.txt"), c.extracted);
        EXPECT_EQ(fs::exists(target / "export" / "daten" / "liste.csv"), c.extracted);
        if (c.extracted) {
            EXPECT_EQ(testsupport::ReadFile(target / "export" / "daten" / "liste.csv"),
                      testsupport::TextBytes(2000, 2));
        }
        EXPECT_TRUE(window.btExtract->isEnabled());
    }
}

TEST_F(MainFormTest, EnginePromptAppearsAsQtDialogDuringTheRun) {
    const fs::path archive = MakeArchiveWithOtherPassword();
    if (archive.empty()) GTEST_SKIP() << "7-Zip is not installed";
    app::TQtDialogs qtDialogs;
    // Real Qt dialogs replace the current ones for this test; SetDialogs returns the previous set,
    // which is restored after Extract.
    rtl::TDialogs* previous = rtl::SetDialogs(&qtDialogs);
    app::TfrmMain& window = Open();
    window.show();
    window.edZipFile->setText(Q(archive));
    window.edExtractTo->setText(Q(FTarget.Path()));

    QString caption;
    bool arrowCursor = false;
    // Registered before Extract. When the engine's prompt shows modally, it records the title and
    // override cursor, types the password into the field named password and accepts with Return.
    testsupport::WhenModalShows([&](QWidget* modal) {
        caption = modal->windowTitle();
        const QCursor* cursor = QApplication::overrideCursor();
        arrowCursor = cursor && cursor->shape() == Qt::ArrowCursor;
        if (auto* edit = modal->findChild<QLineEdit*>("password")) QTest::keyClicks(edit, "AnderesPasswort");
        QTest::keyClick(modal, Qt::Key_Return);
    });
    Extract();
    rtl::SetDialogs(previous);

    EXPECT_EQ(caption, "Password for \"bericht.txt\"");
    // The run's busy cursor must give way to an arrow while the prompt waits.
    EXPECT_TRUE(arrowCursor) << "the pointer is usable while the prompt waits";
    EXPECT_EQ(testsupport::ReadFile(FTarget / "export" / "bericht.txt"), testsupport::TextBytes(3000, 1));
    EXPECT_EQ(testsupport::ReadFile(FTarget / "export" / "daten" / "liste.csv"), testsupport::TextBytes(2000, 2));
    EXPECT_EQ(FDesktop.explored.size(), 1u);
    EXPECT_TRUE(window.btExtract->isEnabled());
}

// Runs `step` at every pass of the event loop while the window's extraction is on; returns how often it ran.
class DuringRun {
public:
    DuringRun(app::TfrmMain& window, std::function<void(int pass)> step) {
        // A zero interval fires the timeout at each pass of the event loop, which the run must
        // keep turning for any step to happen.
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this, &window, step] {
            // Passes while no run is on are skipped, so FPasses counts only the calls made during
            // the run.
            if (window.Running()) step(FPasses++);
        });
        FTimer.start();
    }
    int Passes() const { return FPasses; }

private:
    // The timer and its connection live as long as this object; the lambda captures this, so the
    // object must stay where it was built.
    QTimer FTimer;
    int FPasses = 0;
};

TEST_F(MainFormTest, InputDuringTheRunIsDropped) {
    PutSampleBesideProgram();
    app::TfrmMain& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.edExtractTo->setText(Q(FTarget.Path()));
    // Focus on btChooseFile sends the key presses below, and the Return after the run, to that
    // button.
    window.btChooseFile->setFocus();
    bool dropRefused = false;
    DuringRun during(window, [&](int pass) {
        // Only the first pass during the run sends input, so each action happens once.
        if (pass != 0) return;
        // What a user does while waiting: click the other buttons, press keys, click the extract button again.
        QTest::mouseClick(window.btChooseFile, Qt::LeftButton);
        QTest::mouseClick(window.Button2, Qt::LeftButton);
        QTest::keyClick(window.btChooseFile, Qt::Key_Space);
        QTest::keyClick(window.btChooseFile, Qt::Key_Return);
        QTest::mouseClick(window.btExtract, Qt::LeftButton);
        // An archive dropped on the window meanwhile is refused.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Q(FProgram / "qxexport.zip"))});
        QDragEnterEvent enter(window.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        dropRefused = !enter.isAccepted();
    });
    Extract();
    EXPECT_GT(during.Passes(), 0) << "the window took events during the run";
    EXPECT_TRUE(dropRefused);
    // No chooser shown and a single opened folder show that every click and key was dropped, the
    // second extract click included.
    EXPECT_EQ(FDesktop.archiveChooserShown, 0);
    EXPECT_EQ(FDesktop.folderChooserShown, 0);
    EXPECT_EQ(FDesktop.explored.size(), 1u);
    EXPECT_TRUE(window.btExtract->isEnabled());

    // After the run the buttons answer again.
    QTest::keyClick(window.btChooseFile, Qt::Key_Return);
    EXPECT_EQ(FDesktop.archiveChooserShown, 1);
}

TEST_F(MainFormTest, DoubleClickExtractsOnce) {
    PutSampleBesideProgram();
    app::TfrmMain& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.edExtractTo->setText(Q(FTarget.Path()));
    // Through the window, as the window system delivers a double click: press, release, press, double click, release.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       window.btExtract->mapTo(&window, window.btExtract->rect().center()));
    // One opened folder: the second press of the double click started no second run.
    EXPECT_EQ(FDesktop.explored.size(), 1u);
    QTest::mouseClick(window.btExtract, Qt::LeftButton);
    EXPECT_EQ(FDesktop.explored.size(), 2u) << "a later single click is a new run";
}

TEST_F(MainFormTest, CloseRequestDuringTheRunCancelsItAndThenCloses) {
    // A first entry large enough for several chunks, and one after it that a cancelled run never reaches.
    const fs::path archive = FProgram / "gross.zip";
    // 5 << 20 is 5 MiB of random bytes, stored first so the run spends several chunks on it;
    // index.xml follows.
    testsupport::WriteFile(archive,
                           testsupport::BuildZip({CraftedFile("daten/gross.bin", testsupport::RandomBytes(5 << 20, 7)),
                                                  CraftedFile("index.xml", "<index/>")}));
    const fs::path result = FTarget / "export";
    struct Case {
        const char* name;
        std::function<void(app::TfrmMain&)> requestClose;
    } cases[] = {
        {"close button", [](app::TfrmMain& w) { QTest::mouseClick(w.btClose, Qt::LeftButton); }},
        {"window manager", [](app::TfrmMain& w) { w.windowHandle()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an export folder, so leftovers from the previous case cannot
        // satisfy the checks.
        fs::remove_all(result);
        FDesktop.explored.clear();
        app::TfrmMain& window = Open();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.edZipFile->setText(Q(archive));
        window.edExtractTo->setText(Q(FTarget.Path()));
        QString labelAtClose;
        DuringRun during(window, [&](int) {
            // The close is requested once, as soon as the label names gross.bin, which is while
            // that entry is being written.
            if (!labelAtClose.isEmpty() || !window.lblMesaj->text().contains("gross.bin")) return;
            labelAtClose = window.lblMesaj->text();
            c.requestClose(window);
            // The request only cancels; the window must stay visible until Extract returns.
            EXPECT_TRUE(window.isVisible()) << "the window stays until the run has ended";
        });
        Extract();
        EXPECT_FALSE(labelAtClose.isEmpty()) << "the close came during the run";
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(FDesktop.explored.empty());
        // Neither the partly written large entry nor the later index.xml remains, and any entries
        // left are folders only.
        EXPECT_FALSE(fs::exists(result / "daten" / "gross.bin"));
        EXPECT_FALSE(fs::exists(result / "index.xml"));
        // No part file is left behind.
        if (fs::exists(result)) {
            for (const auto& entry : fs::recursive_directory_iterator(result))
                EXPECT_TRUE(entry.is_directory()) << entry.path();
        }
    }
}

TEST_F(MainFormTest, ReturnPressesAFocusedButton) {
    app::TfrmMain& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Return, Enter (the keypad key) and Space each press the focused button once.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        const int before = FDesktop.folderChooserShown;
        window.Button2->setFocus();
        QTest::keyClick(window.Button2, key);
        EXPECT_EQ(FDesktop.folderChooserShown, before + 1) << key;
    }
    window.btClose->setFocus();
    // Return on the focused close button closes the window.
    QTest::keyClick(window.btClose, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainFormTest, CloseButtonClosesTheWindow) {
    app::TfrmMain& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.btClose, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainFormTest, DefaultDesktopServices) {
    // The program's own folder, as the running binary has it.
    EXPECT_EQ(QString::fromStdU16String(app::DefaultServices().ProgramDir), QCoreApplication::applicationDirPath());

    // The archive dialog only opens, filters on *.zip and appends zip to a name typed without an
    // extension.
    auto archive = app::MakeArchiveDialog(nullptr, "");
    EXPECT_EQ(archive->nameFilters(), QStringList{"Export Zip File (*.zip)"});
    EXPECT_EQ(archive->defaultSuffix(), "zip");
    EXPECT_EQ(archive->acceptMode(), QFileDialog::AcceptOpen);

    // Neither noch nor nicht exists, so the dialog must start in FTarget, the nearest existing
    // ancestor.
    auto folder = app::MakeFolderDialog(nullptr, Q(FTarget / "noch" / "nicht"));
    EXPECT_EQ(folder->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folder->testOption(QFileDialog::ShowDirsOnly)) << "archives are not offered as folders";
    EXPECT_EQ(folder->directory().absolutePath(), Q(FTarget.Path())) << "starts at the nearest existing folder";
    // QUrl("file:") is the sidebar entry for the computer level.
    EXPECT_TRUE(folder->sidebarUrls().contains(QUrl("file:"))) << "the computer level is the top";

    auto box = app::MakeErrorBox(nullptr, "Etwas ging schief");
    EXPECT_EQ(box->text(), "Etwas ging schief");
    // A plain message box: no icon, one OK button and the application's name as its title.
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
}

TEST_F(MainFormTest, FolderChooserKeepsATargetThatDoesNotExistYet) {
    const auto choose = app::DefaultServices().ChooseFolder;
    struct Case {
        const char* name;
        fs::path target;
        bool confirm;
    } cases[] = {
        {"missing target confirmed", FTarget / "export", true},
        {"missing target two levels down confirmed", FTarget / "neu" / "export", true},
        {"missing target cancelled", FTarget / "export", false},
        {"existing target confirmed", FTarget.Path(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownIn;
        // Presses Open or Cancel in the dialog's own button box and records the folder the dialog
        // was showing.
        testsupport::WhenModalShows([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* buttons = modal->findChild<QDialogButtonBox*>();
            if (!dialog || !buttons) {
                ADD_FAILURE() << "not the folder chooser";
                modal->close();
                return;
            }
            shownIn = dialog->directory().absolutePath();
            QTest::mouseClick(buttons->button(c.confirm ? QDialogButtonBox::Open : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        const std::optional<QString> chosen = choose(nullptr, Q(c.target));
        // The dialog shows the missing target itself, not an existing ancestor of it.
        EXPECT_EQ(shownIn, Q(c.target)) << "opens in the target itself";
        EXPECT_EQ(chosen, c.confirm ? std::optional<QString>(Q(c.target)) : std::nullopt);
        // Only the existing FTarget may exist afterwards; showing a missing target must not create
        // it or its parent neu.
        EXPECT_EQ(fs::exists(c.target), c.target == FTarget.Path()) << "nothing is left on disk";
        EXPECT_FALSE(fs::exists(FTarget / "neu"));
    }
}

TEST_F(MainFormTest, ScreenshotOfTheWindow) {
    PutSampleBesideProgram();
    app::TfrmMain& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    // The logical size must equal the fixed window size at any device pixel ratio.
    EXPECT_EQ(shot.deviceIndependentSize().toSize(), QSize(734, 271));
    const QString file = QString(ZE_BINARY_DIR) + "/app-window.png";
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    // The blue bar is where it belongs in the picture, not only in the widget tree.
    const QImage image = shot.toImage();
    const qreal ratio = shot.devicePixelRatio();
    // Pixel coordinates are logical positions times devicePixelRatio. At x 300, which lies inside
    // Panel3, y 268 falls in the blue Panel1 (rows 210 to 271) and y 190 falls in the grey message
    // panel (rows 175 to 210).
    EXPECT_EQ(image.pixelColor(QPoint(qRound(300 * ratio), qRound(268 * ratio))), QColor(0, 128, 255));
    EXPECT_EQ(image.pixelColor(QPoint(qRound(300 * ratio), qRound(190 * ratio))), QColor(192, 192, 192));

    // The finished state, with the run's outcome in the message panel.
    window.edExtractTo->setText(Q(FTarget.Path()));
    Extract();
    // After a run over the five-file sample, the label reports the number of files handled.
    EXPECT_EQ(window.lblMesaj->text(), QString::fromUtf8("5 Dateien entschlüsselt."));
    EXPECT_TRUE(window.grab().save(QString(ZE_BINARY_DIR) + "/app-window-finished.png"));
}

}  // namespace
