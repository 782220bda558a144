#include "engine/directory/entry_spans.h"

#include <algorithm>
#include <limits>

#include "engine/crypto/crc32.h"
#include "engine/directory/dir_array.h"
#include "engine/directory/zip_records.h"

namespace zipengine {

namespace {

struct TPlace {
    int64_t volume;
    int64_t offset;
    bool operator<(const TPlace& other) const {
        return volume != other.volume ? volume < other.volume : offset < other.offset;
    }
    bool operator==(const TPlace& other) const { return volume == other.volume && offset == other.offset; }
};

TPlace PlaceOf(const TDirItem& item, bool zip64) {
    int64_t volume = item.CentralDir.diskNumberStart;
    if (volume == 0xFFFF) volume = zip64 ? int64_t(item.Zip64ExtInfo.diskNumberStart) : 0;
    return {volume, item.LocalHeaderOffset()};
}

// offset + length without overflow: an end beyond every position counts as the largest one.
int64_t EndOf(int64_t offset, int64_t length) {
    if (length < 0 || offset > std::numeric_limits<int64_t>::max() - length) return std::numeric_limits<int64_t>::max();
    return offset + length;
}

// The least an entry's span can be: the fixed header, the name and the stored data.
int64_t LeastEnd(const TDirItem& item) {
    return EndOf(item.LocalHeaderOffset(), EndOf(TZAZipLocalHeader::Size + item.CentralDir.nameLength,
                                                 item.CompressedSize()));
}

}  // namespace

void TEntrySpans::Clear() {
    std::vector<int32_t>().swap(FSorted);
    std::vector<uint8_t>().swap(FState);
    FShared.clear();
}

void TEntrySpans::Build(const TZADirArray& dir, bool zip64, const std::vector<uint32_t>& nameCrcs) {
    Clear();
    FState.assign(static_cast<size_t>(dir.Count()), ssOwn);
    FSorted.reserve(static_cast<size_t>(dir.Count()));
    for (int32_t i = 0; i < dir.Count(); ++i)
        if (dir.ItemsPtr(i).CompressedSize() != 0) FSorted.push_back(i);
    auto place = [&](int32_t i) { return PlaceOf(dir.ItemsPtr(i), zip64); };
    // By place, and by item number at one place: positions are found by binary search.
    std::sort(FSorted.begin(), FSorted.end(), [&](int32_t a, int32_t b) {
        const TPlace pa = place(a), pb = place(b);
        return pa == pb ? a < b : pa < pb;
    });
    auto crcOf = [&](int32_t i) { return size_t(i) < nameCrcs.size() ? nameCrcs[size_t(i)] : 0u; };

    // Groups of entries at one place, in order, with the farthest least end reached so far and its group.
    size_t reachGroup = 0;
    bool reachMarked = false;
    int64_t reach = std::numeric_limits<int64_t>::min();
    int64_t reachVolume = -1;
    auto markGroup = [&](size_t first) {
        const TPlace at = place(FSorted[first]);
        for (size_t k = first; k < FSorted.size() && place(FSorted[k]) == at; ++k) FState[size_t(FSorted[k])] = ssOverlaps;
    };
    std::vector<std::pair<uint32_t, int32_t>> names;
    for (size_t first = 0; first < FSorted.size();) {
        const TPlace at = place(FSorted[first]);
        size_t last = first;
        int64_t groupEnd = LeastEnd(dir.ItemsPtr(FSorted[first]));
        while (last + 1 < FSorted.size() && place(FSorted[last + 1]) == at)
            groupEnd = std::min(groupEnd, LeastEnd(dir.ItemsPtr(FSorted[++last])));

        if (last > first) {
            // One local header for several entries: the header's name decides when it is read; of entries with
            // the same stored name only the first can be the one.
            names.clear();
            for (size_t k = first; k <= last; ++k) names.emplace_back(crcOf(FSorted[k]), FSorted[k]);
            std::sort(names.begin(), names.end());
            for (size_t k = 0; k < names.size(); ++k) {
                const bool copy = k > 0 && names[k - 1].first == names[k].first;
                FState[size_t(names[k].second)] = copy ? ssOverlaps : ssShared;
                if (!copy) FShared.emplace_back(names[k].second, names[k].first);
            }
        }
        if (at.volume == reachVolume && at.offset < reach) {
            markGroup(first);
            if (!reachMarked) markGroup(reachGroup);
            reachMarked = true;
        }
        if (at.volume != reachVolume || groupEnd > reach) {
            reach = groupEnd;
            reachVolume = at.volume;
            reachGroup = first;
            reachMarked = false;
        }
        first = last + 1;
    }
    std::sort(FShared.begin(), FShared.end());
}

std::vector<int32_t>::const_iterator TEntrySpans::GroupEnd(const TZADirArray& dir, bool zip64,
                                                          std::vector<int32_t>::const_iterator at) const {
    const TPlace place = PlaceOf(dir.ItemsPtr(*at), zip64);
    return std::upper_bound(at, FSorted.cend(), place,
                            [&](const TPlace& p, int32_t i) { return p < PlaceOf(dir.ItemsPtr(i), zip64); });
}

bool TEntrySpans::Accepts(const TZADirArray& dir, bool zip64, int32_t index, const TZAZipLocalHeader& local,
                          std::string_view localName) {
    if (index < 0 || size_t(index) >= FState.size()) return true;  // not judged
    const TDirItem& item = dir.ItemsPtr(index);
    const TPlace at = PlaceOf(item, zip64);
    const auto position = std::lower_bound(FSorted.cbegin(), FSorted.cend(), index, [&](int32_t i, int32_t wanted) {
        const TPlace p = PlaceOf(dir.ItemsPtr(i), zip64);
        return p == at ? i < wanted : p < at;
    });
    if (position == FSorted.cend() || *position != index) return true;  // no stored data
    if (FState[size_t(index)] == ssOverlaps) return false;
    if (FState[size_t(index)] == ssShared) {
        const auto shared = std::lower_bound(FShared.begin(), FShared.end(), std::make_pair(index, 0u));
        const uint32_t crc = ~Crc32Update(0xFFFFFFFF, localName.data(), localName.size());
        if (shared == FShared.end() || shared->first != index || shared->second != crc) return false;
    }
    // The real end, with the header's own name and extra lengths, must stay before the next entry's header.
    const auto next = GroupEnd(dir, zip64, position);
    if (next == FSorted.cend()) return true;
    const TPlace nextAt = PlaceOf(dir.ItemsPtr(*next), zip64);
    const int64_t end = EndOf(at.offset, EndOf(TZAZipLocalHeader::Size + int64_t(local.nameLength) + local.extraLength,
                                               item.CompressedSize()));
    if (nextAt.volume != at.volume || end <= nextAt.offset) return true;
    for (auto k = next; k != GroupEnd(dir, zip64, next); ++k) FState[size_t(*k)] = ssOverlaps;
    FState[size_t(index)] = ssOverlaps;
    return false;
}

}  // namespace zipengine
