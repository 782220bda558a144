// The folders that extracted entries are written into, walked below their base without following symbolic links.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zipengine {

// Why a folder could not be reached.
struct TFolderWalkError {
    enum TKind { LinkInPath, NotAFolder, CannotCreate } Kind;
    std::string Folder;  // the folder (base joined with the components up to the failing one)
    int Errno = 0;
};

// Opens output folders and keeps their descriptors for the rest of a run, so that each folder is looked up and
// created once however many entries it receives. The base folder is the user's choice and is opened as it is
// (links followed); every component below it is opened without following links: a path that runs into a link
// fails instead of leading elsewhere.
class TOutputFolders {
public:
    TOutputFolders() = default;
    ~TOutputFolders();
    TOutputFolders(const TOutputFolders&) = delete;
    TOutputFolders& operator=(const TOutputFolders&) = delete;

    // The descriptor (owned here, valid until the object ends) of base joined with the components (UTF-8, one
    // name each). With create, missing levels are made, the base with all its levels. Throws TFolderWalkError.
    int Open(const std::string& base, const std::vector<std::string>& components, bool create);

    // Changes whenever kept descriptors are closed: a descriptor's number names the same folder only as long as
    // the generation stays the same.
    uint64_t Generation() const { return FGeneration; }

    // Whether the folder's file system lives on a device with the removable flag (looked up once per device).
    bool IsRemovable(int folder);

private:
    int OpenBase(const std::string& base, bool create);
    int OpenBelow(int parent, const std::string& parentPath, const std::string& name, bool create);
    void ForgetAll();

    std::map<std::string, int> FFolders;  // base + "\0" + components joined with "/" -> descriptor
    std::map<dev_t, bool> FRemovable;
    std::map<int, bool> FFolderRemovable;
    uint64_t FGeneration = 0;  // by descriptor, so that a kept folder is asked about once
};

}  // namespace zipengine
