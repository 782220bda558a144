// Crafts small ZIP archives byte by byte for tests: any name, stored or deflated data, AES encryption, and recorded
// fields (method, CRC-32, sizes, attributes, time) that may deliberately disagree with the data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/crypto/aes_transform.h"

namespace testsupport {

struct CraftedEntry {
    std::string name;                          // stored as given (8-bit, "/" or anything else)
    std::string data;                          // the plain bytes
    bool deflate = false;                      // store the data deflated (raw deflate) instead of as they are
    std::optional<uint16_t> method;            // recorded method; default 8 when deflated, else 0
    std::optional<uint32_t> crc;               // recorded CRC-32; default the real one
    std::optional<uint32_t> uncompressedSize;  // recorded size; default the real one
    std::optional<uint32_t> compressedSize;    // recorded compressed size; default the real one
    uint32_t externalAttr = 0x20;
    uint16_t dosTime = 0x6000;  // 12:00:00
    uint16_t dosDate = 0x5021;  // 2020-01-01
    // AES-256 in the AE-2 form (method 99, CRC-32 0 unless crc is given) with this password's bytes as they stand.
    std::optional<std::string> aesPassword;
    // Traditional encryption with this password's bytes as they stand; the encryption header is classicHeader
    // (11 bytes) followed by the check byte, the high byte of the recorded CRC-32.
    std::optional<std::string> classicPassword;
    std::string classicHeader = std::string(11, '\x5A');
    uint16_t versionMadeBy = 20;  // host system in the high byte (3: Unix)
    std::string extra;            // extra blocks, in the local header and the directory alike
};

inline std::string RawDeflate(const std::string& data, int level = 6) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

inline uint32_t Crc32Of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace detail {
inline void Put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

}  // namespace detail

// The traditional cipher, written apart from the engine's: keys from the password, then byte by byte.
class ClassicCipher {
public:
    explicit ClassicCipher(const std::string& password) {
        for (char c : password) Update(static_cast<uint8_t>(c));
    }
    std::string Encrypt(const std::string& plain) {
        std::string out;
        for (char c : plain) {
            const uint8_t p = static_cast<uint8_t>(c);
            out += char(p ^ KeyByte());
            Update(p);
        }
        return out;
    }
    std::string Decrypt(const std::string& stored) {
        std::string out;
        for (char c : stored) {
            const uint8_t p = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ KeyByte());
            out += char(p);
            Update(p);
        }
        return out;
    }

private:
    static uint32_t CrcByte(uint32_t crc, uint8_t byte) {
        return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, &byte, 1));
    }
    uint8_t KeyByte() const {
        const uint32_t t = (FKeys[2] | 2) & 0xFFFF;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    void Update(uint8_t byte) {
        FKeys[0] = CrcByte(FKeys[0], byte);
        FKeys[1] = (FKeys[1] + (FKeys[0] & 0xFF)) * 134775813u + 1;
        FKeys[2] = CrcByte(FKeys[2], static_cast<uint8_t>(FKeys[1] >> 24));
    }
    uint32_t FKeys[3] = {0x12345678, 0x23456789, 0x34567890};
};

namespace detail {

// The AE-2 stored data of plain (already compressed) bytes: salt, verifier, encrypted bytes, authentication code.
// Enciphered with the engine's own transform, which is checked against published vectors on its own.
inline std::string AesEncrypted(const std::string& plain, const std::string& password) {
    zipengine::TAESCryptoTransform aes(256, 2, 0);
    aes.Initialize(zipengine::TCryptoTransformMode::Encryption, zipengine::TDirItem{});
    aes.GenerateKey(password);
    const std::vector<uint8_t> start = aes.GetFileStorageStartBlock();
    std::vector<uint8_t> data(plain.begin(), plain.end());
    aes.EncryptBuffer(data.data(), 0, static_cast<int32_t>(data.size()), data.data(), 0);
    const std::vector<uint8_t> end = aes.GetFileStorageEndBlock();
    std::string stored(start.begin(), start.end());
    stored.append(data.begin(), data.end());
    stored.append(end.begin(), end.end());
    return stored;
}

// The AES extra block: version 2, "AE", strength 3 (256 bits), the method of the data inside.
inline std::string AesExtraBlock(uint16_t method) {
    std::string block;
    Put16(block, 0x9901);
    Put16(block, 7);
    Put16(block, 2);
    block += "AE";
    block += char(3);
    Put16(block, method);
    return block;
}
}  // namespace detail

// The archive: local headers with data, central directory, end record.
inline std::string BuildZip(const std::vector<CraftedEntry>& entries) {
    using detail::Put16;
    using detail::Put32;
    std::string zip;
    std::string central;
    for (const CraftedEntry& e : entries) {
        std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
        uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        uint32_t crc = e.crc.value_or(Crc32Of(e.data));
        uint16_t flags = 0;
        std::string extra = e.extra;
        if (e.classicPassword) {
            stored = ClassicCipher(*e.classicPassword).Encrypt(e.classicHeader + char(crc >> 24) + stored);
            flags = 1;
        }
        if (e.aesPassword) {
            stored = detail::AesEncrypted(stored, *e.aesPassword);
            extra += detail::AesExtraBlock(method);
            method = 99;
            crc = e.crc.value_or(0);
            flags = 1;
        }
        const uint32_t size = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
        const uint32_t packed = e.compressedSize.value_or(static_cast<uint32_t>(stored.size()));
        const uint32_t offset = static_cast<uint32_t>(zip.size());

        Put32(zip, 0x04034B50);
        Put16(zip, 20);
        Put16(zip, flags);
        Put16(zip, method);
        Put16(zip, e.dosTime);
        Put16(zip, e.dosDate);
        Put32(zip, crc);
        Put32(zip, packed);
        Put32(zip, size);
        Put16(zip, static_cast<uint16_t>(e.name.size()));
        Put16(zip, static_cast<uint16_t>(extra.size()));
        zip += e.name;
        zip += extra;
        zip += stored;

        Put32(central, 0x02014B50);
        Put16(central, e.versionMadeBy);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, e.dosTime);
        Put16(central, e.dosDate);
        Put32(central, crc);
        Put32(central, packed);
        Put32(central, size);
        Put16(central, static_cast<uint16_t>(e.name.size()));
        Put16(central, static_cast<uint16_t>(extra.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, e.externalAttr);
        Put32(central, offset);
        central += e.name;
        central += extra;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    Put32(zip, 0x06054B50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, static_cast<uint16_t>(entries.size()));
    Put16(zip, static_cast<uint16_t>(entries.size()));
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, centralOffset);
    Put16(zip, 0);
    return zip;
}

}  // namespace testsupport
