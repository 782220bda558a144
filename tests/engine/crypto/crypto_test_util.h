// Helpers shared by the crypto tests: hex conversion, sample bytes, files of bytes, and the raw entries of archives
// made by peer tools.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/archive_records.h"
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

using testsupport::EntryNamed;
using testsupport::ParseArchive;
using testsupport::RawEntry;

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
