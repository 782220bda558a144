#include "engine/extract/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/strings.h"

namespace zipengine {
namespace {

struct MaskCase {
    const char16_t* name;
    const char16_t* mask;
    bool expected;
};

TEST(MatchesMask, SelectionRules) {
    const MaskCase cases[] = {
        // "*.*" stands for everything, names without a dot and folder entries included.
        {u"README", u"*.*", true},
        {u"docs\\", u"*.*", true},
        {u"docs\\sub\\a.txt", u"*.*", true},
        {u"", u"*.*", true},
        // A mask ending in "." selects names without an extension.
        {u"README", u"*.", true},
        {u"README.", u"*.", true},
        {u"a.txt", u"*.", false},
        {u"old.d\\README", u"*.", true},
        // ASCII-only case folding.
        {u"notes.txt", u"*.TXT", true},
        {u"\u00e4.txt", u"\u00c4.txt", false},
        {u"\u00e4.txt", u"\u00e4.TXT", true},
        // A "*" that is not last never matches an empty remainder.
        {u"a", u"a*", true},
        {u"a", u"a**", false},
        {u"ab", u"a*b", true},
        {u"a", u"a*b", false},
        // "*" crosses separators; "?" is exactly one character.
        {u"docs/sub/a.txt", u"*.txt", true},
        {u"docs/sub/a.txt", u"docs/*", true},
        {u"a.txt", u"?.txt", true},
        {u"ab.txt", u"?.txt", false},
        // Only the first "*.*" is shortened.
        {u"axb", u"*.*x*.*", false},
        {u"ax.b", u"*.*x*.*", true},
        // An empty mask matches nothing; a trailing dot of the name is ignored.
        {u"a", u"", false},
        {u"a.txt.", u"*.txt", true},
        {u"a.txt", u"a.txt", true},
        {u"a.txt", u"b.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.expected) << rtl::ToUtf8(c.name) << " vs " << rtl::ToUtf8(c.mask);
    }
}

TEST(WildcardMatch, FoldingAndTerminators) {
    EXPECT_TRUE(WildcardMatch(u"ABC", u"abc", true));
    EXPECT_FALSE(WildcardMatch(u"ABC", u"abc", false));
    // "*.*" after a star matches any non-empty rest, also without a dot.
    EXPECT_TRUE(WildcardMatch(u"xa", u"x**.*", true));
    EXPECT_FALSE(WildcardMatch(u"xa", u"x*.*", true));
    // Texts end at their first zero character.
    EXPECT_TRUE(WildcardMatch(std::u16string(u"ab\0zz", 5), u"ab", false));
    EXPECT_TRUE(WildcardMatch(u"ab", std::u16string(u"a?\0x", 4), false));
}

// The matching rules stated as plain backtracking; the engine's matcher must give the same answers.
bool ReferenceMatch(std::u16string_view name, std::u16string_view mask, bool fold) {
    if (mask == u"*.*") return true;
    size_t i = 0, j = 0;
    for (;;) {
        if (mask.substr(j) == u"*") return true;
        if (i == name.size()) return j == mask.size();
        if (j == mask.size()) return false;
        if (mask[j] == u'*') {
            for (size_t k = i; k < name.size(); ++k)
                if (ReferenceMatch(name.substr(k), mask.substr(j + 1), fold)) return true;
            return false;
        }
        if (mask[j] != u'?' && name[i] != mask[j] && !(fold && rtl::LowerAscii(name[i]) == rtl::LowerAscii(mask[j])))
            return false;
        ++i;
        ++j;
    }
}

std::vector<std::u16string> AllTexts(std::u16string_view alphabet, size_t maxLength) {
    std::vector<std::u16string> texts{u""};
    for (size_t start = 0, length = 0; length < maxLength; ++length) {
        const size_t end = texts.size();
        for (size_t t = start; t < end; ++t)
            for (char16_t c : alphabet) texts.push_back(texts[t] + c);
        start = end;
    }
    return texts;
}

TEST(WildcardMatch, AgreesWithBacktrackingOnEverySmallCase) {
    const auto names = AllTexts(u"aB.", 5);
    const auto masks = AllTexts(u"*?.b", 4);
    size_t mismatches = 0;
    for (const auto& mask : masks)
        for (const auto& name : names)
            for (bool fold : {false, true})
                if (WildcardMatch(name, mask, fold) != ReferenceMatch(name, mask, fold) && ++mismatches < 10)
                    ADD_FAILURE() << rtl::ToUtf8(name) << " vs " << rtl::ToUtf8(mask) << " fold " << fold;
    EXPECT_EQ(mismatches, 0u);
}

TEST(WildcardMatch, HostileMaskFinishes) {
    // Plain backtracking needs about (name length)^(stars) steps here; the matcher must not.
    const std::u16string name(4000, u'a');
    const std::u16string mask = u"*a*a*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(WildcardMatch(name, mask, true));
    EXPECT_TRUE(WildcardMatch(name + u"b", mask, true));
}

}  // namespace
}  // namespace zipengine
