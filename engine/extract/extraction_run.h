// What an extraction run keeps from one entry to the next: its open output folders, the unnamed files made ahead
// for them, and the links it makes and the folder times and modes it sets last.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/extract/dest_walker.h"
#include "engine/extract/folder_entries.h"
#include "engine/extract/link_entry.h"
#include "engine/extract/unnamed_file_supply.h"

namespace zipengine {

struct TExtractionRun {
    TOutputFolders Folders;
    // Declared after the folders: it ends, and stops using their descriptors, before they are closed.
    TUnnamedFileSupply UnnamedFiles;
    std::vector<TLinkEntry> Links;
    std::vector<TFolderEntry> FolderEntries;
    // The last DOS date-time converted and its Unix time: entries of one archive often share their times, and
    // each conversion from local time may consult the time zone files.
    int32_t LastDosTime = -1;
    int64_t LastUnixTime = 0;
};

}  // namespace zipengine
