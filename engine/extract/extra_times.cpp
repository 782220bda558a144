#include "engine/extract/extra_times.h"

#include "engine/byte_order.h"

namespace zipengine {

namespace {

constexpr uint16_t kNtfsBlock = 0x000A;
constexpr uint16_t kNtfsTimesTag = 0x0001;
constexpr uint16_t kExtendedTimestampBlock = 0x5455;
constexpr uint8_t kHasModificationTime = 0x01;
constexpr uint16_t kOldUnixBlock = 0x5855;
// Windows file times count 100 ns steps from 1601-01-01.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Four reserved bytes, then tagged attributes; tag 1 holds modification, access and creation time.
std::optional<TEntryTime> NtfsModification(const uint8_t* data, size_t size) {
    for (size_t at = 4; at + 4 <= size;) {
        const uint16_t tag = GetLE16(data + at);
        const size_t length = static_cast<size_t>(GetLE16(data + at + 2));
        at += 4;
        if (length > size - at) return std::nullopt;
        if (tag == kNtfsTimesTag && length >= 8) {
            const uint64_t ticks = GetLE64(data + at);
            if (ticks == 0) return std::nullopt;  // not recorded
            const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
            return TEntryTime{seconds, static_cast<int32_t>(ticks % kTicksPerSecond) * 100};
        }
        at += length;
    }
    return std::nullopt;
}

// A flags byte, then the times its bits announce, modification time first (signed 32-bit Unix seconds).
std::optional<TEntryTime> UnixModification(const uint8_t* data, size_t size) {
    if (size < 5 || (data[0] & kHasModificationTime) == 0) return std::nullopt;
    return TEntryTime{static_cast<int32_t>(GetLE32(data + 1)), 0};
}

// The older Unix block: access time, then modification time (unsigned 32-bit Unix seconds), then in local headers
// the owner's ids.
std::optional<TEntryTime> OldUnixModification(const uint8_t* data, size_t size) {
    if (size < 8) return std::nullopt;
    return TEntryTime{static_cast<int64_t>(GetLE32(data + 4)), 0};
}

}  // namespace

std::array<struct timespec, 2> LastWriteOnly(const TEntryTime& time) {
    std::array<struct timespec, 2> times{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.Seconds);
    times[1].tv_nsec = time.Nanoseconds;
    return times;
}

void TExtraTimes::Add(uint16_t headerID, const uint8_t* data, size_t size) {
    if (headerID == kNtfsBlock && !FNtfs)
        FNtfs = NtfsModification(data, size);
    else if (headerID == kExtendedTimestampBlock && !FUnix)
        FUnix = UnixModification(data, size);
    else if (headerID == kOldUnixBlock && !FOldUnix)
        FOldUnix = OldUnixModification(data, size);
}

}  // namespace zipengine
