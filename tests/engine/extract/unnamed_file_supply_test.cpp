// Unnamed files made ahead: each one handed out is unnamed, lives in the folder asked for, has the mode asked for,
// and nothing the supply made outlives it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "engine/extract/unnamed_file_supply.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zipengine::TUnnamedFileSupply;

// O_PATH gives a descriptor that only names the folder, for linkat and for Take; it cannot list
// the folder's entries.
int OpenFolder(const fs::path& path) { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Names an unnamed file by linking its /proc/self/fd entry with AT_SYMLINK_FOLLOW. linkat fails,
// with errno set, when the file lies on another file system than the folder, which is how the
// tests tell which folder a file was made in.
bool LinkInto(int file, int folder, const std::string& name) {
    // 40 bytes hold the 14-character prefix, any int and the terminator.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    return linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Counts this process's open descriptors. The iterator's own descriptor is counted the same way in
// every call, so two counts compare fairly.
size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A second folder on another file system, where a file made in the first cannot be linked.
std::optional<fs::path> FolderOnOtherDevice(const fs::path& than) {
    struct stat a {
    }, b{};
    // Gives up when either stat fails or /dev/shm shares the device, since a folder there could
    // not show a file made in the wrong place.
    if (stat(than.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
    // The process id keeps concurrent runs apart; TearDown removes the folder because it lies
    // outside tmp.
    fs::path path = fs::path("/dev/shm") / ("ze-supply-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directory(path, ec);
    if (ec) return std::nullopt;
    return path;
}

class UnnamedFileSupply : public ::testing::Test {
protected:
    void SetUp() override {
        // Both the link trick and the descriptor count need /proc.
        if (access("/proc/self/fd", X_OK) != 0) GTEST_SKIP() << "no /proc";
        // The probe skips file systems that reject O_TMPFILE instead of failing every test on
        // them.
        const int probe = open(tmp.Path().c_str(), O_TMPFILE | O_RDWR, 0600);
        if (probe < 0) GTEST_SKIP() << "no unnamed files on this file system";
        close(probe);
        // umask can be read only by setting it, so it is set and at once restored. open masks the
        // asked mode with it: with umask 027, 0644 becomes 0640.
        mask = umask(022);
        umask(mask);
    }
    void TearDown() override {
        if (other) fs::remove_all(*other);
    }

    testsupport::TempDir tmp;
    std::optional<fs::path> other;
    mode_t mask = 0;
};

TEST_F(UnnamedFileSupply, FilesAreUnnamedInTheFolderAndModeAskedFor) {
    fs::create_directory(tmp / "a");
    other = FolderOnOtherDevice(tmp.Path());
    // Without a second file system, b shares a's device and the link checks no longer tell the two
    // apart; the mode and link-count checks still run.
    const fs::path second = other ? *other : tmp / "b";
    fs::create_directory(second);
    const int a = OpenFolder(tmp / "a");
    const int b = OpenFolder(second);
    // Runs long enough for files to be made ahead, short runs, mode changes within a folder.
    const struct {
        int Folder;
        mode_t Mode;
        int Count;
    } runs[] = {{a, 0644, 40}, {b, 0644, 40}, {a, 0600, 3}, {b, 0644, 1},
                {a, 0600, 1},  {a, 0755, 25}, {b, 0644, 2}, {a, 0755, 30}};
    int serial = 0;
    {
        TUnnamedFileSupply supply;
        for (const auto& run : runs) {
            for (int i = 0; i < run.Count; ++i, ++serial) {
                SCOPED_TRACE(serial);
                const int file = supply.Take(run.Folder, 0, run.Mode);
                ASSERT_GE(file, 0);
                struct stat info {};
                ASSERT_EQ(fstat(file, &info), 0);
                // A link count of 0 means the file has no name in any folder.
                EXPECT_EQ(info.st_nlink, 0u);
                EXPECT_EQ(info.st_mode & 07777, run.Mode & ~mask);
                EXPECT_TRUE(LinkInto(file, run.Folder, "f" + std::to_string(serial))) << strerror(errno);
                close(file);
            }
        }
    }
    // Counted after the supply is gone: exactly the linked files remain, 99 in a and 43 in b, so
    // no other file the supply made has a name.
    const size_t inA = std::distance(fs::directory_iterator(tmp / "a"), fs::directory_iterator());
    const size_t inB = std::distance(fs::directory_iterator(second), fs::directory_iterator());
    EXPECT_EQ(inA, 40u + 3 + 1 + 25 + 30);
    EXPECT_EQ(inB, 40u + 1 + 2);
    close(a);
    close(b);
}

TEST_F(UnnamedFileSupply, ANewGenerationOfADescriptorNumberIsAnotherFolder) {
    other = FolderOnOtherDevice(tmp.Path());
    if (!other) GTEST_SKIP() << "no second file system to tell the folders apart";
    fs::create_directory(tmp / "a");
    const int folder = OpenFolder(tmp / "a");
    TUnnamedFileSupply supply;
    // Twenty takes give the supply a chance to make files ahead for the first folder.
    for (int i = 0; i < 20; ++i) close(supply.Take(folder, 0, 0644));
    // The number now names a folder elsewhere; files made ahead for the old one must not be handed out.
    const int elsewhere = OpenFolder(*other);
    // dup3 closes the old folder and puts the other device's folder under the same number. A file
    // made for the old folder would then fail to link with EXDEV.
    ASSERT_EQ(dup3(elsewhere, folder, O_CLOEXEC), folder);
    close(elsewhere);
    for (int i = 0; i < 20; ++i) {
        // The second argument changes from 0 to 1 together with the swap.
        const int file = supply.Take(folder, 1, 0644);
        ASSERT_GE(file, 0);
        EXPECT_TRUE(LinkInto(file, folder, "f" + std::to_string(i))) << i << ": " << strerror(errno);
        close(file);
    }
    close(folder);
}

TEST_F(UnnamedFileSupply, NothingOutlivesTheSupply) {
    // Counted before the folder is opened, so an equal count at the end shows the supply closed
    // every descriptor it opened.
    const size_t before = OpenDescriptors();
    const int folder = OpenFolder(tmp.Path());
    {
        TUnnamedFileSupply supply;
        for (int i = 0; i < 50; ++i) close(supply.Take(folder, 0, 0644));
        // Fifty takes with 0644 are followed by one with 0600, so the supply is destroyed right
        // after a change of mode.
        const int last = supply.Take(folder, 0, 0600);
        ASSERT_GE(last, 0);
        close(last);
    }
    close(folder);
    EXPECT_EQ(OpenDescriptors(), before);
    // No file was linked, so an empty folder shows the supply left no named file behind.
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

}  // namespace
