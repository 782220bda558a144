/*
 * Tests the zip AES transform: round trips at every key strength, the byte layout of salt,
 * verifier, key stream and authentication code, and password and corruption checks.
 * EncryptWithTransform builds an entry's stored bytes, and DecodeEntry replays the decoder's calls
 * on them. The tests read the layout back with separately derived PBKDF2, AES and HMAC values.
 * AesPeerArchives also decodes archives built once per suite by an external 7z tool, and skips
 * when no such tool is found. The last tests cover short streams, version 1, the extra field and
 * the abstract base class.
 */
#include <gtest/gtest.h>

#include "engine/crypto/aes_transform.h"
#include "engine/crypto/crc32.h"
#include "engine/crypto/hmac.h"
#include "engine/crypto/pbkdf2.h"
#include "engine/crypto/sha1.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tests/engine/crypto/crypto_test_util.h"
#include "tests/support/peer_tools.h"

using namespace zipengine;
using namespace crypto_test;

namespace {

// Copies the bytes into a memory stream and rewinds it to 0, so the first read starts at the first
// byte.
rtl::TMemoryStream StreamOf(const Bytes& bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

// An entry's stored bytes (start block, encrypted data, authentication code) and its plain data.
struct StoredEntry {
    // Start block, ciphertext and end block, concatenated in that order.
    Bytes stored;
    // The input before encryption, kept so the test can compare the decrypted result with it.
    Bytes plain;
};

// The constructor takes the key bits, then a version (2 here), then a value that
// ExtraFieldAndBlockSizes shows is written low byte first into the extra field's last two bytes.
StoredEntry EncryptWithTransform(int bits, const std::string& password, const Bytes& plain) {
    TAESCryptoTransform writer(bits, 2, 8);
    writer.Initialize(TCryptoTransformMode::Encryption, TDirItem{});
    writer.GenerateKey(password);
    StoredEntry entry{writer.GetFileStorageStartBlock(), plain};
    Bytes data = plain;
    // Encrypts in place in pieces of 7, 20, 33 and so on bytes: pos 0 takes 7, pos 7 takes 20, pos
    // 27 takes 33. Piece edges therefore fall off the 16-byte block grid, which tests that the key
    // stream carries over between calls.
    for (size_t pos = 0, piece = 7; pos < data.size(); pos += piece, piece += 13)
        writer.EncryptBuffer(data.data(), int32_t(pos), int32_t(std::min(piece, data.size() - pos)), data.data(),
                             int32_t(pos));
    entry.stored.insert(entry.stored.end(), data.begin(), data.end());
    // The end block is fetched only after all the data is encrypted, because it is the
    // authentication code over the ciphertext (see MatchesTheFormatsKeyLayout).
    const Bytes end = writer.GetFileStorageEndBlock();
    entry.stored.insert(entry.stored.end(), end.begin(), end.end());
    return entry;
}

// corrupted starts true, so an early return after a rejected password never reports intact data.
struct DecodeResult {
    bool passwordAccepted = false;
    Bytes data;
    bool corrupted = true;
};

// The decoder's sequence: generate, load the start block, check, decrypt in chunks, load the code, authenticate.
DecodeResult DecodeEntry(int bits, const std::string& password, const Bytes& archive, size_t dataOffset,
                         size_t compSize, size_t chunk = 4096) {
    TAESCryptoTransform t(bits, 2, 8);
    TDirItem item;
    t.Initialize(TCryptoTransformMode::Decryption, item);
    t.GenerateKey(password);
    rtl::TMemoryStream stream = StreamOf(archive);
    // Positions the stream at the entry's data, where the start block (salt and verifier) begins.
    stream.SetPosition(int64_t(dataOffset));
    t.LoadFileStorageStartBlock(stream, 0);
    DecodeResult result;
    result.passwordAccepted = t.CheckPassword(password, item);
    if (!result.passwordAccepted) return result;
    // The size of the data is compSize less the start and end blocks. For 256 bits and 1000 plain
    // bytes: 1028 - 18 - 10 = 1000.
    const size_t dataSize = compSize - size_t(t.GetFileStorageStartBlockSize() + t.GetFileStorageEndBlockSize());
    result.data.resize(dataSize);
    stream.ReadBuffer(result.data.data(), int64_t(dataSize));
    // Decrypts in chunk-sized steps, with a shorter last step. Each call must report that all n
    // bytes were processed.
    for (size_t pos = 0; pos < dataSize; pos += chunk) {
        const int32_t n = int32_t(std::min(chunk, dataSize - pos));
        EXPECT_EQ(t.DecryptBuffer(result.data.data(), int32_t(pos), n, result.data.data(), int32_t(pos)), n);
    }
    t.LoadFileStorageEndBlock(stream, 0);
    // The second argument is a CRC, which only version 1 compares (see
    // VersionOneChecksTheCrcInsteadOfACode). Version 2 checks the loaded code, so 0 is passed.
    result.corrupted = t.IsDirItemCorrupted(item, 0);
    return result;
}

}  // namespace

// SetUpTestSuite runs once per suite. If no 7z tool is found, dir stays null and SetUp skips every
// test. Otherwise it archives a 300000-byte sample and an empty file under each AES strength.
// archives is indexed by strength 1 to 3. A failed tool run leaves its slot empty, and the tests
// assert on that.
class AesPeerArchives : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto tool = FindTool({"7z", "7zz", "7za"});
        if (!tool) return;
        dir = std::make_unique<TempDir>();
        content = SampleContent(300000, 23);
        WriteFile(dir->Path() / "data.bin", content);
        WriteFile(dir->Path() / "empty.bin", {});
        for (int strength : {1, 2, 3}) {
            const std::string method = strength == 1 ? "AES128" : strength == 2 ? "AES192" : "AES256";
            const auto zipPath = dir->Path() / (method + ".zip");
            // The path and password go in single quotes because the password contains a space.
            if (RunQuiet("cd '" + dir->Path().string() + "' && " + *tool + " a -tzip -p'Pass word' -mem=" + method +
                         " '" + zipPath.string() + "' data.bin empty.bin") == 0)
                archives[strength] = ReadFile(zipPath);
        }
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        if (!dir) GTEST_SKIP() << "7z is not installed";
    }

    static inline std::unique_ptr<TempDir> dir;
    static inline Bytes content;
    static inline Bytes archives[4];
};

TEST_F(AesPeerArchives, DecryptAndAuthenticateEveryStrength) {
    for (int strength : {1, 2, 3}) {
        const Bytes& zip = archives[strength];
        ASSERT_FALSE(zip.empty()) << strength;
        const auto entries = ParseArchive(zip);
        // Strength 1, 2 and 3 give 128, 192 and 256 bits.
        const int bits = 64 + 64 * strength;
        for (const std::string& name : {std::string("data.bin"), std::string("empty.bin")}) {
            const RawEntry e = EntryNamed(entries, name);
            ASSERT_EQ(e.method, 99);
            ASSERT_EQ(e.aesStrength, strength);
            // A 1000-byte chunk is not a multiple of 16, and a 1 MiB chunk covers the whole entry
            // in one call.
            for (size_t chunk : {size_t(1000), size_t(1) << 20}) {
                const DecodeResult r = DecodeEntry(bits, "Pass word", zip, e.dataOffset, e.compSize, chunk);
                ASSERT_TRUE(r.passwordAccepted) << strength << name;
                // The start block is bits/16 salt bytes plus the 2-byte verifier, and the code is
                // 10 bytes. For 256 bits that is 18 + 10 bytes taken off compSize.
                EXPECT_EQ(r.data.size(), e.compSize - (bits / 16 + 2) - 10);
                EXPECT_FALSE(r.corrupted) << strength << name;
                // The entry's own method is 99, so the real compression method comes from the AES
                // extra field.
                const auto plain = Unpack(e.aesMethod, r.data, e.uncompSize);
                ASSERT_TRUE(plain.has_value()) << strength << name;
                EXPECT_EQ(*plain, name == "data.bin" ? content : Bytes{}) << strength << name;
            }
        }
    }
}

TEST_F(AesPeerArchives, WrongPasswordAndTamperingAreDetected) {
    for (int strength : {1, 2, 3}) {
        const Bytes& zip = archives[strength];
        ASSERT_FALSE(zip.empty());
        const RawEntry e = EntryNamed(ParseArchive(zip), "data.bin");
        const int bits = 64 + 64 * strength;
        // 7-Zip picks a fresh salt each run: a wrong password passes the 2-byte verifier by chance only.
        const size_t saltLength = size_t(bits / 16), keyLength = size_t(bits / 8);
        // Derives the AES key, the HMAC key and the 2-byte verifier, then compares the verifier
        // with the two bytes after the salt. This allows for the rare wrong password that matches
        // by chance.
        Bytes derived(2 * keyLength + 2);
        DeriveKeySha1("pass word", 9, zip.data() + e.dataOffset, uint16_t(saltLength), 1000, derived.data(),
                      uint16_t(derived.size()));
        const bool chanceMatch =
            Bytes(derived.end() - 2, derived.end()) ==
            Bytes(zip.begin() + long(e.dataOffset + saltLength), zip.begin() + long(e.dataOffset + saltLength + 2));
        EXPECT_EQ(DecodeEntry(bits, "pass word", zip, e.dataOffset, e.compSize).passwordAccepted, chanceMatch)
            << strength;

        const size_t startBlock = size_t(bits / 16 + 2);
        const size_t compSize = e.compSize;
        // Flips one bit at each of these offsets: the first ciphertext byte, one inside the
        // ciphertext, the last ciphertext byte (compSize - 11), and the first and last bytes of
        // the 10-byte code. The start block is untouched, so the password still passes, but each
        // change must be reported as corruption.
        for (size_t offset : {startBlock, startBlock + 12345, compSize - 11, compSize - 10, compSize - 1}) {
            Bytes tampered = zip;
            tampered[e.dataOffset + offset] ^= 0x10;
            const DecodeResult r = DecodeEntry(bits, "Pass word", tampered, e.dataOffset, e.compSize);
            ASSERT_TRUE(r.passwordAccepted);
            EXPECT_TRUE(r.corrupted) << strength << " offset " << offset;
        }
    }
}

TEST(AesTransform, MatchesTheFormatsKeyLayout) {
    // Keys from PBKDF2-HMAC-SHA-1 (1000 iterations): AES key, then HMAC key, then the 2-byte verifier; the first
    // key-stream block enciphers the counter 01 00 .. 00.
    const Bytes zeros(40, 0);
    // Zero plaintext makes the ciphertext equal to the key stream, so bytes 18 to 34 must be AES
    // of counter 1.
    const StoredEntry entry = EncryptWithTransform(256, "pw", zeros);
    const Bytes salt(entry.stored.begin(), entry.stored.begin() + 16);
    Bytes derived(66);
    DeriveKeySha1("pw", 2, salt.data(), 16, 1000, derived.data(), 66);
    EXPECT_EQ(Bytes(entry.stored.begin() + 16, entry.stored.begin() + 18), Bytes(derived.begin() + 64, derived.end()));

    Bytes aesKey(derived.begin(), derived.begin() + 32);
    TCipher_Rijndael cipher;
    cipher.Init(aesKey.data(), 32, nullptr);
    Bytes counter1(16, 0);
    counter1[0] = 1;
    cipher.EncipherBlock(counter1.data());
    EXPECT_EQ(Bytes(entry.stored.begin() + 18, entry.stored.begin() + 34), counter1);

    THMAC_Context hmac;
    // The HMAC key is derived bytes 32 to 64. It covers the 40 ciphertext bytes, and the first 10
    // digest bytes form the end block.
    HmacBegin(hmac, &Sha1Descriptor(), derived.data() + 32, 32);
    HmacFeed(hmac, entry.stored.data() + 18, 40);
    THashDigest mac;
    HmacEnd(hmac, mac);
    EXPECT_EQ(Bytes(entry.stored.end() - 10, entry.stored.end()), Bytes(mac.begin(), mac.begin() + 10));
}

// Every strength with sizes 0, 1, 16 and 1000 is decoded in 7-byte chunks. For example, 192 bits
// and 1000 bytes give 14 + 1000 + 10 = 1024 stored bytes.
TEST(AesTransform, RoundTripForEverySizeAndStrength) {
    for (int bits : {128, 192, 256})
        for (size_t size : {size_t(0), size_t(1), size_t(16), size_t(1000)}) {
            const StoredEntry entry = EncryptWithTransform(bits, "secret", SampleContent(size, uint32_t(size)));
            EXPECT_EQ(entry.stored.size(), size_t(bits / 16 + 2) + size + 10);
            const DecodeResult r = DecodeEntry(bits, "secret", entry.stored, 0, entry.stored.size(), 7);
            ASSERT_TRUE(r.passwordAccepted);
            EXPECT_FALSE(r.corrupted) << bits << " " << size;
            EXPECT_EQ(r.data, entry.plain);
        }
}

TEST(AesTransform, PasswordRetryRereadsTheStartBlock) {
    const StoredEntry entry = EncryptWithTransform(128, "right", SampleContent(100));
    TAESCryptoTransform t(128, 2, 8);
    TDirItem item;
    rtl::TMemoryStream stream = StreamOf(entry.stored);
    t.Initialize(TCryptoTransformMode::Decryption, item);
    // The salt is fresh for every run: take a wrong password that does not match the verifier by chance.
    std::string wrong = "wrong";
    // For 128 bits the salt is 8 bytes and the derived output is 16 + 16 + 2 bytes. The loop
    // appends "!" until the derived verifier (bytes 32 to 34) differs from the stored one (bytes 8
    // to 10).
    for (Bytes derived(34);; wrong += "!") {
        DeriveKeySha1(wrong.data(), uint16_t(wrong.size()), entry.stored.data(), 8, 1000, derived.data(), 34);
        if (Bytes(derived.begin() + 32, derived.end()) != Bytes(entry.stored.begin() + 8, entry.stored.begin() + 10))
            break;
    }
    t.GenerateKey(wrong);
    t.LoadFileStorageStartBlock(stream, 0);
    EXPECT_FALSE(t.CheckPassword(wrong, item));
    // CheckPassword judges the password it is given, not the key from the earlier GenerateKey.
    EXPECT_TRUE(t.CheckPassword("right", item));  // checking changes nothing

    t.GenerateKey("right");
    // The first load consumed the start block, so the stream is rewound before the key is
    // regenerated and the block loaded again.
    stream.SetPosition(0);
    t.LoadFileStorageStartBlock(stream, 0);
    ASSERT_TRUE(t.CheckPassword("right", item));
    // For 128 bits, the data lies between the 10-byte start block and the 10-byte code.
    Bytes data(entry.stored.begin() + 10, entry.stored.end() - 10);
    t.DecryptBuffer(data.data(), 0, int32_t(data.size()), data.data(), 0);
    EXPECT_EQ(data, entry.plain);
    stream.SetPosition(int64_t(entry.stored.size()) - 10);
    t.LoadFileStorageEndBlock(stream, 0);
    EXPECT_FALSE(t.IsDirItemCorrupted(item, 0));
    EXPECT_FALSE(t.IsDirItemCorrupted(item, 0));  // a second question gets the same answer
}

// Keys are derived from passwords of up to 32,768 bytes; a longer one is a wrong password, not an error.
TEST(AesTransform, PasswordsBeyondTheDerivationLimitAreWrong) {
    const std::string longest(Pbkdf2MaxPasswordLength, 'x');
    const std::string tooLong = longest + "x";
    // The longest allowed password must still encrypt and decode normally.
    const StoredEntry entry = EncryptWithTransform(128, longest, SampleContent(40));
    const DecodeResult right = DecodeEntry(128, longest, entry.stored, 0, entry.stored.size());
    ASSERT_TRUE(right.passwordAccepted);
    EXPECT_FALSE(right.corrupted);
    EXPECT_EQ(right.data, entry.plain);

    TAESCryptoTransform t(128, 2, 8);
    TDirItem item;
    t.Initialize(TCryptoTransformMode::Decryption, item);
    t.GenerateKey(tooLong);
    rtl::TMemoryStream stream = StreamOf(entry.stored);
    t.LoadFileStorageStartBlock(stream, 0);
    // A password one byte too long fails the check without throwing. The same transform still
    // accepts the longest allowed password.
    EXPECT_FALSE(t.CheckPassword(tooLong, item));
    EXPECT_TRUE(t.CheckPassword(longest, item));
}

TEST(AesTransform, ShortStartOrEndBlockFails) {
    const StoredEntry entry = EncryptWithTransform(256, "pw", SampleContent(50));
    TDirItem item;
    {
        TAESCryptoTransform t(256, 2, 8);
        t.Initialize(TCryptoTransformMode::Decryption, item);
        t.GenerateKey("pw");
        // A 256-bit start block needs 18 bytes. With only the 16-byte salt in the stream, the
        // verifier is missing and the check fails.
        rtl::TMemoryStream stream = StreamOf(Bytes(entry.stored.begin(), entry.stored.begin() + 16));  // salt only
        t.LoadFileStorageStartBlock(stream, 0);
        EXPECT_FALSE(t.CheckPassword("pw", item));
    }
    {
        TAESCryptoTransform t(256, 2, 8);
        t.Initialize(TCryptoTransformMode::Decryption, item);
        t.GenerateKey("pw");
        rtl::TMemoryStream stream = StreamOf(Bytes(entry.stored.begin(), entry.stored.end() - 1));
        t.LoadFileStorageStartBlock(stream, 0);
        ASSERT_TRUE(t.CheckPassword("pw", item));
        Bytes data(entry.stored.begin() + 18, entry.stored.end() - 10);
        // The ciphertext is decrypted from a separate copy, so the stream is only moved past it to
        // reach the end block.
        stream.Seek(int64_t(data.size()), rtl::TSeekOrigin::soCurrent);
        t.DecryptBuffer(data.data(), 0, int32_t(data.size()), data.data(), 0);
        t.LoadFileStorageEndBlock(stream, 0);  // 9 of 10 bytes left
        EXPECT_TRUE(t.IsDirItemCorrupted(item, 0));
    }
}

// Version 1 has no end block. Corruption means the CRC passed in differs from the CRC in the
// central directory.
TEST(AesTransform, VersionOneChecksTheCrcInsteadOfACode) {
    TAESCryptoTransform t(128, 1, 0);
    EXPECT_EQ(t.GetFileStorageEndBlockSize(), 0);
    EXPECT_TRUE(t.GetFileStorageEndBlock().empty());
    TDirItem item;
    item.CentralDir.crc32 = 0x12345678;
    EXPECT_FALSE(t.IsDirItemCorrupted(item, 0x12345678));
    EXPECT_TRUE(t.IsDirItemCorrupted(item, 0x12345679));
}

// The start block is the salt (8, 12 or 16 bytes) plus 2. The 7-byte extra field holds version 2
// in its first two bytes, the strength in the fifth byte, and 0x0108 low byte first in the last
// two.
TEST(AesTransform, ExtraFieldAndBlockSizes) {
    struct Case {
        int bits;
        int startBlock;
        uint8_t strength;
    };
    for (const Case& c : {Case{128, 10, 1}, Case{192, 14, 2}, Case{256, 18, 3}}) {
        TAESCryptoTransform t(c.bits, 2, 0x0108);
        EXPECT_EQ(t.GetFileStorageStartBlockSize(), c.startBlock);
        EXPECT_EQ(t.GetFileStorageEndBlockSize(), 10);
        const TZAExtraFieldDataBlock block = t.GetExtraFieldData();
        EXPECT_EQ(block.headerID, 0x9901);
        EXPECT_EQ(block.dataSize, 7);
        EXPECT_EQ(block.pData, (Bytes{0x02, 0x00, 0x41, 0x45, c.strength, 0x08, 0x01}));
    }
}

// The base class only records the mode in Initialize. Every cryptographic operation raises
// EAbstractError.
TEST(AesTransform, BaseOperationsAreAbstract) {
    TZACryptoTransform base;
    TDirItem item;
    base.Initialize(TCryptoTransformMode::Decryption, item);
    EXPECT_EQ(base.TransformMode(), TCryptoTransformMode::Decryption);
    rtl::TMemoryStream stream;
    EXPECT_THROW(base.GenerateKey("x"), rtl::EAbstractError);
    EXPECT_THROW(base.CheckPassword("x", item), rtl::EAbstractError);
    EXPECT_THROW(base.DecryptBuffer(nullptr, 0, 0, nullptr, 0), rtl::EAbstractError);
    EXPECT_THROW(base.LoadFileStorageStartBlock(stream, 0), rtl::EAbstractError);
    EXPECT_THROW(base.IsDirItemCorrupted(item, 0), rtl::EAbstractError);
    EXPECT_THROW(base.GetExtraFieldData(), rtl::EAbstractError);
}
