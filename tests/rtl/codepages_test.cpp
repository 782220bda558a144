/*
 * Tests the rtl code page layer: the ANSI and OEM page chosen for a locale name, the locale name
 * read from environment variables, a process-wide override that SetCodePages(0, 0) returns to the
 * locale choice, and conversions between byte strings and UTF-16. Characters a page lacks become
 * '?', and bytes a table leaves undefined read as U+FFFD. Tests that set the override use the
 * CodePagesTest fixture, whose TearDown resets it so later tests see the locale-derived pages
 * again.
 */
#include "rtl/codepages.h"

#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ScopedEnv;

class CodePagesTest : public ::testing::Test {
protected:
    // TearDown runs even after a failed assertion, so an override never leaks into the next test.
    void TearDown() override { rtl::SetCodePages(0, 0); }
};

struct LocaleCase {
    const char* locale;
    int ansi, oem;
};

TEST(CodePageChoice, FollowsTheLocaleLanguage) {
    // The language mostly decides the pages, and codeset and @ modifiers are ignored. English
    // splits by territory: en_US and bare en take OEM 437, while en_GB and en_CA take 850. Serbian
    // moves from the Cyrillic pair to the Latin one with @latin. C, POSIX, empty and unknown names
    // fall back to 1252 and 850.
    const LocaleCase cases[] = {
        {"de_DE.UTF-8", 1252, 850}, {"de_AT", 1252, 850},       {"fr_FR.UTF-8@euro", 1252, 850},
        {"nb_NO.UTF-8", 1252, 850}, {"en_US.UTF-8", 1252, 437}, {"en", 1252, 437},
        {"en_GB.UTF-8", 1252, 850}, {"en_CA", 1252, 850},       {"C", 1252, 850},
        {"C.UTF-8", 1252, 850},     {"POSIX", 1252, 850},       {"", 1252, 850},
        {"pl_PL.UTF-8", 1250, 852}, {"cs_CZ", 1250, 852},       {"ru_RU.UTF-8", 1251, 866},
        {"uk_UA", 1251, 866},       {"sr_RS", 1251, 855},       {"sr_RS@latin", 1250, 852},
        {"el_GR.UTF-8", 1253, 737}, {"tr_TR", 1254, 857},       {"he_IL", 1255, 862},
        {"ar_EG", 1256, 720},       {"lt_LT", 1257, 775},       {"et_EE", 1257, 775},
        {"vi_VN", 1258, 1258},      {"th_TH", 874, 874},        {"ja_JP.eucJP", 932, 932},
        {"zh_CN.UTF-8", 936, 936},  {"zh_TW.UTF-8", 950, 950},  {"zh_HK", 950, 950},
        {"ko_KR", 949, 949},        {"xx_YY", 1252, 850},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(rtl::AnsiCodePageForLocale(c.locale), c.ansi);
        EXPECT_EQ(rtl::OemCodePageForLocale(c.locale), c.oem);
    }
}

TEST(CodePageChoice, LocaleVariablesInPrecedence) {
    // LC_ALL is set but empty and still loses to LANG, so an empty variable counts as unset. A
    // nullptr value removes the variable for the scope.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv ctype("LC_CTYPE", nullptr);
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(rtl::EnvironmentLocaleName(), "de_DE.UTF-8");
    {
        ScopedEnv ctypeSet("LC_CTYPE", "ru_RU.UTF-8");
        EXPECT_EQ(rtl::EnvironmentLocaleName(), "ru_RU.UTF-8");
        // LC_ALL outranks LC_CTYPE, which in turn outranks LANG. Leaving the block restores both
        // variables.
        ScopedEnv allSet("LC_ALL", "en_US.UTF-8");
        EXPECT_EQ(rtl::EnvironmentLocaleName(), "en_US.UTF-8");
    }
    // With LC_ALL empty and LC_CTYPE and LANG unset, no name is found and the result is empty.
    ScopedEnv noLang("LANG", nullptr);
    EXPECT_EQ(rtl::EnvironmentLocaleName(), "");
}

TEST_F(CodePagesTest, OverrideAndRestore) {
    rtl::SetCodePages(1250, 852);
    EXPECT_EQ(rtl::AnsiCodePage(), 1250);
    EXPECT_EQ(rtl::OemCodePage(), 852);
    rtl::SetCodePages(0, 0);
    // After the reset, the pages follow the current environment's locale again.
    EXPECT_EQ(rtl::AnsiCodePage(), rtl::AnsiCodePageForLocale(rtl::EnvironmentLocaleName()));
    EXPECT_EQ(rtl::OemCodePage(), rtl::OemCodePageForLocale(rtl::EnvironmentLocaleName()));
}

struct ByteCase {
    unsigned char byte;
    int codePage;
    char16_t expected;
};

TEST(CodePageTables, CharacteristicBytes) {
    const ByteCase cases[] = {
        {0x81, 850, u'\u00fc'},  {0x84, 850, u'\u00e4'},  {0x94, 850, u'\u00f6'},  {0xE1, 850, u'\u00df'},
        {0x8E, 850, u'\u00c4'},  {0x9A, 850, u'\u00dc'},  {0x9B, 850, u'\u00f8'},  {0xD5, 850, u'\u0131'},
        {0x81, 437, u'\u00fc'},  {0x84, 437, u'\u00e4'},  {0x94, 437, u'\u00f6'},  {0xE1, 437, u'\u00df'},
        {0x99, 437, u'\u00d6'},  {0x9B, 437, u'\u00a2'},  {0xC3, 437, u'\u251c'},  {0xE0, 437, u'\u03b1'},
        {0x80, 1252, u'\u20ac'}, {0x9F, 1252, u'\u0178'}, {0xE4, 1252, u'\u00e4'}, {0x81, 1252, u'\u0081'},
        {0xB9, 1250, u'\u0105'}, {0x88, 852, u'\u0142'},  {0xC0, 1251, u'\u0410'}, {0x80, 866, u'\u0410'},
        {0xE1, 1253, u'\u03b1'}, {0xFD, 1254, u'\u0131'},
    };
    // Each pair is checked in both directions, byte to character and character back to the same
    // byte.
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " byte " + std::to_string(c.byte));
        const std::string bytes(1, char(c.byte));
        EXPECT_EQ(rtl::CodePageToUnicode(bytes, c.codePage), std::u16string(1, c.expected));
        EXPECT_EQ(rtl::UnicodeToCodePage(std::u16string(1, c.expected), c.codePage), bytes);
    }
}

TEST(CodePageTables, EveryDefinedByteRoundTrips) {
    for (int codePage : {437, 850, 852, 866, 1250, 1251, 1252, 1253, 1257}) {
        SCOPED_TRACE(codePage);
        for (int b = 0; b < 256; ++b) {
            const std::string bytes(1, char(b));
            const std::u16string text = rtl::CodePageToUnicode(bytes, codePage);
            // Every byte of a table page yields exactly one UTF-16 unit. Only those not undefined
            // must convert back to their own byte.
            ASSERT_EQ(text.size(), 1u);
            if (text[0] != u'\ufffd') {
                EXPECT_EQ(rtl::UnicodeToCodePage(text, codePage), bytes) << "byte " << b;
            }
        }
    }
    // All 256 bytes are converted as one string at once.
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) {
        all[b] = char(b);
    }
    EXPECT_EQ(rtl::UnicodeToCodePage(rtl::CodePageToUnicode(all, 1252), 1252), all);  // 1252 maps every byte
}

TEST(CodePageTables, UnmappedCharactersBecomeQuestionMarks) {
    EXPECT_EQ(rtl::UnicodeToCodePage(u"a\u20acb", 850), "a?b");  // no euro sign in 850
    EXPECT_EQ(rtl::UnicodeToCodePage(u"\u03b1\u00df", 1252), "?\xdf");
    EXPECT_EQ(rtl::UnicodeToCodePage(u"x\U0001F600y", 1252), "x?y");  // one '?' for a surrogate pair
    EXPECT_EQ(rtl::UnicodeToCodePage(u"\ufffd", 1253), "?");          // not an undefined byte of the table
    // A byte undefined in the 1253 table reads as U+FFFD.
    EXPECT_EQ(rtl::CodePageToUnicode("\xaa", 1253), u"\ufffd");
}

TEST(CodePageTables, Utf8AndPagesWithoutTable) {
    // Code page 65001 converts as UTF-8 in both directions.
    EXPECT_EQ(rtl::CodePageToUnicode("\xc3\xa4\xe2\x82\xac", 65001), u"\u00e4\u20ac");
    EXPECT_EQ(rtl::UnicodeToCodePage(u"\u00e4\u20ac", 65001), "\xc3\xa4\xe2\x82\xac");
    EXPECT_EQ(rtl::CodePageToUnicode("\x80\xe4", 932), u"\u20ac\u00e4");    // multi-byte pages read as 1252
    EXPECT_EQ(rtl::CodePageToUnicode("\x80\xe4", 12345), u"\u20ac\u00e4");  // so do unknown pages
}

TEST_F(CodePagesTest, AnsiConversionsUseTheAnsiPage) {
    // The ANSI page 1251 is set, so these calls convert through it. The character missing from it
    // becomes '?'.
    rtl::SetCodePages(1251, 866);
    EXPECT_EQ(rtl::AnsiToUnicode("\xc0\xe0"), u"\u0410\u0430");
    EXPECT_EQ(rtl::UnicodeToAnsi(u"\u0410\u00e4"), "\xc0?");
}

TEST_F(CodePagesTest, OemToAnsiStopsAtTheFirstZeroByte) {
    rtl::SetCodePages(1252, 850);
    std::string name = "\x81\x84\x94\xe1/x.txt";
    // Converts in place from the OEM page to the ANSI page.
    rtl::OemToAnsi(name);
    EXPECT_EQ(name, "\xfc\xe4\xf6\xdf/x.txt");

    // Only the bytes before the zero are converted. The zero and everything after it stay as they
    // were, as the expected string shows.
    std::string withZero("\x9b\xc3\x00\x81\x9b", 5);
    rtl::OemToAnsi(withZero);
    EXPECT_EQ(withZero, std::string("\xf8?\x00\x81\x9b", 5));  // box drawing has no 1252 form

    // The same byte maps differently under OEM 437 than under 850.
    rtl::SetCodePages(1252, 437);
    std::string cent = "\x9b";
    rtl::OemToAnsi(cent);
    EXPECT_EQ(cent, "\xa2");

    // With OEM and ANSI on the same page, every byte is left unchanged, even one the page leaves
    // undefined.
    rtl::SetCodePages(1251, 1251);
    std::string same = "\x81\xc3";
    rtl::OemToAnsi(same);
    EXPECT_EQ(same, "\x81\xc3");
}

}  // namespace
