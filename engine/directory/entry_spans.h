// Where each entry lies in the archive, and which entries overlap another's: the stored span of an entry (its
// local header through the end of its data) belongs to that entry alone. A zip bomb points many directory entries
// at one span, or lets one entry's data run over the next entry's header, so that the same stored bytes are
// decoded again and again.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace zipengine {

class TZADirArray;
struct TDirItem;
struct TZAZipLocalHeader;

class TEntrySpans {
public:
    // Judges the loaded directory from what it records: an entry's span is at least its 30 header bytes, its name
    // and its compressed data. Entries whose spans overlap are marked; of entries that share one local header the
    // one whose name the header carries is decided when it is read (nameCrcs: the CRC-32 of each entry's stored
    // name). Entries without stored data cannot be decoded twice and take no part.
    void Build(const TZADirArray& dir, bool zip64, const std::vector<uint32_t>& nameCrcs);
    // No judgement at all (a directory rebuilt from the local headers, where each entry has a header of its own).
    void Clear();

    // Whether item index may be decoded, now that its local header (at its recorded offset) has been read:
    // false for an entry that overlaps another one, or that shares its header without carrying the header's
    // name. An entry whose data run over the next entry's header marks that entry too.
    bool Accepts(const TZADirArray& dir, bool zip64, int32_t index, const TZAZipLocalHeader& local,
                 std::string_view localName);

private:
    enum TState : uint8_t { ssOwn, ssShared, ssOverlaps };

    // The first position after the group of entries at the place of the entry at position at.
    std::vector<int32_t>::const_iterator GroupEnd(const TZADirArray& dir, bool zip64,
                                                  std::vector<int32_t>::const_iterator at) const;

    std::vector<int32_t> FSorted;  // items with stored data, by volume, local header offset and number
    std::vector<uint8_t> FState;   // per item
    // Items that share a header with others, with the CRC-32 of their stored names, by item number.
    std::vector<std::pair<int32_t, uint32_t>> FShared;
};

}  // namespace zipengine
