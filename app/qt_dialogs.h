// The engine's dialogs (message boxes, confirmation questions, the password prompt) as Qt dialogs.
// The program installs one TQtDialogs with rtl::SetDialogs at start.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QMessageBox>

#include "rtl/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

// The password prompt, laid out in dialog units of its font: client 180 x 63, prompt at (8, 8), a masked edit at
// (8, 19) 164 wide, OK (default) and Cancel, 50 x 14, at (38, 41) and (92, 41).
class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    TPasswordDialog(const QString& caption, const QString& prompt, int maxLength, QWidget* parent = nullptr);

    QLabel* Prompt;
    QLineEdit* Edit;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // A horizontal (x) or vertical (y) dialog unit in pixels of this dialog's font.
    static QPoint DialogUnitsToPixels(const QFont& font, int x, int y);
};

// Builds the message box for a kind and a set of buttons; every button carries the modal result it stands for
// in its "modalResult" property. The caption follows the kind ("Bestätigen" for confirmations, the application's
// name for custom boxes); confirmations show the question icon. Paths in the text are shown with "/" separators.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::u16string& text, rtl::TMsgDlgType kind,
                                            const rtl::TMsgDlgButtons& buttons, QWidget* parent = nullptr);

// The modal result of the button that closed the box (mrCancel when none did).
int ModalResultOf(const QMessageBox& box);

class TQtDialogs : public rtl::TDialogs {
public:
    int MessageDlg(const std::u16string& text, rtl::TMsgDlgType kind, const rtl::TMsgDlgButtons& buttons) override;
    std::optional<std::u16string> PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                                 int maxLength) override;
};

}  // namespace app
