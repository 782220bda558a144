/*
 * Tests SHA-1 on both its portable and hardware paths, the hash registry's lookups and its refusal
 * of bad descriptors, HMAC-SHA1, and PBKDF2 through DeriveKeyPbkdf2, DeriveKeySha1 and the TPBKDF2
 * class. The Sha1Paths fixture sets the shared hardware setting before each parameterised test and
 * allows hardware again afterwards, so the order of tests does not matter. Sha1Hex feeds messages
 * in chosen piece sizes, so that block boundaries inside the running context get exercised. The
 * PBKDF2 vectors are checked through the registry's descriptor, a copy of it and TPBKDF2, and all
 * three must give the same key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/crypto/hash_registry.h"
#include "engine/crypto/hmac.h"
#include "engine/crypto/pbkdf2.h"
#include "engine/crypto/sha1.h"
#include "rtl/exceptions.h"
#include "tests/engine/crypto/crypto_test_util.h"

using namespace zipengine;
using namespace crypto_test;

namespace {

// A pieceSize of 0 means one feed of the whole message; raising it to at least 1 keeps the loop
// step non-zero.
std::string Sha1Hex(const Bytes& message, size_t pieceSize = 0) {
    THashContext context;
    Sha1Begin(context);
    if (pieceSize == 0) pieceSize = std::max<size_t>(message.size(), 1);
    for (size_t pos = 0; pos < message.size(); pos += pieceSize)
        Sha1Feed(context, message.data() + pos, uint32_t(std::min(pieceSize, message.size() - pos)));
    THashDigest digest;
    // Prefilled with 0xEE so the next check can see that Sha1End zeroes every byte of THashDigest
    // past the 20-byte SHA-1 digest.
    digest.fill(0xEE);
    Sha1End(context, digest);
    EXPECT_TRUE(std::all_of(digest.begin() + 20, digest.end(), [](uint8_t b) { return b == 0; }));
    return ToHex(digest.data(), 20);
}

// Each test runs on the portable compression and, where the processor has them, on the SHA instructions.
class Sha1Paths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The setting is shared state; a hardware run without SHA instructions is skipped, so the
        // portable path is not quietly tested twice.
        Sha1SetHardwareAllowed(GetParam());
        if (GetParam() && !Sha1UsesHardware()) GTEST_SKIP() << "no SHA instructions here";
    }
    // Hardware is allowed again so that tests outside this fixture see the same setting.
    void TearDown() override { Sha1SetHardwareAllowed(true); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha1Paths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Hardware" : "Portable"; });

}  // namespace

TEST_P(Sha1Paths, Fips180Vectors) {
    EXPECT_EQ(Sha1Hex(AsBytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex(AsBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Sha1Hex({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // 55 bytes still take their padding in one block, 56 need a second.
    EXPECT_EQ(Sha1Hex(Bytes(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(Sha1Hex(Bytes(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
    // Exactly one block of data, so the padding needs a whole second block.
    EXPECT_EQ(Sha1Hex(Bytes(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

// Pieces of 63, 64 and 65 bytes straddle the 64-byte block; 4099 bytes leaves a 3943-byte last
// piece (1000000 = 243 × 4099 + 3943).
TEST_P(Sha1Paths, PiecesOfAnySizeGiveTheWholeMessagesDigest) {
    const Bytes million(1000000, 'a');
    for (size_t piece : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(4099)})
        EXPECT_EQ(Sha1Hex(million, piece), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << piece;
}

// Of the numbers tried, only 3 finds SHA-1; name lookup ignores case but otherwise needs an exact
// match, so "SHA-1" and a trailing space fail.
TEST(HashRegistry, FindsSha1ByNameAndNumber) {
    PHashDesc sha1 = HashByNumber(3);
    ASSERT_NE(sha1, nullptr);
    EXPECT_EQ(sha1->HName, "SHA1");
    EXPECT_EQ(sha1->HBlockLen, 64);
    EXPECT_EQ(sha1->HDigestlen, 20);
    EXPECT_EQ(HashByName("sha1"), sha1);
    EXPECT_EQ(HashByName("Sha1"), sha1);
    EXPECT_EQ(HashByName("SHA1"), sha1);
    for (int number : {0, 1, 2, 4, 8, 9, 100, -1}) EXPECT_EQ(HashByNumber(number), nullptr) << number;
    EXPECT_EQ(HashByName("SHA-1"), nullptr);
    EXPECT_EQ(HashByName("SHA1 "), nullptr);
}

TEST(HashRegistry, RefusesInvalidDescriptors) {
    // A descriptor with a wrong HSig is not registered, nor is one whose HAlgNum differs from the
    // slot number; adding nullptr leaves slot 3 on the built-in descriptor.
    THashDesc forged = Sha1Descriptor();
    forged.HAlgNum = 5;
    forged.HSig = 0x1234;
    HashRegistryAdd(5, &forged);
    EXPECT_EQ(HashByNumber(5), nullptr);
    forged.HSig = HashDescSig;
    HashRegistryAdd(6, &forged);  // number differs from HAlgNum
    EXPECT_EQ(HashByNumber(6), nullptr);
    HashRegistryAdd(3, nullptr);
    EXPECT_EQ(HashByNumber(3), &Sha1Descriptor());

    THashDigest digest;
    digest.fill(7);
    // With no descriptor HashWhole writes nothing, so digest[0] keeps its fill value 7.
    HashWhole(nullptr, digest, "abc", 3);
    EXPECT_EQ(digest[0], 7);
}

TEST_P(Sha1Paths, HmacRfc2202Vectors) {
    struct Case {
        Bytes key;
        Bytes data;
        const char* mac;
    };
    // The keys are 20, 4, 25 and 80 bytes long; the 80-byte keys exceed SHA-1's 64-byte block, so
    // they must be hashed before use.
    const Case cases[] = {
        {Bytes(20, 0x0b), AsBytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {AsBytes("Jefe"), AsBytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Bytes(20, 0x0c), AsBytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Bytes(80, 0xaa), AsBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes(80, 0xaa), AsBytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases) {
        THMAC_Context context;
        HmacBegin(context, HashByName("SHA1"), c.key.data(), uint16_t(c.key.size()));
        // Fed in two pieces to cover the running inner hash.
        const size_t half = c.data.size() / 2;
        HmacFeed(context, c.data.data(), uint32_t(half));
        HmacFeed(context, c.data.data() + half, uint32_t(c.data.size() - half));
        THashDigest mac;
        HmacEnd(context, mac);
        EXPECT_EQ(ToHex(mac.data(), 20), c.mac);
    }
}

TEST(Hmac, ContextWithoutHashDoesNothing) {
    THMAC_Context context;
    HmacBegin(context, nullptr, "key", 3);
    HmacFeed(context, "data", 4);
    THashDigest digest;
    digest.fill(0x5A);
    HmacEnd(context, digest);
    // With no hash, begin, feed and end change nothing, and the digest keeps its 0x5A fill.
    EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](uint8_t b) { return b == 0x5A; }));
}

namespace {

struct Pbkdf2Case {
    std::string password;
    std::string salt;
    int iterations;
    const char* key;
};

// The last entry is a prefix of the one above it: 90 hex digits are 45 bytes, two full 20-byte
// blocks and 5 bytes of a third, which must equal the start of the longer output.
const Pbkdf2Case kPbkdf2Vectors[] = {
    // RFC 6070
    {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
    {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
    {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    // Five output blocks: more than are iterated side by side, the last one cut short.
    {"password", "salt", 1,
     "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6e0f0eb94fe8fc46bdc637164ac2e7a8e3f9d2e83ace57e0d50e5e1071367c179bc86c767"
     "fc3f78ddb561363fc692ba406d1301e42bcccc3c520d06751d78b80c3db926b16ffa3395bd697c647f280b51"},
    {"password", "salt", 1000,
     "6e88be8bad7eae9d9e10aa061224034fed48d03fcbad968b56006784539d5214ce970d912ec2049b04231d47c2eb88506945b26b2325e6ad"
     "feeba08895ff9587a30b79968d7c300921db460902c9e1838b09462351a549a1f1d84e47a4e521b839224cf3"},
    {"password", "salt", 1000,
     "6e88be8bad7eae9d9e10aa061224034fed48d03fcbad968b56006784539d5214ce970d912ec2049b04231d47c2"},
};

std::string Derive(PHashDesc desc, const Pbkdf2Case& c) {
    // The output length is taken from the expected key: half its count of hex digits.
    Bytes key(std::string(c.key).size() / 2);
    EXPECT_EQ(DeriveKeyPbkdf2(desc, c.password.data(), uint16_t(c.password.size()), c.salt.data(),
                              uint16_t(c.salt.size()), c.iterations, key.data(), uint16_t(key.size())),
              Pbkdf2Ok);
    return ToHex(key);
}

}  // namespace

TEST_P(Sha1Paths, Pbkdf2Rfc6070Vectors) {
    // A copy of the descriptor is a hash the derivation knows only through its procedures.
    const THashDesc copy = Sha1Descriptor();
    for (const Pbkdf2Case& c : kPbkdf2Vectors) {
        EXPECT_EQ(Derive(HashByNumber(3), c), c.key) << c.iterations;
        EXPECT_EQ(Derive(&copy, c), c.key) << c.iterations;
        // The class takes the password, salt pointer, salt length and iteration count, and must
        // produce the same bytes as the function.
        TPBKDF2 generator(c.password, reinterpret_cast<const uint8_t*>(c.salt.data()), int(c.salt.size()),
                          c.iterations);
        EXPECT_EQ(ToHex(generator.GetKeyBytes(int(std::string(c.key).size() / 2))), c.key);
    }
}

TEST(Pbkdf2, OutputLengthCutsTheLastBlock) {
    // Forty bytes for password "password", salt "salt" and 2 iterations; lengths 1, 20, 21 and 40
    // cut inside the first block, at its end, one byte into the second block, and at the second
    // block's end.
    const std::string long40 = "ea600e44311f192490414fa62d3027f05da0c066cae93136266537a8d7bf4b76c51094cc1ae010b1";
    for (int length : {1, 20, 21, 40}) {
        Bytes key(size_t(length), 0xEE);
        ASSERT_EQ(DeriveKeySha1("password", 8, "salt", 4, 2, key.data(), uint16_t(length)), Pbkdf2Ok);
        EXPECT_EQ(ToHex(key), long40.substr(0, size_t(2 * length)));
    }
}

TEST(Pbkdf2, ReportsMissingHashWithoutWriting) {
    Bytes key(8, 0xEE);
    // Both errors are reported before anything is written, so the key keeps all its 0xEE bytes.
    EXPECT_EQ(DeriveKeyPbkdf2(nullptr, "pw", 2, "s", 1, 1, key.data(), 8), Pbkdf2NoHash);
    THashDesc noDigest = Sha1Descriptor();
    noDigest.HDigestlen = 0;
    EXPECT_EQ(DeriveKeyPbkdf2(&noDigest, "pw", 2, "s", 1, 1, key.data(), 8), Pbkdf2NoDigest);
    EXPECT_EQ(key, Bytes(8, 0xEE));
    // Zero iterations leave the key zero.
    EXPECT_EQ(DeriveKeySha1("pw", 2, "s", 1, 0, key.data(), 8), Pbkdf2Ok);
    EXPECT_EQ(key, Bytes(8, 0));
}

TEST(TPBKDF2, FreshSaltNeverHoldsByte255) {
    // This constructor takes a salt length instead of a salt; with 8192 random bytes each value
    // would appear about 32 times, so finding no 255 at all is a meaningful check.
    TPBKDF2 generator("pw", 8192, 1);
    const Bytes salt = generator.GetSaltValue();
    ASSERT_EQ(salt.size(), 8192u);
    EXPECT_EQ(std::count(salt.begin(), salt.end(), 255), 0);
    // The salt is random: many different byte values occur.
    EXPECT_GT(std::set<uint8_t>(salt.begin(), salt.end()).size(), 200u);
    EXPECT_EQ(generator.IterationCount(), 1);
    // The key uses exactly this salt.
    Bytes expected(34);
    // Deriving with the generator's own salt gives 34 bytes, one full block and 14 bytes of a
    // second, which GetKeyBytes must reproduce.
    DeriveKeySha1("pw", 2, salt.data(), uint16_t(salt.size()), 1, expected.data(), 34);
    EXPECT_EQ(generator.GetKeyBytes(34), expected);
}

TEST(TPBKDF2, RefusesPasswordsBeyondItsWorkBuffer) {
    // Construction succeeds; the over-long password is refused only when a key is requested, while
    // exactly Pbkdf2MaxPasswordLength characters still work.
    TPBKDF2 generator(std::string(Pbkdf2MaxPasswordLength + 1, 'x'), 8, 1);
    EXPECT_THROW(generator.GetKeyBytes(20), rtl::Exception);
    TPBKDF2 longest(std::string(Pbkdf2MaxPasswordLength, 'x'), 8, 1);
    EXPECT_EQ(longest.GetKeyBytes(20).size(), 20u);
}
