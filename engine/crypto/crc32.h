// The ZIP CRC-32 (reflected polynomial 0xEDB88320).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zipengine {

namespace detail {
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}
// Visible here so that the byte step inlines into the traditional cipher's loop.
inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();
}  // namespace detail

// The 256-entry byte table of the ZIP CRC-32.
inline const std::array<uint32_t, 256>& Crc32Table() { return detail::kCrc32Table; }

// One table step without the initial and final inversion: Table[(crc xor b) and 0xFF] xor (crc shr 8).
// This raw step also drives the key schedule of the traditional cipher.
inline uint32_t Crc32Step(uint8_t b, uint32_t crc) { return detail::kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }

// Advances the raw CRC register over len bytes; the same as Crc32Step over every byte, only faster (ISA-L or zlib).
// A full CRC-32 starts the register at 0xFFFFFFFF and complements the result at the end:
//   uint32_t crc = ~Crc32Update(0xFFFFFFFF, data, len);
// Feeding consecutive pieces with the register carried over gives the same value as one call.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t len);

}  // namespace zipengine
