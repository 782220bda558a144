// One entry of the archive directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/directory/zip_records.h"
#include "engine/types.h"

namespace rtl {
class TStream;
}

namespace zipengine {

// One extra block; the item owns its data (dataSize bytes, empty when the size is 0).
struct TZAExtraFieldDataBlock {
    uint16_t headerID = 0;
    uint16_t dataSize = 0;
    std::vector<uint8_t> pData;
};

struct TDirItem {
    TZAZipCentralDir CentralDir;
    std::u16string Name;
    std::u16string OldName;
    std::string Comment;  // 8-bit, unconverted
    std::vector<TZAExtraFieldDataBlock> ExtraFields;
    TZACryptoAlgorithm ZAEncryptionAlgorithm = caPkzipClassic;
    bool bHugeFile = false;
    TZAZip64ExtendedInfo Zip64ExtInfo;
    bool Modified = false;
    std::string Password;
    rtl::TStream* Stream = nullptr;
    bool bDestroyStream = false;
    int32_t Position = 0;
    bool Tagged = false;
    std::u16string SrcFileName;
    uint16_t CompressionMethod = 0;
    uint8_t CompressionMode = 0;
    TZAProcessOperation Operation = poAdd;
    bool UseOldRijndael = false;

    // 64-bit sizes and offset: the zip64 value where the 32-bit header field holds its all-ones marker.
    int64_t CompressedSize() const {
        return CentralDir.compSize == 0xFFFFFFFF ? Zip64ExtInfo.compSize : int64_t(CentralDir.compSize);
    }
    int64_t UncompressedSize() const {
        return CentralDir.unCompSize == 0xFFFFFFFF ? Zip64ExtInfo.uncompSize : int64_t(CentralDir.unCompSize);
    }
    int64_t LocalHeaderOffset() const {
        return CentralDir.relOffsetLH == 0xFFFFFFFF ? Zip64ExtInfo.relOffsetLH : int64_t(CentralDir.relOffsetLH);
    }
};

}  // namespace zipengine
