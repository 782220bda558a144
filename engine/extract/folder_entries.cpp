#include "engine/extract/folder_entries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "rtl/files.h"

namespace zipengine {

namespace {

constexpr mode_t kPermissionBits = 0777;

// The folder descriptors are opened for their path only, which fchmod and futimens do not take; their /proc
// name does.
void ApplyTo(int folder, const TFolderEntry& wanted) {
    struct stat info {};
    if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const std::string self = rtl::DescriptorPath(folder);
    if (wanted.Time) {
        const auto times = LastWriteOnly(*wanted.Time);
        ::utimensat(AT_FDCWD, self.c_str(), times.data(), 0);
    }
    if (wanted.Mode == 0) return;
    const mode_t mode = (info.st_mode & ~kPermissionBits & 07777) | (wanted.Mode & info.st_mode & kPermissionBits);
    if (mode != (info.st_mode & 07777)) ::chmod(self.c_str(), mode);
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
