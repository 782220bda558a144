/*
 * Parses the check subcommand's arguments, chooses a folder or archive source for the target, runs
 * the export check and prints the text or JSON report to stdout. RunCheck sets the order:
 * ParseCheckCommandLine, then the source, then CheckExport. The handler that ProgressOn builds
 * feeds CheckExport's progress reports to a bar on stderr. The bar is cleared before the report is
 * written so the two do not mix. The exit status comes from the result: a missing index.xml gives
 * 2, problems give 1.
 */
#include "cli/check_command.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/archive_source.h"
#include "cli/command_line.h"
#include "cli/progress_bar.h"
#include "gobdcheck/export_checker.h"
#include "gobdcheck/folder_source.h"
#include "gobdcheck/report.h"

namespace cli {

namespace {

const char* const kCheckUsage =
    R"(Usage: gobd-unzip check ARCHIVE|FOLDER [-p PASSWORD] [--json]

Checks a GoBD export: index.xml against the DTD it names, every table file against its declaration
(character set, columns, numbers, dates, record lengths), and files that no table names. An archive
is decoded in memory, nothing is written; a folder is checked in place. The report is German.
  -p, --password PW  password of encrypted entries (default: the export's password)
  --json             the report as JSON for scripts
Exit status: 0 complete, 1 problems found, 2 no index.xml or the archive cannot be opened.
)";

void PrintError(const std::string& text) { std::cerr << "gobd-unzip: " << text << std::endl; }

// Shows the table being checked on a terminal.
gobdcheck::TProgressHandler ProgressOn(TProgressBar& bar) {
    // With the bar disabled an empty handler is returned, so CheckExport gets no callback to call.
    if (!bar.Enabled()) return {};
    // The lambda keeps its own state between reports: whether the bar has been started and the
    // last table number it saw. The bar is started on the first report because TableCount is only
    // known then.
    return [&bar, started = false, table = 0](const gobdcheck::TCheckProgress& progress) mutable {
        if (!started) {
            bar.Start(progress.TableCount);
            started = true;
        }
        if (progress.TableNumber != table) {
            // Calls EntryDone once for each number from the last recorded table up to two below
            // the new one, then records the new table and shows its name.
            for (; table < progress.TableNumber - 1; ++table) bar.EntryDone();
            table = progress.TableNumber;
            bar.SetEntry(progress.Table);
        }
        // A table with a Total of 0 leaves the percentage alone, which also avoids dividing by
        // zero.
        if (progress.Total > 0) bar.SetPercent(100.0 * static_cast<double>(progress.Done) / progress.Total);
    };
}

}  // namespace

bool IsCheckCommand(const std::vector<std::string>& args) { return !args.empty() && args[0] == "check"; }

std::optional<TCheckCommandLine> ParseCheckCommandLine(const std::vector<std::string>& args, std::string& error) {
    TCheckCommandLine options;
    // The export's password is the default; any later -p or --password replaces it.
    options.Password = kExportPassword;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--", an empty word, a word without a leading dash or a lone "-" counts as a
        // target, not an option.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "-p" || arg == "--password") {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return std::nullopt;
            }
            // The value is the next argument; ++i consumes it so it is not read again as a target.
            options.Password = args[++i];
        } else if (arg.rfind("--password=", 0) == 0) {
            // Strips the 11 characters of "--password=", so "--password=" alone gives an empty
            // password.
            options.Password = arg.substr(11);
        } else if (arg.rfind("-p", 0) == 0) {
            // The glued short form: "-psecret" gives "secret". A bare "-p" was already handled
            // above.
            options.Password = arg.substr(2);
        } else {
            error = "unknown option " + arg + " for check";
            return std::nullopt;
        }
    }
    // Help returns before the target is checked, so "check --help" needs no target.
    if (options.Help) return options;
    if (positional.empty()) {
        error = "check needs an archive or a folder";
        return std::nullopt;
    }
    if (positional.size() > 1) {
        error = "check takes one archive or folder, not \"" + positional[1] + "\" as well";
        return std::nullopt;
    }
    options.Target = positional[0];
    return options;
}

int RunCheck(const std::vector<std::string>& args) {
    std::string error;
    auto options = ParseCheckCommandLine(args, error);
    if (!options) {
        PrintError(error);
        std::cerr << "Try \"gobd-unzip check --help\" for the options." << std::endl;
        // Argument errors share exit status 2 with an archive that cannot be opened.
        return kCheckNoExport;
    }
    if (options->Help) {
        std::cout << kCheckUsage;
        return kCheckComplete;
    }

    std::unique_ptr<gobdcheck::TExportSource> source;
    std::error_code ec;
    // The error_code overload does not throw. Any target that is not a directory, including a
    // missing path, is tried as an archive.
    if (std::filesystem::is_directory(options->Target, ec)) {
        source = std::make_unique<gobdcheck::TFolderSource>(options->Target);
    } else {
        try {
            // A constructor failure surfaces its message here and ends the run with status 2.
            source = std::make_unique<TArchiveSource>(options->Target, options->Password);
        } catch (const std::exception& e) {
            PrintError(e.what());
            return kCheckNoExport;
        }
    }

    TProgressBar bar(STDERR_FILENO);
    gobdcheck::TCheckResult result = gobdcheck::CheckExport(*source, ProgressOn(bar));
    // Clears the progress line from stderr before the report goes to stdout.
    bar.Clear();
    std::cout << (options->Json ? gobdcheck::ReportJson(result, options->Target)
                                : gobdcheck::ReportText(result, options->Target));
    std::cout.flush();
    // A missing index.xml takes precedence over any problem count in the result.
    if (!result.IndexFound) return kCheckNoExport;
    return result.Complete() ? kCheckComplete : kCheckProblems;
}

}  // namespace cli
