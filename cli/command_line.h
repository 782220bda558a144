// The command line of gobd-unzip: what the user asked for, taken apart and checked before the engine is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/export_password.h"
#include "engine/types.h"

namespace cli {

using zipengine::kExportPassword;

enum class TCommand { List, Test, Extract, Help, Version };

struct TCommandLine {
    TCommand Command = TCommand::Help;
    std::string Archive;
    std::string Destination;                 // -d; empty: the current folder
    std::string Password = kExportPassword;  // -p replaces it
    zipengine::TZAOverwriteMode Overwrite = zipengine::omAlways;
    bool NonInteractive = false;
    std::vector<std::string> Masks;  // as typed; empty: every entry
};

struct TParseResult {
    bool Ok = false;
    TCommandLine Options;
    std::string Error;  // what is wrong, when Ok is false
};

// Takes apart the arguments after the program name. Options may stand anywhere after the command; "--" ends them.
TParseResult ParseCommandLine(const std::vector<std::string>& args);

// The overwrite mode for a word of --overwrite ("always", "never", "prompt", "if-newer", "if-older").
std::optional<zipengine::TZAOverwriteMode> OverwriteModeOf(const std::string& word);

// Every option in a few lines, with an example.
std::string HelpText();

}  // namespace cli
