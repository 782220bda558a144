/*
 * Tests the entry name decoders: the well-formed UTF-8 check, DecodeEntryName and
 * DecodeRebuiltEntryName with and without OEM conversion, the Unicode Path block checked against
 * the stored name's CRC, and the NUCX name block of TUnicodeExtendedInfo. The NameDecoding fixture
 * sets ANSI page 1252 and OEM page 850, so single high bytes have known meanings, and resets both
 * after each test. Each case keeps its input beside the expected result, and a failure prints the
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/directory/name_decoding.h"
#include "rtl/codepages.h"
#include "rtl/streams.h"
#include "rtl/strings.h"
#include "tests/support/archive_builder.h"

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
    // A name counts as UTF-8 only if every multi-byte sequence is complete, shortest form, not a
    // surrogate and at most U+10FFFF. Plain ASCII gives false because it has no high bytes.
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
    // In page 850, 0x84 is ä, 0x81 is ü and 0x8E is Ä. A name that passes the UTF-8 check is
    // decoded as UTF-8 whatever the oem flag says.
    for (const Case& c : std::vector<Case>{
             {"a/b/", true, u"a/b/"},        // separators and trailing slash stay
             {utf8, false, U("Grüße.txt")},  // flag bit 11 or OEMFileNames off: no OEM step
             {"\x84"
              "pfel\x81",
              true, U("äpfelü")},             // code page 850 through the ANSI page
             {"\x84", false, U("„")},         // the same byte read as 1252
             {utf8, true, U("Grüße.txt")},    // UTF-8 without the flag: decided before the OEM step
             {"\xC3\xA4", true, U("ä")},         // a single UTF-8 letter
             {"\x8E\x84", true, U("Ää")},        // 850 bytes that are no UTF-8 keep their code page
             {"\xC3\x28", false, U("Ã(")},    // not well-formed: ANSI
         }) {
        // The stored bytes are printed with a failure so the case can be found.
        EXPECT_EQ(DecodeEntryName(c.stored, c.oem), c.expected) << c.stored;
    }
    // The rebuild reads up to the first zero byte and decodes the rest alike.
    EXPECT_EQ(DecodeRebuiltEntryName(std::string("name\0junk", 9), true), u"name");
    // Without OEM conversion the UTF-8 check still applies to a rebuilt name.
    EXPECT_EQ(DecodeRebuiltEntryName(utf8, false), U("Grüße.txt"));
    // With OEM conversion on, 0x84 becomes ä through page 850.
    EXPECT_EQ(DecodeRebuiltEntryName("\x84", true), U("ä"));
}

// The block is a version byte, the CRC-32 of the stored name and the UTF-8 name. It replaces the
// name only for version 1, a matching CRC and a non-empty name, and otherwise returns false.
TEST(UnicodePathBlock, NameIsTakenOnlyWhenItsChecksumMatchesTheStoredName) {
    // In page 850, 0x81 and 0xE1 are ü and ß.
    const std::string stored = "gr\x81\xE1e.txt";  // as an 850 tool stores it
    const std::string utf8 = "gr\xC3\xBC\xC3\x9F" "e.txt";
    auto block = [&](uint8_t version, uint32_t crc, const std::string& name) {
        return std::string(1, char(version)) + testsupport::LE32(crc) + name;
    };
    struct Case {
        const char* what;
        std::string data;
        bool taken;
    };
    for (const Case& c :
         std::vector<Case>{{"matching", block(1, testsupport::Crc32Of(stored), utf8), true},
                           {"stale checksum", block(1, testsupport::Crc32Of("other"), utf8), false},
                           {"other version", block(2, testsupport::Crc32Of(stored), utf8), false},
                           {"no name", block(1, testsupport::Crc32Of(stored), ""), false},
                           {"cut short", block(1, testsupport::Crc32Of(stored), "").substr(0, 3), false}}) {
        // Preset so each case shows whether a rejected block leaves the name untouched.
        std::u16string name = u"kept";
        EXPECT_EQ(DecodeUnicodePathBlock(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), stored, name),
                  c.taken)
            << c.what;
        EXPECT_EQ(name, c.taken ? U("grüße.txt") : u"kept") << c.what;
    }
}

// A NUCX block starts with its 4-byte signature and a 32-bit name length. Load accepts only a
// complete block, and on failure leaves the name as it was.
TEST(UnicodeNameBlock, LoadsOnlyCompleteNucxBlocks) {
    const std::u16string name = U("Größe/€.txt");
    const std::string good = testsupport::NucxData(name);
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
                                           {"negative length", "NUCX" + testsupport::LE32(0xFFFFFFFF)},
                                           {"no length", "NUCX"},
                                           {"too short", "NU"}}) {
        TUnicodeExtendedInfo other;
        other.SetName(u"kept");
        EXPECT_FALSE(other.Load(reinterpret_cast<const uint8_t*>(c.data.data()), int32_t(c.data.size()))) << c.what;
        EXPECT_EQ(other.Name(), u"kept") << c.what;
    }

    // Saving must give back the exact bytes NucxData builds, and those bytes must load again.
    rtl::TMemoryStream saved;
    info.SaveToStream(saved);
    EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), good);
    TUnicodeExtendedInfo reloaded;
    ASSERT_TRUE(reloaded.LoadFromStream(saved));
    EXPECT_EQ(reloaded.Name(), name);
}
