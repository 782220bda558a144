/*
 * Tests the rtl string helpers: Format placeholders with width and precision, UTF-8 and UTF-16
 * conversion including ill-formed input, and ASCII-only lowering with character replacement.
 */
#include <gtest/gtest.h>

#include "rtl/strings.h"

using namespace rtl;

TEST(Format, PlaceholdersWidthsAndPrecisions) {
    EXPECT_EQ(Format(u"%s: %s", {u"Zip1", u"text"}), u"Zip1: text");
    // Width pads on the left with spaces and never truncates. Precision pads integers with zeros,
    // missing arguments print as empty text, and extra arguments are ignored.
    EXPECT_EQ(Format(u"%5d", {10}), u"   10");
    EXPECT_EQ(Format(u"%5d", {123456}), u"123456");
    EXPECT_EQ(Format(u"%.3u", {7}), u"007");
    EXPECT_EQ(Format(u"%.3u", {1234}), u"1234");
    EXPECT_EQ(Format(u"%.2d", {3}), u"03");
    EXPECT_EQ(Format(u"disk #%d", {-2}), u"disk #-2");
    EXPECT_EQ(Format(u"100%%", {}), u"100%");
    EXPECT_EQ(Format(u"%s and %s", {u"one"}), u"one and ");
    EXPECT_EQ(Format(u"no placeholder", {u"surplus", 5}), u"no placeholder");
}

TEST(Utf, RoundTripAndIllFormedInput) {
    const std::u16string text = u"Grüße € 𝄞";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    // Each ill-formed byte becomes its own U+FFFD.
    EXPECT_EQ(FromUtf8("a\xC3"), u"a\uFFFD");                    // cut sequence
    EXPECT_EQ(FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong
}

TEST(LowerAscii, OnlyAsciiLettersChange) {
    EXPECT_EQ(LowerAscii(u"ÄBC/Dé"), u"Äbc/dé");
    EXPECT_EQ(ReplaceAll(u"a/b/c", u'/', u'\\'), u"a\\b\\c");
}
