// File-system functions. Paths are UTF-16 and may use "\" or "/" as separator; on disk "/" is used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace rtl {

// Windows file attribute bits, as the engine stores and compares them.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faNormal = 0x80;

// The path with every "\" turned into "/", in UTF-8, as the system calls want it.
std::string NativePath(const std::u16string& path);

// The name under /proc that reaches an open descriptor, also one opened with O_PATH, for calls that take only a
// path (chmod, utimensat, linkat of an unnamed file).
std::string DescriptorPath(int fd);

// True for an existing file (links followed); a folder is not a file.
bool FileExists(const std::u16string& path);
bool DirectoryExists(const std::u16string& path);
// Creates the folder with all missing levels; true when it exists afterwards.
bool ForceDirectories(const std::u16string& path);
// The Windows attribute set of a file or folder: read-only when the owner may not write, directory for folders,
// archive for files; -1 when it cannot be read.
int32_t FileGetAttr(const std::u16string& path);
// Applies the low attribute bits (read-only clears the write permissions, otherwise owner write is granted);
// returns 0 on success, the errno value otherwise.
int FileSetAttr(const std::u16string& path, int32_t attr);
// Deletes a file (not a folder); a symbolic link itself is removed, not its target.
bool DeleteFile(const std::u16string& path);
// Renames a file, replacing an existing file (or link) of the new name; false on failure.
bool RenameFile(const std::u16string& oldPath, const std::u16string& newPath);
// Last-write time as a local DOS date-time (date in the high 16 bits), -1 when it cannot be read.
int32_t FileAge(const std::u16string& path);
// Sets the last-write time from a local DOS date-time; returns 0 on success, the errno value otherwise.
int FileSetDate(const std::u16string& path, int32_t dosDateTime);
// True when the path's drive letter is A: or B:, or the file lives on a block device with the removable flag.
bool IsRemovableDrive(const std::u16string& path);
// True when the block device (a file system's st_dev), or the disk it is a partition of, has the removable flag.
bool IsRemovableDevice(dev_t device);
std::u16string GetCurrentDir();

// Path pieces, both separators recognised: "C:\a\b.txt" -> folder "C:\a\", name "b.txt", extension ".txt".
std::u16string ExtractFilePath(const std::u16string& path);   // up to and including the last separator or ':'
std::u16string ExtractFileDir(const std::u16string& path);    // as ExtractFilePath, without a trailing separator
std::u16string ExtractFileName(const std::u16string& path);   // after the last separator or ':'
std::u16string ExtractFileExt(const std::u16string& path);    // from the last '.' of the name part, or empty
std::u16string ExtractFileDrive(const std::u16string& path);  // "C:" or "\\server\share", or empty
bool IsPathDelimiter(char16_t c);

// Whether a DOS date-time names a real calendar moment (no month 0, no 31 April, no hour 24).
bool IsValidDosDateTime(int32_t dosDateTime);
// Converts between a DOS date-time (local time) and Unix time.
int64_t DosDateTimeToUnix(int32_t dosDateTime);
int32_t UnixToDosDateTime(int64_t unixTime);

}  // namespace rtl
