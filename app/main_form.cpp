#include "app/main_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QUrl>

#include "app/resources/pictures.h"
#include "engine/archiver.h"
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

}  // namespace

void ExtractArchive(const std::u16string& archivePath, const std::u16string& targetFolder) {
    zipengine::TZipArchiver archiver(nullptr);
    archiver.SetPassword(kExportPassword);
    archiver.SetBaseDir(targetFolder + u"/export");
    archiver.SetFileName(archivePath);
    archiver.OpenArchive(0);
    archiver.Options().SetCreateDirs(true);
    archiver.Options().SetRecurse(true);
    archiver.Options().SetOverwriteMode(zipengine::omAlways);
    archiver.ExtractFiles(u"*.*", 10431, u"");
    archiver.CloseArchive();
}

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
        auto dialog = MakeFolderDialog(owner, current);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        return QDir::toNativeSeparators(dialog->selectedFiles().first());
    };
    services.ShowMessage = [](QWidget* owner, const QString& text) { MakeErrorBox(owner, text)->exec(); };
    services.Explore = OpenInExplorer;
    services.ProgramDir = ProgramFolder();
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
    CreateComponents();
    SetTabOrder();
    CentreOnScreen();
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
    lblMesaj = new QLabel(" ", pnlMesaj);
    lblMesaj->setObjectName("lblMesaj");
    lblMesaj->setGeometry(pnlMesaj->rect());
    lblMesaj->setAlignment(Qt::AlignCenter);
    lblMesaj->setWordWrap(true);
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

    for (QLabel* label : {Label1, Label2, lblMesaj}) {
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

void TfrmMain::CentreOnScreen() {
    if (QScreen* display = screen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(display->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmMain::FormCreate() {
    const std::u16string programDir = FServices.ProgramDir;
    lblMesaj->clear();
    const std::u16string defaultArchive = programDir + u"/qxexport.zip";
    if (rtl::FileExists(defaultArchive)) edZipFile->setText(ToQ(defaultArchive));
    edExtractTo->setText(ToQ(programDir + u"/export"));
}

void TfrmMain::btChooseFileClick() {
    if (auto chosen = FServices.ChooseArchive(this, edZipFile->text())) edZipFile->setText(*chosen);
}

void TfrmMain::Button2Click() {
    if (auto chosen = FServices.ChooseFolder(this, edExtractTo->text())) edExtractTo->setText(*chosen);
}

void TfrmMain::btExtractClick() {
    btExtract->setEnabled(false);
    QString failure;
    bool failed = false;
    {
        TBusyCursor busy;
        // Let the disabled button and the busy cursor show before the engine takes over the thread.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        try {
            const std::u16string targetFolder = edExtractTo->text().toStdU16String();
            const std::u16string archivePath = edZipFile->text().toStdU16String();
            ExtractArchive(archivePath, targetFolder);
            FServices.Explore(edExtractTo->text().toStdU16String() + u"/export");
        } catch (const rtl::Exception& error) {
            failed = true;
            failure = ToQ(error.Message());
        } catch (const std::exception& error) {
            // Anything else (out of memory, a system error) is reported the same way rather than ending the program.
            failed = true;
            failure = QString::fromUtf8(error.what());
        }
    }
    if (failed) FServices.ShowMessage(this, failure);
    btExtract->setEnabled(true);
}

void TfrmMain::btCloseClick() { close(); }

}  // namespace app
