#include "engine/extract/folder_modes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace zipengine {

namespace {

constexpr mode_t kPermissionBits = 0777;

// The folder descriptors are opened for their path only, which fchmod does not take; their /proc name does.
void LimitMode(int folder, mode_t wanted) {
    struct stat info {};
    if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const mode_t mode = (info.st_mode & ~kPermissionBits & 07777) | (wanted & info.st_mode & kPermissionBits);
    if (mode == (info.st_mode & 07777)) return;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    ::chmod(self, mode);
}

}  // namespace

void ApplyFolderModes(TOutputFolders& folders, const std::vector<TFolderMode>& modes) {
    std::vector<const TFolderMode*> order;
    for (const TFolderMode& mode : modes) order.push_back(&mode);
    std::stable_sort(order.begin(), order.end(),
                     [](const TFolderMode* a, const TFolderMode* b) { return a->Folders.size() > b->Folders.size(); });
    for (const TFolderMode* mode : order) {
        try {
            LimitMode(folders.Open(mode->Base, mode->Folders, false), mode->Mode);
        } catch (const TFolderWalkError&) {
            // Gone or replaced since it was made: nothing to give bits to.
        }
    }
}

}  // namespace zipengine
