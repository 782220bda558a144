/*
 * Builds every TStream helper on the virtual Read, Write and Seek alone, so they work for each
 * subclass. TFileStream keeps its own position and issues positioned pread/pwrite calls,
 * optionally serving small reads from a read-ahead window that each write or resize invalidates.
 * Opening maps the mode word's sharing bits to non-blocking flock locks. TMemoryStream keeps its
 * bytes in a vector that grows on write, and TStringStream fills one from an 8-bit string.
 */
#include "rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/exceptions.h"
#include "rtl/files.h"
#include "rtl/strings.h"

namespace rtl {

// Restores the caller's position after probing the end, so asking the size does not move the
// stream; TMemoryStream overrides this with its vector size.
int64_t TStream::Size() {
    int64_t position = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// Loops because Read may return fewer bytes than asked; a return of 0 or less before count is
// reached throws EReadError, so a caller gets all count bytes or an exception.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        int64_t n = Read(static_cast<uint8_t*>(buffer) + done, count - done);
        if (n <= 0) throw EReadError();
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        int64_t n = Write(static_cast<const uint8_t*>(buffer) + done, count - done);
        if (n <= 0) throw EWriteError();
        done += n;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // Count 0 means the whole source, rewound first, so bytes already read from it are copied
    // again.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Copies in pieces of at most 1 MiB through one buffer; count 2.5 MiB moves 1, 1 and 0.5 MiB.
    // A short side throws, so a returned value always equals count.
    constexpr int64_t kPiece = 1 << 20;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kPiece)));
    int64_t done = 0;
    while (done < count) {
        int64_t n = std::min(kPiece, count - done);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        done += n;
    }
    return done;
}

namespace {

// The name as the error messages show it: made absolute against the current folder.
std::u16string FullName(const std::u16string& fileName) {
    // A leading separator of either kind counts as absolute. Otherwise the current folder is
    // prefixed: "a.txt" in /tmp gives "/tmp/a.txt". If getcwd fails, the name stays as given.
    if (!fileName.empty() && (fileName[0] == u'/' || fileName[0] == u'\\')) return fileName;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return fileName;
    std::u16string dir = FromUtf8(cwd);
    if (dir.empty() || dir.back() != u'/') dir += u'/';
    return dir + fileName;
}

// The advisory lock that stands for the sharing bits of a file mode word.
int LockForSharing(uint16_t sharing) {
    switch (sharing) {
        case fmShareDenyWrite: return LOCK_SH;
        case fmShareDenyNone: return 0;
        default: return LOCK_EX;  // compatibility, exclusive, deny read
    }
}

// Takes the lock for the sharing mode; a deny-none opener only checks that nobody holds the file exclusively.
bool AcquireSharingLock(int fd, uint16_t sharing) {
    int lock = LockForSharing(sharing);
    // LOCK_NB makes a conflicting lock fail at once instead of blocking the open until the other
    // holder closes.
    if (lock != 0) return flock(fd, lock | LOCK_NB) == 0;
    // Deny-none takes no lock, yet this shared probe, released at once, refuses the open while
    // another holder has the file exclusively.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return false;
    flock(fd, LOCK_UN);
    return true;
}

}  // namespace

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
    std::string native = NativePath(fileName);
    if (mode == fmCreate) {
        struct stat st {};
        // An existing link is removed so that O_NOFOLLOW creates a regular file in its place
        // instead of failing on the link.
        if (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(native.c_str());
        FHandle = open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (FHandle < 0) throw EFCreateError(FullName(fileName), SysErrorMessage(errno));
        // A created file is locked exclusively, so any later open of it, even deny-none, fails
        // while this stream lives.
        if (!AcquireSharingLock(FHandle, fmShareExclusive)) {
            close(FHandle);
            FHandle = -1;
            throw EFCreateError(FullName(fileName), SysErrorMessage(EWOULDBLOCK));
        }
        return;
    }
    // Access is the low two bits (1 write, 2 read-write, 0 and 3 read-only); bits 4-7 carry the
    // sharing value.
    int access = mode & 3;
    int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    FHandle = open(native.c_str(), flags | O_CLOEXEC);
    int error = errno;
    if (FHandle >= 0) {
        struct stat st {};
        // A folder opens read-only without error on Linux, so it is caught here and reported as
        // EISDIR.
        if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
            error = EISDIR;
        } else if (!AcquireSharingLock(FHandle, mode & 0xF0)) {
            error = EWOULDBLOCK;
        } else {
            return;
        }
        // Closed here because the destructor does not run when the constructor throws.
        close(FHandle);
        FHandle = -1;
    }
    throw EFOpenError(FullName(fileName), SysErrorMessage(error));
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) close(FHandle);
}

// pread leaves the descriptor's offset alone, so Seek costs no system call. EINTR is retried; end
// of file or any other error ends the loop with a short count.
int64_t TFileStream::ReadAt(uint8_t* buffer, int64_t count, int64_t position) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n =
            ::pread(FHandle, buffer + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::ReadThroughWindow(uint8_t* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const int64_t offset = FPosition - FWindowStart;
        // An offset before FWindowStart, or at or past the loaded length, refills the window
        // starting exactly at the current position; an empty refill means end of file.
        if (offset < 0 || offset >= FWindowLength) {
            FWindowStart = FPosition;
            FWindowLength = ReadAt(FWindow.data(), static_cast<int64_t>(FWindow.size()), FPosition);
            if (FWindowLength == 0) break;
            continue;
        }
        // Example: window from 4096 holding 4096 bytes, position 5000, count 10: offset 904, n =
        // 10, copied without a system call.
        const int64_t n = std::min(count - done, FWindowLength - offset);
        std::memcpy(buffer + done, FWindow.data() + offset, static_cast<size_t>(n));
        done += n;
        FPosition += n;
    }
    return done;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // An empty window never qualifies because count is positive here; reads as long as the window
    // go straight to the file.
    if (count < static_cast<int64_t>(FWindow.size())) return ReadThroughWindow(bytes, count);
    const int64_t done = ReadAt(bytes, count, FPosition);
    FPosition += done;
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    // Written bytes may lie inside the window, so the window is dropped rather than patched.
    FWindowLength = 0;
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(FHandle, static_cast<const uint8_t*>(buffer) + done, static_cast<size_t>(count - done),
                             static_cast<off_t>(FPosition));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
        FPosition += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = FPosition;
    if (origin == TSeekOrigin::soBeginning) {
        base = 0;
    } else if (origin == TSeekOrigin::soEnd) {
        struct stat st {};
        if (fstat(FHandle, &st) != 0) return -1;
        base = static_cast<int64_t>(st.st_size);
    }
    // As with lseek: a position before the start fails and leaves the position as it was.
    if (offset < 0 && base + offset < 0) return -1;
    FPosition = base + offset;
    return FPosition;
}

void TFileStream::SetSize(int64_t newSize) {
    // Resizing changes bytes the window may hold; the position is kept, even past the new end.
    FWindowLength = 0;
    if (ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError(Format(u"Cannot set the size of \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
}

void TFileStream::BufferReads(int64_t windowSize) {
    FWindow.assign(static_cast<size_t>(std::max<int64_t>(0, windowSize)), 0);
    FWindowLength = 0;
}

void TFileStream::Flush() { fsync(FHandle); }

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // After a seek past the end, available is negative and the clamp gives 0. With 10 bytes,
    // position 8 and count 5, n is 2.
    int64_t available = static_cast<int64_t>(FData.size()) - FPosition;
    int64_t n = std::max<int64_t>(0, std::min(count, available));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t end = FPosition + count;
    if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? FPosition
                                                      : static_cast<int64_t>(FData.size());
    int64_t target = base + offset;
    // A target before the start is ignored and the old position is returned, where
    // TFileStream::Seek returns -1.
    if (target >= 0) FPosition = target;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
    FPosition = std::min<int64_t>(FPosition, static_cast<int64_t>(FData.size()));
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

TStringStream::TStringStream(const std::string& data) {
    // Writing leaves the position at the end; rewinding lets the first Read start at the string's
    // beginning.
    Write(data.data(), static_cast<int64_t>(data.size()));
    SetPosition(0);
}

std::string TStringStream::DataString() const { return std::string(Bytes().begin(), Bytes().end()); }

}  // namespace rtl
