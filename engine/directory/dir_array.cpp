/*
 * Implements the directory array: items live in blocks of 1024 that SetCount creates on demand,
 * and a chained hash index of item numbers, with heads in FBuckets and links in FNext, is kept in
 * step by SetItemName. Items join the index strictly in order, so FIndexedCount marks an indexed
 * prefix and FNext always has that many entries. When chains grow too long, or DeleteItem
 * renumbers items, the index is only marked invalid, and FileExists rebuilds it before its next
 * lookup.
 */
#include "engine/directory/dir_array.h"

#include <algorithm>
#include <utility>

#include "engine/errors.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {
// Index errors of the array: each access path has its own failure code.

constexpr int32_t MinBuckets = 1000;
// With the minimum of 1000 buckets, Link accepts up to 5000 indexed items; the 5001st marks the
// index for a rebuild with 5001 buckets.
constexpr int32_t MaxKeysPerBucket = 5;

// Only A to Z are lowered, so names match case-insensitively for ASCII letters only.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

// Compares lengths first, then each lowered character, without building lowered copies.
bool SameKey(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}
}  // namespace

TZADirArray::TZADirArray() { ResetIndex(); }

TZADirArray::~TZADirArray() = default;

std::u16string TZADirArray::NameKey(const std::u16string& name) { return rtl::LowerAscii(name); }

// Rotates left by 2 and xors in each lowered character, so "AB" and "ab" land in the same bucket;
// for "Ab", h is 0x61, then 0x184 ^ 0x62 = 0x1E6.
uint32_t TZADirArray::KeyHash(std::u16string_view name) {
    uint32_t h = 0;
    for (char16_t c : name) h = ((h << 2) | (h >> 30)) ^ LowerAscii(c);
    return h;
}

// Blocks are only appended here, so existing items never move; a count of 1025 needs two blocks.
void TZADirArray::EnsureSlots(int32_t count) {
    while (static_cast<int64_t>(FBlocks.size()) * BlockSize < count)
        FBlocks.push_back(std::make_unique<TDirItem[]>(static_cast<size_t>(BlockSize)));
}

// AllocBy doubles on every growth up to MaxAllocBy: the first SetCount(1) gives AllocBy 1000 and
// capacity 1000, and the next growth gives AllocBy 2000 and capacity 3000. Shrinking to a nonzero
// count keeps the blocks and the capacity.
void TZADirArray::SetCount(int32_t Value) {
    if (Value < 0) Value = 0;
    if (Value > AllocItemCount) {
        AllocBy = std::min(2 * AllocBy, MaxAllocBy);
        int32_t stepped = AllocItemCount + AllocBy;
        AllocItemCount = stepped > Value ? stepped : Value;
    } else if (Value == 0) {
        FBlocks.clear();
        AllocItemCount = 0;
    }
    // Slots are made as items are counted, not for the whole capacity: a large step costs nothing until used.
    EnsureSlots(Value);
    ItemCount = Value;
}

TDirItem TZADirArray::GetItem(int32_t Index) const {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errGetItemIndex, nullptr);
    return Slot(Index);
}

TDirItem& TZADirArray::ItemsPtr(int32_t Index) {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errItemPtrIndex, nullptr);
    return Slot(Index);
}

const TDirItem& TZADirArray::ItemsPtr(int32_t Index) const {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errItemPtrIndex, nullptr);
    return Slot(Index);
}

void TZADirArray::SetItem(int32_t Index, const TDirItem& Value) {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errSetItemIndex, nullptr);
    // An item may be stored only at or before the next index position, so the indexed items never
    // have gaps.
    if (Index > FIndexedCount) throw EZAException(errNameListOutOfStep, nullptr);
    TDirItem copy = Value;  // Value may live in this array
    // The name is kept apart so that SetItemName can set it and link the item under it.
    std::u16string name = std::move(copy.Name);
    Slot(Index) = std::move(copy);
    SetItemName(Index, name);
}

void TZADirArray::SetItemName(int32_t Index, const std::u16string& Name) {
    TDirItem& item = ItemsPtr(Index);
    if (Index > FIndexedCount) throw EZAException(errNameIndexedOutOfStep, nullptr);
    // The next unindexed item is appended to the index, which grows FNext by one.
    if (Index == FIndexedCount) {
        item.Name = Name;
        ++FIndexedCount;
        FNext.push_back(-1);
        if (FIndexValid) Link(Index);
        return;
    }
    // An item that is already indexed is unlinked under its old key before the rename and linked
    // again under the new one.
    if (FIndexValid) Unlink(Index);
    item.Name = Name;
    if (FIndexValid) Link(Index);
}

// Pushes the item onto the front of its chain, so FileExists finds the most recently linked of
// equal keys first.
void TZADirArray::Link(int32_t Index) {
    if (FIndexedCount > MaxKeysPerBucket * static_cast<int64_t>(FBuckets.size())) {
        // Too many keys per chain: the index is made again, larger, by the next lookup.
        FIndexValid = false;
        return;
    }
    int32_t& head = FBuckets[BucketOf(Slot(Index).Name)];
    FNext[static_cast<size_t>(Index)] = head;
    head = Index;
}

void TZADirArray::Unlink(int32_t Index) {
    // Walks a pointer to the link that holds Index, so the item can be spliced out even at the
    // chain head; when Index is absent, nothing changes.
    int32_t* link = &FBuckets[BucketOf(Slot(Index).Name)];
    while (*link >= 0 && *link != Index) link = &FNext[static_cast<size_t>(*link)];
    if (*link == Index) *link = FNext[static_cast<size_t>(Index)];
}

void TZADirArray::RebuildIndex() {
    // At least one bucket per item keeps the average chain at one or less, so Link's size check
    // cannot fail during this loop.
    FBuckets.assign(static_cast<size_t>(std::max(MinBuckets, FIndexedCount)), -1);
    FIndexValid = true;
    for (int32_t i = 0; i < FIndexedCount; ++i) Link(i);
}

void TZADirArray::ResetIndex() {
    FIndexedCount = 0;
    // Swapping with an empty vector also frees FNext's capacity.
    std::vector<int32_t>().swap(FNext);
    FBuckets.assign(static_cast<size_t>(MinBuckets), -1);
    FIndexValid = true;
}

bool TZADirArray::FileExists(const std::u16string& FileName, int32_t& ItemNo) {
    if (!FIndexValid) RebuildIndex();
    ItemNo = FBuckets[BucketOf(FileName)];
    while (ItemNo >= 0 && !SameKey(Slot(ItemNo).Name, FileName)) ItemNo = FNext[static_cast<size_t>(ItemNo)];
    return ItemNo >= 0;
}

void TZADirArray::Clear() {
    // Unlike SetCount(0), this keeps the blocks and the capacity.
    for (int32_t i = 0; i < ItemCount; ++i) Slot(i) = TDirItem{};
    ItemCount = 0;
    ResetIndex();
}

void TZADirArray::ClearTags() {
    for (int32_t i = 0; i < ItemCount; ++i) Slot(i).Tagged = false;
}

void TZADirArray::DeleteItem(int32_t Index) {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errDeleteItemIndex, nullptr);
    for (int32_t i = Index; i + 1 < ItemCount; ++i) Slot(i) = std::move(Slot(i + 1));
    Slot(ItemCount - 1) = TDirItem{};
    --ItemCount;
    // Every later item moved down one place: the index is made again by the next lookup.
    if (Index < FIndexedCount) {
        --FIndexedCount;
        FNext.pop_back();
        FIndexValid = false;
    }
}

void TZADirArray::Assign(const TZADirArray& da) {
    // Without this guard, Clear would empty the source before it is copied.
    if (&da == this) return;
    Clear();
    // SetItem needs Index below the count, and storing the items in order keeps the index in step.
    SetCount(da.Count());
    for (int32_t i = 0; i < da.Count(); ++i) SetItem(i, da.ItemsPtr(i));
}

void TZADirArray::Append(const TZADirArray& da) {
    int32_t oldCount = Count();
    int32_t added = da.Count();
    SetCount(oldCount + added);
    // This needs every existing item to be indexed, since SetItem rejects an index past
    // FIndexedCount.
    for (int32_t i = 0; i < added; ++i) SetItem(oldCount + i, da.ItemsPtr(i));
}

}  // namespace zipengine
