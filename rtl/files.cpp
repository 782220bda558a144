/*
 * File-system helpers with Windows-style names and results, built on POSIX calls. Paths arrive as
 * UTF-16 and may use '\' or '/'; before each system call NativePath turns them into UTF-8 paths
 * with '/'. Failures come back as false, -1 or an errno value, never as exceptions. Timestamps are
 * exchanged as packed DOS date-times and converted to and from Unix time in the local time zone.
 * The Extract* functions work on the text alone and treat '\', '/' and ':' as delimiters.
 */
#include "rtl/files.h"

#include "rtl/strings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace rtl {

namespace {

bool StatPath(const std::u16string& path, struct stat& info) {
    // An empty path fails without calling stat, so errno is not set for it; FileSetAttr relies on
    // this and reports ENOENT itself.
    return !path.empty() && ::stat(NativePath(path).c_str(), &info) == 0;
}

// Drops trailing separators, keeping a lone root "/".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The folder that holds a path ("a/b" -> "a", "/a" -> "/", "a" -> "."), for walking up to an existing level.
std::string ParentFolder(const std::string& path) {
    // The walk in IsRemovableDrive ends at "/" and ".", because these are their own parents. Other
    // examples: "a/b/" gives "a" and "a//b" gives "a".
    const std::string trimmed = WithoutTrailingSlashes(path);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : WithoutTrailingSlashes(trimmed.substr(0, slash));
}

bool SysfsFlagIsSet(const std::string& fileName) {
    std::ifstream file(fileName);
    char flag = '0';
    // A missing or empty file reads as not set; only a first character '1' counts.
    return file.get(flag) && flag == '1';
}

// The removable flag of the block device that holds a file system object, or of the disk it is a partition of.
bool DeviceIsRemovable(dev_t device) {
    // For a partition, ".." of this folder is the whole disk, which is why the disk's flag is
    // checked second.
    const std::string deviceFolder =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    return SysfsFlagIsSet(deviceFolder + "/removable") || SysfsFlagIsSet(deviceFolder + "/../removable");
}

bool HasFloppyDriveLetter(const std::u16string& path) {
    // Only the letters A and B count, in either case, and the disk itself is not examined.
    if (path.size() < 2 || path[1] != u':') {
        return false;
    }
    const char16_t letter = path[0];
    return letter == u'A' || letter == u'a' || letter == u'B' || letter == u'b';
}

constexpr int kDosEpochYear = 1980;
// The year field has 7 bits, so 1980 + 127 = 2107 is the last year it can hold.
constexpr int kDosLastYear = kDosEpochYear + 127;

struct DosFields {
    int year, month, day, hour, minute, second;
};

// The high 16 bits hold the date: year since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4.
// The low 16 bits hold the time: hour in 11 to 15, minute in 5 to 10, seconds halved in 0 to 4.
// For example, 0x5021 in the high half unpacks to 2020-01-01.
DosFields UnpackDosDateTime(int32_t dosDateTime) {
    const uint32_t packed = static_cast<uint32_t>(dosDateTime);
    const uint32_t date = packed >> 16;
    const uint32_t time = packed & 0xFFFF;
    return {kDosEpochYear + int(date >> 9), int((date >> 5) & 0x0F), int(date & 0x1F), int(time >> 11),
            int((time >> 5) & 0x3F),        int(time & 0x1F) * 2};
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12. IsValidDosDateTime checks the month before this call is reached.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Index of the last character of path that is one of delimiters, or npos.
size_t LastDelimiter(const std::u16string& path, std::u16string_view delimiters) {
    return path.find_last_of(delimiters.data(), std::u16string::npos, delimiters.size());
}

constexpr std::u16string_view kPathAndDriveDelimiters = u"\\/:";

}  // namespace

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string NativePath(const std::u16string& path) { return ToUtf8(ReplaceAll(path, u'\\', u'/')); }

bool FileExists(const std::u16string& path) {
    struct stat info;
    return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::u16string& path) {
    struct stat info;
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool ForceDirectories(const std::u16string& path) {
    const std::string target = WithoutTrailingSlashes(NativePath(path));
    if (target.empty()) {
        // For "a/b/c" the levels are "a", "a/b" and "a/b/c". The search starts at index 1, so
        // "/x/y" gives "/x" and "/x/y" and never an empty level.
        return false;
    }
    // Create every level from the top; a level that exists already (or appears meanwhile) is fine.
    for (size_t slash = target.find('/', 1);; slash = target.find('/', slash + 1)) {
        const std::string level = target.substr(0, slash);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST && !DirectoryExists(FromUtf8(level))) {
            break;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // The result is decided by the original path alone. A level that exists as a plain file passes
    // as EEXIST, but the deeper levels then fail and this returns false.
    return DirectoryExists(path);
}

int32_t FileGetAttr(const std::u16string& path) {
    struct stat info;
    if (!StatPath(path, info)) {
        return -1;
    }
    // Every non-directory reads as faArchive, and only the owner's write bit decides faReadOnly.
    int32_t attr = S_ISDIR(info.st_mode) ? faDirectory : faArchive;
    if ((info.st_mode & S_IWUSR) == 0) {
        attr |= faReadOnly;
    }
    return attr;
}

int FileSetAttr(const std::u16string& path, int32_t attr) {
    struct stat info;
    if (!StatPath(path, info)) {
        return path.empty() ? ENOENT : errno;
    }
    // Permission and special bits are kept. Setting read-only clears all three write bits, but
    // clearing it restores only the owner's write bit.
    mode_t mode = info.st_mode & 07777;
    if ((attr & faReadOnly) != 0) {
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    return ::chmod(NativePath(path).c_str(), mode) == 0 ? 0 : errno;
}

bool DeleteFile(const std::u16string& path) {
    struct stat info;
    if (path.empty()) {
        return false;
    }
    const std::string native = NativePath(path);
    // lstat: a link is removed itself, even when it points at a folder.
    if (::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    return ::unlink(native.c_str()) == 0;
}

bool RenameFile(const std::u16string& oldPath, const std::u16string& newPath) {
    if (oldPath.empty() || newPath.empty()) {
        return false;
    }
    return ::rename(NativePath(oldPath).c_str(), NativePath(newPath).c_str()) == 0;
}

int32_t FileAge(const std::u16string& path) {
    struct stat info;
    if (!StatPath(path, info)) {
        return -1;
    }
    // This is also -1 for modification times outside 1980 to 2107, which UnixToDosDateTime cannot
    // pack.
    return UnixToDosDateTime(info.st_mtime);
}

int FileSetDate(const std::u16string& path, int32_t dosDateTime) {
    // The value is checked before the file is touched, so a bad date-time returns EINVAL even for
    // a missing path.
    if (!IsValidDosDateTime(dosDateTime)) {
        return EINVAL;
    }
    if (path.empty()) {
        return ENOENT;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(DosDateTimeToUnix(dosDateTime));
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0 ? 0 : errno;
}

bool IsRemovableDrive(const std::u16string& path) {
    if (HasFloppyDriveLetter(path)) {
        return true;
    }
    // A file that does not exist yet lives on the device of its nearest existing folder.
    std::string existing = path.empty() ? std::string(".") : NativePath(path);
    struct stat info;
    while (::stat(existing.c_str(), &info) != 0) {
        const std::string parent = ParentFolder(existing);
        if (parent == existing) {
            return false;
        }
        existing = parent;
    }
    return DeviceIsRemovable(info.st_dev);
}

bool IsRemovableDevice(dev_t device) { return DeviceIsRemovable(device); }

std::u16string GetCurrentDir() {
    // getcwd(nullptr, 0) allocates the buffer, and free releases it. A failure gives an empty
    // string.
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? FromUtf8(folder.get()) : std::u16string();
}

std::u16string ExtractFilePath(const std::u16string& path) {
    const size_t last = LastDelimiter(path, kPathAndDriveDelimiters);
    // The trailing delimiter is kept, so "C:\a\b.txt" gives "C:\a\" and "C:b" gives "C:".
    return last == std::u16string::npos ? std::u16string() : path.substr(0, last + 1);
}

std::u16string ExtractFileDir(const std::u16string& path) {
    size_t last = LastDelimiter(path, kPathAndDriveDelimiters);
    if (last == std::u16string::npos) {
        return {};
    }
    // "C:\a\" -> "C:\a", but a root ("C:\", "\") or a doubled separator keeps its separator.
    const bool afterDelimiter = last > 0 && kPathAndDriveDelimiters.find(path[last - 1]) != std::u16string::npos;
    if (last > 0 && IsPathDelimiter(path[last]) && !afterDelimiter) {
        --last;
    }
    return path.substr(0, last + 1);
}

std::u16string ExtractFileName(const std::u16string& path) {
    const size_t last = LastDelimiter(path, kPathAndDriveDelimiters);
    return last == std::u16string::npos ? path : path.substr(last + 1);
}

std::u16string ExtractFileExt(const std::u16string& path) {
    const size_t last = LastDelimiter(path, u".\\/:");
    // The dot is part of the result, so "a.tar.gz" gives ".gz". A delimiter after the last dot, as
    // in "d.x\f", gives an empty result.
    return last != std::u16string::npos && path[last] == u'.' ? path.substr(last) : std::u16string();
}

std::u16string ExtractFileDrive(const std::u16string& path) {
    if (path.size() >= 2 && path[1] == u':') {
        return path.substr(0, 2);
    }
    if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
        // "\\server\share": up to the separator after the share name (or the end).
        size_t separators = 0;
        size_t i = 2;
        for (; i < path.size(); ++i) {
            // Example: in "\\server\share\dir" the second separator after the leading pair is the
            // one after "share", so the result is "\\server\share".
            if (IsPathDelimiter(path[i]) && ++separators == 2) {
                break;
            }
        }
        if (i == path.size() && i > 2 && IsPathDelimiter(path.back())) {
            --i;  // "\\server\" names the server without its separator
        }
        return path.substr(0, i);
    }
    return {};
}

// The system refuses month 0, day 31 of April, hour 24 and so on.
bool IsValidDosDateTime(int32_t dosDateTime) {
    // The year field always falls within 1980 to 2107. The seconds field can reach 62, which is
    // why the seconds are still checked.
    const DosFields f = UnpackDosDateTime(dosDateTime);
    return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= DaysInMonth(f.year, f.month) && f.hour < 24 &&
           f.minute < 60 && f.second < 60;
}

bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

int64_t DosDateTimeToUnix(int32_t dosDateTime) {
    const DosFields f = UnpackDosDateTime(dosDateTime);
    struct tm local = {};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    local.tm_isdst = -1;  // let the zone rules decide summer or winter time
    return static_cast<int64_t>(std::mktime(&local));
}

int32_t UnixToDosDateTime(int64_t unixTime) {
    ::tzset();  // localtime_r need not notice a changed TZ by itself
    const time_t seconds = static_cast<time_t>(unixTime);
    struct tm local;
    if (::localtime_r(&seconds, &local) == nullptr) {
        return -1;
    }
    const int year = local.tm_year + 1900;
    if (year < kDosEpochYear || year > kDosLastYear) {
        return -1;  // outside what a DOS date can hold
    }
    // Example: 2020-01-01 00:00:13 packs to date 40<<9 | 1<<5 | 1 = 0x5021 and time 13/2 = 6, so
    // odd seconds round down to 12.
    const uint32_t date =
        uint32_t(year - kDosEpochYear) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    const uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return static_cast<int32_t>(date << 16 | time);
}

}  // namespace rtl
