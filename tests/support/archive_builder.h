// Crafts small ZIP archives byte by byte for tests: any name, stored or deflated data, and recorded fields
// (method, CRC-32, sizes, attributes, time) that may deliberately disagree with the data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct CraftedEntry {
    std::string name;                          // stored as given (8-bit, "/" or anything else)
    std::string data;                          // the plain bytes
    bool deflate = false;                      // store the data deflated (raw deflate) instead of as they are
    std::optional<uint16_t> method;            // recorded method; default 8 when deflated, else 0
    std::optional<uint32_t> crc;               // recorded CRC-32; default the real one
    std::optional<uint32_t> uncompressedSize;  // recorded size; default the real one
    std::optional<uint32_t> compressedSize;    // recorded compressed size; default the real one
    uint32_t externalAttr = 0x20;
    uint16_t dosTime = 0x6000;  // 12:00:00
    uint16_t dosDate = 0x5021;  // 2020-01-01
};

inline std::string RawDeflate(const std::string& data, int level = 6) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

inline uint32_t Crc32Of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace detail {
inline void Put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
}  // namespace detail

// The archive: local headers with data, central directory, end record.
inline std::string BuildZip(const std::vector<CraftedEntry>& entries) {
    using detail::Put16;
    using detail::Put32;
    std::string zip;
    std::string central;
    for (const CraftedEntry& e : entries) {
        const std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
        const uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        const uint32_t crc = e.crc.value_or(Crc32Of(e.data));
        const uint32_t size = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
        const uint32_t packed = e.compressedSize.value_or(static_cast<uint32_t>(stored.size()));
        const uint32_t offset = static_cast<uint32_t>(zip.size());

        Put32(zip, 0x04034B50);
        Put16(zip, 20);
        Put16(zip, 0);
        Put16(zip, method);
        Put16(zip, e.dosTime);
        Put16(zip, e.dosDate);
        Put32(zip, crc);
        Put32(zip, packed);
        Put32(zip, size);
        Put16(zip, static_cast<uint16_t>(e.name.size()));
        Put16(zip, 0);
        zip += e.name;
        zip += stored;

        Put32(central, 0x02014B50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, method);
        Put16(central, e.dosTime);
        Put16(central, e.dosDate);
        Put32(central, crc);
        Put32(central, packed);
        Put32(central, size);
        Put16(central, static_cast<uint16_t>(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, e.externalAttr);
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    Put32(zip, 0x06054B50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, static_cast<uint16_t>(entries.size()));
    Put16(zip, static_cast<uint16_t>(entries.size()));
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, centralOffset);
    Put16(zip, 0);
    return zip;
}

}  // namespace testsupport
