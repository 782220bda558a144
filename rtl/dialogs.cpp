#include "rtl/dialogs.h"

#include <atomic>

namespace rtl {

namespace {

// Stands in when no front end installed a service: every dialog is answered as Cancel would be.
class TCancellingDialogs : public TDialogs {
public:
    int MessageDlg(const std::u16string&, TMsgDlgType, const TMsgDlgButtons&) override { return mrCancel; }
    std::optional<std::u16string> PasswordDialog(const std::u16string&, const std::u16string&, int) override {
        return std::nullopt;
    }
};

TCancellingDialogs gCancellingDialogs;
std::atomic<TDialogs*> gInstalled{nullptr};

}  // namespace

TDialogs& Dialogs() {
    TDialogs* installed = gInstalled.load();
    return installed ? *installed : gCancellingDialogs;
}

TDialogs* SetDialogs(TDialogs* dialogs) { return gInstalled.exchange(dialogs); }

}  // namespace rtl
