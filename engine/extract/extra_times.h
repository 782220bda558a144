// File times recorded in an entry's extra blocks.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zipengine {

// A moment in UTC: seconds since 1970 and the nanoseconds within that second.
struct TEntryTime {
    int64_t Seconds = 0;
    int32_t Nanoseconds = 0;
};

// The two times utimensat and futimens take: the access time left as it is, the last-write time set to time.
std::array<struct timespec, 2> LastWriteOnly(const TEntryTime& time);

// Collects the modification times that an entry's extra blocks record. The NTFS block (0x000A, 100 ns steps) is
// the finest and wins; then the extended-timestamp block (0x5455), then the older Unix block (0x5855) that
// archivers of the 1990s wrote and some still do.
class TExtraTimes {
public:
    // Looks at one extra block; blocks of other kinds, and blocks too short for the time they announce, are ignored.
    void Add(uint16_t headerID, const uint8_t* data, size_t size);
    // The modification time, if a block held one.
    std::optional<TEntryTime> Modification() const { return FNtfs ? FNtfs : FUnix ? FUnix : FOldUnix; }

private:
    std::optional<TEntryTime> FNtfs;
    std::optional<TEntryTime> FUnix;
    std::optional<TEntryTime> FOldUnix;
};

}  // namespace zipengine
