/*
 * Tests the rtl file helpers against the real disk inside a temporary folder: DOS date-time
 * conversion and stamping, the mapping of attributes onto permission bits, directory creation, and
 * existence checks and deletion around symbolic links, plus pure path splitting. FilesTest gives
 * each test its own root and names every location twice: as a Windows-style UTF-16 path handed to
 * the rtl calls, and as a std::filesystem path checked afterwards with POSIX calls. The time
 * checks install a fixed zone through ScopedTimeZone before any conversion, because the expected
 * values depend on local time.
 */
#include "rtl/files.h"

#include "rtl/strings.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedTimeZone;

class FilesTest : public ::testing::Test {
protected:
    // The path below the temporary folder, written with Windows separators.
    std::u16string WinPath(const std::string& relative) const {
        // Every '/' becomes '\\', including the leading one, so for a root /r the name "a/b" turns
        // into "\\r\\a\\b"; the rtl calls must therefore accept rooted backslash paths.
        return rtl::ReplaceAll(rtl::FromUtf8((FRoot / relative).string()), u'/', u'\\');
    }
    fs::path DiskPath(const std::string& relative) const { return FRoot / relative; }
    // Writes four bytes and closes the stream at the end of the full expression. An existing file
    // is overwritten, and the parent folder must already exist.
    void MakeFile(const std::string& relative) const { std::ofstream(DiskPath(relative)) << "data"; }

    // gtest builds a new fixture for each test, so each test gets its own FRoot and short names
    // like "f" or "missing" cannot collide between tests.
    testsupport::TempDir FRoot;
};

// Packs the date into the high 16 bits and the time into the low 16 bits, with seconds halved. For
// example, 2020-01-01 12:00:00 gives (40<<9 | 1<<5 | 1) = 0x5021 high and 12<<11 = 0x6000 low.
// Nothing is range-checked, so month 0 or April 31 packs as given.
uint32_t PackDos(int year, int month, int day, int hour, int minute, int second) {
    return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 | uint32_t(hour) << 11 |
           uint32_t(minute) << 5 | uint32_t(second / 2);
}

// timegm reads the fields as UTC whatever TZ is set, so the expected Unix times stay independent
// of ScopedTimeZone.
int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm utc = {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return ::timegm(&utc);
}

// Berlin's rules written out, so that the tests need no time-zone database on the machine.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUtc = "UTC0";

struct LocalTimeCase {
    const char* zone;
    int year, month, day, hour, minute, second;
    int utcOffset;  // seconds east of UTC at that moment
};

// 1980-01-01 00:00:00 and 2107-12-31 23:59:58 are the lowest and highest values the 7-bit year
// field and halved seconds can hold.
const LocalTimeCase kLocalTimeCases[] = {
    {kBerlin, 2021, 7, 15, 12, 34, 56, 7200},  // summer time
    {kBerlin, 2021, 1, 15, 12, 34, 56, 3600},  // winter time
    {kBerlin, 2024, 2, 29, 23, 59, 58, 3600},  // leap day, local date ahead of UTC's
    {kUtc, 2021, 7, 15, 12, 34, 56, 0},       {kUtc, 1980, 1, 1, 0, 0, 0, 0}, {kUtc, 2107, 12, 31, 23, 59, 58, 0},
};

TEST_F(FilesTest, DosDateTimeIsLocalTimeWithTwoSecondSteps) {
    for (const LocalTimeCase& c : kLocalTimeCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year) + "-" + std::to_string(c.month));
        ScopedTimeZone zone(c.zone);
        // Years from 2044 on set bit 31, so 2107 (year field 127) becomes a negative int32_t,
        // which the rtl functions must still accept.
        const int32_t dos = static_cast<int32_t>(PackDos(c.year, c.month, c.day, c.hour, c.minute, c.second));
        // Local wall time minus the offset east of UTC: Berlin summer 12:34:56 with 7200 gives
        // 10:34:56 UTC.
        const int64_t unixTime = UtcSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second) - c.utcOffset;

        EXPECT_EQ(rtl::DosDateTimeToUnix(dos), unixTime);
        EXPECT_EQ(rtl::UnixToDosDateTime(unixTime), dos);
        EXPECT_EQ(rtl::UnixToDosDateTime(unixTime + 1), dos);  // odd seconds fall to the even one below

        // Through a file: the last-write time is set, the access time is left alone.
        MakeFile("stamped");
        // Pins the access time to a fixed value and leaves the modification time unchanged
        // (UTIME_OMIT), so that the later check can show FileSetDate touched only the write time.
        struct timespec access[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, DiskPath("stamped").c_str(), access, 0), 0);
        // Returns 0 on success and an errno-style code otherwise, as the limit tests show.
        ASSERT_EQ(rtl::FileSetDate(WinPath("stamped"), dos), 0);
        struct stat info;
        ASSERT_EQ(::stat(DiskPath("stamped").c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime, unixTime);
        EXPECT_EQ(info.st_atime, 1000000000);
        EXPECT_EQ(rtl::FileAge(WinPath("stamped")), dos);
    }
}

// Runs in UTC so that every boundary below is an exact UTC instant.
TEST_F(FilesTest, DosDateTimeLimits) {
    ScopedTimeZone zone(kUtc);
    EXPECT_EQ(rtl::UnixToDosDateTime(0), -1);  // 1970 precedes DOS dates
    // 2108 needs a year field of 128, one more than its 7 bits hold.
    EXPECT_EQ(rtl::UnixToDosDateTime(UtcSeconds(2108, 1, 1, 0, 0, 0)), -1);
    MakeFile("f");
    const int32_t monthZero = static_cast<int32_t>(PackDos(2020, 0, 1, 0, 0, 0));
    const int32_t april31 = static_cast<int32_t>(PackDos(2020, 4, 31, 0, 0, 0));
    // PackDos builds these values without complaint; FileSetDate rejects them with EINVAL instead
    // of rolling April 31 over into May 1.
    EXPECT_EQ(rtl::FileSetDate(WinPath("f"), monthZero), EINVAL);
    EXPECT_EQ(rtl::FileSetDate(WinPath("f"), april31), EINVAL);
    // A valid date on a missing file reports ENOENT, while FileAge reports a missing file as -1.
    EXPECT_EQ(rtl::FileSetDate(WinPath("missing"), static_cast<int32_t>(PackDos(2020, 4, 30, 0, 0, 0))), ENOENT);
    EXPECT_EQ(rtl::FileAge(WinPath("missing")), -1);
}

TEST_F(FilesTest, ReadOnlyAttributeFollowsWritePermission) {
    MakeFile("f");
    // Sets the starting bits explicitly, so the result does not depend on the process umask.
    ASSERT_EQ(::chmod(DiskPath("f").c_str(), 0666), 0);
    // A plain writable file reports faArchive alone.
    EXPECT_EQ(rtl::FileGetAttr(WinPath("f")), rtl::faArchive);

    ASSERT_EQ(rtl::FileSetAttr(WinPath("f"), rtl::faReadOnly | rtl::faHidden | rtl::faArchive), 0);
    struct stat info;
    ASSERT_EQ(::stat(DiskPath("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);  // every write bit gone, read bits kept
    // faHidden was requested but is not reported back; only read-only is kept, through the
    // permission bits.
    EXPECT_EQ(rtl::FileGetAttr(WinPath("f")), rtl::faArchive | rtl::faReadOnly);
    if (::geteuid() != 0) {  // permission bits do not stop the super-user
        // errno is cleared so that the EACCES check proves open itself set it.
        errno = 0;
        EXPECT_EQ(::open(DiskPath("f").c_str(), O_WRONLY), -1);
        EXPECT_EQ(errno, EACCES);
    }

    ASSERT_EQ(rtl::FileSetAttr(WinPath("f"), rtl::faArchive), 0);
    ASSERT_EQ(::stat(DiskPath("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // only the owner gets write back
    EXPECT_EQ(rtl::FileGetAttr(WinPath("f")), rtl::faArchive);

    fs::create_directory(DiskPath("dir"));
    // A folder reports faDirectory without faArchive.
    EXPECT_EQ(rtl::FileGetAttr(WinPath("dir")), rtl::faDirectory);
    EXPECT_EQ(rtl::FileGetAttr(WinPath("missing")), -1);
    EXPECT_EQ(rtl::FileSetAttr(WinPath("missing"), 0), ENOENT);
}

TEST_F(FilesTest, ForceDirectoriesCreatesEveryLevel) {
    // Mixes both separators and ends with a trailing one; all of them must split levels.
    const std::u16string deep = WinPath("a") + u"\\b/c\\d\\";
    EXPECT_TRUE(rtl::ForceDirectories(deep));
    EXPECT_TRUE(fs::is_directory(DiskPath("a/b/c/d")));
    EXPECT_TRUE(rtl::ForceDirectories(deep));  // existing levels are fine

    MakeFile("a/file");
    // Fails when an existing level is a regular file.
    EXPECT_FALSE(rtl::ForceDirectories(WinPath("a\\file\\sub")));
    EXPECT_FALSE(rtl::ForceDirectories(u""));
}

// FileExists follows links and is true only for the files here, never for folders or dangling
// links. DirectoryExists follows a link to a folder.
TEST_F(FilesTest, ExistenceFollowsLinksAndTellsFilesFromFolders) {
    MakeFile("target");
    fs::create_directory(DiskPath("dir"));
    fs::create_symlink(DiskPath("target"), DiskPath("link"));
    fs::create_symlink(DiskPath("gone"), DiskPath("dangling"));
    fs::create_directory_symlink(DiskPath("dir"), DiskPath("dirlink"));

    EXPECT_TRUE(rtl::FileExists(WinPath("target")));
    EXPECT_TRUE(rtl::FileExists(WinPath("link")));
    EXPECT_FALSE(rtl::FileExists(WinPath("dangling")));
    EXPECT_FALSE(rtl::FileExists(WinPath("dir")));
    EXPECT_FALSE(rtl::FileExists(WinPath("dirlink")));
    EXPECT_FALSE(rtl::FileExists(u""));
    EXPECT_TRUE(rtl::DirectoryExists(WinPath("dir")));
    EXPECT_TRUE(rtl::DirectoryExists(WinPath("dirlink")));
    EXPECT_FALSE(rtl::DirectoryExists(WinPath("target")));
}

// DeleteFile removes the link itself and never its target. It also removes a dangling link, even
// though FileExists calls that false, and it refuses real folders.
TEST_F(FilesTest, DeleteFileRemovesLinksNotTargetsAndNoFolders) {
    MakeFile("target");
    fs::create_directory(DiskPath("dir"));
    fs::create_symlink(DiskPath("target"), DiskPath("link"));
    fs::create_symlink(DiskPath("gone"), DiskPath("dangling"));
    fs::create_directory_symlink(DiskPath("dir"), DiskPath("dirlink"));

    EXPECT_TRUE(rtl::DeleteFile(WinPath("link")));
    EXPECT_FALSE(fs::is_symlink(DiskPath("link")));
    EXPECT_TRUE(fs::is_regular_file(DiskPath("target")));

    EXPECT_TRUE(rtl::DeleteFile(WinPath("dangling")));
    EXPECT_FALSE(fs::is_symlink(DiskPath("dangling")));

    EXPECT_TRUE(rtl::DeleteFile(WinPath("dirlink")));
    EXPECT_FALSE(fs::is_symlink(DiskPath("dirlink")));
    EXPECT_TRUE(fs::is_directory(DiskPath("dir")));

    EXPECT_FALSE(rtl::DeleteFile(WinPath("dir")));
    EXPECT_TRUE(fs::is_directory(DiskPath("dir")));
    EXPECT_FALSE(rtl::DeleteFile(WinPath("missing")));

    EXPECT_TRUE(rtl::DeleteFile(WinPath("target")));
    EXPECT_FALSE(fs::exists(DiskPath("target")));
}

struct PathPiecesCase {
    std::u16string path, filePath, fileDir, fileName, fileExt, fileDrive;
};

// ExtractFileDir drops the trailing separator except right after a drive or a root, as "C:\\" and
// "\\" show. The extension starts at the last dot of the name part only, so "a.dir\\file" has
// none, "name." has ".", and ".hidden" is all extension. A UNC drive spans server and share, so in
// "//server/share" the share is both drive and file name.
TEST(FilePathPieces, BothSeparatorsAndDrives) {
    const PathPiecesCase cases[] = {
        {u"C:\\a\\b.txt", u"C:\\a\\", u"C:\\a", u"b.txt", u".txt", u"C:"},
        {u"C:/a/b.tar.gz", u"C:/a/", u"C:/a", u"b.tar.gz", u".gz", u"C:"},
        {u"a/b\\c", u"a/b\\", u"a/b", u"c", u"", u""},
        {u"C:b.txt", u"C:", u"C:", u"b.txt", u".txt", u"C:"},
        {u"C:\\", u"C:\\", u"C:\\", u"", u"", u"C:"},
        {u"\\file.txt", u"\\", u"\\", u"file.txt", u".txt", u""},
        {u"\\\\server\\share\\dir\\f", u"\\\\server\\share\\dir\\", u"\\\\server\\share\\dir", u"f", u"",
         u"\\\\server\\share"},
        {u"//server/share", u"//server/", u"//server", u"share", u"", u"//server/share"},
        {u"\\\\server\\", u"\\\\server\\", u"\\\\server", u"", u"", u"\\\\server"},
        {u"a.dir\\file", u"a.dir\\", u"a.dir", u"file", u"", u""},
        {u"name.", u"", u"", u"name.", u".", u""},
        {u".hidden", u"", u"", u".hidden", u".hidden", u""},
        {u"", u"", u"", u"", u"", u""},
    };
    for (const PathPiecesCase& c : cases) {
        SCOPED_TRACE(rtl::ToUtf8(c.path));
        EXPECT_EQ(rtl::ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(rtl::ExtractFileDir(c.path), c.fileDir);
        EXPECT_EQ(rtl::ExtractFileName(c.path), c.fileName);
        EXPECT_EQ(rtl::ExtractFileExt(c.path), c.fileExt);
        EXPECT_EQ(rtl::ExtractFileDrive(c.path), c.fileDrive);
    }
    // Backslashes become '/' and the text is encoded as UTF-8, so U+00E4 turns into the two bytes
    // C3 A4.
    EXPECT_EQ(rtl::NativePath(u"a\\b/c\u00e4"), "a/b/c\xc3\xa4");
}

TEST(RemovableDrive, FloppyLettersAndDevicesWithoutTheFlag) {
    // Drive letters A and B count as removable in either case and with either separator.
    EXPECT_TRUE(rtl::IsRemovableDrive(u"a:\\archive.zip"));
    EXPECT_TRUE(rtl::IsRemovableDrive(u"B:/archive.z01"));
    // procfs has no block device behind it, also for a name that does not exist below it.
    EXPECT_FALSE(rtl::IsRemovableDrive(u"/proc/self/status"));
    EXPECT_FALSE(rtl::IsRemovableDrive(u"\\proc\\no-such-entry\\deeper\\x.zip"));
}

TEST(CurrentDir, IsTheProcessWorkingFolder) {
    // Compared through NativePath, so GetCurrentDir must give the working folder with no trailing
    // separator.
    EXPECT_EQ(rtl::NativePath(rtl::GetCurrentDir()), fs::current_path().string());
}

}  // namespace
