/*
 * Draws a single-line progress bar on a terminal descriptor. Start resets the run, and SetEntry,
 * EntryDone and SetPercent each update one piece of state and then call Redraw. Redraw draws only
 * once kShowAfter has passed since Start, and at most once per kRedrawEvery. Render builds the
 * line from that state and the current terminal width, and Clear erases the line when one has been
 * drawn.
 */
#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>

namespace cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kShowAfter = 500ms;  // short runs never show a bar
constexpr auto kRedrawEvery = 100ms;
constexpr int kBarWidth = 24;

// Loops because write may take only part of the text; an error or a zero-byte write drops the
// rest.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Cuts a UTF-8 text to at most columns characters, keeping its end (the file name) and marking the cut.
std::string KeepTail(const std::string& text, size_t columns) {
    // Records where each character begins: every byte that is not a UTF-8 continuation byte
    // (10xxxxxx).
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= columns) return text;
    // Below 4 columns, not even the "..." mark and one character fit. With 10 columns, the last 7
    // characters follow the mark.
    if (columns < 4) return "";
    return "..." + text.substr(starts[starts.size() - (columns - 3)]);
}

}  // namespace

TProgressBar::TProgressBar(int fd) : FFd(fd), FEnabled(isatty(fd) == 1) {}

void TProgressBar::Start(int entryCount) {
    FTotal = entryCount;
    FDone = 0;
    FPercent = 0;
    FName.clear();
    FStarted = std::chrono::steady_clock::now();
    // The zero time point normally lies long before now, so the throttle does not hold back the
    // first draw.
    FLastDrawn = {};
}

void TProgressBar::SetEntry(const std::string& name) {
    FName = name;
    Redraw();
}

void TProgressBar::EntryDone() {
    ++FDone;
    Redraw();
}

void TProgressBar::SetPercent(double percent) {
    FPercent = std::clamp(percent, 0.0, 100.0);
    Redraw();
}

void TProgressBar::Clear() {
    if (!FShown) return;
    WriteAll(FFd, "\r\033[K");
    FShown = false;
}

int TProgressBar::Columns() const {
    struct winsize size {};
    if (ioctl(FFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void TProgressBar::Redraw() {
    if (!FEnabled) return;
    auto now = std::chrono::steady_clock::now();
    if (now - FStarted < kShowAfter || now - FLastDrawn < kRedrawEvery) return;
    FLastDrawn = now;
    WriteAll(FFd, "\r" + Render(FPercent, FDone, FTotal, FName, Columns()) + "\033[K");
    FShown = true;
}

std::string TProgressBar::Render(double percent, int done, int total, const std::string& name, int columns) {
    percent = std::clamp(percent, 0.0, 100.0);
    // At 50 percent, lround(0.5 * 24) gives 12 '#' and 12 '-'. The clamp keeps filled between 0
    // and kBarWidth.
    int filled = static_cast<int>(std::lround(percent / 100.0 * kBarWidth));
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %3d%% %d/%d ", static_cast<int>(percent), done, total);
    std::string line = bar + numbers;
    // One column stays free so that the cursor never wraps to the next line.
    int room = columns - 1 - static_cast<int>(line.size());
    // When the bar and numbers alone fill the line, they are cut instead and no name is shown.
    if (room <= 0) return line.substr(0, static_cast<size_t>(std::max(columns - 1, 0)));
    return line + KeepTail(name, static_cast<size_t>(room));
}

}  // namespace cli
