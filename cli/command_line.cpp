/*
 * Turns the arguments after the program name into a TCommandLine for list, test or extract, or
 * into an error text. ParseCommandLine first looks for help, then for version, anywhere before
 * "--". It then walks the arguments once: TakeValueOption matches the options that take a value,
 * and the remaining words are collected as positional. Of those, the first is the command, the
 * second the archive and the rest masks. CheckFitsCommand finally rejects options the chosen
 * command does not take. OverwriteModeOf maps the --overwrite words to the engine's modes.
 */
#include "cli/command_line.h"

#include <utility>

namespace cli {

namespace {

using zipengine::TZAOverwriteMode;

// Only these three words are accepted; any other first positional word is reported as an unknown
// command.
std::optional<TCommand> CommandOf(const std::string& word) {
    if (word == "list") return TCommand::List;
    if (word == "test") return TCommand::Test;
    if (word == "extract") return TCommand::Extract;
    return std::nullopt;
}

// Options that take a value accept it as the next argument, after "=" (long form) or glued on (short form).
struct TValueOption {
    const char* ShortName;  // "-d", or nullptr
    const char* LongName;   // "--dest"
};

constexpr TValueOption kDestination{"-d", "--dest"};
constexpr TValueOption kPassword{"-p", "--password"};
constexpr TValueOption kOverwrite{nullptr, "--overwrite"};

// Matches args[i] against a value option; on a match value receives the value and i moves past it.
// Returns false when args[i] is not this option; error is set when it is, but its value is missing.
bool TakeValueOption(const std::vector<std::string>& args, size_t& i, const TValueOption& option, std::string& value,
                     std::string& error) {
    const std::string& arg = args[i];
    std::string longName = option.LongName;
    // The separate form takes the value from the next argument. A missing next argument sets error
    // but still returns true, so the caller tries no other option and its loop stops.
    if (arg == longName || (option.ShortName && arg == option.ShortName)) {
        if (i + 1 >= args.size()) {
            error = "option " + arg + " needs a value";
            return true;
        }
        value = args[++i];
        return true;
    }
    // "--dest=out" gives "out"; "--dest=" gives an empty value, which the caller can reject.
    if (arg.rfind(longName + "=", 0) == 0) {
        value = arg.substr(longName.size() + 1);
        return true;
    }
    // The glued form needs more than the two option characters: "-dout" gives "out". substr(2)
    // relies on every short name being two characters long.
    if (option.ShortName && arg.size() > 2 && arg.rfind(option.ShortName, 0) == 0) {
        value = arg.substr(2);
        return true;
    }
    return false;
}

bool IsHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }
bool IsVersionOption(const std::string& arg) { return arg == "--version" || arg == "-V"; }

// The checks that depend on the command, once every argument has been read.
std::string CheckFitsCommand(const TCommandLine& options, bool destinationGiven, bool passwordGiven,
                             bool overwriteGiven) {
    // A missing archive is checked first, so its message wins over any other mismatch.
    if (options.Archive.empty()) return "no archive given";
    if (options.Command != TCommand::Extract) {
        if (destinationGiven) return "-d applies to extract only";
        if (overwriteGiven) return "--overwrite applies to extract only";
    }
    // list takes neither a password nor masks.
    if (options.Command == TCommand::List) {
        if (passwordGiven) return "-p applies to test and extract only";
        if (!options.Masks.empty()) return "list takes no masks";
    }
    // An empty text means the options fit the command.
    return "";
}

}  // namespace

std::optional<TZAOverwriteMode> OverwriteModeOf(const std::string& word) {
    if (word == "always") return zipengine::omAlways;
    if (word == "never") return zipengine::omNever;
    if (word == "prompt") return zipengine::omPrompt;
    if (word == "if-newer") return zipengine::omIfNewer;
    if (word == "if-older") return zipengine::omIfOlder;
    return std::nullopt;
}

TParseResult ParseCommandLine(const std::vector<std::string>& args) {
    TParseResult result;
    TCommandLine& options = result.Options;

    // Help is searched for before anything is parsed, so "--help" wins even next to unknown
    // options or with no command. The scan stops at "--", so a "--help" after it stays a
    // positional word.
    for (const auto& arg : args) {
        if (arg == "--") break;
        if (IsHelpOption(arg)) {
            options.Command = TCommand::Help;
            result.Ok = true;
            return result;
        }
    }
    // Version is only looked for when no help option was found.
    for (const auto& arg : args) {
        if (arg == "--") break;
        if (IsVersionOption(arg)) {
            options.Command = TCommand::Version;
            result.Ok = true;
            return result;
        }
    }

    bool commandGiven = false, destinationGiven = false, passwordGiven = false, overwriteGiven = false;
    bool optionsEnded = false;
    std::vector<std::string> positional;
    std::string& error = result.Error;
    // The loop ends as soon as an error is set, so the first error is the one reported.
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        if (TakeValueOption(args, i, kDestination, value, error)) {
            // Catches "--dest=" and "-d" given an empty next argument; a value that is missing
            // altogether already set its own error.
            if (error.empty() && value.empty()) error = "-d needs a folder";
            options.Destination = value;
            destinationGiven = true;
        } else if (TakeValueOption(args, i, kPassword, value, error)) {
            options.Password = value;
            passwordGiven = true;
        } else if (TakeValueOption(args, i, kOverwrite, value, error)) {
            // Stops before mapping the word, so the missing-value message is not replaced by the
            // unknown-word message.
            if (!error.empty()) break;
            auto mode = OverwriteModeOf(value);
            if (!mode)
                error = "--overwrite takes always, never, prompt, if-newer or if-older, not \"" + value + "\"";
            else
                options.Overwrite = *mode;
            // Set even for an unknown word; the error ends the loop anyway.
            overwriteGiven = true;
        } else if (arg == "--non-interactive") {
            options.NonInteractive = true;
        } else {
            error = "unknown option " + arg;
        }
    }
    if (!error.empty()) return result;

    if (positional.empty()) {
        result.Error = "no command given";
        return result;
    }
    auto command = CommandOf(positional[0]);
    if (!command) {
        result.Error = "unknown command \"" + positional[0] + "\"";
        return result;
    }
    commandGiven = true;
    options.Command = *command;
    if (positional.size() > 1) options.Archive = positional[1];
    // min keeps the start of the masks inside the vector when only the command was given: one
    // positional word gives no archive and no masks.
    options.Masks.assign(positional.begin() + std::min<size_t>(positional.size(), 2), positional.end());

    result.Error = CheckFitsCommand(options, destinationGiven, passwordGiven, overwriteGiven);
    // commandGiven is always true at this point, so Ok depends only on CheckFitsCommand returning
    // an empty text.
    result.Ok = commandGiven && result.Error.empty();
    return result;
}

std::string HelpText() {
    return R"(Usage: gobd-unzip list    ARCHIVE
       gobd-unzip test    ARCHIVE [-p PASSWORD] [--non-interactive] [MASK ...]
       gobd-unzip extract ARCHIVE [-d DIR] [-p PASSWORD] [--overwrite MODE] [--non-interactive] [MASK ...]
       gobd-unzip check   ARCHIVE|FOLDER [-p PASSWORD] [--json]

Lists, tests or extracts a ZIP archive (plain, traditional or AES encrypted entries).
  list               name, size, packed size, ratio, method, encryption, date and time of every entry
  test               decodes and checks every selected entry, writes nothing
  extract            writes the selected entries with their folders below DIR
  check              checks a GoBD export (index.xml, its DTD, every table); see "check --help"
  -d, --dest DIR     destination folder (default: the current folder); created when missing
  -p, --password PW  password of encrypted entries (default: the export's password)
  --overwrite MODE   existing files: always (default), never, prompt, if-newer or if-older
                     (if-newer: replace only by a newer entry; if-older: only by an older one)
  --non-interactive  never ask: a wrong password skips the entry, a failed entry is reported and
                     the run goes on, "prompt" keeps existing files; implied without a terminal
  MASK               entries to take, e.g. "*.csv" or "docs/*" ("*" also matches "/"); default: all
  -h, --help         this text;  -V, --version  the version, and the engine's

On a terminal a wrong password is asked for again (an empty answer skips the entry), a failed entry
asks Abort, Retry or Ignore, and long runs show a progress bar.
Exit status: 0 every selected entry done, 1 some entries failed or were skipped,
             2 the archive could not be opened or the arguments are wrong.

Example: gobd-unzip extract qxexport.zip -d export --overwrite never "*.csv"
)";
}

}  // namespace cli
