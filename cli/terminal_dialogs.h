// The engine's dialogs for gobd-unzip: on a terminal as questions on the controlling terminal (the password read
// without echo), and unattended as fixed answers for scripts and pipes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "rtl/dialogs.h"

namespace cli {

// Asks on the controlling terminal (/dev/tty). Each button gets a key; an unknown answer asks again, and the end of
// input answers as closing the dialog does (Cancel). An empty password answer cancels the password dialog.
class TTerminalDialogs : public rtl::TDialogs {
public:
    // Opens /dev/tty; Available() tells whether that worked.
    TTerminalDialogs();
    ~TTerminalDialogs() override;
    TTerminalDialogs(const TTerminalDialogs&) = delete;
    TTerminalDialogs& operator=(const TTerminalDialogs&) = delete;

    bool Available() const { return FTerminal >= 0; }
    // Called before anything is written to the terminal (the progress bar clears its line).
    void SetBeforeAsking(std::function<void()> hook) { FBeforeAsking = std::move(hook); }

    int MessageDlg(const std::u16string& text, rtl::TMsgDlgType kind, const rtl::TMsgDlgButtons& buttons) override;
    std::optional<std::u16string> PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                                 int maxLength) override;

private:
    void Write(const std::string& text);
    // One line from the terminal without its line end; nothing at the end of input.
    std::optional<std::string> ReadLine();

    int FTerminal = -1;
    std::function<void()> FBeforeAsking;
};

// Answers without asking: the password dialog as Cancel (the entry is skipped), the failure question Ignore, the
// overwrite question No (the existing file stays), anything else Cancel.
class TUnattendedDialogs : public rtl::TDialogs {
public:
    int MessageDlg(const std::u16string& text, rtl::TMsgDlgType kind, const rtl::TMsgDlgButtons& buttons) override;
    std::optional<std::u16string> PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                                 int maxLength) override;
};

// The key that answers with a button, and how the button is shown ("[y]es").
struct TButtonKey {
    char Key;
    const char* Label;
    int ModalResult;
};
TButtonKey KeyOfButton(rtl::TMsgDlgBtn button);

}  // namespace cli
