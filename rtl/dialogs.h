// The dialogs service through which the engine shows its default dialogs. Front ends install their own
// implementation; with none installed every dialog answers as Cancel does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rtl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll };

using TMsgDlgButtons = std::vector<TMsgDlgBtn>;

// Results of a dialog.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // A modal message box; returns the modal result of the button pressed (mrCancel when closed).
    virtual int MessageDlg(const std::u16string& text, TMsgDlgType kind, const TMsgDlgButtons& buttons) = 0;
    // A modal password dialog with a masked edit of at most maxLength characters; nothing when cancelled.
    virtual std::optional<std::u16string> PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                                         int maxLength) = 0;
};

// The installed service, or the built-in one that answers every dialog as Cancel.
TDialogs& Dialogs();
// Installs a service (not owned); nullptr restores the built-in one. Returns the previous installed one.
TDialogs* SetDialogs(TDialogs* dialogs);

}  // namespace rtl
