// Reading the records of an archive's bytes in tests, apart from the engine's own reading: the entries as the
// central directory describes them, with where their stored data begin; and changing a central record in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// One entry as the central directory describes it, with the offset of its stored data.
struct RawEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint32_t crc = 0;
    uint32_t compSize = 0;
    uint32_t uncompSize = 0;
    size_t dataOffset = 0;
    int aesStrength = 0;  // from the 0x9901 block, 0 when absent
    uint16_t aesVersion = 0;
    uint16_t aesMethod = 0;
};

// The entries of an archive without zip64 records, in directory order; raises when a record is not where the
// directory says.
inline std::vector<RawEntry> ParseArchive(const std::vector<uint8_t>& zip) {
    using zipengine::GetLE16;
    using zipengine::GetLE32;
    size_t eocd = zip.size() - 22;
    while (GetLE32(&zip[eocd]) != 0x06054B50) {
        if (eocd == 0) throw std::runtime_error("no end record");
        --eocd;
    }
    const uint16_t count = GetLE16(&zip[eocd + 10]);
    size_t p = GetLE32(&zip[eocd + 16]);
    std::vector<RawEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        if (GetLE32(&zip[p]) != 0x02014B50) throw std::runtime_error("bad central header");
        RawEntry e;
        e.flags = GetLE16(&zip[p + 8]);
        e.method = GetLE16(&zip[p + 10]);
        e.time = GetLE16(&zip[p + 12]);
        e.crc = GetLE32(&zip[p + 16]);
        e.compSize = GetLE32(&zip[p + 20]);
        e.uncompSize = GetLE32(&zip[p + 24]);
        const uint16_t nameLen = GetLE16(&zip[p + 28]), extraLen = GetLE16(&zip[p + 30]);
        const uint16_t commentLen = GetLE16(&zip[p + 32]);
        const size_t local = GetLE32(&zip[p + 42]);
        e.name.assign(reinterpret_cast<const char*>(&zip[p + 46]), nameLen);
        for (size_t x = p + 46 + nameLen; x + 4 <= p + 46 + nameLen + extraLen;) {
            const uint16_t id = GetLE16(&zip[x]), size = GetLE16(&zip[x + 2]);
            if (id == 0x9901 && size >= 7) {
                e.aesVersion = GetLE16(&zip[x + 4]);
                e.aesStrength = zip[x + 8];
                e.aesMethod = GetLE16(&zip[x + 9]);
            }
            x += 4 + size;
        }
        if (GetLE32(&zip[local]) != 0x04034B50) throw std::runtime_error("bad local header");
        e.dataOffset = local + 30 + GetLE16(&zip[local + 26]) + GetLE16(&zip[local + 28]);
        entries.push_back(e);
        p += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

inline RawEntry EntryNamed(const std::vector<RawEntry>& entries, const std::string& name) {
    for (const RawEntry& e : entries)
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + name);
}

// Changes the central directory record of the entry with the given stored name in place, in the archive file.
template <typename Change>
void PatchCentralRecord(const std::filesystem::path& archive, const std::string& name, Change change) {
    std::string bytes = ReadFile(archive);
    for (size_t p = bytes.find("PK\x01\x02"); p != std::string::npos; p = bytes.find("PK\x01\x02", p + 4)) {
        auto* record = reinterpret_cast<uint8_t*>(&bytes[p]);
        const uint16_t nameLength = zipengine::GetLE16(record + 28);
        if (nameLength == name.size() && bytes.compare(p + 46, nameLength, name) == 0) {
            change(record);
            WriteFile(archive, bytes);
            return;
        }
    }
    FAIL() << "no central record for " << name;
}

}  // namespace testsupport
