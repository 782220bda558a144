// Symbolic-link entries: recognised by their Unix mode, checked against the destination, created at the end of
// the run (after every other entry, so that no entry of the run is written through one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/extract/extra_times.h"

namespace zipengine {

// An entry made on Unix (host system 3) whose mode (high half of the external attributes) is a symbolic link.
bool IsLinkEntry(uint16_t versionMadeBy, uint32_t externalAttr);

// Why a link target is refused, or empty when the link may be made. A link `depth` folders below the destination
// may only name a place inside it: not an absolute path, and ".." only at the start and no more often than the
// depth. A ".." after another component could climb back out through a link of the same run, since the
// components before it need not be folders.
std::u16string RefusedLinkTarget(const std::string& target, size_t depth);

// A link waiting for the end of the run.
struct TLinkEntry {
    std::u16string Name;              // the entry's name as failure events report it
    std::u16string Target;            // the full path as messages name it
    std::string Base;                 // where the output folders start (links followed)
    std::vector<std::string> Folder;  // the folders below the base (no link followed)
    std::string Leaf;
    std::string LinkTarget;
    std::optional<TEntryTime> Time;
};

// Creates the link in the folder (a descriptor), replacing a file or link of that name; 0 or the errno value.
int CreateLink(int folder, const std::string& leaf, const std::string& linkTarget,
               const std::optional<TEntryTime>& time);

}  // namespace zipengine
