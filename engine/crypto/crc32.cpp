#include "engine/crypto/crc32.h"

#include <zlib.h>

namespace zipengine {
namespace {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

const std::array<uint32_t, 256>& Crc32Table() { return kCrc32Table; }

uint32_t Crc32Update(uint32_t crc, const void* data, size_t len) {
    // zlib works on the complemented register; its polynomial and table are the same.
    if (len == 0) return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFul, static_cast<const Bytef*>(data), len));
}

}  // namespace zipengine
