// On-disk ZIP records, read field by field from little-endian bytes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/byte_order.h"

namespace zipengine {

// Each record's first four bytes, read little-endian, are compared with these values.
constexpr uint32_t ZipCentralDirEndSignature = 0x06054B50;
constexpr uint32_t Zip64CentralDirEndLocatorSignature = 0x07064B50;
constexpr uint32_t Zip64CentralDirEndSignature = 0x06064B50;
constexpr uint32_t ZipCentralDirSignature = 0x02014B50;
constexpr uint32_t ZipLocalHeaderSignature = 0x04034B50;
constexpr uint32_t ZipDataDescriptorSignature = 0x08074B50;

// These are the IDs that start extra field blocks.
constexpr uint16_t Zip64ExtraFieldID = 0x0001;
constexpr uint16_t UnicodeNameExtraFieldID = 0x554E;
// This ID marks the Unicode Path block read by DecodeUnicodePathBlock.
constexpr uint16_t UnicodePathExtraFieldID = 0x7075;
constexpr uint16_t AESExtraFieldID = 0x9901;

// Entries whose version needed to extract is at or above this get no ZIP encryption handling.
constexpr uint16_t NoZipEncryptionVersion = 0x4114;

// These are general purpose flag bits 0, 3 and 11. With bit 3 set, the ZIP format puts the CRC and
// sizes in a data descriptor after the data. Bit 11 is the UTF-8 name flag that DecodeEntryName's
// callers consult.
constexpr uint16_t gpfEncrypted = 0x0001;
constexpr uint16_t gpfDataDescriptor = 0x0008;
constexpr uint16_t gpfUtf8 = 0x0800;

// Its 16-bit entry counts and 32-bit size and offset cap what a plain end record can describe.
// Larger values live in the zip64 records below.
struct TZAZipCentralDirEnd {  // 22 bytes, followed by the archive comment
    static constexpr int Size = 22;
    uint32_t signature = 0;
    uint16_t diskNumber = 0;
    uint16_t startDiskNumber = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t entriesCentralDir = 0;
    uint32_t centralDirSize = 0;
    uint32_t offsetStartDir = 0;
    // The archive comment follows the 22 fixed bytes and is this many bytes long.
    uint16_t commentLength = 0;

    static TZAZipCentralDirEnd Parse(const uint8_t* p);
    void Store(uint8_t* p) const;
};

struct TZAZip64CentralDirEndLocator {  // 20 bytes
    static constexpr int Size = 20;
    uint32_t signature = 0;
    uint32_t startDiskNumber = 0;
    // This is the offset of the zip64 end record, which the locator points to.
    uint64_t offsetStartDirEnd = 0;
    uint32_t totalNumberOfDisks = 0;

    static TZAZip64CentralDirEndLocator Parse(const uint8_t* p);
};

struct TZAZip64CentralDirEnd {  // 56 bytes
    static constexpr int Size = 56;
    uint32_t signature = 0;
    // In the ZIP format, this size excludes the signature and the size field itself.
    uint64_t centralDirEndSize = 0;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeededToExtract = 0;
    uint32_t diskNumber = 0;
    uint32_t startDiskNumber = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t entriesCentralDir = 0;
    uint64_t centralDirSize = 0;
    uint64_t offsetStartDir = 0;

    static TZAZip64CentralDirEnd Parse(const uint8_t* p);
};

// The whole record is 46 + nameLength + extraLength + commentLength bytes long.
struct TZAZipCentralDir {  // 46 bytes, followed by name, extra field and comment
    static constexpr int Size = 46;
    uint32_t signature = 0;
    uint16_t versionMadeBy = 0;
    uint16_t extractVersion = 0;
    uint16_t genPurposeFlag = 0;
    uint16_t compMethod = 0;
    uint16_t lastModTime = 0;
    uint16_t lastModDate = 0;
    uint32_t crc32 = 0;
    uint32_t compSize = 0;
    uint32_t unCompSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttr = 0;
    uint32_t externalAttr = 0;
    // This is where the entry's local header starts.
    uint32_t relOffsetLH = 0;

    static TZAZipCentralDir Parse(const uint8_t* p);
};

// The entry data starts at 30 + nameLength + extraLength bytes past the header's start.
struct TZAZipLocalHeader {  // 30 bytes, followed by name and extra field
    static constexpr int Size = 30;
    uint32_t signature = 0;
    uint16_t extractVersion = 0;
    uint16_t genPurposeFlag = 0;
    uint16_t compMethod = 0;
    uint16_t lastModTime = 0;
    uint16_t lastModDate = 0;
    uint32_t crc32 = 0;
    // When gpfDataDescriptor is set, these fields may hold zero, and the real values come from the
    // data descriptor.
    uint32_t compSize = 0;
    uint32_t unCompSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;

    static TZAZipLocalHeader Parse(const uint8_t* p);
};

struct TZAZipDataDescriptor {  // 16 bytes
    static constexpr int Size = 16;
    uint32_t signature = 0;
    uint32_t crc32 = 0;
    uint32_t compSize = 0;
    uint32_t unCompSize = 0;

    static TZAZipDataDescriptor Parse(const uint8_t* p);
};

// Holds the 64-bit sizes and offset of an entry together with its disk number. It has no Size or
// Parse of its own.
struct TZAZip64ExtendedInfo {
    int64_t uncompSize = 0;
    int64_t compSize = 0;
    int64_t relOffsetLH = 0;
    uint32_t diskNumberStart = 0;
};

}  // namespace zipengine
