// Crafts small ZIP archives byte by byte for tests: any name, stored or deflated data, traditional and AES
// encryption, extra blocks, comments, data descriptors, zip64 records, a stub in front, and recorded fields
// (method, CRC-32, sizes, offsets, counts) that may deliberately disagree with the data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
    uint16_t extractVersion = 20;
    uint16_t flags = 0;           // recorded beside the bits the encryption and the data descriptor set
    std::string extra;            // extra blocks, in the local header and the directory alike
    std::string localExtra;       // extra blocks of the local header only, after extra
    std::string centralExtra;     // extra blocks of the directory only, after extra
    std::string comment;          // the entry comment
    // Sizes and offset as all-ones markers in the central header, their values in a zip64 block.
    bool zip64 = false;
    // CRC-32 and sizes 0 in the local header (flag bit 3) and a data descriptor after the data.
    bool dataDescriptor = false;
    // Central header fields recorded differently from the truth.
    std::optional<uint32_t> centralCompSize, centralUnCompSize, centralOffset;
    std::optional<uint16_t> centralDiskStart;
};

// What surrounds the entries.
struct ArchiveLayout {
    std::string stub;                   // bytes in front of the archive
    bool offsetsFromFileStart = false;  // offsets count from the file's start, not the archive proper's
    std::string comment;
    std::optional<uint16_t> commentLength;    // recorded length, when it should differ from the comment's
    std::optional<uint16_t> entryCount;       // recorded 16-bit counts
    bool zip64 = false;                       // zip64 end record and locator (16-bit count 0xFFFF)
    std::optional<uint64_t> locatorOffset;    // where the locator says the zip64 end record is
    std::optional<uint64_t> zip64EntryCount;  // recorded 64-bit counts
    bool reverseCentral = false;              // central headers in the opposite order of the local ones
};

// An entry with its defaults, its data stored as they are or deflated.
inline CraftedEntry CraftedFile(std::string name, std::string data, bool deflate = false) {
    CraftedEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = deflate;
    return e;
}

// A stored entry with the given flag bits and local extra blocks.
inline CraftedEntry StoredEntry(std::string name, std::string data, uint16_t flags = 0, std::string localExtra = {}) {
    CraftedEntry e = CraftedFile(std::move(name), std::move(data));
    e.flags = flags;
    e.localExtra = std::move(localExtra);
    return e;
}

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

// Little-endian fields and extra blocks, for building records by hand.
inline std::string LE16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string LE32(uint32_t v) { return LE16(uint16_t(v)) + LE16(uint16_t(v >> 16)); }
inline std::string LE64(uint64_t v) { return LE32(uint32_t(v)) + LE32(uint32_t(v >> 32)); }

inline std::string ExtraBlock(uint16_t id, const std::string& data) {
    return LE16(id) + LE16(uint16_t(data.size())) + data;
}

// A "NUCX" name block's data.
inline std::string NucxData(const std::u16string& name) {
    std::string s = "NUCX" + LE32(uint32_t(name.size()));
    for (char16_t c : name) s += LE16(c);
    return s;
}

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
    return ExtraBlock(0x9901, LE16(2) + "AE" + char(3) + LE16(method));
}
}  // namespace detail

// The archive: local headers with data, central directory, end record.
inline std::string BuildZip(const std::vector<CraftedEntry>& entries, const ArchiveLayout& layout = {}) {
    const uint64_t base = layout.offsetsFromFileStart ? layout.stub.size() : 0;
    const uint32_t marker = 0xFFFFFFFF;
    std::string body, central;
    for (const CraftedEntry& e : entries) {
        std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
        uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        uint32_t crc = e.crc.value_or(Crc32Of(e.data));
        uint16_t flags = uint16_t(e.flags | (e.dataDescriptor ? 0x0008 : 0));
        std::string aesBlock;
        if (e.classicPassword) {
            stored = ClassicCipher(*e.classicPassword).Encrypt(e.classicHeader + char(crc >> 24) + stored);
            flags |= 1;
        }
        if (e.aesPassword) {
            stored = detail::AesEncrypted(stored, *e.aesPassword);
            aesBlock = detail::AesExtraBlock(method);
            method = 99;
            crc = e.crc.value_or(0);
            flags |= 1;
        }
        const uint32_t size = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
        const uint32_t packed = e.compressedSize.value_or(static_cast<uint32_t>(stored.size()));
        const uint64_t offset = base + body.size();

        const std::string localExtra = e.extra + e.localExtra + aesBlock;
        body +=
            LE32(0x04034B50) + LE16(e.extractVersion) + LE16(flags) + LE16(method) + LE16(e.dosTime) + LE16(e.dosDate);
        body += e.dataDescriptor ? LE32(0) + LE32(0) + LE32(0) : LE32(crc) + LE32(packed) + LE32(size);
        body += LE16(uint16_t(e.name.size())) + LE16(uint16_t(localExtra.size())) + e.name + localExtra + stored;
        if (e.dataDescriptor) body += LE32(0x08074B50) + LE32(crc) + LE32(packed) + LE32(size);

        std::string centralExtra = e.extra + e.centralExtra + aesBlock;
        if (e.zip64) centralExtra = ExtraBlock(0x0001, LE64(size) + LE64(packed) + LE64(offset)) + centralExtra;
        std::string header = LE32(0x02014B50) + LE16(e.versionMadeBy) + LE16(e.extractVersion) + LE16(flags) +
                             LE16(method) + LE16(e.dosTime) + LE16(e.dosDate) + LE32(crc);
        header += LE32(e.centralCompSize.value_or(e.zip64 ? marker : packed));
        header += LE32(e.centralUnCompSize.value_or(e.zip64 ? marker : size));
        header += LE16(uint16_t(e.name.size())) + LE16(uint16_t(centralExtra.size())) +
                  LE16(uint16_t(e.comment.size())) + LE16(e.centralDiskStart.value_or(0)) + LE16(0) +
                  LE32(e.externalAttr) + LE32(e.centralOffset.value_or(e.zip64 ? marker : uint32_t(offset)));
        header += e.name + centralExtra + e.comment;
        if (layout.reverseCentral)
            central.insert(0, header);
        else
            central += header;
    }
    const uint64_t centralOffset = base + body.size();
    std::string zip = layout.stub + body + central;
    uint16_t count16 = layout.entryCount.value_or(uint16_t(entries.size()));
    if (layout.zip64) {
        const uint64_t zip64EndOffset = base + body.size() + central.size();
        const uint64_t count64 = layout.zip64EntryCount.value_or(entries.size());
        zip += LE32(0x06064B50) + LE64(44) + LE16(45) + LE16(45) + LE32(0) + LE32(0) + LE64(count64) + LE64(count64) +
               LE64(central.size()) + LE64(centralOffset);
        zip += LE32(0x07064B50) + LE32(0) + LE64(layout.locatorOffset.value_or(zip64EndOffset)) + LE32(1);
        count16 = layout.entryCount.value_or(0xFFFF);
    }
    zip += LE32(0x06054B50) + LE16(0) + LE16(0) + LE16(count16) + LE16(count16) + LE32(uint32_t(central.size())) +
           LE32(layout.zip64 ? marker : uint32_t(centralOffset)) +
           LE16(layout.commentLength.value_or(uint16_t(layout.comment.size()))) + layout.comment;
    return zip;
}

}  // namespace testsupport
