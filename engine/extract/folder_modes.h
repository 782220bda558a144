// Permission bits of folder entries, given to the folders at the end of a run: a folder that may not be written
// must still receive the entries that go into it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/extract/dest_walker.h"

namespace zipengine {

// A folder entry's permission bits, waiting for the end of the run.
struct TFolderMode {
    std::string Base;                  // where the output folders start (links followed)
    std::vector<std::string> Folders;  // the folders below the base, the entry's own last (no link followed)
    mode_t Mode;                       // read, write and execute bits from the entry
};

// Gives each folder the entry's bits, limited to the bits it has (a folder made in the run has the umask applied
// already; one that was there is never opened further). Deeper folders go first, so that a parent that may not
// be searched any more does not keep its children from their turn. A folder that cannot be reached or changed
// keeps its bits: they are a courtesy, like the times.
void ApplyFolderModes(TOutputFolders& folders, const std::vector<TFolderMode>& modes);

}  // namespace zipengine
