/*
 * Opens the folders that extracted entries are written into and keeps their descriptors in a cache
 * keyed by base and component path, so later entries reuse an open folder. Open finds the deepest
 * cached level, then opens only the deeper levels, each relative to its parent's descriptor; only
 * the base is opened by path. When the cache would pass its limit, every descriptor is closed and
 * the generation rises, so descriptor numbers and removable answers that callers hold stop being
 * valid. Failures come out as TFolderWalkError with the kind, the folder path and errno.
 */
#include "engine/extract/dest_walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

// Kept descriptors: a run over very many folders starts over rather than running out of descriptors.
constexpr size_t kMaxKeptFolders = 256;

// O_PATH: a folder that may be written to but not listed can still receive files.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Adds a "/" only when it is needed: ("a/", "b") gives "a/b", ("a", "b") gives "a/b", and ("",
// "b") gives "b".
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

TOutputFolders::~TOutputFolders() { ForgetAll(); }

void TOutputFolders::ForgetAll() {
    for (const auto& [key, fd] : FFolders) ::close(fd);
    FFolders.clear();
    FFolderRemovable.clear();  // the descriptors' numbers will be reused
    ++FGeneration;
}

int TOutputFolders::Open(const std::string& base, const std::vector<std::string>& components, bool create) {
    std::string key = base;
    // The NUL ends the base part of the key, and file paths cannot contain a NUL, so no base
    // string can collide with a base-plus-components key.
    key += '\0';
    // The deepest level already open.
    size_t known = 0;
    int fd = -1;
    {
        std::string probe = key;
        // Round 0 probes the base alone, and each later round adds one more component. With
        // ["x","y"] and only the base and "x" cached, the loop stops at "x/y" with known 1 and the
        // descriptor of "x".
        for (size_t i = 0; i <= components.size(); ++i) {
            if (i > 0) probe += (i > 1 ? "/" : "") + components[i - 1];
            auto it = FFolders.find(probe);
            if (it == FFolders.end()) break;
            fd = it->second;
            known = i;
        }
    }
    if (fd < 0 || known < components.size()) {
        // This counts the worst case, a new descriptor for the base and for every component. After
        // ForgetAll nothing is cached, so the walk restarts from the base.
        if (FFolders.size() + components.size() + 1 > kMaxKeptFolders) {
            ForgetAll();
            fd = -1;
            known = 0;
        }
    }
    if (fd < 0) {
        fd = OpenBase(base, create);
        FFolders.emplace(key, fd);
        known = 0;
    }
    std::string path = base;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) key += '/';
        key += components[i];
        // Levels before known are already cached. path is tracked for error messages only.
        if (i >= known) {
            fd = OpenBelow(fd, path, components[i], create);
            FFolders.emplace(key, fd);
        }
        path = Joined(path, components[i]);
    }
    return fd;
}

int TOutputFolders::OpenBase(const std::string& base, bool create) {
    const std::string native = base.empty() ? std::string(".") : base;
    int fd = ::open(native.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
        rtl::ForceDirectories(rtl::FromUtf8(native));
        fd = ::open(native.c_str(), kFolderFlags);
    }
    if (fd < 0)
        throw TFolderWalkError{create ? TFolderWalkError::CannotCreate : TFolderWalkError::NotAFolder, base, errno};
    return fd;
}

int TOutputFolders::OpenBelow(int parent, const std::string& parentPath, const std::string& name, bool create) {
    const std::string path = Joined(parentPath, name);
    int fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0) {
        // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return fd;
        ::close(fd);
        throw TFolderWalkError{TFolderWalkError::LinkInPath, path, ELOOP};
    }
    // EEXIST is accepted because the name may have appeared after the first openat, and the openat
    // below still refuses a link.
    if (errno == ENOENT && create) {
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            throw TFolderWalkError{TFolderWalkError::CannotCreate, path, errno};
        fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
        if (fd >= 0) return fd;
    }
    // errno is saved first because fstatat may overwrite it. fstatat then tells a link or an
    // existing non-folder apart from a missing name.
    const int error = errno;
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) throw TFolderWalkError{TFolderWalkError::LinkInPath, path, error};
        throw TFolderWalkError{TFolderWalkError::NotAFolder, path, error};
    }
    throw TFolderWalkError{create ? TFolderWalkError::CannotCreate : TFolderWalkError::NotAFolder, path, error};
}

bool TOutputFolders::IsRemovable(int folder) {
    const auto known = FFolderRemovable.find(folder);
    if (known != FFolderRemovable.end()) return known->second;
    struct stat info;
    // A failed fstat returns false without caching anything, so a later call asks again.
    if (::fstat(folder, &info) != 0) return false;
    auto it = FRemovable.find(info.st_dev);
    if (it == FRemovable.end()) it = FRemovable.emplace(info.st_dev, rtl::IsRemovableDevice(info.st_dev)).first;
    FFolderRemovable.emplace(folder, it->second);
    return it->second;
}

}  // namespace zipengine
