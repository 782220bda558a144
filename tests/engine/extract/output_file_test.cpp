// The file an entry is written to: it takes the target's place only when committed, replaces a file or link
// without writing through it, and a part file does not outlive a process ended by SIGINT or SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "engine/extract/output_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zipengine::TOutputFile;

// Sorted because directory_iterator yields entries in no fixed order.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds an O_PATH descriptor of a folder for TOutputFile; O_CLOEXEC keeps it out of any exec'd
// program.
class Folder {
public:
    explicit Folder(const fs::path& path) : FFd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() { close(FFd); }
    int Fd() const { return FFd; }

private:
    int FFd;
};

TEST(OutputFileTest, CommitReplacesDiscardLeavesAlone) {
    // The three names cover an existing file, a symlink to a file outside the folder, and a name
    // that does not exist yet.
    for (TOutputFile::TKind kind : {TOutputFile::UnnamedWherePossible, TOutputFile::PartFile}) {
        SCOPED_TRACE(kind);
        testsupport::TempDir tmp;
        const fs::path dir = tmp / "d";
        testsupport::WriteFile(dir / "file.txt", "old");
        testsupport::WriteFile(tmp / "outside.txt", "outside");
        fs::create_symlink(tmp / "outside.txt", dir / "link.txt");
        Folder folder(dir);
        for (const char* name : {"file.txt", "link.txt", "new.txt"}) {
            {
                // Goes out of scope without Commit; the later checks show it left neither "lost"
                // nor an extra file behind.
                TOutputFile discarded(folder.Fd(), name, 0644, u"x", kind);
                discarded.WriteBuffer("lost", 4);
            }
            TOutputFile file(folder.Fd(), name, 0644, u"x", kind);
            file.WriteBuffer("new", 3);
            EXPECT_EQ(file.Position(), 3);
            EXPECT_TRUE(file.Commit());
        }
        // Exactly three names means no part file is left over from either object.
        EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"file.txt", "link.txt", "new.txt"}));
        for (const char* name : {"file.txt", "link.txt", "new.txt"}) {
            EXPECT_FALSE(fs::is_symlink(dir / name));
            EXPECT_EQ(testsupport::ReadFile(dir / name), "new");
        }
        // The link was replaced, not written through, so its target keeps its old bytes.
        EXPECT_EQ(testsupport::ReadFile(tmp / "outside.txt"), "outside");
    }
}

TEST(OutputFileTest, PartFileGoesWithTheProcessOnSigintAndSigterm) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testsupport::TempDir tmp;
        int toParent[2], toChild[2];
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);
        const pid_t child = fork();
        // The child writes a part file, sends its name through the pipe, then blocks on a read
        // that never gets data until it is killed.
        if (child == 0) {
            Folder folder(tmp.Path());
            TOutputFile file(folder.Fd(), "target.txt", 0644, u"x", TOutputFile::PartFile);
            file.WriteBuffer("half", 4);
            const std::string name = file.PartName() + "\n";
            (void)!write(toParent[1], name.data(), name.size());
            char go;
            (void)!read(toChild[0], &go, 1);  // killed while waiting here
            // _exit skips the test framework's cleanup inside the forked child.
            _exit(0);
        }
        ASSERT_GT(child, 0);
        std::string name;
        char c;
        while (read(toParent[0], &c, 1) == 1 && c != '\n') name += c;
        EXPECT_TRUE(fs::exists(tmp / name)) << "the part file exists while it is written";
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        // The child must die from the signal itself, so any cleanup handler has to re-raise it
        // rather than exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        // The whole folder must be empty, so the part file was removed before the process ended.
        EXPECT_TRUE(fs::is_empty(tmp.Path()));
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
    }
}

}  // namespace
