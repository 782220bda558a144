/*
 * Runs gobd-unzip. Run hands "check" to RunCheck; for anything else it parses the arguments and
 * dispatches to help, version, RunList or RunBatch. RunBatch, used for test and extract, installs
 * the dialog service for the run and opens the archive read-only. It then sets the masks, reports
 * masks that match nothing, counts the selected entries and starts the batch with that count, and
 * finally prints a summary from the archiver's counts. The progress bar shares stderr with
 * questions, report lines and errors, so it is cleared before each of them.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "cli/check_command.h"
#include "cli/command_line.h"
#include "cli/listing.h"
#include "cli/progress_bar.h"
#include "cli/reporting_archiver.h"
#include "cli/terminal_dialogs.h"
#include "engine/name_forms.h"
#include "packaging/version.h"
#include "rtl/dialogs.h"
#include "rtl/strings.h"

namespace cli {

namespace {

using namespace zipengine;

void PrintError(const std::string& text) { std::cerr << "gobd-unzip: " << text << std::endl; }

// Questions go to the terminal only when someone can answer them there.
bool StdinAndStderrAreTerminals() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

// The engine's dialogs for this run: on the terminal, or answered without asking. Restores the previous service.
class TDialogsForRun {
public:
    TDialogsForRun(bool wantInteractive, TProgressBar& bar) {
        // Terminal dialogs are used only when interaction is wanted, stdin and stderr are both
        // terminals and the terminal service reports itself available. In every other case
        // unattended dialogs answer without asking.
        if (wantInteractive && StdinAndStderrAreTerminals()) {
            auto terminal = std::make_unique<TTerminalDialogs>();
            if (terminal->Available()) {
                terminal->SetBeforeAsking([&bar] { bar.Clear(); });
                FService = std::move(terminal);
            }
        }
        if (!FService) FService = std::make_unique<TUnattendedDialogs>();
        // SetDialogs returns the service it replaces; the destructor puts it back. Copying is
        // deleted so the restore happens exactly once.
        FPrevious = rtl::SetDialogs(FService.get());
    }
    ~TDialogsForRun() { rtl::SetDialogs(FPrevious); }
    TDialogsForRun(const TDialogsForRun&) = delete;
    TDialogsForRun& operator=(const TDialogsForRun&) = delete;

private:
    std::unique_ptr<rtl::TDialogs> FService;
    rtl::TDialogs* FPrevious = nullptr;
};

// Masks as the engine compares them: against stored names with "\" separators.
TStringList EngineMasks(const std::vector<std::string>& masks) {
    TStringList result;
    for (const auto& mask : masks) result.push_back(EngineName(rtl::FromUtf8(mask)));
    // With no masks typed, "*.*" selects every entry.
    if (result.empty()) result.push_back(u"*.*");
    return result;
}

// The entries that the archiver's FileMasks select, as the batch will tag them.
int CountSelected(TZABaseArchiver& archiver) {
    int count = 0;
    TZAArchiveItem item;
    // Counts with the archiver's current FileMasks, the same ones ExtractFiles and TestFiles use
    // afterwards.
    for (bool found = archiver.FindFirst(item); found; found = archiver.FindNext(item)) ++count;
    return count;
}

// Reports each mask that selects no entry; returns whether there was one.
bool ReportUnmatchedMasks(TZABaseArchiver& archiver, const std::vector<std::string>& typed) {
    // EngineMasks keeps the typed order, so all[i] is the engine form of typed[i]. Each mask is
    // tried alone, then the full list is restored. With no typed masks the loop does not run.
    TStringList all = archiver.FileMasks();
    bool unmatched = false;
    for (size_t i = 0; i < typed.size(); ++i) {
        archiver.SetFileMasks({all[i]});
        TZAArchiveItem item;
        if (!archiver.FindFirst(item)) {
            PrintError("no entry matches \"" + typed[i] + "\"");
            unmatched = true;
        }
    }
    archiver.SetFileMasks(all);
    return unmatched;
}

bool OpenForReading(TZABaseArchiver& archiver, const TCommandLine& options) {
    try {
        archiver.SetFileName(rtl::FromUtf8(options.Archive));
        archiver.SetPassword(options.Password);
        archiver.OpenArchive(0);  // read, no sharing: nothing is ever created or changed
        return true;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return false;
    }
}

int RunList(const TCommandLine& options) {
    TZipArchiver archiver;
    if (!OpenForReading(archiver, options)) return kExitNotOpened;
    try {
        ListArchive(archiver, options.Archive, std::cout);
    } catch (const std::exception& e) {
        // Flushes the rows already listed so they appear before the error on stderr.
        std::cout.flush();
        PrintError(e.what());
        return kExitNotOpened;
    }
    archiver.CloseArchive();
    return kExitDone;
}

std::string Summary(const char* verb, int selected, const TBatchCounts& counts) {
    // Entries neither done, failed nor skipped. For example, 10 selected with 6 done, 1 failed and
    // 1 skipped gives "Extracted 6 of 10 entries: 1 failed, 1 skipped, 2 not processed."
    int notProcessed = selected - counts.Done - counts.Failed - counts.Skipped;
    std::string text = std::string(verb) + " " + std::to_string(counts.Done) + " of " + std::to_string(selected) +
                       (selected == 1 ? " entry: " : " entries: ") + std::to_string(counts.Failed) + " failed, " +
                       std::to_string(counts.Skipped) + " skipped";
    if (notProcessed > 0) text += ", " + std::to_string(notProcessed) + " not processed";
    return text + ".";
}

// test and extract: one batch over the entries that the masks select.
int RunBatch(const TCommandLine& options) {
    TProgressBar bar(STDERR_FILENO);
    TDialogsForRun dialogs(!options.NonInteractive, bar);
    TReportingArchiver archiver(
        [&bar](const std::string& line) {
            bar.Clear();
            std::cerr << line << std::endl;
        },
        bar.Enabled() ? &bar : nullptr);
    if (!OpenForReading(archiver, options)) return kExitNotOpened;

    bool extract = options.Command == TCommand::Extract;
    if (extract) {
        archiver.SetBaseDir(rtl::FromUtf8(options.Destination));
        archiver.Options().SetCreateDirs(true);
        archiver.Options().SetOverwriteMode(options.Overwrite);
    }
    archiver.Options().SetRecurse(true);
    archiver.SetFileMasks(EngineMasks(options.Masks));

    bool incomplete = false;
    int selected = 0;
    try {
        // Unmatched masks are reported before counting; BeginBatch receives the count that the
        // summary later compares Done against.
        incomplete = ReportUnmatchedMasks(archiver, options.Masks);
        selected = CountSelected(archiver);
        archiver.BeginBatch(selected);
        if (extract)
            archiver.ExtractFiles();
        else
            archiver.TestFiles();
    } catch (const std::exception& e) {
        // Not an entry's failure: the batch ended here (for instance the archive could not be read further).
        bar.Clear();
        PrintError(e.what());
        incomplete = true;
    }
    bar.Clear();
    archiver.CloseArchive();

    const TBatchCounts& counts = archiver.Counts();
    std::cout << Summary(extract ? "Extracted" : "Tested", selected, counts) << std::endl;
    // Exit 0 only when every mask matched, the batch raised nothing and Done equals the number
    // selected.
    return !incomplete && counts.Done == selected ? kExitDone : kExitSomeFailed;
}

// Drops trailing spaces, used on the engine's version text.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
    if (IsCheckCommand(args)) return RunCheck(args);
    TParseResult parsed = ParseCommandLine(args);
    if (!parsed.Ok) {
        PrintError(parsed.Error);
        std::cerr << "Try \"gobd-unzip --help\" for the options." << std::endl;
        return kExitNotOpened;
    }
    const TCommandLine& options = parsed.Options;
    switch (options.Command) {
        case TCommand::Help: std::cout << HelpText(); return kExitDone;
        case TCommand::Version:
            // A temporary archiver is built only to read its CurrentVersion.
            std::cout << "gobd-unzip " << product::kVersion << " (zipengine "
                      << Trimmed(rtl::ToUtf8(TZipArchiver().CurrentVersion())) << ")" << std::endl;
            return kExitDone;
        case TCommand::List: return RunList(options);
        case TCommand::Test:
        case TCommand::Extract: return RunBatch(options);
    }
    // Reached only when Command holds a value outside the enum.
    return kExitNotOpened;
}

}  // namespace cli
