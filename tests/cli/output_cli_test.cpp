// What gobd-unzip leaves on disk: no half-written file even when killed, links neither followed nor made to lead
// out of the destination, Unix modes and UTC times restored, names from other systems, a full disk reported.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "tests/cli/cli_run.h"
#include "tests/support/archive_builder.h"
#include "tests/support/environment.h"
#include "tests/support/peer_tools.h"
#include "tests/support/refused_password.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TerminalSession;
using testsupport::ReadFile;
using testsupport::RunIn;
using testsupport::WriteFile;

// Checks for a substring, used to find expected messages in the combined stdout and stderr of a
// run.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file system object below root (hidden ones included), as relative paths.
std::vector<std::string> EverythingBelow(const fs::path& root) {
    std::vector<std::string> names;
    // recursive_directory_iterator does not follow directory links by default, so a symlink is
    // listed as itself and never takes the walk out of root. Sorting makes the result independent
    // of directory order.
    for (const auto& e : fs::recursive_directory_iterator(root)) names.push_back(fs::relative(e.path(), root));
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the process holds an open file that has no name yet in the folder.
bool HoldsUnnamedFileIn(pid_t pid, const fs::path& folder) {
    // Each entry under /proc/<pid>/fd is a link to what that descriptor has open, and Linux shows
    // a file without a name as its path marked "(deleted)". Read errors are skipped because a
    // descriptor can close while the list is being read. The folder must be canonical because
    // these targets are resolved paths.
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds)) {
        std::error_code error;
        const std::string target = fs::read_symlink(e.path(), error).string();
        if (!error && target.rfind(folder.string() + "/", 0) == 0 && Contains(target, "(deleted)")) return true;
    }
    return false;
}

class Output : public testing::Test {
protected:
    fs::path Work() const { return FTemp.Path(); }
    testsupport::TempDir FTemp;
};

TEST_F(Output, KilledMidEntryLeavesNoPartialFile) {
    WriteFile(Work() / "first.txt", "first\n");
    WriteFile(Work() / "secret.txt", testsupport::TextBytes(100000, 1));
    ASSERT_EQ(RunIn(Work(), "zip -q plain.zip first.txt && zip -q -P opensesame secret.zip secret.txt && "
                            "zip -q -r combined.zip first.txt && zip -q -P opensesame combined.zip secret.txt && "
                            "rm first.txt secret.txt"),
              0);
    // A file with the same name already exists in out. With --overwrite always it may be replaced
    // only once the entry is complete, so after the kill it must still read kept.
    WriteFile(Work() / "out/secret.txt", "kept\n");
    // The password question comes while the entry's file is open: kill the run right there.
    TerminalSession session({"extract", "combined.zip", "-d", "out", "--overwrite", "always", "-p",
                             testsupport::RefusedPassword(Work() / "secret.zip")},
                            Work());
    ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.Screen();
    // At the password question, secret.txt is still an open file without a name in out, which is
    // why killing the run now must leave nothing half-written.
    EXPECT_TRUE(HoldsUnnamedFileIn(session.Pid(), fs::canonical(Work() / "out")));
    // The session reports a child killed by a signal as 128 plus the signal number.
    EXPECT_EQ(session.Kill(SIGKILL), 128 + SIGKILL);

    // Only the plain entry and the file that was there before remain, so no temporary name is left
    // behind.
    EXPECT_EQ(EverythingBelow(Work() / "out"), (std::vector<std::string>{"first.txt", "secret.txt"}));
    EXPECT_EQ(ReadFile(Work() / "out/secret.txt"), "kept\n");
}

TEST_F(Output, LinksModesAndTimesOfAUnixArchive) {
    // This zone is away from UTC, so a time restored in the wrong zone would give a different
    // st_mtime.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    WriteFile(Work() / "src/bin/run.sh", "#!/bin/sh\n");
    WriteFile(Work() / "src/docs/readme.txt", "read me\n");
    // zip -y stores the three links as links. One stays inside the tree, one is absolute, and one
    // climbs from out/docs two levels up to the work folder's outside.
    ASSERT_EQ(RunIn(Work() / "src",
                    "chmod 4755 bin/run.sh && touch -d '2021-06-15 10:20:30' docs/readme.txt && "
                    "ln -s ../bin/run.sh docs/run && ln -s /etc/passwd docs/absolute && "
                    "ln -s ../../outside docs/climbing && zip -q -r -y ../unix.zip bin docs"),
              0);
    // With umask 027 the setuid script comes out as 0750: 04755 loses its setuid bit, and 0755 &
    // ~027 gives 0750.
    const mode_t savedMask = umask(027);  // the child inherits it
    const auto result = RunCli({"extract", "unix.zip", "-d", "out", "--non-interactive"}, Work());
    umask(savedMask);

    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::string report = result.out + result.err;
    EXPECT_TRUE(Contains(report, "docs/absolute")) << report;
    EXPECT_TRUE(Contains(report, "is an absolute path")) << report;
    EXPECT_TRUE(Contains(report, "docs/climbing")) << report;
    EXPECT_TRUE(Contains(report, "leads out of the destination")) << report;
    EXPECT_EQ(fs::read_symlink(Work() / "out/docs/run"), "../bin/run.sh");
    // symlink_status does not follow the link, so even a dangling link would count as existing
    // here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Work() / "out/docs/absolute")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Work() / "out/docs/climbing")));
    struct stat script {}, readme {}, original {};
    ASSERT_EQ(stat((Work() / "out/bin/run.sh").c_str(), &script), 0);
    EXPECT_EQ(script.st_mode & 07777, 0750);
    ASSERT_EQ(stat((Work() / "out/docs/readme.txt").c_str(), &readme), 0);
    ASSERT_EQ(stat((Work() / "src/docs/readme.txt").c_str(), &original), 0);
    EXPECT_EQ(readme.st_mtime, original.st_mtime);
}

TEST_F(Output, FolderLinkInTheDestinationIsNotFollowed) {
    WriteFile(Work() / "docs/a.txt", "a\n");
    // out/docs is already a link to the sibling folder outside, so writing docs/a.txt through it
    // would land outside the destination.
    ASSERT_EQ(RunIn(Work(), "zip -q -r a.zip docs && rm -r docs && mkdir -p out outside && ln -s ../outside out/docs"),
              0);
    const auto result = RunCli({"extract", "a.zip", "-d", "out", "--non-interactive"}, Work());
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.out + result.err, "is a symbolic link")) << result.out << result.err;
    EXPECT_TRUE(fs::is_empty(Work() / "outside"));
}

TEST_F(Output, NamesFromOtherSystems) {
    std::vector<testsupport::CraftedEntry> entries;
    // These are names as other systems write them: a leading double slash, a UNC path, a drive
    // letter, a colon inside a name, and a folder ending in a backslash.
    for (const char* name : {"//evil.txt", "\\\\srv\\share\\x.txt", "C:\\dir\\y.txt", "x/a:b.txt", "d\\e\\"}) {
        testsupport::CraftedEntry e;
        e.name = name;
        // A name ending in a backslash is a folder, so it gets no data.
        e.data = std::string(name).back() == '\\' ? "" : "data";
        entries.push_back(e);
    }
    WriteFile(Work() / "names.zip", testsupport::BuildZip(entries));
    const auto result = RunCli({"extract", "names.zip", "-d", "out", "--non-interactive"}, Work());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Backslashes act as separators, and leading separators and the drive letter are dropped. The
    // UNC name lands in srv/share, the drive path in dir, the colon stays in a:b.txt, and the
    // trailing-backslash name gives the folders d and d/e.
    EXPECT_EQ(EverythingBelow(Work() / "out"),
              (std::vector<std::string>{"d", "d/e", "dir", "dir/y.txt", "evil.txt", "srv", "srv/share",
                                        "srv/share/x.txt", "x", "x/a:b.txt"}));
}

TEST_F(Output, FullDiskIsReportedForASpannedArchive) {
    testsupport::CraftedEntry big;
    big.name = "big.bin";
    // Random bytes do not shrink, so the entry needs far more than the 65536-byte file size limit
    // set below.
    big.data = testsupport::RandomBytes(300000, 7);
    std::string zip = testsupport::BuildZip({big});
    // Entry and end record on the second volume, no other volume beside it: a spanned archive.
    const size_t end = zip.size() - 22;
    zip[end + 4] = zip[end + 6] = 1;
    zip[zip.find("PK\x01\x02") + 34] = 1;
    WriteFile(Work() / "spanned.zip", zip);

    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = 65536;
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // process, and the run has to report that error.
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);  // the child inherits the limit and the ignored signal
    const auto result = RunCli({"extract", "spanned.zip", "-d", "out", "--non-interactive"}, Work());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out + result.err, "Disk is full")) << result.out << result.err;
    // The entry that hit the limit leaves no partial file behind.
    EXPECT_TRUE(EverythingBelow(Work() / "out").empty());
}

}  // namespace
