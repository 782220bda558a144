// Runs the real gobd-unzip binary for the tests: without a terminal (stdin from /dev/null, output captured), or on
// a pseudo-terminal that a test talks to like a person at the keyboard.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

inline const char* Binary() { return ZE_BINARY_DIR "/gobd-unzip"; }

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

inline int ExitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    return 128 + (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
}

// Fails the test when a sanitizer spoke up in the child's error output.
inline void ExpectNoSanitizerReport(const std::string& err) {
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
}

// Runs gobd-unzip in folder cwd without a terminal.
inline CliResult RunCli(std::vector<std::string> args, const fs::path& cwd) {
    testsupport::TempDir capture;
    fs::path outFile = capture / "stdout", errFile = capture / "stderr";
    args.insert(args.begin(), Binary());
    auto argv = ArgvOf(args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // A session of its own: the child has no controlling terminal even when the tests run in one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    CliResult result;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) {
        int waitStatus = 0;
        waitpid(pid, &waitStatus, 0);
        result.status = ExitStatusOf(waitStatus);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    result.out = testsupport::ReadFile(outFile);
    result.err = testsupport::ReadFile(errFile);
    ExpectNoSanitizerReport(result.err);
    return result;
}

// gobd-unzip on a pseudo-terminal: the test waits for texts on the screen and types answers.
class TerminalSession {
public:
    TerminalSession(std::vector<std::string> args, const fs::path& cwd) {
        args.insert(args.begin(), Binary());
        struct winsize size {};
        size.ws_col = 100;
        size.ws_row = 30;
        FPid = forkpty(&FMaster, nullptr, nullptr, &size);
        if (FPid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(127);
            auto argv = ArgvOf(args);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TerminalSession() {
        if (FPid > 0 && !FFinished) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FMaster >= 0) close(FMaster);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool Started() const { return FPid > 0 && FMaster >= 0; }

    // Reads the screen until text appears after what earlier waits consumed; false when it never does.
    bool WaitFor(const std::string& text) {
        for (;;) {
            auto found = FScreen.find(text, FConsumed);
            if (found != std::string::npos) {
                FConsumed = found + text.size();
                return true;
            }
            if (!ReadSome()) return false;
        }
    }
    void Type(const std::string& text) { (void)!write(FMaster, text.data(), text.size()); }

    // Reads everything up to the end of the program and returns its exit status.
    int Finish() {
        while (ReadSome()) {}
        int waitStatus = 0;
        waitpid(FPid, &waitStatus, 0);
        FFinished = true;
        ExpectNoSanitizerReport(FScreen);
        return ExitStatusOf(waitStatus);
    }
    const std::string& Screen() const { return FScreen; }
    pid_t Pid() const { return FPid; }
    // Ends the program with the signal and waits for it; returns its exit status.
    int Kill(int signal) {
        kill(FPid, signal);
        int waitStatus = 0;
        waitpid(FPid, &waitStatus, 0);
        FFinished = true;
        return ExitStatusOf(waitStatus);
    }

private:
    // One read of the terminal's output; false at its end or when nothing came for a long while.
    bool ReadSome() {
        struct pollfd fd {
            FMaster, POLLIN, 0
        };
        if (poll(&fd, 1, 30000) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(FMaster, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the program has ended
        FScreen.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t FPid = -1;
    int FMaster = -1;
    bool FFinished = false;
    std::string FScreen;
    size_t FConsumed = 0;
};

}  // namespace clitest
