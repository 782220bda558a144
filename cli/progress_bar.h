// A one-line progress bar on a terminal, fed by the engine's progress events. It appears only once a run has
// lasted a moment, redraws a few times a second at most, and clears its line before other output.
#pragma once

#include <chrono>
#include <string>

namespace cli {

class TProgressBar {
public:
    // Draws on the file descriptor only when it is a terminal.
    explicit TProgressBar(int fd);

    bool Enabled() const { return FEnabled; }
    void Start(int entryCount);
    void SetEntry(const std::string& name);
    void EntryDone();
    // Overall percentage of the run, 0 to 100.
    void SetPercent(double percent);
    // Removes the bar from the screen (before any other output); the next update draws it again.
    void Clear();

    // The bar's text for a terminal of the given width.
    static std::string Render(double percent, int done, int total, const std::string& name, int columns);

private:
    void Redraw();
    int Columns() const;

    int FFd;
    bool FEnabled;
    bool FShown = false;
    int FTotal = 0;
    int FDone = 0;
    double FPercent = 0;
    std::string FName;
    std::chrono::steady_clock::time_point FStarted;
    std::chrono::steady_clock::time_point FLastDrawn;
};

}  // namespace cli
