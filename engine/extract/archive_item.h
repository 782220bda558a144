// The record that FindFirst/FindNext fill, with the search state they carry.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zipengine {

struct TInternalSearchRec {
    int32_t ItemNo = 0;                     // index of the last entry found; FindNext resumes after it
    std::array<char16_t, 260> CFindMask{};  // explicit mask, "/" separators, zero-terminated
    bool FWildCards = false;                // the explicit mask contains "*" or "?"
    int32_t FFindAttr = 0;                  // attribute filter
    std::u16string ExclusionMask;           // explicit exclusion mask, unchanged
    bool UseProperties = false;             // search with the archiver's FileMasks/ExclusionMasks
};

struct TZAArchiveItem {
    std::u16string FileName;    // last component, "\" form, no trailing separator
    std::u16string StoredPath;  // folder part in "\" form ending with "\", empty in the root
    int64_t CompressedSize = 0;
    int64_t UncompressedSize = 0;
    double CompressionRate = 0;
    bool Encrypted = false;
    uint16_t LastModFileDate = 0;
    uint16_t LastModFileTime = 0;
    int32_t CRC = 0;
    uint32_t ExternalFileAttributes = 0;
    std::string Comment;
    TInternalSearchRec Handle;
};

}  // namespace zipengine
