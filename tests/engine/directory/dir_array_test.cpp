/*
 * Checks the name index behind the directory item array, from the TZAStringHash chains through
 * TZAHashedStringList up to TZADirArray. The hashed list drops its hash once it fills and rebuilds
 * it larger, and the array keeps its item slots, their capacity and a name list in step. Items are
 * registered the way loaders do it, one slot at a time, and every lookup goes through FileExists.
 * Failure cases check the native error code, the message prefix, and that the array's count and
 * item 2 are left as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/directory/dir_array.h"
#include "engine/directory/hashed_string_list.h"
#include "engine/errors.h"
#include "rtl/strings.h"

using namespace zipengine;

namespace {

std::u16string U(const std::string& s) { return rtl::FromUtf8(s); }

// An array with one item per name, registered the way the loaders do it.
void Fill(TZADirArray& dir, const std::vector<std::u16string>& names) {
    for (const auto& name : names) {
        // A slot must exist before it can be named, and SetItemName on a slot past the names
        // registered so far raises errNameIndexedOutOfStep. So items have to be named in index
        // order.
        int32_t i = dir.Count();
        dir.SetCount(i + 1);
        dir.SetItemName(i, name);
    }
}

int32_t Lookup(TZADirArray& dir, const std::u16string& name) {
    // The seed is neither -1 nor a valid index, so the check below catches FileExists leaving the
    // out parameter unwritten. It also requires found to agree with a non-negative index.
    int32_t no = 12345;
    bool found = dir.FileExists(name, no);
    EXPECT_EQ(found, no >= 0);
    return no;
}

}  // namespace

TEST(NameIndex, LookupLowersOnlyAsciiLettersAndKeepsSeparators) {
    TZADirArray dir;
    EXPECT_EQ(Lookup(dir, u"anything"), -1);
    // "Readme.TXT" and "README.txt" both lower to "readme.txt". "Äpfel.txt" keeps its Ä, because
    // only ASCII letters are lowered.
    Fill(dir, {u"Readme.TXT", u"README.txt", u"dir/file.txt", U("Äpfel.txt")});
    struct Case {
        std::u16string query;
        int32_t expected;
    };
    // "ÄPFEL.TXT" lowers to "Äpfel.txt", which equals the lowered item 3, while "äpfel.txt"
    // differs in its first character and is not found.
    for (const Case& c : std::vector<Case>{{u"readme.txt", 1},  // the later of two equal keys
                                           {u"DIR/FILE.TXT", 2},
                                           {u"dir\\file.txt", -1},  // no separator conversion
                                           {U("äpfel.txt"), -1},    // no folding beyond A-Z
                                           {U("ÄPFEL.TXT"), 3}}) {
        EXPECT_EQ(Lookup(dir, c.query), c.expected) << rtl::ToUtf8(c.query);
    }
}

TEST(NameIndex, HashIsDroppedAbove5KeysPerBucketAndRebuiltLarger) {
    TZAHashedStringList list;
    EXPECT_EQ(list.IndexOf(u"x"), -1);
    // The list starts with 1000 buckets before anything is added.
    EXPECT_EQ(list.ValueHashSize(), 1000u);
    for (int i = 0; i < 5000; ++i) list.Add(u"name" + rtl::FromUtf8(std::to_string(i)));
    EXPECT_EQ(list.ValueHashSize(), 1000u);
    // This is the 5001st key: 5000 keys fill 1000 buckets at exactly 5 each, and one more exceeds
    // that.
    list.Add(u"name5000");
    EXPECT_EQ(list.ValueHashSize(), 0u);  // dropped, rebuilt by the next lookup
    EXPECT_EQ(list.IndexOf(u"NAME4711"), 4711);
    // The rebuilt hash has one bucket per entry, 5001.
    EXPECT_EQ(list.ValueHashSize(), 5001u);
    for (int i = 0; i <= 5000; ++i) ASSERT_EQ(list.IndexOf(u"name" + rtl::FromUtf8(std::to_string(i))), i);
}

TEST(NameIndex, UpdateDeleteClearKeepLookupsRight) {
    TZAHashedStringList list;
    list.Add(u"a");
    list.Add(u"b");
    list.Add(u"a");
    EXPECT_EQ(list.IndexOf(u"a"), 2);  // refilled in index order: the highest index wins
    list.Update(2, u"c");              // must move index 2's own entry, not index 0's
    EXPECT_EQ(list.IndexOf(u"a"), 0);
    EXPECT_EQ(list.IndexOf(u"C"), 2);
    // Deleting index 0 shifts "b" to 0 and "c" to 1, so the hash entries must be renumbered along
    // with the list.
    list.Delete(0);
    EXPECT_EQ(list.IndexOf(u"a"), -1);
    EXPECT_EQ(list.IndexOf(u"b"), 0);
    EXPECT_EQ(list.IndexOf(u"c"), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOf(u"b"), -1);
    // IndexOfName compares the part before '=', so "plain", having no '=', has no name to match.
    list.Add(u"key=value");
    list.Add(u"plain");
    EXPECT_EQ(list.IndexOfName(u"KEY"), 0);
    EXPECT_EQ(list.IndexOfName(u"plain"), -1);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(u"PLAIN"), -1);
    EXPECT_EQ(list.IndexOf(u"plain"), 1);
}

TEST(StringHash, ChainsPutNewestFirstAndRemoveOnlyTheFirstMatch) {
    TZAStringHash hash(1);  // one chain for everything
    // For "ab": 'a' is 97, shifted left by 2 gives 388, and 388 XOR 98 is 486.
    EXPECT_EQ(hash.KeyHash(u"ab"), ((uint32_t(u'a') << 2) ^ u'b'));
    hash.Add(u"k", 1);
    hash.Add(u"other", 7);
    hash.Add(u"k", 2);
    EXPECT_EQ(hash.ValueOf(u"k"), 2);
    EXPECT_EQ(hash.ValueOf(u"K"), -1);
    // Modify changes the newest "k" from 2 to 3, and Remove then takes out that same first match,
    // so the older "k" with value 1 shows again.
    EXPECT_TRUE(hash.Modify(u"k", 3));
    hash.Remove(u"k");
    EXPECT_EQ(hash.ValueOf(u"k"), 1);
    EXPECT_EQ(hash.ValueOf(u"other"), 7);
    EXPECT_FALSE(hash.Modify(u"none", 1));
    hash.Clear();
    EXPECT_EQ(hash.ValueOf(u"other"), -1);
    // Clear empties the chains but keeps the bucket count.
    EXPECT_EQ(hash.Size(), 1u);
}

TEST(DirArray, GrowsInDoublingStepsUpTo10000) {
    TZADirArray dir;
    std::vector<int32_t> steps;
    for (int32_t n = 1; n <= 35000; ++n) {
        int32_t before = dir.Capacity();
        dir.SetCount(n);
        if (dir.Capacity() != before) steps.push_back(dir.Capacity());
    }
    // The expected steps fit a growth of the current capacity plus 1000, capped at 10000:
    // 1000→3000→7000→15000, then +10000 to 25000 and 35000.
    EXPECT_EQ(steps, (std::vector<int32_t>{1000, 3000, 7000, 15000, 25000, 35000}));

    TZADirArray single;
    single.SetCount(1234);
    // A count beyond the growth step, such as 1234 against a first step of 1000, is taken as the
    // capacity itself.
    EXPECT_EQ(single.Capacity(), 1234);
    TZADirArray small;
    small.SetCount(3);
    EXPECT_EQ(small.Capacity(), 1000);
}

TEST(DirArray, ShrinkKeepsSlotsAndZeroFreesThem) {
    TZADirArray dir;
    Fill(dir, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"});
    // An extra field of 2 data bytes on item 7 shows whether slot content survives a shrink.
    dir.ItemsPtr(7).ExtraFields.push_back({0x1234, 2, {1, 2}});
    dir.SetCount(5);
    EXPECT_EQ(dir.Capacity(), 1000);
    dir.SetCount(10);
    EXPECT_EQ(dir.GetItem(7).Name, u"7");
    EXPECT_EQ(dir.GetItem(7).ExtraFields.size(), 1u);
    // Only a count of zero frees the slots, so growing again afterwards yields empty items.
    dir.SetCount(0);
    EXPECT_EQ(dir.Capacity(), 0);
    dir.SetCount(10);
    EXPECT_TRUE(dir.GetItem(7).Name.empty());
    EXPECT_TRUE(dir.GetItem(7).ExtraFields.empty());
}

TEST(DirArray, CopyingAndDeletingKeepNameIndexInStep) {
    TZADirArray source;
    Fill(source, {u"A.txt", u"b/", u"C.bin"});
    source.ItemsPtr(2).ExtraFields.push_back({0x9901, 3, {1, 2, 3}});

    TZADirArray copy;
    // Assign copies the three items and Append adds them again, so "C.bin" sits at 2 and 5. The
    // later copy wins the lookup.
    copy.Assign(source);
    copy.Append(source);
    ASSERT_EQ(copy.Count(), 6);
    EXPECT_EQ(copy.GetItem(5).ExtraFields[0].pData, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Lookup(copy, u"c.BIN"), 5);

    // After deleting item 0 the order is b/, C.bin, A.txt, b/, C.bin, so the later duplicates move
    // to 3 and 4.
    copy.DeleteItem(0);
    ASSERT_EQ(copy.Count(), 5);
    EXPECT_EQ(copy.GetItem(0).Name, u"b/");
    EXPECT_EQ(Lookup(copy, u"C.bin"), 4);
    EXPECT_EQ(Lookup(copy, u"b/"), 3);
    copy.SetItemName(4, u"renamed");  // the later copy of C.bin: the earlier one becomes visible
    EXPECT_EQ(Lookup(copy, u"RENAMED"), 4);
    EXPECT_EQ(Lookup(copy, u"c.bin"), 1);

    copy.ItemsPtr(3).Tagged = true;
    // ClearTags resets every item's Tagged flag, leaving its other content alone.
    copy.ClearTags();
    EXPECT_FALSE(copy.GetItem(3).Tagged);
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(Lookup(copy, u"b/"), -1);
}

TEST(DirArray, EmptyAndRepeatedNamesEachKeepTheirOwnIndexEntry) {
    TZADirArray dir;
    // Empty names are indexed like any other name, at 0 and 2, and the later one wins the lookup.
    Fill(dir, {u"", u"a.txt", u"", u"A.TXT", u"b.txt"});
    EXPECT_EQ(Lookup(dir, u""), 2);
    EXPECT_EQ(Lookup(dir, u"a.txt"), 3);
    dir.SetItemName(2, u"named");
    // Renaming item 2 removes only its own entry, so the empty name at 0 becomes visible again.
    EXPECT_EQ(Lookup(dir, u""), 0);
    EXPECT_EQ(Lookup(dir, u"NAMED"), 2);
    EXPECT_EQ(Lookup(dir, u"b.txt"), 4);
}

TEST(DirArray, IndexGrowsPastFiveKeysPerBucketAndFindsEveryName) {
    TZADirArray dir;
    std::vector<std::u16string> names;
    for (int i = 0; i < 12000; ++i) names.push_back(u"dir/Name" + rtl::FromUtf8(std::to_string(i)));
    Fill(dir, names);
    // Every seventh name is looked up in mixed case, after 12000 names have pushed the index past
    // five keys per bucket.
    for (int i = 0; i < 12000; i += 7) ASSERT_EQ(Lookup(dir, u"DIR/name" + rtl::FromUtf8(std::to_string(i))), i);
    dir.SetItemName(11999, u"last");
    EXPECT_EQ(Lookup(dir, u"dir/name11999"), -1);
    EXPECT_EQ(Lookup(dir, u"LAST"), 11999);
}

TEST(DirArray, FailuresRaiseTheirCodes) {
    struct Case {
        const char* what;
        std::function<void(TZADirArray&)> action;
        int32_t code;
        std::u16string message;
    };
    const std::u16string outOfBounds = u"Index out of bounds";
    const std::u16string invalidList = u"Hashed list of file names is invalid";
    std::vector<Case> cases = {
        {"SetItem", [](TZADirArray& d) { d.SetItem(4, TDirItem{}); }, errSetItemIndex, outOfBounds},
        {"GetItem", [](TZADirArray& d) { d.GetItem(-1); }, errGetItemIndex, outOfBounds},
        {"ItemsPtr", [](TZADirArray& d) { d.ItemsPtr(4); }, errItemPtrIndex, outOfBounds},
        {"DeleteItem", [](TZADirArray& d) { d.DeleteItem(4); }, errDeleteItemIndex, outOfBounds},
        // The name list holds 2 entries: item 3 cannot be registered in step.
        {"SetItem beyond name list", [](TZADirArray& d) { d.SetItem(3, TDirItem{}); }, errNameListOutOfStep,
         invalidList},
        // Item 3 cannot join the index before item 2 has.
        {"SetItemName beyond name list", [](TZADirArray& d) { d.SetItemName(3, u"x"); }, errNameIndexedOutOfStep,
         invalidList},
    };
    for (const Case& c : cases) {
        TZADirArray dir;
        Fill(dir, {u"zero", u"one"});
        // Slots 2 and 3 exist but are unnamed, so the name list still holds only 2 entries.
        dir.SetCount(4);
        try {
            c.action(dir);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const EZAException& e) {
            EXPECT_EQ(e.NativeError, c.code) << c.what;
            EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message) << c.what;
        }
        // A failing call leaves the count and the unnamed item 2 untouched.
        EXPECT_EQ(dir.Count(), 4) << c.what;
        EXPECT_TRUE(dir.GetItem(2).Name.empty()) << c.what;
    }
}
