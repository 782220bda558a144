// gobd-unzip check: checks a GoBD export, in an archive (decoded in memory, nothing written) or in a folder, and
// prints the German report or, with --json, the same as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit statuses of check.
inline constexpr int kCheckComplete = 0;  // the export is complete
inline constexpr int kCheckProblems = 1;  // problems were found (an entry that does not decrypt is one)
inline constexpr int kCheckNoExport = 2;  // no index.xml, the archive cannot be opened, or wrong arguments

struct TCheckCommandLine {
    std::string Target;    // archive or folder
    std::string Password;  // for the archive's entries
    bool Json = false;
    bool Help = false;
};

// Whether the arguments (after the program name) ask for check.
bool IsCheckCommand(const std::vector<std::string>& args);

// Takes apart "check TARGET [-p PASSWORD] [--json]"; nullopt with error set when the arguments do not fit.
std::optional<TCheckCommandLine> ParseCheckCommandLine(const std::vector<std::string>& args, std::string& error);

// Runs check with the arguments after the program name; the report goes to stdout, errors to stderr.
int RunCheck(const std::vector<std::string>& args);

}  // namespace cli
