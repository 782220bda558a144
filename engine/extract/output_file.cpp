#include "engine/extract/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

#include "engine/extract/unnamed_file_supply.h"
#include "rtl/exceptions.h"
#include "rtl/files.h"

namespace zipengine {

namespace {

// ---- Part files that a signal ending the process must not leave behind ----

struct TPartSlot {
    std::atomic<int> folder{-1};  // -1 free, -2 being filled, else the folder's descriptor
    char name[NAME_MAX + 1] = {};
};

constexpr int kPartSlots = 64;
TPartSlot gPartSlots[kPartSlots];
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
struct sigaction gPreviousActions[2];

extern "C" void RemovePartFilesOnSignal(int signal) {
    const int which = signal == SIGINT ? 0 : 1;
    const struct sigaction& previous = gPreviousActions[which];
    const bool endsProcess = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
    if (!endsProcess) {
        // Whoever handled the signal before us decides; the files go when their owners unwind.
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(signal, nullptr, nullptr);
        else if (previous.sa_handler != SIG_IGN)
            previous.sa_handler(signal);
        return;
    }
    for (TPartSlot& slot : gPartSlots) {
        const int folder = slot.folder.load();
        if (folder >= 0) ::unlinkat(folder, slot.name, 0);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 2; ++i) {
            struct sigaction action {};
            action.sa_handler = RemovePartFilesOnSignal;
            sigemptyset(&action.sa_mask);
            for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESTART;
            ::sigaction(kEndingSignals[i], &action, &gPreviousActions[i]);
        }
    });
}

// The slot that now lists the part file, or -1 when all are taken (the file is then removed on the ordinary ways
// out only).
int RegisterPartFile(int folder, const std::string& name) {
    InstallSignalCleanup();
    for (int i = 0; i < kPartSlots; ++i) {
        int expected = -1;
        if (!gPartSlots[i].folder.compare_exchange_strong(expected, -2)) continue;
        std::memcpy(gPartSlots[i].name, name.c_str(), name.size() + 1);
        gPartSlots[i].folder.store(folder);
        return i;
    }
    return -1;
}

void UnregisterPartFile(int slot) {
    if (slot >= 0) gPartSlots[slot].folder.store(-1);
}

// ---- Names ----

// A hidden name beside the target: its start, a kind and a random tail. Only the start of the target's name is
// kept, so that the name fits wherever the target's name fits; a UTF-8 sequence is not cut.
std::string UniqueName(const std::string& target, const char* kind) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    size_t keep = std::min<size_t>(target.size(), 32);
    while (keep > 0 && keep < target.size() && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tail;
    uint64_t bits = random();
    for (int i = 0; i < 10; ++i, bits /= 36) tail += kDigits[bits % 36];
    return "." + target.substr(0, keep) + kind + tail;
}

bool ProcFdUsable() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

constexpr int kAttempts = 16;

// Gives an unnamed file a name. Linking the descriptor itself spares the kernel the walk through /proc; kernels
// that allow it only to privileged callers refuse it with ENOENT, and then the /proc path serves every later file.
bool LinkUnnamedFile(int file, int folder, const char* name) {
    static std::atomic<bool> descriptorLinks{true};
    if (descriptorLinks.load(std::memory_order_relaxed)) {
        if (::linkat(file, "", folder, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
        descriptorLinks.store(false, std::memory_order_relaxed);
    }
    return ::linkat(AT_FDCWD, rtl::DescriptorPath(file).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

TOutputFile::TOutputFile(int folder, const std::string& name, mode_t mode, const std::u16string& displayName,
                         TKind kind)
    : FFolder(folder), FName(name) {
    if (kind == UnnamedWherePossible && ProcFdUsable())
        FHandle = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (FHandle < 0) CreatePartFile(mode, displayName, errno);
}

TOutputFile::TOutputFile(int folder, uint64_t generation, const std::string& name, mode_t mode,
                         const std::u16string& displayName, TUnnamedFileSupply& supply)
    : FFolder(folder), FName(name) {
    if (ProcFdUsable()) FHandle = supply.Take(folder, generation, mode);
    if (FHandle < 0) CreatePartFile(mode, displayName, errno);
}

// No unnamed files here (vfat, exFAT, network shares): a part file that no one else can have created.
void TOutputFile::CreatePartFile(mode_t mode, const std::u16string& displayName, int error) {
    for (int attempt = 0; attempt < kAttempts && FHandle < 0; ++attempt) {
        FPartName = UniqueName(FName, ".part");
        FSlot = RegisterPartFile(FFolder, FPartName);
        FHandle = ::openat(FFolder, FPartName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (FHandle >= 0) return;
        error = errno;
        UnregisterPartFile(FSlot);
        FSlot = -1;
        if (error != EEXIST) break;
    }
    FPartName.clear();
    throw rtl::EFCreateError(displayName, rtl::SysErrorMessage(error));
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Discard() {
    if (FHandle < 0) return;
    ::close(FHandle);
    FHandle = -1;
    if (!FPartName.empty()) ::unlinkat(FFolder, FPartName.c_str(), 0);
    UnregisterPartFile(FSlot);
    FSlot = -1;
}

int64_t TOutputFile::Read(void* buffer, int64_t count) {
    const ssize_t n = ::pread(FHandle, buffer, static_cast<size_t>(count), FPosition);
    if (n <= 0) return 0;
    FPosition += n;
    return n;
}

int64_t TOutputFile::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(FHandle, static_cast<const uint8_t*>(buffer) + done,
                                   static_cast<size_t>(count - done), FPosition + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    FPosition += done;
    return done;
}

// The position is kept here: the decoder asks for it around every write, and that costs no system call.
int64_t TOutputFile::Seek(int64_t offset, rtl::TSeekOrigin origin) {
    switch (origin) {
        case rtl::TSeekOrigin::soBeginning: FPosition = offset; break;
        case rtl::TSeekOrigin::soCurrent: FPosition += offset; break;
        case rtl::TSeekOrigin::soEnd: FPosition = Size() + offset; break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

void TOutputFile::SetSize(int64_t newSize) {
    if (::ftruncate(FHandle, newSize) != 0) throw rtl::EWriteError();
    if (FPosition > newSize) FPosition = newSize;
}

int64_t TOutputFile::Size() {
    struct stat info;
    return ::fstat(FHandle, &info) == 0 ? int64_t(info.st_size) : 0;
}

int TOutputFile::SetModificationTime(const TEntryTime& time) {
    const auto times = LastWriteOnly(time);
    return ::futimens(FHandle, times.data()) == 0 ? 0 : errno;
}

void TOutputFile::Flush() { ::fsync(FHandle); }

bool TOutputFile::Commit() {
    bool done = false;
    if (FPartName.empty()) {
        done = LinkUnnamedFile(FHandle, FFolder, FName.c_str());
        // Something has the name: link under a unique name and rename over it, which replaces a file or link
        // without writing through it.
        for (int attempt = 0; !done && errno == EEXIST && attempt < kAttempts; ++attempt) {
            const std::string unique = UniqueName(FName, ".link");
            if (!LinkUnnamedFile(FHandle, FFolder, unique.c_str())) continue;
            done = ::renameat(FFolder, unique.c_str(), FFolder, FName.c_str()) == 0;
            if (!done) ::unlinkat(FFolder, unique.c_str(), 0);
            break;
        }
    } else {
        done = ::renameat(FFolder, FPartName.c_str(), FFolder, FName.c_str()) == 0;
        if (done) FPartName.clear();
    }
    Discard();
    return done;
}

}  // namespace zipengine
