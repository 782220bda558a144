// Byte order of stored values: the little-endian fields of ZIP records and extra blocks, and the big-endian words
// of SHA-1 and AES. A cursor reads or writes a record's fields one after another, each as wide as the field it
// fills, so that no field offset is counted by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zipengine {

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
    return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Reads little-endian fields in order from a buffer the caller has checked to be long enough.
class TLEReader {
public:
    explicit TLEReader(const uint8_t* data) : FData(data) {}

    // Fills field with the next sizeof(field) bytes.
    template <typename T>
    TLEReader& Read(T& field) {
        static_assert(std::is_unsigned_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
        if constexpr (sizeof(T) == 2)
            field = GetLE16(FData + FOffset);
        else if constexpr (sizeof(T) == 4)
            field = GetLE32(FData + FOffset);
        else
            field = GetLE64(FData + FOffset);
        FOffset += sizeof(T);
        return *this;
    }
    size_t Offset() const { return FOffset; }

private:
    const uint8_t* FData;
    size_t FOffset = 0;
};

// Writes little-endian fields in order into a buffer the caller has made long enough.
class TLEWriter {
public:
    explicit TLEWriter(uint8_t* data) : FData(data) {}

    template <typename T>
    TLEWriter& Write(T field) {
        static_assert(std::is_unsigned_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
        if constexpr (sizeof(T) == 2)
            PutLE16(FData + FOffset, field);
        else if constexpr (sizeof(T) == 4)
            PutLE32(FData + FOffset, field);
        else
            PutLE64(FData + FOffset, field);
        FOffset += sizeof(T);
        return *this;
    }
    size_t Offset() const { return FOffset; }

private:
    uint8_t* FData;
    size_t FOffset = 0;
};

}  // namespace zipengine
