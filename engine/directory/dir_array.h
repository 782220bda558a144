// The directory in memory: a growable array of directory items with a hashed, ASCII-case-insensitive name
// index beside it. The index holds item numbers only; keys are computed from the items' names, so every name is
// kept once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/directory/dir_item.h"

namespace zipengine {

class TZADirArray {
public:
    TZADirArray();
    ~TZADirArray();
    TZADirArray(const TZADirArray&) = delete;
    TZADirArray& operator=(const TZADirArray&) = delete;

    int32_t Count() const { return ItemCount; }
    // Grows by the doubling step policy (new slots are fresh items); 0 frees everything.
    void SetCount(int32_t Value);
    int32_t Capacity() const { return AllocItemCount; }

    // A copy of item Index; code 2 when out of range.
    TDirItem GetItem(int32_t Index) const;
    // Direct reference; code 3 when out of range. Items live in blocks that never move, so a reference stays
    // valid while the array grows, until the item is deleted or the array is emptied.
    TDirItem& ItemsPtr(int32_t Index);
    const TDirItem& ItemsPtr(int32_t Index) const;
    // Stores a copy of Value at Index (code 1 out of range, code 58 when the name index is out of step).
    void SetItem(int32_t Index, const TDirItem& Value);
    // Names item Index and keeps the name index in step: the item joins the index when it is the next one
    // to (code 59 when earlier items are not indexed yet).
    void SetItemName(int32_t Index, const std::u16string& Name);
    // Looks the name up in the index (exact after ASCII lowering; the latest of equal keys); ItemNo is -1 when
    // absent.
    bool FileExists(const std::u16string& FileName, int32_t& ItemNo);
    void Clear();
    void ClearTags();
    // Code 4 when out of range.
    void DeleteItem(int32_t Index);
    void Assign(const TZADirArray& da);
    void Append(const TZADirArray& da);

    // The key under which a name is indexed: ASCII letters lowered.
    static std::u16string NameKey(const std::u16string& name);

private:
    static constexpr int32_t BlockShift = 10;  // 1024 items per storage block
    static constexpr int32_t BlockSize = 1 << BlockShift;

    TDirItem& Slot(int32_t Index) const {
        return FBlocks[static_cast<size_t>(Index >> BlockShift)][static_cast<size_t>(Index & (BlockSize - 1))];
    }
    // Makes sure slots 0 .. count - 1 exist.
    void EnsureSlots(int32_t count);

    // ---- name index: chains of item numbers through FNext, heads in FBuckets ----
    static uint32_t KeyHash(std::u16string_view name);
    uint32_t BucketOf(std::u16string_view name) const {
        return KeyHash(name) % static_cast<uint32_t>(FBuckets.size());
    }
    void Link(int32_t Index);
    void Unlink(int32_t Index);
    // Refills the index from items 0 .. FIndexedCount - 1 (the latest of equal keys first).
    void RebuildIndex();
    void ResetIndex();

    std::vector<std::unique_ptr<TDirItem[]>> FBlocks;
    std::vector<int32_t> FBuckets;
    std::vector<int32_t> FNext;
    int32_t FIndexedCount = 0;  // items 0 .. FIndexedCount - 1 are named through the index
    bool FIndexValid = true;

    int32_t AllocBy = 500;
    int32_t MaxAllocBy = 10000;
    int32_t AllocItemCount = 0;
    int32_t ItemCount = 0;
};

}  // namespace zipengine
