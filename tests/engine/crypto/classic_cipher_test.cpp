/*
 * Tests the CRC-32 helpers and the classic ZIP cipher: password key setup, byte and buffer
 * encryption, the encryption header check, and decryption of the data that follow the header.
 * EncryptEntry builds an encrypted header plus body the way a writing side would, and StreamOf
 * wraps the bytes in a memory stream positioned at 0 for ClassicCheckHeader. The header check both
 * judges the check byte and advances the keys it is given, so the data must be decrypted with the
 * keys it leaves behind. The last test decrypts archives written by an installed zip tool and is
 * skipped when none is found.
 */
#include <gtest/gtest.h>

#include "engine/crypto/classic_cipher.h"
#include "engine/crypto/crc32.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tests/engine/crypto/crypto_test_util.h"
#include "tests/support/peer_tools.h"

using namespace zipengine;
using namespace crypto_test;

namespace {

// Crc32Update keeps a running register started at 0xFFFFFFFF; complementing the final register
// gives the usual CRC-32 value.
uint32_t Crc32Of(const Bytes& data) { return ~Crc32Update(0xFFFFFFFF, data.data(), data.size()); }

// Header (ten filler bytes, byte 10, check byte 11) followed by the data, encrypted as the writing side does.
Bytes EncryptEntry(const std::string& password, uint8_t byte10, uint8_t check, const Bytes& data) {
    // The filler values do not matter to acceptance, since only the check byte is compared (see
    // the case table below).
    Bytes out = SampleContent(10, 99);
    out.push_back(byte10);
    out.push_back(check);
    out.insert(out.end(), data.begin(), data.end());
    TZAClassicKeys keys;
    ClassicInitKeys(password, keys);
    // Header and data are encrypted in one pass with one key set, so the data bytes continue the
    // key stream the header started.
    ClassicEncryptBuffer(out.size(), 0, out.data(), keys);
    return out;
}

rtl::TMemoryStream StreamOf(const Bytes& bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Rewound so ClassicCheckHeader reads the header from its first byte.
    stream.SetPosition(0);
    return stream;
}

}  // namespace

// Besides the check value, this shows the CRC can be resumed: 333 bytes and then the other 667
// from the register left behind must equal stepping all 1000 bytes one at a time.
TEST(Crc32, StandardCheckValueAndPieces) {
    const Bytes digits = AsBytes("123456789");
    EXPECT_EQ(Crc32Of(digits), 0xCBF43926u);
    const Bytes data = SampleContent(1000);
    uint32_t stepped = 0xFFFFFFFF;
    for (uint8_t b : data) stepped = Crc32Step(b, stepped);
    uint32_t pieces = Crc32Update(0xFFFFFFFF, data.data(), 333);
    pieces = Crc32Update(pieces, data.data() + 333, data.size() - 333);
    EXPECT_EQ(pieces, stepped);
    EXPECT_EQ(Crc32Table()[1], 0x77073096u);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, "123456789", 9), 0xCBF43926u);  // the published check value
}

TEST(ClassicCipher, EmptyPasswordLeavesTheInitialKeys) {
    // Starting from 1, 2, 3 shows that ClassicInitKeys overwrites the keys; with an empty password
    // nothing is mixed in, leaving only its fixed start values.
    TZAClassicKeys keys{1, 2, 3};
    ClassicInitKeys("", keys);
    EXPECT_EQ(keys.Key0, 0x12345678u);
    EXPECT_EQ(keys.Key1, 0x23456789u);
    EXPECT_EQ(keys.Key2, 0x34567890u);
    ClassicInitKeys("a", keys);
    EXPECT_NE(keys.Key0, 0x12345678u);
}

TEST(ClassicCipher, HeaderCheckByteFollowsTheDataDescriptorFlag) {
    const uint32_t crc = 0xA1B2C3D4;
    const uint16_t time = 0x5E6F;
    struct Case {
        uint16_t flag;
        uint8_t byte10;
        uint8_t check;
        bool accepted;
    };
    // Without flag bit 3 (0x0008) the check byte must equal the CRC's high byte, 0xA1 of
    // 0xA1B2C3D4; with it, the time's high byte, 0x5E of 0x5E6F. Flag 0x0009 shows that other bits
    // change nothing.
    const Case cases[] = {
        {0x0000, 0xB2, 0xA1, true},                                // CRC high byte
        {0x0000, 0x00, 0xA1, true},                                // byte 10 is never compared
        {0x0000, 0xB2, 0x5E, false},                               // time high byte does not count without bit 3
        {0x0008, 0xB2, 0x5E, true},                                // bit 3: time high byte
        {0x0009, 0x77, 0x5E, true},  {0x0008, 0xB2, 0xA1, false},  // CRC high byte does not count with bit 3
    };
    for (const Case& c : cases) {
        const Bytes entry = EncryptEntry("secret", c.byte10, c.check, {});
        rtl::TMemoryStream stream = StreamOf(entry);
        TZAClassicKeys keys;
        EXPECT_EQ(ClassicCheckHeader(stream, "secret", keys, crc, time, c.flag), c.accepted)
            << c.flag << " " << int(c.check);
        // Accepted or not, the stream ends just past the header, so decryption can continue from
        // the start of the data.
        EXPECT_EQ(stream.Position(), ClassicHeaderSize);
    }
    rtl::TMemoryStream stream = StreamOf(EncryptEntry("secret", 0, 0xA1, {}));
    TZAClassicKeys keys;
    // A password differing only in case gives other keys, and with these inputs the check byte no
    // longer matches.
    EXPECT_FALSE(ClassicCheckHeader(stream, "Secret", keys, crc, time, 0));
}

TEST(ClassicCipher, DataContinueTheHeadersKeyStream) {
    const Bytes data = SampleContent(1000, 5);
    const Bytes entry = EncryptEntry("pw", 0, 0x42, data);
    rtl::TMemoryStream stream = StreamOf(entry);
    TZAClassicKeys keys;
    // With flag 0, the CRC's high byte 0x42 is what check byte 0x42 must match.
    ASSERT_TRUE(ClassicCheckHeader(stream, "pw", keys, 0x42000000, 0, 0));

    // In pieces, with the keys left by the header check.
    Bytes body(entry.begin() + ClassicHeaderSize, entry.end());
    // Piece sizes grow 1, 3, 7, ..., 255 (502 bytes in all), then a 511-byte piece is clipped by
    // std::min to the 498 bytes left; the result still matches because the keys carry their state
    // across calls.
    for (size_t pos = 0, piece = 1; pos < body.size(); pos += piece, piece = piece * 2 + 1)
        ClassicDecryptBuffer(body.data() + pos, std::min(piece, body.size() - pos), keys);
    EXPECT_EQ(body, data);

    // Fresh keys that skip the header give other bytes.
    Bytes wrong(entry.begin() + ClassicHeaderSize, entry.end());
    // Freshly initialised keys have not consumed the header bytes, so their key stream is out of
    // step with the data.
    TZAClassicKeys fresh;
    ClassicInitKeys("pw", fresh);
    ClassicDecryptBuffer(wrong.data(), wrong.size(), fresh);
    EXPECT_NE(wrong, data);
}

TEST(ClassicCipher, EncryptByteAndBufferAgree) {
    const Bytes plain = SampleContent(64, 8);
    TZAClassicKeys a, b;
    ClassicInitKeys("k", a);
    ClassicInitKeys("k", b);
    Bytes byByte;
    for (uint8_t p : plain) byByte.push_back(ClassicEncryptByte(p, a));
    Bytes framed(4, 0xEE);
    framed.insert(framed.end(), plain.begin(), plain.end());
    // The offset of 4 starts encryption at framed[4], leaving the four 0xEE bytes in front
    // untouched.
    ClassicEncryptBuffer(plain.size(), 4, framed.data(), b);
    EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), Bytes(4, 0xEE));
    EXPECT_EQ(Bytes(framed.begin() + 4, framed.end()), byByte);
    EXPECT_NE(byByte, plain);
}

TEST(ClassicCipher, ShortHeaderRaisesReadError) {
    // Eleven bytes, one short of the header EncryptEntry writes: the check throws EReadError
    // rather than returning false.
    rtl::TMemoryStream stream = StreamOf(Bytes(11, 0));
    TZAClassicKeys keys;
    EXPECT_THROW(ClassicCheckHeader(stream, "pw", keys, 0, 0, 0), rtl::EReadError);
}

TEST(ClassicCipher, DecryptsArchivesOfAPeerTool) {
    if (!FindTool({"zip"})) GTEST_SKIP() << "zip is not installed";
    TempDir dir;
    const Bytes text = SampleContent(200000, 17);
    WriteFile(dir.Path() / "text.bin", text);
    WriteFile(dir.Path() / "empty.bin", {});
    const std::string zipPath = (dir.Path() / "t.zip").string();
    // -P sets the entry password; it is quoted because it contains a space.
    ASSERT_EQ(RunQuiet("cd '" + dir.Path().string() + "' && zip -q -P 'Geheim 1' '" + zipPath + "' text.bin empty.bin"),
              0);
    const Bytes zip = ReadFile(zipPath);
    const auto entries = ParseArchive(zip);

    for (const std::string& name : {std::string("text.bin"), std::string("empty.bin")}) {
        const RawEntry e = EntryNamed(entries, name);
        // Flag bit 0 marks an encrypted entry.
        ASSERT_TRUE(e.flags & 1) << name;
        rtl::TMemoryStream stream = StreamOf(zip);
        stream.SetPosition(int64_t(e.dataOffset));
        TZAClassicKeys keys;
        // The entry's own flags are passed, so if the tool wrote a data descriptor (bit 3), the
        // check byte is compared with the time instead of the CRC.
        ASSERT_TRUE(ClassicCheckHeader(stream, "Geheim 1", keys, e.crc, e.time, e.flags)) << name;
        // The compressed size includes the encryption header, so the stored bytes run from
        // dataOffset + ClassicHeaderSize to dataOffset + compSize.
        Bytes stored(zip.begin() + std::ptrdiff_t(e.dataOffset + ClassicHeaderSize),
                     zip.begin() + std::ptrdiff_t(e.dataOffset + e.compSize));
        ClassicDecryptBuffer(stored.data(), stored.size(), keys);
        const auto plain = Unpack(e.method, stored, e.uncompSize);
        ASSERT_TRUE(plain.has_value()) << name;
        EXPECT_EQ(*plain, name == "text.bin" ? text : Bytes{});
        EXPECT_EQ(Crc32Of(*plain), e.crc);

        // A wrong password fails the check byte or, by a 1-in-256 chance, the data.
        stream.SetPosition(int64_t(e.dataOffset));
        // Only when the wrong password happens to pass the check and there are data is it worth
        // decrypting: the result must then fail to unpack or differ from the text.
        if (ClassicCheckHeader(stream, "geheim 1", keys, e.crc, e.time, e.flags) && !stored.empty()) {
            Bytes garbage(zip.begin() + std::ptrdiff_t(e.dataOffset + ClassicHeaderSize),
                          zip.begin() + std::ptrdiff_t(e.dataOffset + e.compSize));
            ClassicDecryptBuffer(garbage.data(), garbage.size(), keys);
            const auto wrong = Unpack(e.method, garbage, e.uncompSize);
            EXPECT_TRUE(!wrong || *wrong != text);
        }
    }
}
