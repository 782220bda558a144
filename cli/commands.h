// gobd-unzip's commands: list, test and extract on the engine, with the exit status of the run.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Exit statuses.
inline constexpr int kExitDone = 0;        // every selected entry done
inline constexpr int kExitSomeFailed = 1;  // some entries failed or were skipped
inline constexpr int kExitNotOpened = 2;   // the archive could not be opened, or the arguments are wrong

// Runs the program with the arguments after its name; output on stdout, reports on stderr.
int Run(const std::vector<std::string>& args);

}  // namespace cli
