/*
 * Maps string keys to integer values through a chained hash, whose nodes sit in a vector with a
 * free list of reusable slots. TZAHashedStringList keeps two such hashes over its strings, built
 * lazily. One maps each whole string, lowercased in ASCII unless case sensitive, to its index. The
 * other maps the part before the first '=' to its index. Changes mark the hashes invalid, and the
 * next lookup rebuilds them; while the value hash is valid, Add and Update patch it in place.
 * Lookups give -1 when nothing matches.
 */
#include "engine/directory/hashed_string_list.h"

#include <algorithm>

#include "rtl/strings.h"

namespace zipengine {

// ---- TZAStringHash ----

TZAStringHash::TZAStringHash(uint32_t aSize) : FSize(aSize == 0 ? 1 : aSize), FBuckets(FSize, -1) {}

// Rotates left by 2 and XORs each character: "ab" gives 0x61, then (0x184) ^ 0x62 = 0x1E6.
uint32_t TZAStringHash::KeyHash(std::u16string_view Key) const {
    uint32_t h = 0;
    for (char16_t c : Key) h = ((h << 2) | (h >> 30)) ^ static_cast<uint32_t>(c);
    return h;
}

// Duplicates are not checked; the new node becomes the head of its bucket, so ValueOf finds the
// latest value added for a key.
void TZAStringHash::Add(std::u16string_view Key, int32_t Value) {
    int32_t slot;
    if (!FFreeItems.empty()) {
        slot = FFreeItems.back();
        FFreeItems.pop_back();
    } else {
        slot = static_cast<int32_t>(FItems.size());
        FItems.emplace_back();
    }
    int32_t& head = FBuckets[BucketOf(Key)];
    THashItem& item = FItems[static_cast<size_t>(slot)];
    item.Key.assign(Key);
    item.Value = Value;
    item.Next = head;
    head = slot;
}

// Returns the link that points at the match, either the bucket head or the previous node's Next,
// so Unlink can splice the node out without a predecessor. A non-null value also requires that
// value.
int32_t* TZAStringHash::FindLink(std::u16string_view Key, const int32_t* value) {
    int32_t* link = &FBuckets[BucketOf(Key)];
    while (*link >= 0) {
        THashItem& item = FItems[static_cast<size_t>(*link)];
        if (item.Key == Key && (!value || item.Value == *value)) return link;
        link = &item.Next;
    }
    return nullptr;
}

int32_t TZAStringHash::ValueOf(std::u16string_view Key) const {
    for (int32_t i = FBuckets[BucketOf(Key)]; i >= 0; i = FItems[static_cast<size_t>(i)].Next) {
        const THashItem& item = FItems[static_cast<size_t>(i)];
        if (item.Key == Key) return item.Value;
    }
    return -1;
}

bool TZAStringHash::Modify(std::u16string_view Key, int32_t Value) {
    int32_t* link = FindLink(Key, nullptr);
    if (!link) return false;
    FItems[static_cast<size_t>(*link)].Value = Value;
    return true;
}

// The slot goes to the free list for Add to reuse; only Clear empties FItems.
void TZAStringHash::Unlink(int32_t* link) {
    int32_t slot = *link;
    THashItem& item = FItems[static_cast<size_t>(slot)];
    *link = item.Next;
    item.Key.clear();
    item.Key.shrink_to_fit();
    item.Next = -1;
    FFreeItems.push_back(slot);
}

void TZAStringHash::Remove(std::u16string_view Key) {
    if (int32_t* link = FindLink(Key, nullptr)) Unlink(link);
}

bool TZAStringHash::RemoveEntry(std::u16string_view Key, int32_t Value) {
    int32_t* link = FindLink(Key, &Value);
    if (!link) return false;
    Unlink(link);
    return true;
}

// Buckets keep their count; all nodes and free slots are dropped.
void TZAStringHash::Clear() {
    std::fill(FBuckets.begin(), FBuckets.end(), -1);
    FItems.clear();
    FFreeItems.clear();
}

// ---- TZAHashedStringList ----

namespace {
constexpr uint32_t MinValueHashSize = 1000;
constexpr uint32_t NameHashSize = 256;
constexpr uint32_t MaxKeysPerBucket = 5;
}  // namespace

TZAHashedStringList::TZAHashedStringList() = default;
TZAHashedStringList::~TZAHashedStringList() = default;

std::u16string TZAHashedStringList::Key(std::u16string_view S) const {
    return FCaseSensitive ? std::u16string(S) : rtl::LowerAscii(S);
}

void TZAHashedStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    InvalidateHashes();
}

void TZAHashedStringList::InvalidateHashes() {
    FValueHashValid = false;
    FNameHashValid = false;
}

int32_t TZAHashedStringList::Add(const std::u16string& S) {
    int32_t index = Count();
    FStrings.push_back(S);
    if (S.empty()) ++FEmptyCount;
    FNameHashValid = false;
    if (FValueHash && FValueHashValid) {
        FValueHash->Add(Key(S), index);
        // Past 5 keys per bucket on average the hash is discarded, and the next IndexOf rebuilds
        // it sized to Count: with 1000 buckets, the 5001st string drops it.
        if (static_cast<uint64_t>(Count()) > uint64_t(MaxKeysPerBucket) * FValueHash->Size()) {
            FValueHash.reset();
            FValueHashValid = false;
        }
    }
    return index;
}

void TZAHashedStringList::Update(int32_t Index, const std::u16string& NewValue) {
    std::u16string& stored = FStrings.at(static_cast<size_t>(Index));
    if (FValueHash && FValueHashValid) {
        // Remove this index's own entry: with duplicate names the first entry of the key may be another index's.
        if (!FValueHash->RemoveEntry(Key(stored), Index)) FValueHash->Remove(Key(stored));
        FValueHash->Add(Key(NewValue), Index);
    }
    if (stored.empty()) --FEmptyCount;
    if (NewValue.empty()) ++FEmptyCount;
    stored = NewValue;
    FNameHashValid = false;
}

// Erasing shifts every later index, so both hashes are invalidated rather than patched.
void TZAHashedStringList::Delete(int32_t Index) {
    if (Index < 0 || Index >= Count()) return;
    auto it = FStrings.begin() + Index;
    if (it->empty()) --FEmptyCount;
    FStrings.erase(it);
    InvalidateHashes();
}

// An empty list matches an emptied hash, so the value hash stays valid without a rebuild.
void TZAHashedStringList::Clear() {
    FStrings.clear();
    FEmptyCount = 0;
    if (FValueHash) {
        FValueHash->Clear();
        FValueHashValid = true;
    }
    FNameHashValid = false;
}

void TZAHashedStringList::UpdateValueHash() {
    if (FValueHash && FValueHashValid) return;
    FValueHash = std::make_unique<TZAStringHash>(std::max<uint32_t>(MinValueHashSize, static_cast<uint32_t>(Count())));
    // Added in index order, so for duplicate strings IndexOf returns the highest index.
    for (int32_t i = 0; i < Count(); ++i) FValueHash->Add(Key(FStrings[static_cast<size_t>(i)]), i);
    FValueHashValid = true;
}

void TZAHashedStringList::UpdateNameHash() {
    if (FNameHash && FNameHashValid) return;
    FNameHash = std::make_unique<TZAStringHash>(NameHashSize);
    for (int32_t i = 0; i < Count(); ++i) {
        const std::u16string& s = FStrings[static_cast<size_t>(i)];
        // Only strings holding '=' enter the name hash, keyed by the text before the first '='.
        size_t eq = s.find(u'=');
        if (eq != std::u16string::npos) FNameHash->Add(Key(std::u16string_view(s).substr(0, eq)), i);
    }
    FNameHashValid = true;
}

int32_t TZAHashedStringList::IndexOf(const std::u16string& S) {
    UpdateValueHash();
    // Shortcut for an empty search when the list holds no empty string.
    if (S.empty() && FEmptyCount == 0) return -1;
    return FValueHash->ValueOf(Key(S));
}

int32_t TZAHashedStringList::IndexOfName(const std::u16string& Name) {
    UpdateNameHash();
    return FNameHash->ValueOf(Key(Name));
}

}  // namespace zipengine
