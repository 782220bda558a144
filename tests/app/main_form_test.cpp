// The main window with its choosers, message box and file manager scripted.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <vector>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/qt_dialogs.h"
#include "qt_test_helpers.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const fs::path kSampleArchive = fs::path(ZE_SOURCE_DIR) / "examples" / "qxexport.zip";
const fs::path kSampleSource = fs::path(ZE_SOURCE_DIR) / "examples" / "sample-export";

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Stands in for the desktop: answers the choosers from a script and records what the window asks for.
struct ScriptedDesktop {
    std::optional<QString> archiveAnswer;
    std::optional<QString> folderAnswer;
    int archiveChooserShown = 0;
    int folderChooserShown = 0;
    QStringList messages;
    std::vector<std::u16string> explored;
    // The window's state seen from inside the extraction (at the moment the result folder is opened).
    bool extractEnabledWhileRunning = true;
    bool busyCursorWhileRunning = false;

    app::TfrmMainServices Services(const fs::path& programDir, app::TfrmMain** window) {
        app::TfrmMainServices services;
        services.ChooseArchive = [this](QWidget*, const QString&) {
            ++archiveChooserShown;
            return archiveAnswer;
        };
        services.ChooseFolder = [this](QWidget*, const QString&) {
            ++folderChooserShown;
            return folderAnswer;
        };
        services.ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
        services.Explore = [this, window](const std::u16string& folder) {
            explored.push_back(folder);
            extractEnabledWhileRunning = (*window)->btExtract->isEnabled();
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursorWhileRunning = cursor && cursor->shape() == Qt::WaitCursor;
        };
        services.ProgramDir = programDir.u16string();
        return services;
    }
};

class MainFormTest : public testing::Test {
protected:
    // Creates the window for a program living in programDir.
    app::TfrmMain& Open() {
        FWindow = std::make_unique<app::TfrmMain>(FDesktop.Services(FProgram.Path(), &FWindowPointer));
        FWindowPointer = FWindow.get();
        return *FWindow;
    }
    void PutSampleBesideProgram() { fs::copy_file(kSampleArchive, FProgram / "qxexport.zip"); }
    void Extract() { QTest::mouseClick(FWindow->btExtract, Qt::LeftButton); }
    // An AES archive of bericht.txt and daten/liste.csv under a password other than the export's; empty when
    // 7-Zip is missing.
    fs::path MakeArchiveWithOtherPassword() {
        const std::string sevenZip = testsupport::SevenZip();
        if (sevenZip.empty()) return {};
        testsupport::WriteFile(FSource / "bericht.txt", testsupport::TextBytes(3000, 1));
        testsupport::WriteFile(FSource / "daten/liste.csv", testsupport::TextBytes(2000, 2));
        const fs::path archive = FProgram / "anders.zip";
        EXPECT_EQ(testsupport::RunIn(FSource.Path(), sevenZip + " a -tzip -mem=AES256 -pAnderesPasswort '" +
                                                         archive.string() + "' bericht.txt daten"),
                  0);
        return archive;
    }

    TempDir FProgram;
    TempDir FTarget;
    TempDir FSource;
    ScriptedDesktop FDesktop;
    std::unique_ptr<app::TfrmMain> FWindow;
    app::TfrmMain* FWindowPointer = nullptr;
};

TEST_F(MainFormTest, StartUpFillsDefaultPathsFromTheProgramFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> prepare;
        bool archiveTaken;
    } cases[] = {
        {"no archive", [](const fs::path&) {}, false},
        {"archive beside the program", [](const fs::path& dir) { fs::copy_file(kSampleArchive, dir / "qxexport.zip"); },
         true},
        {"link to an archive",
         [](const fs::path& dir) {
             fs::copy_file(kSampleArchive, dir / "real.zip");
             fs::create_symlink(dir / "real.zip", dir / "qxexport.zip");
         },
         true},
        {"folder of that name", [](const fs::path& dir) { fs::create_directory(dir / "qxexport.zip"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        c.prepare(program.Path());
        ScriptedDesktop desktop;
        app::TfrmMain* pointer = nullptr;
        app::TfrmMain window(desktop.Services(program.Path(), &pointer));
        EXPECT_EQ(window.edZipFile->text(), c.archiveTaken ? Q(program / "qxexport.zip") : QString());
        EXPECT_EQ(window.edExtractTo->text(), Q(program / "export"));
        EXPECT_TRUE(window.lblMesaj->text().isEmpty());
    }
}

TEST_F(MainFormTest, ProgramInTheRootGetsADoubledSeparator) {
    ScriptedDesktop desktop;
    app::TfrmMainServices services = desktop.Services("/", nullptr);
    app::TfrmMain window(services);
    EXPECT_EQ(window.edExtractTo->text(), "//export");
}

TEST_F(MainFormTest, LayoutCaptionsAndTabOrder) {
    app::TfrmMain& window = Open();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("GoBD-Datei entschlüsseln"));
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
    const std::vector<QWidget*> expected{window.btChooseFile, window.Button2,   window.edExtractTo,
                                         window.edZipFile,    window.btExtract, window.btClose};
    EXPECT_EQ(chain, expected);
}

TEST_F(MainFormTest, ChoosersChangeTheirPathOnlyWhenConfirmed) {
    app::TfrmMain& window = Open();
    const QString archiveBefore = window.edZipFile->text();
    const QString targetBefore = window.edExtractTo->text();

    QTest::mouseClick(window.btChooseFile, Qt::LeftButton);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    EXPECT_EQ(FDesktop.archiveChooserShown, 1);
    EXPECT_EQ(FDesktop.folderChooserShown, 1);
    EXPECT_EQ(window.edZipFile->text(), archiveBefore);
    EXPECT_EQ(window.edExtractTo->text(), targetBefore);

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
    FDesktop.folderAnswer = Q(FTarget.Path());
    QTest::mouseClick(window.Button2, Qt::LeftButton);

    const fs::path result = FTarget / "export";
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
        EXPECT_TRUE(window.btExtract->isEnabled());
        EXPECT_TRUE(FDesktop.explored.empty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    ::close(lockFd);
}

TEST_F(MainFormTest, WrongPasswordBringsUpTheEnginePasswordPrompt) {
    const fs::path archive = MakeArchiveWithOtherPassword();
    if (archive.empty()) GTEST_SKIP() << "7-Zip is not installed";

    struct Case {
        const char* name;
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
        ASSERT_GE(dialogs.History().size(), 2u);
        const auto& first = dialogs.History()[0];
        EXPECT_TRUE(first.isPassword);
        EXPECT_EQ(first.text, u"Password for \"bericht.txt\"");
        EXPECT_EQ(first.prompt, u"Enter password: ");
        EXPECT_EQ(first.maxLength, 255);
        EXPECT_TRUE(FDesktop.messages.isEmpty()) << "the window itself reports nothing";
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
    rtl::TDialogs* previous = rtl::SetDialogs(&qtDialogs);
    app::TfrmMain& window = Open();
    window.show();
    window.edZipFile->setText(Q(archive));
    window.edExtractTo->setText(Q(FTarget.Path()));

    QString caption;
    bool arrowCursor = false;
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
    EXPECT_TRUE(arrowCursor) << "the pointer is usable while the prompt waits";
    EXPECT_EQ(testsupport::ReadFile(FTarget / "export" / "bericht.txt"), testsupport::TextBytes(3000, 1));
    EXPECT_EQ(testsupport::ReadFile(FTarget / "export" / "daten" / "liste.csv"), testsupport::TextBytes(2000, 2));
    EXPECT_EQ(FDesktop.explored.size(), 1u);
    EXPECT_TRUE(window.btExtract->isEnabled());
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

    auto archive = app::MakeArchiveDialog(nullptr, "");
    EXPECT_EQ(archive->nameFilters(), QStringList{"Export Zip File (*.zip)"});
    EXPECT_EQ(archive->defaultSuffix(), "zip");
    EXPECT_EQ(archive->acceptMode(), QFileDialog::AcceptOpen);

    auto folder = app::MakeFolderDialog(nullptr, Q(FTarget / "noch" / "nicht"));
    EXPECT_EQ(folder->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folder->testOption(QFileDialog::ShowDirsOnly)) << "archives are not offered as folders";
    EXPECT_EQ(folder->directory().absolutePath(), Q(FTarget.Path())) << "starts at the nearest existing folder";
    EXPECT_TRUE(folder->sidebarUrls().contains(QUrl("file:"))) << "the computer level is the top";

    auto box = app::MakeErrorBox(nullptr, "Etwas ging schief");
    EXPECT_EQ(box->text(), "Etwas ging schief");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
}

TEST_F(MainFormTest, ScreenshotOfTheWindow) {
    PutSampleBesideProgram();
    app::TfrmMain& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    EXPECT_EQ(shot.deviceIndependentSize().toSize(), QSize(734, 271));
    const QString file = QString(ZE_BINARY_DIR) + "/app-window.png";
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    // The blue bar is where it belongs in the picture, not only in the widget tree.
    const QImage image = shot.toImage();
    const qreal ratio = shot.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(QPoint(qRound(300 * ratio), qRound(268 * ratio))), QColor(0, 128, 255));
    EXPECT_EQ(image.pixelColor(QPoint(qRound(300 * ratio), qRound(190 * ratio))), QColor(192, 192, 192));
}

}  // namespace
