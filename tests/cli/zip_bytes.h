// Builds small ZIP archives byte by byte for cases that the peer tools refuse to make (hostile entry names).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

// Entries are kept in the order added and turned into bytes only when Bytes is called. Each
// becomes a stored local header followed by its data, and then come the central directory and the
// end record. No ZIP64 records are written, so names must fit 16-bit fields and data sizes 32-bit
// fields.
class StoredZip {
public:
    // Adds an entry with its data stored as it is, under the name exactly as given.
    void Add(const std::string& name, const std::string& data) { FEntries.push_back({name, data}); }

    std::string Bytes() const {
        std::string out, central;
        for (const auto& e : FEntries) {
            // zlib's crc32 started from 0 gives the CRC-32 of the whole data. The local and
            // central headers carry the same value and the same sizes, and the two sizes are equal
            // because nothing is compressed.
            uint32_t crc = static_cast<uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
            // The central header records where this local header starts, so the entry can be found
            // from the directory.
            uint32_t offset = static_cast<uint32_t>(out.size());
            Put32(out, 0x04034B50);
            Put16(out, 10);                  // version needed
            Put16(out, 0);                   // flags
            Put16(out, 0);                   // stored
            Put16(out, 0x6000);              // 12:00:00
            // The DOS date puts the years since 1980 in bits 9 and up, the month in bits 5 to 8
            // and the day in bits 0 to 4.
            Put16(out, (40 << 9) | (1 << 5) | 1);  // 2020-01-01
            Put32(out, crc);
            Put32(out, static_cast<uint32_t>(e.data.size()));
            Put32(out, static_cast<uint32_t>(e.data.size()));
            Put16(out, static_cast<uint16_t>(e.name.size()));
            Put16(out, 0);
            out += e.name + e.data;

            Put32(central, 0x02014B50);
            Put16(central, 20);
            Put16(central, 10);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0x6000);
            Put16(central, (40 << 9) | (1 << 5) | 1);
            Put32(central, crc);
            Put32(central, static_cast<uint32_t>(e.data.size()));
            Put32(central, static_cast<uint32_t>(e.data.size()));
            Put16(central, static_cast<uint16_t>(e.name.size()));
            Put16(central, 0);   // extra
            Put16(central, 0);   // comment
            Put16(central, 0);   // disk
            Put16(central, 0);   // internal attributes
            Put32(central, 0x20);  // archive bit
            Put32(central, offset);
            central += e.name;
        }
        // The central directory starts right after the last entry's data. The end record then
        // gives disk 0 in both disk fields, the entry count twice, the directory size and offset,
        // and no comment.
        uint32_t centralOffset = static_cast<uint32_t>(out.size());
        out += central;
        Put32(out, 0x06054B50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<uint16_t>(FEntries.size()));
        Put16(out, static_cast<uint16_t>(FEntries.size()));
        Put32(out, static_cast<uint32_t>(central.size()));
        Put32(out, centralOffset);
        Put16(out, 0);
        return out;
    }

private:
    struct Entry {
        std::string name, data;
    };
    // Values are written little-endian, as ZIP requires, and Put32 writes the low half first, so
    // Put32(0x04034B50) gives the bytes P, K, 3, 4.
    static void Put16(std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    }
    static void Put32(std::string& s, uint32_t v) {
        Put16(s, v & 0xFFFF);
        Put16(s, v >> 16);
    }
    std::vector<Entry> FEntries;
};

}  // namespace clitest
