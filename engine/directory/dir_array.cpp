#include "engine/directory/dir_array.h"

#include <algorithm>
#include <memory>

#include "engine/errors.h"
#include "rtl/streams.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {
// Index errors of the array: each access path has its own failure code.
constexpr int32_t errSetItemIndex = 1;
constexpr int32_t errGetItemIndex = 2;
constexpr int32_t errItemPtrIndex = 3;
constexpr int32_t errDeleteItemIndex = 4;
constexpr int32_t errNameListOutOfStep = 58;
constexpr int32_t errNameIndexedElsewhere = 59;
}  // namespace

TZADirArray::TZADirArray() = default;

TZADirArray::~TZADirArray() { Clear(); }

std::u16string TZADirArray::NameKey(const std::u16string& name) { return rtl::LowerAscii(name); }

void TZADirArray::SetCount(int32_t Value) {
    if (Value < 0) Value = 0;
    if (Value > AllocItemCount) {
        AllocBy = std::min(2 * AllocBy, MaxAllocBy);
        int32_t stepped = AllocItemCount + AllocBy;
        int32_t capacity = stepped > Value ? stepped : Value;
        FItems.reserve(static_cast<size_t>(capacity));
        FItems.resize(static_cast<size_t>(capacity));
        AllocItemCount = capacity;
    } else if (Value == 0) {
        std::vector<TDirItem>().swap(FItems);
        AllocItemCount = 0;
    }
    ItemCount = Value;
}

TDirItem TZADirArray::GetItem(int32_t Index) const {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errGetItemIndex, nullptr);
    return FItems[static_cast<size_t>(Index)];
}

TDirItem& TZADirArray::ItemsPtr(int32_t Index) {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errItemPtrIndex, nullptr);
    return FItems[static_cast<size_t>(Index)];
}

const TDirItem& TZADirArray::ItemsPtr(int32_t Index) const {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errItemPtrIndex, nullptr);
    return FItems[static_cast<size_t>(Index)];
}

void TZADirArray::SetItem(int32_t Index, const TDirItem& Value) {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errSetItemIndex, nullptr);
    int32_t listCount = FItemNamesList.Count();
    if (Index > listCount) throw EZAException(errNameListOutOfStep, nullptr);
    TDirItem copy = Value;  // Value may live in this array
    if (Index < listCount)
        FItemNamesList.Update(Index, NameKey(copy.Name));
    else
        FItemNamesList.Add(NameKey(copy.Name));
    FItems[static_cast<size_t>(Index)] = std::move(copy);
}

void TZADirArray::SetItemName(int32_t Index, const std::u16string& Name) {
    TDirItem& item = ItemsPtr(Index);
    int32_t found = FItemNamesList.IndexOf(NameKey(item.Name));
    if (found == Index)
        FItemNamesList.Update(Index, NameKey(Name));
    else if (found >= 0)
        throw EZAException(errNameIndexedElsewhere, nullptr);
    else
        FItemNamesList.Add(NameKey(Name));
    item.Name = Name;
}

bool TZADirArray::FileExists(const std::u16string& FileName, int32_t& ItemNo) {
    ItemNo = FItemNamesList.IndexOf(NameKey(FileName));
    return ItemNo >= 0;
}

void TZADirArray::Clear() {
    for (int32_t i = 0; i < ItemCount; ++i) FItems[static_cast<size_t>(i)].ExtraFields.clear();
    ItemCount = 0;
    FItemNamesList.Clear();
}

void TZADirArray::ClearTags() {
    for (int32_t i = 0; i < ItemCount; ++i) FItems[static_cast<size_t>(i)].Tagged = false;
}

void TZADirArray::DeleteItem(int32_t Index) {
    if (Index < 0 || Index >= ItemCount) throw EZAException(errDeleteItemIndex, nullptr);
    TDirItem& item = FItems[static_cast<size_t>(Index)];
    if (item.bDestroyStream && item.Stream) {
        std::unique_ptr<rtl::TStream> owned(item.Stream);
        item.Stream = nullptr;
    }
    item.ExtraFields.clear();
    // The item's own name-list entry when the list is in step; otherwise the entry its key finds.
    std::u16string key = NameKey(item.Name);
    if (Index < FItemNamesList.Count() && FItemNamesList.Strings(Index) == key) {
        FItemNamesList.Delete(Index);
    } else {
        int32_t found = FItemNamesList.IndexOf(key);
        if (found >= 0) FItemNamesList.Delete(found);
    }
    std::move(FItems.begin() + Index + 1, FItems.begin() + ItemCount, FItems.begin() + Index);
    FItems[static_cast<size_t>(ItemCount - 1)] = TDirItem{};
    --ItemCount;
}

void TZADirArray::Assign(const TZADirArray& da) {
    if (&da == this) return;
    Clear();
    SetCount(da.Count());
    for (int32_t i = 0; i < da.Count(); ++i) SetItem(i, da.GetItem(i));
}

void TZADirArray::Append(const TZADirArray& da) {
    int32_t oldCount = Count();
    int32_t added = da.Count();
    SetCount(oldCount + added);
    for (int32_t i = 0; i < added; ++i) SetItem(oldCount + i, da.GetItem(i));
}

}  // namespace zipengine
