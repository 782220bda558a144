/*
 * Implements the engine's dialogs as questions on /dev/tty and as fixed unattended answers.
 * MessageDlg prints the text and a line of button labels built by KeyOfButton, then reads lines
 * until AnswerOf matches one. PasswordDialog reads one line with echo turned off for the lifetime
 * of a TEchoOff. The echo state is shared with a signal handler through file-scope globals, so a
 * program ended by a signal while a password is being typed leaves the terminal echoing again.
 */
#include "cli/terminal_dialogs.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>

#include "rtl/strings.h"

namespace cli {

namespace {

using rtl::TMsgDlgBtn;

// While echo is off, a signal that ends the program must give the terminal its echo back first.
volatile sig_atomic_t gEchoOffTerminal = -1;
struct termios gSavedTerminalState;

// Restores the saved terminal state, then restores the default action and raises the signal again,
// so the program still ends as that signal requires.
extern "C" void RestoreEchoAndReraise(int signal) {
    if (gEchoOffTerminal >= 0) tcsetattr(gEchoOffTerminal, TCSANOW, &gSavedTerminalState);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Turns echo off for its lifetime, on every exit path and on the signals that end the program.
class TEchoOff {
public:
    explicit TEchoOff(int terminal) {
        // If the terminal state cannot be read, nothing is changed and the destructor does
        // nothing.
        if (tcgetattr(terminal, &gSavedTerminalState) != 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndReraise;
        sigemptyset(&action.sa_mask);
        // Handlers go in before echo goes off, so no ending signal can leave echo off. The
        // previous handlers are kept for the destructor.
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &FPrevious[i]);
        struct termios quiet = gSavedTerminalState;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the line end, so the cursor moves on after the hidden answer.
        // TCSAFLUSH below discards input typed ahead of the prompt.
        quiet.c_lflag |= ECHONL;
        gEchoOffTerminal = terminal;
        tcsetattr(terminal, TCSAFLUSH, &quiet);
        FActive = true;
    }
    ~TEchoOff() {
        if (!FActive) return;
        tcsetattr(gEchoOffTerminal, TCSANOW, &gSavedTerminalState);
        gEchoOffTerminal = -1;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &FPrevious[i], nullptr);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    bool FActive = false;
    struct sigaction FPrevious[std::size(kEndingSignals)]{};
};

std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The button whose key was typed: an exact key first, else a key that differs only in case when that is unique.
std::optional<int> AnswerOf(const std::string& typed, const rtl::TMsgDlgButtons& buttons) {
    // Only a one-character answer can match. The exact pass keeps 'n' (No) and 'N' (No to all)
    // apart when both are offered. The case-blind pass then lets 'Y' answer Yes, and gives no
    // answer when two offered keys match.
    if (typed.size() != 1) return std::nullopt;
    for (auto button : buttons)
        if (KeyOfButton(button).Key == typed[0]) return KeyOfButton(button).ModalResult;
    std::optional<int> found;
    for (auto button : buttons) {
        if (std::tolower(static_cast<unsigned char>(KeyOfButton(button).Key)) !=
            std::tolower(static_cast<unsigned char>(typed[0])))
            continue;
        if (found) return std::nullopt;
        found = KeyOfButton(button).ModalResult;
    }
    return found;
}

std::string ChoicesLine(const rtl::TMsgDlgButtons& buttons) {
    std::string line;
    for (auto button : buttons) {
        if (!line.empty()) line += ", ";
        line += KeyOfButton(button).Label;
    }
    return line + "? ";
}

}  // namespace

TButtonKey KeyOfButton(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return {'y', "[y]es", rtl::mrYes};
        case TMsgDlgBtn::mbNo: return {'n', "[n]o", rtl::mrNo};
        case TMsgDlgBtn::mbOK: return {'o', "[o]k", rtl::mrOk};
        case TMsgDlgBtn::mbCancel: return {'c', "[c]ancel", rtl::mrCancel};
        case TMsgDlgBtn::mbAbort: return {'a', "[a]bort", rtl::mrAbort};
        case TMsgDlgBtn::mbRetry: return {'r', "[r]etry", rtl::mrRetry};
        case TMsgDlgBtn::mbIgnore: return {'i', "[i]gnore", rtl::mrIgnore};
        case TMsgDlgBtn::mbAll: return {'l', "a[l]l", rtl::mrAll};
        case TMsgDlgBtn::mbNoToAll: return {'N', "[N]o to all", rtl::mrNoToAll};
        case TMsgDlgBtn::mbYesToAll: return {'A', "yes to [A]ll", rtl::mrYesToAll};
    }
    // A value outside the switch gets the key '?' and answers as Cancel.
    return {'?', "?", rtl::mrCancel};
}

// A failed open leaves FTerminal at -1, which Available() reports.
TTerminalDialogs::TTerminalDialogs() : FTerminal(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

TTerminalDialogs::~TTerminalDialogs() {
    if (FTerminal >= 0) close(FTerminal);
}

void TTerminalDialogs::Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(FTerminal, text.data() + done, text.size() - done);
        // An interrupted write is retried; any other error or a zero-byte write gives up on the
        // rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::optional<std::string> TTerminalDialogs::ReadLine() {
    std::string line;
    for (;;) {
        char c;
        // Reads one byte at a time, so nothing past the line end is consumed from the terminal.
        ssize_t n = read(FTerminal, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // At the end of input, a partial line still counts as an answer; only an empty one
            // means the end.
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    return line;
}

int TTerminalDialogs::MessageDlg(const std::u16string& text, rtl::TMsgDlgType, const rtl::TMsgDlgButtons& buttons) {
    // Without a terminal or buttons there is nothing to ask, so the answer is Cancel.
    if (!Available() || buttons.empty()) return rtl::mrCancel;
    if (FBeforeAsking) FBeforeAsking();
    Write(rtl::ToUtf8(text) + "\n");
    for (;;) {
        Write(ChoicesLine(buttons));
        auto line = ReadLine();
        if (!line) {
            Write("\n");
            return rtl::mrCancel;
        }
        // Trimming lets " y\r" answer Yes; any unmatched answer shows the choices again.
        if (auto answer = AnswerOf(Trimmed(*line), buttons)) return *answer;
    }
}

std::optional<std::u16string> TTerminalDialogs::PasswordDialog(const std::u16string& caption,
                                                               const std::u16string& prompt, int maxLength) {
    if (!Available()) return std::nullopt;
    if (FBeforeAsking) FBeforeAsking();
    // Echo goes off before the prompt shows, so that nothing typed in answer to it can appear on the screen.
    TEchoOff echoOff(FTerminal);
    Write(rtl::ToUtf8(caption) + " (an empty answer skips it)\n" + rtl::ToUtf8(prompt));
    auto line = ReadLine();
    // End of input and an empty line both cancel the dialog.
    if (!line || line->empty()) return std::nullopt;
    std::u16string typed = rtl::FromUtf8(*line);
    // A negative maxLength means no limit; otherwise the answer is cut to maxLength UTF-16 units.
    if (maxLength >= 0 && typed.size() > static_cast<size_t>(maxLength)) typed.resize(static_cast<size_t>(maxLength));
    return typed;
}

int TUnattendedDialogs::MessageDlg(const std::u16string&, rtl::TMsgDlgType, const rtl::TMsgDlgButtons& buttons) {
    auto offers = [&](TMsgDlgBtn button) { return std::find(buttons.begin(), buttons.end(), button) != buttons.end(); };
    // When both are offered, Ignore wins over No; with neither offered, the answer is Cancel.
    if (offers(TMsgDlgBtn::mbIgnore)) return rtl::mrIgnore;
    if (offers(TMsgDlgBtn::mbNo)) return rtl::mrNo;
    return rtl::mrCancel;
}

std::optional<std::u16string> TUnattendedDialogs::PasswordDialog(const std::u16string&, const std::u16string&, int) {
    return std::nullopt;
}

}  // namespace cli
