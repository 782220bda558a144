#include "app/main_form.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/input_blocker.h"
#include "app/resources/pictures.h"
#include "app/window_placement.h"
#include "engine/name_forms.h"
#include "rtl/exceptions.h"
#include "rtl/files.h"

namespace app {

namespace {

// The window's font family: the intended one first, then sans fonts of similar shape.
const QStringList kFontFamilies{"Gadugi", "Segoe UI", "Open Sans", "Noto Sans", "Liberation Sans", "DejaVu Sans"};

QFont WindowFont(int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies(kFontFamilies);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void Fill(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }

// The busy cursor for as long as the extraction runs.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The nearest folder that exists on the way up from path, or the home folder.
QString ExistingFolderOf(const QString& path) {
    if (path.isEmpty()) return QDir::homePath();
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) return QDir::homePath();
        folder = parent;
    }
    return folder;
}

// The archive beside the program: "qxexport.zip" in any mix of cases (archives made on Windows keep their
// upper-case names), the exactly named one first; empty when there is none.
std::u16string FindDefaultArchive(const std::u16string& programDir) {
    const std::u16string exact = programDir + u"/qxexport.zip";
    if (rtl::FileExists(exact)) return exact;
    const QDir dir(ToQ(programDir));
    const QStringList found = dir.entryList({"qxexport.zip"}, QDir::Files | QDir::Hidden, QDir::Name);
    if (found.isEmpty()) return {};
    return programDir + u"/" + found.first().toStdU16String();
}

// The archive named by a drag: exactly one local file ending in ".zip" (any case).
std::optional<QString> DraggedArchive(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
    const QUrl url = data->urls().first();
    if (!url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (!path.endsWith(".zip", Qt::CaseInsensitive) || QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

// The engine hands out names with "\" separators; shown on this system they read with its own.
QString WithNativeSeparators(const std::u16string& text) { return ToQ(zipengine::SlashName(text)); }

// A target folder that does not exist yet is made for as long as the folder chooser is open, so that the chooser
// opens in it and confirming keeps it; the levels made here are removed again when they are still empty. Where
// they cannot be made the chooser opens in the nearest existing folder.
class TFolderWhileChoosing {
public:
    explicit TFolderWhileChoosing(const QString& target) {
        if (target.isEmpty()) return;
        QString folder = QDir::cleanPath(QDir(target).absolutePath());
        while (!QFileInfo::exists(folder)) {
            FMade.prepend(folder);
            const QString parent = QFileInfo(folder).path();
            if (parent == folder) break;
            folder = parent;
        }
        if (!FMade.isEmpty() && !QDir().mkpath(FMade.last())) RemoveMade();
    }
    ~TFolderWhileChoosing() { RemoveMade(); }
    TFolderWhileChoosing(const TFolderWhileChoosing&) = delete;
    TFolderWhileChoosing& operator=(const TFolderWhileChoosing&) = delete;

private:
    void RemoveMade() {
        // Deepest first; rmdir leaves a folder that is no longer empty.
        for (auto it = FMade.rbegin(); it != FMade.rend(); ++it)
            if (!QDir().rmdir(*it)) break;
        FMade.clear();
    }
    QStringList FMade;
};

}  // namespace

void OpenInExplorer(const std::u16string& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(folder))); }

std::u16string ProgramFolder() { return rtl::ExtractFileDir(QCoreApplication::applicationFilePath().toStdU16String()); }

std::unique_ptr<QFileDialog> MakeArchiveDialog(QWidget* owner, const QString& current) {
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter("Export Zip File (*.zip)");
    dialog->setDefaultSuffix("zip");
    if (!current.isEmpty()) {
        dialog->setDirectory(ExistingFolderOf(QFileInfo(current).absolutePath()));
        dialog->selectFile(current);
    }
    return dialog;
}

std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* owner, const QString& current) {
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    // Only folders are listed; an archive is never offered as a folder to browse into.
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Browsing starts at the computer level: every mounted file system is reachable from the side bar.
    dialog->setSidebarUrls(
        {QUrl("file:"), QUrl::fromLocalFile(QDir::rootPath()), QUrl::fromLocalFile(QDir::homePath())});
    dialog->setDirectory(ExistingFolderOf(current));
    return dialog;
}

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* owner, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                                             QMessageBox::Ok, owner);
    return box;
}

TfrmMainServices DefaultServices() {
    TfrmMainServices services;
    services.ChooseArchive = [](QWidget* owner, const QString& current) -> std::optional<QString> {
        auto dialog = MakeArchiveDialog(owner, current);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        return QDir::toNativeSeparators(dialog->selectedFiles().first());
    };
    services.ChooseFolder = [](QWidget* owner, const QString& current) -> std::optional<QString> {
        TFolderWhileChoosing target(current);
        auto dialog = MakeFolderDialog(owner, current);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        return QDir::toNativeSeparators(dialog->selectedFiles().first());
    };
    services.ShowMessage = [](QWidget* owner, const QString& text) { MakeErrorBox(owner, text)->exec(); };
    services.Explore = OpenInExplorer;
    services.ProgramDir = ProgramFolder();
    services.HomeDir = QDir::homePath().toStdU16String();
    services.CanWriteTo = [](const std::u16string& folder) {
        return ::access(rtl::NativePath(folder).c_str(), W_OK | X_OK) == 0;
    };
    services.ExportVerdict = CheckExtractedExport;
    return services;
}

TfrmMain::TfrmMain(TfrmMainServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FServices(std::move(services)) {
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8("GoBD-Datei entschlüsseln"));
    setWindowIcon(pictures::AppIcon());
    setFont(WindowFont(16));
    setFixedSize(734, 271);
    Fill(this, Qt::white);
    setAcceptDrops(true);
    CreateComponents();
    SetTabOrder();
    CentreOnScreen(this);
    FormCreate();
}

void TfrmMain::CreateComponents() {
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(0, 0, 71, 271);
    Fill(Panel2, Qt::white);
    Image1 = new QLabel(Panel2);
    Image1->setObjectName("Image1");
    Image1->setGeometry(Panel2->rect());
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(pictures::StripPicture());

    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel3->setGeometry(71, 0, 734 - 71, 271);
    Fill(Panel3, Qt::white);
    const int panelWidth = Panel3->width();

    Label1 = new QLabel("Ausgewählte Datei", Panel3);
    Label1->setObjectName("Label1");
    Label1->move(27, 23);
    Label1->adjustSize();
    edZipFile = new QLineEdit(Panel3);
    edZipFile->setObjectName("edZipFile");
    edZipFile->setGeometry(27, 45, 441, 27);
    edZipFile->setReadOnly(true);

    const QFont buttonFont = WindowFont(15);
    btChooseFile = new TRoundedPictureButton("Wählen Sie die Export datei", Panel3);
    btChooseFile->setObjectName("btChooseFile");
    btChooseFile->setGeometry(474, 23, 162, 49);
    btChooseFile->setFont(buttonFont);
    btChooseFile->SetCornerRounding(2);
    btChooseFile->SetPicture(pictures::ArchiveGlyph(32), 32);

    Label2 = new QLabel("Entpacken nach", Panel3);
    Label2->setObjectName("Label2");
    Label2->move(27, 89);
    Label2->adjustSize();
    edExtractTo = new QLineEdit(Panel3);
    edExtractTo->setObjectName("edExtractTo");
    edExtractTo->setGeometry(27, 111, 441, 27);
    edExtractTo->setReadOnly(true);

    Button2 = new TRoundedPictureButton("Zielordner auswählen", Panel3);
    Button2->setObjectName("Button2");
    Button2->setGeometry(474, 87, 162, 51);
    Button2->setFont(buttonFont);
    Button2->SetCornerRounding(2);
    Button2->SetPicture(pictures::FolderGlyph(32), 32);

    // The bottom bar takes the lowest 61 pixels; the message panel sits on top of it.
    Panel1 = new QWidget(Panel3);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 271 - 61, panelWidth, 61);
    Fill(Panel1, QColor(0, 128, 255));

    pnlMesaj = new QWidget(Panel3);
    pnlMesaj->setObjectName("pnlMesaj");
    pnlMesaj->setGeometry(0, 271 - 61 - 35, panelWidth, 35);
    Fill(pnlMesaj, QColor(192, 192, 192));
    lblMesaj = new TMessageLabel(pnlMesaj);
    lblMesaj->setText(" ");
    lblMesaj->setObjectName("lblMesaj");
    lblMesaj->setGeometry(pnlMesaj->rect());
    lblMesaj->setFont(WindowFont(13, true));

    // Buttons of the bar keep a 3-pixel margin to its edges.
    constexpr int margin = 3;
    btClose = new TRoundedPictureButton("Fenster schließen", Panel1);
    btClose->setObjectName("btClose");
    btClose->setGeometry(margin, margin, 198, 61 - 2 * margin);
    btClose->SetCornerRounding(4);
    btClose->SetPicture(pictures::CloseGlyph(48), 48);

    btExtract = new TRoundedPictureButton("Datei Entschlüsseln", Panel1);
    btExtract->setObjectName("btExtract");
    btExtract->setGeometry(panelWidth - margin - 227, margin, 227, 61 - 2 * margin);
    btExtract->SetCornerRounding(4);
    btExtract->SetPicture(pictures::UnlockGlyph(48), 48);

    for (QLabel* label : {Label1, Label2, static_cast<QLabel*>(lblMesaj)}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    for (QPushButton* button : {btChooseFile, Button2, btClose, btExtract}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Qt::black);
        button->setPalette(palette);
    }

    connect(btChooseFile, &QPushButton::clicked, this, &TfrmMain::btChooseFileClick);
    connect(Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);
    connect(btExtract, &QPushButton::clicked, this, &TfrmMain::btExtractClick);
    connect(btClose, &QPushButton::clicked, this, &TfrmMain::btCloseClick);
}

void TfrmMain::SetTabOrder() {
    // Choosers first, then the two paths (target before archive), then the bar: extract before close.
    QWidget* const order[] = {btChooseFile, Button2, edExtractTo, edZipFile, btExtract, btClose};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    btChooseFile->setFocus();
}

bool TfrmMain::CanWriteTo(const std::u16string& folder) const {
    return !FServices.CanWriteTo || FServices.CanWriteTo(folder);
}

QString TfrmMain::DefaultTarget() const {
    // Installed, the program's folder belongs to the system; the export then goes where the user can write.
    if (CanWriteTo(FServices.ProgramDir)) return ToQ(FServices.ProgramDir + u"/export");
    if (!edZipFile->text().isEmpty()) {
        const std::u16string archiveDir = QFileInfo(edZipFile->text()).absolutePath().toStdU16String();
        if (CanWriteTo(archiveDir)) return ToQ(archiveDir + u"/export");
    }
    return ToQ(FServices.HomeDir + u"/export");
}

void TfrmMain::FormCreate() {
    lblMesaj->clear();
    const std::u16string defaultArchive = FindDefaultArchive(FServices.ProgramDir);
    if (!defaultArchive.empty()) edZipFile->setText(ToQ(defaultArchive));
    FDefaultTarget = DefaultTarget();
    edExtractTo->setText(FDefaultTarget);
}

void TfrmMain::SelectArchive(const QString& path) {
    edZipFile->setText(path);
    if (edExtractTo->text() != FDefaultTarget) return;
    FDefaultTarget = DefaultTarget();
    edExtractTo->setText(FDefaultTarget);
}

void TfrmMain::btChooseFileClick() {
    if (auto chosen = FServices.ChooseArchive(this, edZipFile->text())) SelectArchive(*chosen);
}

void TfrmMain::Button2Click() {
    if (auto chosen = FServices.ChooseFolder(this, edExtractTo->text())) edExtractTo->setText(*chosen);
}

bool TfrmMain::RunExtraction(TRunReport& report, QString& failure) {
    TRunObserver observer;
    observer.Progress = [this](const std::u16string& name, int fileNo, int fileCount, int percent) {
        lblMesaj->ShowProgress(ToQ(name), fileNo, fileCount, percent);
        // The engine works on this thread: between its steps the window repaints, answers the window manager
        // and takes close requests (other input is dropped while the run lasts).
        QCoreApplication::processEvents();
    };
    observer.CancelRequested = [this] { return FCloseRequested; };
    try {
        const std::u16string targetFolder = edExtractTo->text().toStdU16String();
        const std::u16string archivePath = edZipFile->text().toStdU16String();
        ExtractArchive(archivePath, targetFolder, report, observer);
        return true;
    } catch (const rtl::Exception& error) {
        failure = WithNativeSeparators(error.Message());
    } catch (const std::exception& error) {
        // Anything else (out of memory, a system error) is reported the same way rather than ending the program.
        failure = QString::fromUtf8(error.what());
    }
    return false;
}

QString TfrmMain::CheckExport(const std::u16string& resultFolder) {
    auto showProgress = [this](const QString& table, int tableNo, int tableCount, int percent) {
        lblMesaj->ShowCheckProgress(table, tableNo, tableCount, percent);
        // As during the extraction: the window repaints and answers the window manager between steps.
        QCoreApplication::processEvents();
    };
    return FServices.ExportVerdict(resultFolder, showProgress);
}

void TfrmMain::btExtractClick() {
    if (FRunning) return;
    FRunning = true;
    btExtract->setEnabled(false);
    TInputBlocker blocker(this, {btClose});
    TRunReport report;
    QString failure;
    bool succeeded = false;
    {
        TBusyCursor busy;
        lblMesaj->clear();
        // Let the disabled button and the busy cursor show before the engine takes over the thread.
        QCoreApplication::processEvents();
        succeeded = RunExtraction(report, failure);
        const std::u16string resultFolder = edExtractTo->text().toStdU16String() + u"/export";
        if (succeeded && !FCloseRequested) {
            const QString verdict = FServices.ExportVerdict ? CheckExport(resultFolder) : QString();
            lblMesaj->ShowOutcome(report, verdict);
            // A close asked for during the check ends the program without opening the folder.
            if (!FCloseRequested) FServices.Explore(resultFolder);
        } else {
            lblMesaj->ShowOutcome(report);
        }
    }
    if (!succeeded) FServices.ShowMessage(this, failure);
    // Clicks and keys that arrived while the button was disabled are not meant for the enabled button.
    blocker.DropPendingInput();
    btExtract->setEnabled(true);
    FRunning = false;
    if (FCloseRequested) close();
}

void TfrmMain::btCloseClick() { close(); }

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (FRunning) {
        FCloseRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!FRunning && DraggedArchive(event->mimeData())) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const std::optional<QString> archive = DraggedArchive(event->mimeData());
    if (FRunning || !archive) return;
    SelectArchive(QDir::toNativeSeparators(*archive));
    event->acceptProposedAction();
}

}  // namespace app
