// The program's only window: pick the export archive and a target folder, decrypt and extract every entry below
// target + "/export", then show that folder in the file manager. The engine runs on the window's thread; while it
// runs the window repaints and reports progress in its message panel, takes no input but its close button, and
// a close request cancels the run. Afterwards the message panel says what the run did.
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

#include "app/extraction_run.h"
#include "app/message_label.h"
#include "app/export_check.h"
#include "app/rounded_button.h"

namespace app {

// Shows the folder in the desktop's file manager; never raises, the launcher's result is ignored.
void OpenInExplorer(const std::u16string& folder);

// The folder of the running program file, without a trailing separator (a root keeps it).
std::u16string ProgramFolder();

// Everything the window asks of the desktop, replaceable so that tests can script it.
struct TfrmMainServices {
    // The file-open dialog; the chosen file, or nothing when cancelled. `current` is the archive path shown.
    std::function<std::optional<QString>(QWidget* owner, const QString& current)> ChooseArchive;
    // The folder chooser; the chosen folder, or nothing when cancelled. `current` is the target folder shown; the
    // chooser opens in it even when it does not exist yet, so that confirming keeps it.
    std::function<std::optional<QString>(QWidget* owner, const QString& current)> ChooseFolder;
    // A plain message box with the text and one OK button.
    std::function<void(QWidget* owner, const QString& text)> ShowMessage;
    // Shows the result folder in the file manager.
    std::function<void(const std::u16string& folder)> Explore;
    // The folder of the program, where the default archive is looked for and the default target lies.
    std::u16string ProgramDir;
    // The user's home folder, where the default target lies when neither the program's nor the archive's folder
    // may be written.
    std::u16string HomeDir;
    // Whether files may be created in the folder; unset: every folder may be written.
    std::function<bool(const std::u16string& folder)> CanWriteTo;
    // One line about the extracted export in the result folder (the export check's verdict), asked for after a
    // run that was not cut short by an error or a close, and shown below the run's outcome; progress shows how far
    // it is in the message label. Unset or empty: nothing is added.
    std::function<QString(const std::u16string& resultFolder, const TCheckProgressHandler& progress)> ExportVerdict;
};

// The real desktop: Qt's choosers and message box, the file manager, the running program's folder.
TfrmMainServices DefaultServices();

// The platform components behind DefaultServices, built but not shown.
std::unique_ptr<QFileDialog> MakeArchiveDialog(QWidget* owner, const QString& current);
// Opens at the target folder, or the nearest existing folder above it.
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
    TMessageLabel* lblMesaj;
    QWidget* Panel1;
    TRoundedPictureButton* btClose;
    TRoundedPictureButton* btExtract;

public slots:
    void FormCreate();
    void btChooseFileClick();
    void Button2Click();
    void btExtractClick();
    void btCloseClick();

public:
    // Makes the file the selected archive (chooser, drop, command line). While the target is still the default,
    // it follows the archive.
    void SelectArchive(const QString& path);
    // Whether an extraction is running.
    bool Running() const { return FRunning; }

protected:
    // During a run a close request cancels the run at its next step; the window closes when the run has ended.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateComponents();
    void SetTabOrder();
    // The default target: beside the program, else beside the selected archive, else in the home folder.
    QString DefaultTarget() const;
    bool CanWriteTo(const std::u16string& folder) const;
    // Runs the extraction with the window kept modal to the user; false when an error ended it, which `failure`
    // then holds.
    bool RunExtraction(TRunReport& report, QString& failure);
    // The export check through ExportVerdict, with its progress in the message label.
    QString CheckExport(const std::u16string& resultFolder);

    TfrmMainServices FServices;
    // The target last filled in by default; a target the user chose differs from it.
    QString FDefaultTarget;
    bool FRunning = false;
    bool FCloseRequested = false;
};

}  // namespace app
