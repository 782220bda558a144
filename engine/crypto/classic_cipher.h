// The traditional ZIP stream cipher: three 32-bit keys advanced with every plaintext byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl {
class TStream;
}

namespace zipengine {

// Size of the encryption header in front of the entry data (counted in the compressed size).
constexpr int ClassicHeaderSize = 12;

// Key state of one entry; default-constructed it holds the three initial constants.
struct TZAClassicKeys {
    uint32_t Key0 = 0x12345678;
    uint32_t Key1 = 0x23456789;
    uint32_t Key2 = 0x34567890;
};

// Advances the keys with the plaintext byte b.
void ClassicUpdateKeys(uint8_t b, TZAClassicKeys& keys);
// The next key-stream byte; the keys are not changed.
uint8_t ClassicStreamByte(const TZAClassicKeys& keys);
// Resets the keys to the initial constants and feeds every password byte (no conversion, no terminator).
void ClassicInitKeys(const std::string& password, TZAClassicKeys& keys);
// ClassicInitKeys, then decrypts the 12 header bytes in place.
void ClassicDecryptHeader(const std::string& password, TZAClassicKeys& keys, uint8_t* header);
// Decrypts count bytes in place; consecutive calls continue the key stream.
void ClassicDecryptBuffer(uint8_t* buffer, size_t count, TZAClassicKeys& keys);
// Encrypts one byte and advances the keys with the plaintext.
uint8_t ClassicEncryptByte(uint8_t b, TZAClassicKeys& keys);
// Encrypts count bytes in place, beginning at buffer[startIndex].
void ClassicEncryptBuffer(size_t count, size_t startIndex, uint8_t* buffer, TZAClassicKeys& keys);

// Reads the 12-byte header at the stream's position (rtl::EReadError when fewer are left), decrypts it with the
// password and compares its last byte with the expected check value: the high byte of lastModTime when bit 3 of
// genPurposeFlag (data descriptor) is set, else the high byte of crc32. On true the keys are ready for the data.
bool ClassicCheckHeader(rtl::TStream& stream, const std::string& password, TZAClassicKeys& keys, uint32_t crc32,
                        uint16_t lastModTime, uint16_t genPurposeFlag);

}  // namespace zipengine
