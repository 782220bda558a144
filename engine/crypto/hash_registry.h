// Hash algorithm descriptors and their registry. Consumers reach a hash function only through its descriptor,
// so that HMAC and PBKDF2 work with any registered hash. Only SHA-1 (number 3, name "SHA1") is registered.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zipengine {

constexpr uint16_t HashDescSig = 0x3D7A;
constexpr uint16_t HashDescSize = 80;
constexpr uint32_t HashDescVersion = 0x00010003;
constexpr int MaxHashAlgNum = 8;  // slots 0 .. 8
constexpr size_t MaxHashNameLength = 19;

using THashState = std::array<uint32_t, 16>;
using THashBuffer = std::array<uint8_t, 128>;
// A hash's final step zeroes all 64 bytes and writes its digest at the front.
using THashDigest = std::array<uint8_t, 64>;

// Running state shared by all hash functions.
struct THashContext {
    THashState Hash{};               // chaining state
    std::array<uint32_t, 4> MLen{};  // message length in bits, least significant word first
    THashBuffer Buffer{};            // partial block
    uint32_t Index = 0;              // bytes in Buffer
};

using THashInitProc = void (*)(THashContext& context);
using THashFinalProc = void (*)(THashContext& context, THashDigest& digest);
using THashUpdateXLProc = void (*)(THashContext& context, const void* data, uint32_t length);

struct THashDesc {
    uint16_t HSig = 0;
    uint16_t HDSize = 0;
    uint32_t HDVersion = 0;
    uint16_t HBlockLen = 0;
    uint16_t HDigestlen = 0;
    THashInitProc HInit = nullptr;
    THashFinalProc HFinal = nullptr;
    THashUpdateXLProc HUpdateXL = nullptr;
    uint32_t HAlgNum = 0;
    std::string_view HName;             // at most 19 characters
    const uint32_t* HPtrOID = nullptr;  // object identifier components
    uint16_t HLenOID = 0;
};
using PHashDesc = const THashDesc*;

// Stores the descriptor in slot number when it is present, valid (signature, size and version) and its HAlgNum
// equals number; anything else (including numbers outside 0 .. 8) is ignored.
void HashRegistryAdd(int number, PHashDesc desc);
// The valid descriptor in slot number, or nullptr (always for numbers outside 0 .. 8).
PHashDesc HashByNumber(int number);
// The first valid descriptor whose name equals name cut to 19 characters, ASCII letters compared
// case-insensitively; nullptr when none.
PHashDesc HashByName(std::string_view name);
// Hashes a whole byte range into digest; does nothing for a nullptr or invalid descriptor.
void HashWhole(PHashDesc desc, THashDigest& digest, const void* data, uint32_t length);

}  // namespace zipengine
