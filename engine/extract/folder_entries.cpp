#include "engine/extract/folder_entries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace zipengine {

namespace {

constexpr mode_t kPermissionBits = 0777;

// The folder descriptors are opened for their path only, which fchmod and futimens do not take; their /proc
// name does.
void ApplyTo(int folder, const TFolderEntry& wanted) {
    struct stat info {};
    if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    if (wanted.Time) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(wanted.Time->Seconds);
        times[1].tv_nsec = wanted.Time->Nanoseconds;
        ::utimensat(AT_FDCWD, self, times, 0);
    }
    if (wanted.Mode == 0) return;
    const mode_t mode = (info.st_mode & ~kPermissionBits & 07777) | (wanted.Mode & info.st_mode & kPermissionBits);
    if (mode != (info.st_mode & 07777)) ::chmod(self, mode);
}

}  // namespace

void ApplyFolderEntries(TOutputFolders& folders, const std::vector<TFolderEntry>& modes) {
    std::vector<const TFolderEntry*> order;
    for (const TFolderEntry& mode : modes) order.push_back(&mode);
    std::stable_sort(order.begin(), order.end(), [](const TFolderEntry* a, const TFolderEntry* b) {
        return a->Folders.size() > b->Folders.size();
    });
    for (const TFolderEntry* mode : order) {
        try {
            ApplyTo(folders.Open(mode->Base, mode->Folders, false), *mode);
        } catch (const TFolderWalkError&) {
            // Gone or replaced since it was made: nothing to give bits to.
        }
    }
}

}  // namespace zipengine
