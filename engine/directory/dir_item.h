// One entry of the archive directory, kept small: a directory of many thousand entries lives in memory for as
// long as the archive is open, so fields that most entries leave empty cost one pointer, and nothing of the
// writing side is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/directory/zip_records.h"
#include "engine/types.h"

namespace zipengine {

// One extra block; the item owns its data (dataSize bytes, empty when the size is 0).
struct TZAExtraFieldDataBlock {
    uint16_t headerID = 0;
    uint16_t dataSize = 0;
    std::vector<uint8_t> pData;
};

// A value that most items do not have, held on the heap only when present: one pointer while empty.
// Copies are deep, so an item copy owns its own data.
template <typename T>
class TSparseValue {
public:
    TSparseValue() = default;
    TSparseValue(const TSparseValue& other) : FValue(other.FValue ? std::make_unique<T>(*other.FValue) : nullptr) {}
    TSparseValue(TSparseValue&&) noexcept = default;
    TSparseValue& operator=(const TSparseValue& other) {
        if (this != &other) FValue = other.FValue ? std::make_unique<T>(*other.FValue) : nullptr;
        return *this;
    }
    TSparseValue& operator=(TSparseValue&&) noexcept = default;

    const T& Get() const {
        static const T empty{};
        return FValue ? *FValue : empty;
    }
    T& Edit() {
        if (!FValue) FValue = std::make_unique<T>();
        return *FValue;
    }
    void Reset() { FValue.reset(); }

private:
    std::unique_ptr<T> FValue;
};

// The entry comment: 8-bit bytes, unconverted.
class TItemComment {
public:
    TItemComment() = default;
    TItemComment(std::string_view text) { assign(text); }
    TItemComment& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    operator const std::string&() const { return FText.Get(); }
    const std::string& str() const { return FText.Get(); }

    void assign(std::string_view text) {
        if (text.empty())
            FText.Reset();
        else
            FText.Edit().assign(text);
    }
    void assign(size_t count, char c) { assign(std::string(count, c)); }
    void clear() { FText.Reset(); }
    char* data() { return FText.Edit().data(); }
    bool empty() const { return str().empty(); }
    size_t size() const { return str().size(); }
    friend bool operator==(const TItemComment& a, std::string_view b) { return a.str() == b; }

private:
    TSparseValue<std::string> FText;
};

// Every extra block of the entry in stored order.
class TItemExtraFields {
public:
    using Blocks = std::vector<TZAExtraFieldDataBlock>;

    size_t size() const { return FBlocks.Get().size(); }
    bool empty() const { return FBlocks.Get().empty(); }
    const TZAExtraFieldDataBlock& operator[](size_t i) const { return FBlocks.Get()[i]; }
    Blocks::const_iterator begin() const { return FBlocks.Get().begin(); }
    Blocks::const_iterator end() const { return FBlocks.Get().end(); }
    TZAExtraFieldDataBlock& emplace_back() { return FBlocks.Edit().emplace_back(); }
    void push_back(TZAExtraFieldDataBlock block) { FBlocks.Edit().push_back(std::move(block)); }
    void clear() { FBlocks.Reset(); }
    // The first block with this header ID; nullptr when there is none.
    const TZAExtraFieldDataBlock* Find(uint16_t headerID) const {
        for (const TZAExtraFieldDataBlock& block : FBlocks.Get())
            if (block.headerID == headerID) return &block;
        return nullptr;
    }

private:
    TSparseValue<Blocks> FBlocks;
};

struct TDirItem {
    TZAZipCentralDir CentralDir;
    std::u16string Name;  // decoded once; the index key and the "\" form are computed where they are used
    TItemComment Comment;
    TItemExtraFields ExtraFields;
    TZAZip64ExtendedInfo Zip64ExtInfo;
    uint16_t CompressionMethod = 0;
    TZACryptoAlgorithm ZAEncryptionAlgorithm = caPkzipClassic;
    bool bHugeFile = false;
    bool Tagged = false;
    TZAProcessOperation Operation = poAdd;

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
