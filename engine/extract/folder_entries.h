// Permission bits and times of folder entries, given to the folders at the end of a run: a folder that may not be
// written must still receive the entries that go into it, and each entry written into a folder changes its time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/extract/dest_walker.h"
#include "engine/extract/extra_times.h"

namespace zipengine {

// A folder entry's permission bits and time, waiting for the end of the run.
struct TFolderEntry {
    std::string Base;                  // where the output folders start (links followed)
    std::vector<std::string> Folders;  // the folders below the base, the entry's own last (no link followed)
    mode_t Mode;                       // read, write and execute bits from the entry; 0 keeps the folder's
    std::optional<TEntryTime> Time;    // the last-write time; none keeps the folder's
};

// Gives each folder the entry's time, and its bits limited to the bits it has (a folder made in the run has the
// umask applied already; one that was there is never opened further). Deeper folders go first, so that a parent
// that may not be searched any more does not keep its children from their turn, and a child's change does not
// touch its parent's time afterwards. A folder that cannot be reached or changed keeps what it has: bits and
// times are a courtesy here, as for files.
void ApplyFolderEntries(TOutputFolders& folders, const std::vector<TFolderEntry>& modes);

}  // namespace zipengine
