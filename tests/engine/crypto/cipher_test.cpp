/*
 * Tests TCipher_Rijndael against published vectors, and covers key-length handling, counter mode,
 * chaining and MAC modes, and error reporting. Each TEST_P runs twice through AesTest: once on the
 * portable tables and once on AES instructions, skipping the latter where they are missing.
 * SetHardwareAllowed is a process-wide switch. TearDown and HardwareAndPortablePathsAgree set it
 * back to true, so later tests start with hardware allowed. Shorter test keys are prefixes of
 * kFipsKey.
 */
#include <gtest/gtest.h>

#include "engine/crypto/cipher.h"
#include "rtl/strings.h"
#include "tests/engine/crypto/crypto_test_util.h"

using namespace zipengine;
using namespace crypto_test;

namespace {

const char* kPlain = "00112233445566778899aabbccddeeff";
const char* kFipsKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Every cipher test runs on the portable tables and, where the processor has them, on the AES instructions.
class AesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Skips the hardware instance on processors without AES instructions, before the switch is
        // changed.
        if (GetParam() && !TCipher_Rijndael::HardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
        TCipher_Rijndael::SetHardwareAllowed(GetParam());
    }
    void TearDown() override { TCipher_Rijndael::SetHardwareAllowed(true); }

    // Returns a heap-allocated cipher initialised with the key and an optional IV.
    static std::unique_ptr<TCipher_Rijndael> Keyed(const Bytes& key, const uint8_t* iv = nullptr) {
        auto cipher = std::make_unique<TCipher_Rijndael>();
        cipher->Init(key.data(), int(key.size()), iv);
        return cipher;
    }
    // Takes the block by value, so the caller's block stays unchanged and the enciphered copy is
    // returned.
    static Bytes Encipher(TCipher& cipher, Bytes block) {
        cipher.EncipherBlock(block.data());
        return block;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, AesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Hardware" : "Portable"; });

}  // namespace

TEST_P(AesTest, Fips197ExampleVectors) {
    struct Case {
        int keyBytes;
        int rounds;
        const char* cipherText;
    };
    for (const Case& c :
         {Case{16, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"}, Case{24, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
          Case{32, 14, "8ea2b7ca516745bfeafc49904b496089"}}) {
        // Two hex digits per byte, so keyBytes bytes take the first 2 * keyBytes characters.
        auto cipher = Keyed(FromHex(std::string(kFipsKey).substr(0, size_t(2 * c.keyBytes))));
        EXPECT_EQ(cipher->Rounds(), c.rounds);
        EXPECT_EQ(cipher->UsesHardware(), GetParam());
        Bytes block = FromHex(kPlain);
        cipher->EncipherBlock(block.data());
        EXPECT_EQ(ToHex(block), c.cipherText);
        cipher->DecipherBlock(block.data());
        EXPECT_EQ(ToHex(block), kPlain);
    }
}

// Key length chooses the rounds: 0 to 16 bytes give 10, 17 to 24 give 12, and 25 or more give 14.
// A 20-byte key is zero-padded to 24 bytes and enciphers like that padded key. A 40-byte key is
// cut to 32 bytes.
TEST_P(AesTest, KeyLengthSelectsRoundsAndPadsOrCuts) {
    const Bytes key40 = SampleContent(40);
    const Bytes block(16, 0x3C);
    // 20 bytes: 12 rounds, zero-padded to 24.
    Bytes key24(key40.begin(), key40.begin() + 20);
    auto twenty = Keyed(Bytes(key40.begin(), key40.begin() + 20));
    key24.resize(24, 0);
    EXPECT_EQ(twenty->Rounds(), 12);
    EXPECT_EQ(Encipher(*twenty, block), Encipher(*Keyed(key24), block));
    // 40 bytes: cut to 32.
    auto forty = Keyed(key40);
    EXPECT_EQ(forty->Rounds(), 14);
    EXPECT_EQ(Encipher(*forty, block), Encipher(*Keyed(Bytes(key40.begin(), key40.begin() + 32)), block));
    // 0 .. 16 bytes: 10 rounds.
    EXPECT_EQ(Keyed({})->Rounds(), 10);
    EXPECT_EQ(Keyed(Bytes(16, 1))->Rounds(), 10);
    EXPECT_EQ(Keyed(Bytes(17, 1))->Rounds(), 12);
    EXPECT_EQ(Keyed(Bytes(25, 1))->Rounds(), 14);
}

// RejectLongKeys is process-wide. ADD_FAILURE, unlike FAIL, does not leave the test, so the switch
// is reset to false even when no exception is thrown.
TEST(Cipher, LongKeysRefusedOnlyWhenSwitchedOn) {
    TCipher_Rijndael cipher;
    const Bytes key(33, 1);
    RejectLongKeys = true;
    try {
        cipher.Init(key.data(), 33, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, errCipherKeyLength);
        EXPECT_EQ(e.Message(),
                  u"Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Rijndael must be to 0-32 bytes");
    }
    RejectLongKeys = false;
    EXPECT_NO_THROW(cipher.Init(key.data(), 33, nullptr));
}

// 647 bytes are coded whole, then in pieces of 1, 15, 16, 17 and 300 bytes. Results match only if
// leftover key stream from a partial block is used by the next call.
TEST_P(AesTest, CounterModeStreamContinuesAcrossPieces) {
    Bytes key = FromHex(kFipsKey);
    const Bytes plain = SampleContent(16 * 40 + 7);

    TCipher_Rijndael whole(key, 32);
    whole.SetMode(cmCTR);
    Bytes expected(plain.size());
    whole.EncodeBuffer(plain.data(), expected.data(), int(plain.size()));

    for (size_t piece : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(300)}) {
        // A fresh key copy is needed for each cipher, because the byte-key constructor replaces
        // the vector it is given.
        Bytes k = FromHex(kFipsKey);
        TCipher_Rijndael cipher(k, 32);
        cipher.SetMode(cmCTR);
        Bytes out = plain;  // coded in place
        for (size_t pos = 0; pos < out.size(); pos += piece)
            cipher.EncodeBuffer(out.data() + pos, out.data() + pos, int(std::min(piece, out.size() - pos)));
        EXPECT_EQ(out, expected) << piece;

        Bytes k2 = FromHex(kFipsKey);
        TCipher_Rijndael decoder(k2, 32);
        decoder.SetMode(cmCTR);
        for (size_t pos = 0; pos < out.size(); pos += piece)
            decoder.DecodeBuffer(out.data() + pos, out.data() + pos, int(std::min(piece, out.size() - pos)));
        EXPECT_EQ(out, plain) << piece;
    }
}

// Coding 258 zero blocks yields the raw key stream. Block n must be AES of the counter n stored
// low byte first, starting at 1. n = 256 gives bytes 00 01 and checks the carry into the second
// byte.
TEST_P(AesTest, CounterIsLittleEndianAndStartsAtOne) {
    const Bytes key = SampleContent(16, 7);
    Bytes k = key;
    TCipher_Rijndael cipher(k, 16);
    cipher.SetMode(cmCTR);
    const size_t blocks = 258;
    Bytes stream(16 * blocks, 0);
    cipher.EncodeBuffer(stream.data(), stream.data(), int(stream.size()));

    auto reference = Keyed(key);
    auto counterBlock = [&](uint16_t n) {
        Bytes block(16, 0);
        block[0] = uint8_t(n);
        block[1] = uint8_t(n >> 8);
        return Encipher(*reference, block);
    };
    for (uint16_t n : {1, 2, 255, 256, 257})
        EXPECT_EQ(Bytes(stream.begin() + 16 * (n - 1), stream.begin() + 16 * n), counterBlock(n)) << n;
}

TEST_P(AesTest, ByteKeyConstructorReplacesTheKeyByAnEncipheredCopy) {
    Bytes key = SampleContent(32, 3);
    const Bytes original = key;
    const uint8_t* before = key.data();
    TCipher_Rijndael cipher(key, 32);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_NE(key.data(), before);
    EXPECT_NE(key, original);
    // The byte-key constructor sets the two lowest flag bits.
    EXPECT_EQ(cipher.Flags() & 3u, 3u);
    // The cipher is keyed with the original key.
    EXPECT_EQ(Encipher(cipher, Bytes(16, 9)), Encipher(*Keyed(original), Bytes(16, 9)));
}

// After Protect, a keyed cipher refuses to code, just as one never keyed does, with the same error
// code and message.
TEST(Cipher, CodingWithoutInitialisationFailsWithCode3) {
    Bytes key(16, 1);
    TCipher_Rijndael keyed(key, 16);
    keyed.Protect();
    TCipher_Rijndael unkeyed;
    Bytes data(16);
    for (TCipher* cipher : {static_cast<TCipher*>(&keyed), static_cast<TCipher*>(&unkeyed)}) {
        try {
            cipher->DecodeBuffer(data.data(), data.data(), 16);
            ADD_FAILURE() << "no exception";
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.ErrorCode, errCipherNotInitialized);
            EXPECT_EQ(e.Message(), u"TCipher_Rijndael is not initialized call Init() or InitKey() before.");
        }
        EXPECT_THROW(cipher->EncodeBuffer(data.data(), data.data(), 16), ECipherException);
    }
}

TEST_P(AesTest, ChainingModesMatchPublishedVectors) {
    // NIST SP 800-38A, F.2.1 (CBC) and F.3.7 (CFB8), AES-128.
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    auto cbc = Keyed(key, iv.data());
    cbc->SetMode(cmCBC);
    Bytes data = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    cbc->EncodeBuffer(data.data(), data.data(), int(data.size()));
    EXPECT_EQ(ToHex(data), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");

    auto cfb = Keyed(key, iv.data());
    cfb->SetMode(cmCFB);
    Bytes bytes = FromHex("6bc1bee22e409f96e93d7e117393172aae2d");
    // 18 bytes is not a whole number of blocks. CFB codes byte by byte, so every byte is checked.
    cfb->EncodeBuffer(bytes.data(), bytes.data(), int(bytes.size()));
    EXPECT_EQ(ToHex(bytes), "3b79424c9c0dd436bace9e0ed4586a4f32b9");
}

// The 53 bytes (three blocks and 5 more) include a partial last block. The same object decodes
// after Done(), so Done must return the chaining state to where encoding began.
TEST_P(AesTest, ChainingModesRoundTripAfterDone) {
    const Bytes plain = SampleContent(16 * 3 + 5, 11);
    for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB, cmECB}) {
        auto cipher = Keyed(SampleContent(24, 5));
        cipher->SetMode(mode);
        Bytes coded(plain.size());
        cipher->EncodeBuffer(plain.data(), coded.data(), int(coded.size()));
        EXPECT_NE(coded, plain) << int(mode);
        cipher->Done();
        Bytes decoded = coded;
        cipher->DecodeBuffer(decoded.data(), decoded.data(), int(decoded.size()));
        EXPECT_EQ(decoded, plain) << int(mode);
    }
}

// The output buffer is prefilled with 0xEE and must stay unchanged, because MAC modes leave their
// result only in the 16 feedback bytes. Encoding and decoding give the same MAC, and flipping the
// last bit of the partial block changes it.
TEST_P(AesTest, MacModesWriteNothingAndDependOnEveryByte) {
    const Bytes plain = SampleContent(16 * 2 + 3, 13);
    for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        auto mac = [&](const Bytes& data, bool encode) {
            auto cipher = Keyed(Bytes(16, 4));
            cipher->SetMode(mode);
            Bytes out(data.size(), 0xEE);
            encode ? cipher->EncodeBuffer(data.data(), out.data(), int(data.size()))
                   : cipher->DecodeBuffer(data.data(), out.data(), int(data.size()));
            EXPECT_EQ(out, Bytes(data.size(), 0xEE));
            return Bytes(cipher->Feedback(), cipher->Feedback() + 16);
        };
        Bytes changed = plain;
        changed.back() ^= 1;
        EXPECT_EQ(mac(plain, true), mac(plain, false)) << int(mode);
        EXPECT_NE(mac(plain, true), mac(changed, true)) << int(mode);
    }
}

// For each key size, counter-mode output over 537 bytes must be identical on both paths. The
// switch is set back to true before each comparison.
TEST(Cipher, HardwareAndPortablePathsAgree) {
    if (!TCipher_Rijndael::HardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
    const Bytes plain = SampleContent(16 * 33 + 9, 21);
    for (int keyBytes : {16, 24, 32}) {
        Bytes outputs[2];
        for (bool hardware : {false, true}) {
            TCipher_Rijndael::SetHardwareAllowed(hardware);
            // The key is rebuilt for each path, because the constructor replaces the vector it is
            // given.
            Bytes key = SampleContent(size_t(keyBytes), uint32_t(keyBytes));
            TCipher_Rijndael cipher(key, uint16_t(keyBytes));
            EXPECT_EQ(cipher.UsesHardware(), hardware);
            cipher.SetMode(cmCTR);
            outputs[hardware].resize(plain.size());
            cipher.EncodeBuffer(plain.data(), outputs[hardware].data(), int(plain.size()));
        }
        TCipher_Rijndael::SetHardwareAllowed(true);
        EXPECT_EQ(outputs[0], outputs[1]) << keyBytes;
    }
}
