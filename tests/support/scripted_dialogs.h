// A dialogs service for tests: records every dialog shown and answers from a script.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rtl/dialogs.h"

namespace testsupport {

class ScriptedDialogs : public rtl::TDialogs {
public:
    struct Shown {
        std::u16string text;    // message text, or the password dialog's caption
        std::u16string prompt;  // the password dialog's prompt
        rtl::TMsgDlgType kind = rtl::TMsgDlgType::mtCustom;
        rtl::TMsgDlgButtons buttons;
        int maxLength = 0;
        bool isPassword = false;
    };

    // Installs itself for its lifetime.
    ScriptedDialogs() : FPrevious(rtl::SetDialogs(this)) {}
    ~ScriptedDialogs() override { rtl::SetDialogs(FPrevious); }

    // Answers for the next message boxes, in order; when they run out, mrCancel.
    void QueueAnswer(int modalResult) { FAnswers.push_back(modalResult); }
    // Answers for the next password dialogs, in order (nullopt = Cancel); when they run out, Cancel.
    void QueuePassword(std::optional<std::u16string> password) { FPasswords.push_back(std::move(password)); }

    const std::vector<Shown>& History() const { return FShown; }

    int MessageDlg(const std::u16string& text, rtl::TMsgDlgType kind, const rtl::TMsgDlgButtons& buttons) override {
        FShown.push_back({text, u"", kind, buttons, 0, false});
        if (FAnswers.empty()) return rtl::mrCancel;
        int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }

    std::optional<std::u16string> PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                                 int maxLength) override {
        FShown.push_back({caption, prompt, rtl::TMsgDlgType::mtCustom, {}, maxLength, true});
        if (FPasswords.empty()) return std::nullopt;
        auto answer = FPasswords.front();
        FPasswords.pop_front();
        return answer;
    }

private:
    rtl::TDialogs* FPrevious;
    std::deque<int> FAnswers;
    std::deque<std::optional<std::u16string>> FPasswords;
    std::vector<Shown> FShown;
};

}  // namespace testsupport
