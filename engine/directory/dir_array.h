// The directory in memory: a growable array of directory items with a hashed, ASCII-case-insensitive name
// index beside it (name-list entry i is the key of item i).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/directory/dir_item.h"
#include "engine/directory/hashed_string_list.h"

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
    // Direct reference, valid until the storage changes; code 3 when out of range.
    TDirItem& ItemsPtr(int32_t Index);
    const TDirItem& ItemsPtr(int32_t Index) const;
    // Stores a copy of Value at Index (code 1 out of range, code 58 when the name index is out of step).
    void SetItem(int32_t Index, const TDirItem& Value);
    // Renames item Index and keeps the name index in step (code 59 when the old name is indexed elsewhere).
    void SetItemName(int32_t Index, const std::u16string& Name);
    // Looks the name up in the index (exact after ASCII lowering); ItemNo is -1 when absent.
    bool FileExists(const std::u16string& FileName, int32_t& ItemNo);
    void Clear();
    void ClearTags();
    // Code 4 when out of range.
    void DeleteItem(int32_t Index);
    void Assign(const TZADirArray& da);
    void Append(const TZADirArray& da);

    // The key under which a name is indexed: ASCII letters lowered.
    static std::u16string NameKey(const std::u16string& name);

    TZAHashedStringList& NameList() { return FItemNamesList; }

private:
    std::vector<TDirItem> FItems;
    TZAHashedStringList FItemNamesList;
    int32_t AllocBy = 500;
    int32_t deAllocBy = 100;
    int32_t MaxAllocBy = 10000;
    int32_t AllocItemCount = 0;
    int32_t ItemCount = 0;
};

}  // namespace zipengine
