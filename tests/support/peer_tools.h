// The peer tools on this machine (zip, unzip, 7-Zip, bsdtar) that make test archives: finding them and running
// them quietly.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The first of the commands found on PATH, or nothing.
inline std::optional<std::string> FindTool(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0) return name;
    return std::nullopt;
}

// The 7-Zip command of this machine ("7z", "7zz" or "7za"), empty when none is installed.
inline std::string SevenZip() { return FindTool({"7z", "7zz", "7za"}).value_or(""); }

// Runs a shell command with its output discarded; returns its exit status, -1 when it did not exit.
inline int RunQuiet(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs a shell command in a folder, as RunQuiet does.
inline int RunIn(const std::filesystem::path& folder, const std::string& command) {
    return RunQuiet("cd '" + folder.string() + "' && " + command);
}

}  // namespace testsupport
