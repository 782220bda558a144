#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crafted_archive.h"
#include "engine/directory/name_decoding.h"
#include "rtl/codepages.h"
#include "rtl/streams.h"
#include "rtl/strings.h"

using namespace zipengine;

namespace {

std::u16string U(const std::string& utf8) { return rtl::FromUtf8(utf8); }

class NameDecoding : public ::testing::Test {
protected:
    void SetUp() override { rtl::SetCodePages(1252, 850); }
    void TearDown() override { rtl::SetCodePages(0, 0); }
};

}  // namespace

TEST_F(NameDecoding, Utf8IsRecognisedOnlyWhenWellFormed) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    for (const Case& c : std::vector<Case>{{"plain.txt", false},
                                           {"Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            true},
                                           {"\xF0\x9F\x98\x80", true},
                                           {"\xE2\x82\xAC", true},
                                           {"\xC3", false},              // cut short
                                           {"\xC3\x28", false},          // no continuation
                                           {"\xC0\xAF", false},          // overlong
                                           {"\xE0\x80\x80", false},      // overlong three-byte form
                                           {"\xED\xA0\x80", false},      // surrogate
                                           {"\xF4\x90\x80\x80", false},  // above U+10FFFF
                                           {"\xF5\x80\x80\x80", false},
                                           {"ok\xC3\xA4\xFF", false}}) {
        EXPECT_EQ(IsWellFormedUtf8WithHighBytes(c.bytes), c.utf8) << c.bytes;
    }
}

TEST_F(NameDecoding, StoredNamesBecomeEngineNames) {
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e.txt";
    struct Case {
        std::string stored;
        bool oem;
        std::u16string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"a/b/", true, u"a/b/"},        // separators and trailing slash stay
             {utf8, false, U("Grüße.txt")},  // flag bit 11 or OEMFileNames off: no OEM step
             {"\x84"
              "pfel\x81",
              true, U("äpfelü")},             // code page 850 through the ANSI page
             {"\x84", false, U("„")},         // the same byte read as 1252
             {utf8, true, U("Gr???ƒe.txt")},  // OEM-converted UTF-8 is no longer UTF-8
             {"\xC3\x28", false, U("Ã(")},    // not well-formed: ANSI
         }) {
        EXPECT_EQ(DecodeEntryName(c.stored, c.oem), c.expected) << c.stored;
    }
    // The rebuild reads up to the first zero byte and never decodes UTF-8.
    EXPECT_EQ(DecodeRebuiltEntryName(std::string("name\0junk", 9), true), u"name");
    EXPECT_EQ(DecodeRebuiltEntryName(utf8, false), U("GrÃ¼ÃŸe.txt"));
    EXPECT_EQ(DecodeRebuiltEntryName("\x84", true), U("ä"));
}

TEST(UnicodeNameBlock, LoadsOnlyCompleteNucxBlocks) {
    const std::u16string name = U("Größe/€.txt");
    const std::string good = dirtest::NucxData(name);
    TUnicodeExtendedInfo info;
    ASSERT_TRUE(info.Load(reinterpret_cast<const uint8_t*>(good.data()), int32_t(good.size())));
    EXPECT_EQ(info.Name(), name);
    EXPECT_EQ(info.AdditionalSignature(), TUnicodeExtendedInfo::Signature);

    struct Case {
        const char* what;
        std::string data;
    };
    for (const Case& c : std::vector<Case>{{"other signature", "XUCN" + good.substr(4)},
                                           {"name past the block", good.substr(0, good.size() - 1)},
                                           {"negative length", "NUCX" + dirtest::LE32(0xFFFFFFFF)},
                                           {"no length", "NUCX"},
                                           {"too short", "NU"}}) {
        TUnicodeExtendedInfo other;
        other.SetName(u"kept");
        EXPECT_FALSE(other.Load(reinterpret_cast<const uint8_t*>(c.data.data()), int32_t(c.data.size()))) << c.what;
        EXPECT_EQ(other.Name(), u"kept") << c.what;
    }

    rtl::TMemoryStream saved;
    info.SaveToStream(saved);
    EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), good);
    TUnicodeExtendedInfo reloaded;
    ASSERT_TRUE(reloaded.LoadFromStream(saved));
    EXPECT_EQ(reloaded.Name(), name);
}
