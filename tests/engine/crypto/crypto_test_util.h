// Helpers shared by the crypto tests: hex conversion, sample bytes, files of bytes and raw archive parsing.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/directory/zip_records.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

namespace crypto_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

inline Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic, partly compressible test content.
inline Bytes SampleContent(size_t size, uint32_t seed = 1) {
    Bytes out(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i % 3 == 0) ? uint8_t(x >> 24) : uint8_t("lorem ipsum dolor sit amet "[i % 27]);
    }
    return out;
}

using testsupport::FindTool;
using testsupport::RunQuiet;
using testsupport::TempDir;

inline void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    testsupport::WriteFile(path, std::string(data.begin(), data.end()));
}

inline Bytes ReadFile(const std::filesystem::path& path) { return AsBytes(testsupport::ReadFile(path)); }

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

inline std::vector<RawEntry> ParseArchive(const Bytes& zip) {
    using namespace zipengine;
    size_t eocd = zip.size() - TZAZipCentralDirEnd::Size;
    while (GetLE32(&zip[eocd]) != ZipCentralDirEndSignature) {
        if (eocd == 0) throw std::runtime_error("no end record");
        --eocd;
    }
    const uint16_t count = GetLE16(&zip[eocd + 10]);
    size_t p = GetLE32(&zip[eocd + 16]);
    std::vector<RawEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        if (GetLE32(&zip[p]) != ZipCentralDirSignature) throw std::runtime_error("bad central header");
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
            if (id == AESExtraFieldID && size >= 7) {
                e.aesVersion = GetLE16(&zip[x + 4]);
                e.aesStrength = zip[x + 8];
                e.aesMethod = GetLE16(&zip[x + 9]);
            }
            x += 4 + size;
        }
        if (GetLE32(&zip[local]) != ZipLocalHeaderSignature) throw std::runtime_error("bad local header");
        e.dataOffset = local + TZAZipLocalHeader::Size + GetLE16(&zip[local + 26]) + GetLE16(&zip[local + 28]);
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

// Inflates raw deflate data; nothing when the data are not a complete deflate stream.
inline std::optional<Bytes> InflateRaw(const Bytes& packed, size_t expectedSize) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
    Bytes out(expectedSize + 1);
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = uInt(packed.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const size_t produced = out.size() - zs.avail_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

// The entry's plain content from its decrypted stored bytes.
inline std::optional<Bytes> Unpack(uint16_t method, const Bytes& stored, size_t size) {
    if (method == 0) return stored;
    return InflateRaw(stored, size);
}

}  // namespace crypto_test
