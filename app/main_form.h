// The program's only window: pick the export archive and a target folder, decrypt and extract every entry below
// target + "/export", then show that folder in the file manager.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include "app/rounded_button.h"

namespace app {

// The password of the export archives.
inline constexpr const char* kExportPassword = "KrwDnv738405618270?";

// Extracts every entry of the archive, with its folders, below targetFolder + "/export", replacing existing files.
// The engine's own dialogs (password, failure question) come from the installed rtl dialogs service.
// Raises the engine's or the file layer's rtl::Exception on failure.
void ExtractArchive(const std::u16string& archivePath, const std::u16string& targetFolder);

// Shows the folder in the desktop's file manager; never raises, the launcher's result is ignored.
void OpenInExplorer(const std::u16string& folder);

// The folder of the running program file, without a trailing separator (a root keeps it).
std::u16string ProgramFolder();

// Everything the window asks of the desktop, replaceable so that tests can script it.
struct TfrmMainServices {
    // The file-open dialog; the chosen file, or nothing when cancelled. `current` is the archive path shown.
    std::function<std::optional<QString>(QWidget* owner, const QString& current)> ChooseArchive;
    // The folder chooser; the chosen folder, or nothing when cancelled. `current` is the target folder shown.
    std::function<std::optional<QString>(QWidget* owner, const QString& current)> ChooseFolder;
    // A plain message box with the text and one OK button.
    std::function<void(QWidget* owner, const QString& text)> ShowMessage;
    // Shows the result folder in the file manager.
    std::function<void(const std::u16string& folder)> Explore;
    // The folder of the program, where the default archive is looked for and the default target lies.
    std::u16string ProgramDir;
};

// The real desktop: Qt's choosers and message box, the file manager, the running program's folder.
TfrmMainServices DefaultServices();

// The platform components behind DefaultServices, built but not shown.
std::unique_ptr<QFileDialog> MakeArchiveDialog(QWidget* owner, const QString& current);
std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* owner, const QString& current);
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* owner, const QString& text);

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(TfrmMainServices services = DefaultServices(), QWidget* parent = nullptr);

    // The window's components, named as in the window's layout.
    QWidget* Panel2;
    QLabel* Image1;
    QWidget* Panel3;
    QLabel* Label1;
    QLineEdit* edZipFile;
    TRoundedPictureButton* btChooseFile;
    QLabel* Label2;
    QLineEdit* edExtractTo;
    TRoundedPictureButton* Button2;
    QWidget* pnlMesaj;
    QLabel* lblMesaj;
    QWidget* Panel1;
    TRoundedPictureButton* btClose;
    TRoundedPictureButton* btExtract;

public slots:
    void FormCreate();
    void btChooseFileClick();
    void Button2Click();
    void btExtractClick();
    void btCloseClick();

private:
    void CreateComponents();
    void SetTabOrder();
    void CentreOnScreen();

    TfrmMainServices FServices;
};

}  // namespace app
