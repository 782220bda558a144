/*
 * Implements the traditional ZIP cipher on top of the raw CRC-32 step. ClassicInitKeys feeds the
 * password into three keys, each coded byte takes its key-stream byte from Key2, and the keys then
 * advance with the plaintext byte, so encryption and decryption keep identical key states.
 * ClassicCheckHeader drives the reading side: it decrypts the 12-byte header and leaves the keys
 * ready for the entry data.
 */
#include "engine/crypto/classic_cipher.h"

#include "engine/crypto/crc32.h"
#include "engine/directory/zip_records.h"
#include "rtl/streams.h"

namespace zipengine {

void ClassicUpdateKeys(uint8_t b, TZAClassicKeys& keys) {
    keys.Key0 = Crc32Step(b, keys.Key0);
    // Key1 accumulates the low byte of Key0 through a multiply-and-add step that wraps modulo
    // 2^32; its top byte then feeds Key2.
    keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * 134775813u + 1;
    keys.Key2 = Crc32Step(static_cast<uint8_t>(keys.Key1 >> 24), keys.Key2);
}

uint8_t ClassicStreamByte(const TZAClassicKeys& keys) {
    // Only the low 16 bits of Key2 matter, with bit 1 forced on; the second byte of the product is
    // the stream byte.
    uint32_t t = (keys.Key2 | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void ClassicInitKeys(const std::string& password, TZAClassicKeys& keys) {
    keys = TZAClassicKeys{};
    for (char c : password) ClassicUpdateKeys(static_cast<uint8_t>(c), keys);
}

void ClassicDecryptHeader(const std::string& password, TZAClassicKeys& keys, uint8_t* header) {
    ClassicInitKeys(password, keys);
    ClassicDecryptBuffer(header, ClassicHeaderSize, keys);
}

void ClassicDecryptBuffer(uint8_t* buffer, size_t count, TZAClassicKeys& keys) {
    // Work on local copies so that the compiler keeps the keys in registers.
    TZAClassicKeys k = keys;
    for (size_t i = 0; i < count; ++i) {
        // The keys advance with the decrypted byte, so this update must stay after the xor.
        uint8_t plain = buffer[i] ^ ClassicStreamByte(k);
        buffer[i] = plain;
        ClassicUpdateKeys(plain, k);
    }
    keys = k;
}

uint8_t ClassicEncryptByte(uint8_t b, TZAClassicKeys& keys) {
    uint8_t cipher = b ^ ClassicStreamByte(keys);
    ClassicUpdateKeys(b, keys);
    return cipher;
}

void ClassicEncryptBuffer(size_t count, size_t startIndex, uint8_t* buffer, TZAClassicKeys& keys) {
    TZAClassicKeys k = keys;
    for (size_t i = startIndex; i < startIndex + count; ++i) buffer[i] = ClassicEncryptByte(buffer[i], k);
    keys = k;
}

bool ClassicCheckHeader(rtl::TStream& stream, const std::string& password, TZAClassicKeys& keys, uint32_t crc32,
                        uint16_t lastModTime, uint16_t genPurposeFlag) {
    uint8_t header[ClassicHeaderSize];
    stream.ReadBuffer(header, ClassicHeaderSize);
    ClassicDecryptHeader(password, keys, header);
    // Only one byte is compared, so about one wrong password in 256 also returns true; the keys
    // are changed whether or not it matches.
    const uint8_t expected = (genPurposeFlag & gpfDataDescriptor) ? static_cast<uint8_t>(lastModTime >> 8)
                                                                  : static_cast<uint8_t>(crc32 >> 24);
    return header[ClassicHeaderSize - 1] == expected;
}

}  // namespace zipengine
