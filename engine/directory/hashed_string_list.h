// The name index of the directory: a string list whose lookups go through chained hash tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zipengine {

// A chained hash table from strings to integers. Keys are compared exactly; a new item goes to the head of its
// chain, so among equal keys the most recently added one is found first.
class TZAStringHash {
public:
    explicit TZAStringHash(uint32_t aSize);
    virtual ~TZAStringHash() = default;
    TZAStringHash(const TZAStringHash&) = delete;
    TZAStringHash& operator=(const TZAStringHash&) = delete;

    // h := (h rotated left by 2) xor c over the UTF-16 code units.
    virtual uint32_t KeyHash(std::u16string_view Key) const;

    void Add(std::u16string_view Key, int32_t Value);
    // Value of the first item with an equal key; -1 when there is none.
    int32_t ValueOf(std::u16string_view Key) const;
    bool Modify(std::u16string_view Key, int32_t Value);
    // Unlinks the first item with an equal key, if any.
    void Remove(std::u16string_view Key);
    // Unlinks the first item with an equal key and this value; false when there is none.
    bool RemoveEntry(std::u16string_view Key, int32_t Value);
    // Frees every item; the bucket count stays.
    void Clear();

    uint32_t Size() const { return FSize; }

private:
    struct THashItem {
        int32_t Next = -1;  // index of the next item of the chain in FItems, -1 at the end
        std::u16string Key;
        int32_t Value = 0;
    };

    uint32_t BucketOf(std::u16string_view Key) const { return KeyHash(Key) % FSize; }
    // The link (bucket head or Next field) that points at the first item matching; nullptr when none.
    int32_t* FindLink(std::u16string_view Key, const int32_t* value);
    void Unlink(int32_t* link);

    uint32_t FSize;
    std::vector<int32_t> FBuckets;  // head item of each chain, -1 when empty
    std::vector<THashItem> FItems;  // storage of the items; freed slots are reused
    std::vector<int32_t> FFreeItems;
};

// An unsorted string list (duplicates allowed) with hashed IndexOf and IndexOfName. The key of a string is the
// string itself when CaseSensitive is set, else the string with its ASCII letters lowered.
class TZAHashedStringList {
public:
    TZAHashedStringList();
    ~TZAHashedStringList();
    TZAHashedStringList(const TZAHashedStringList&) = delete;
    TZAHashedStringList& operator=(const TZAHashedStringList&) = delete;

    // Appends S and returns its index. The value hash is dropped once it holds more than five keys per bucket.
    int32_t Add(const std::u16string& S);
    // Replaces the string at Index and moves its hash entry to the new key.
    void Update(int32_t Index, const std::u16string& NewValue);
    void Delete(int32_t Index);
    void Clear();
    // Index of a string with an equal key (the most recently added among duplicates); -1 when absent.
    int32_t IndexOf(const std::u16string& S);
    // Index of a "name=value" string whose name part has an equal key; -1 when absent.
    int32_t IndexOfName(const std::u16string& Name);

    int32_t Count() const { return static_cast<int32_t>(FStrings.size()); }
    const std::u16string& Strings(int32_t Index) const { return FStrings.at(static_cast<size_t>(Index)); }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

    // Bucket count of the value hash while it mirrors the list; 0 when it must be rebuilt before the next lookup.
    uint32_t ValueHashSize() const { return FValueHash && FValueHashValid ? FValueHash->Size() : 0; }

private:
    std::u16string Key(std::u16string_view S) const;
    void UpdateValueHash();
    void UpdateNameHash();
    void InvalidateHashes();

    std::vector<std::u16string> FStrings;
    bool FCaseSensitive = false;
    std::unique_ptr<TZAStringHash> FValueHash;
    std::unique_ptr<TZAStringHash> FNameHash;
    bool FValueHashValid = false;
    bool FNameHashValid = false;
    // Number of empty strings in the list: a lookup of the empty key (made for every new directory item) needs no
    // chain walk while there is none.
    int32_t FEmptyCount = 0;
};

}  // namespace zipengine
