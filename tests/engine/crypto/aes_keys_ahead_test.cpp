// Keys derived ahead on a second thread: the bytes are PBKDF2's for the password and salt asked for, in whatever
// order they are taken; keys not asked for, or asked for with another password, are not there.
#include <gtest/gtest.h>

#include "engine/crypto/aes_keys_ahead.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/pbkdf2.h"

namespace {

using namespace zipengine;

std::vector<uint8_t> Salt(uint8_t seed) { return std::vector<uint8_t>(16, seed); }

std::vector<uint8_t> Expected(const std::string& password, const std::vector<uint8_t>& salt, size_t length) {
    return TPBKDF2(password, salt.data(), int(salt.size()), TAESCryptoTransform::Iterations).GetKeyBytes(int(length));
}

TEST(AesKeysAhead, TakesWhatWasAskedForInAnyOrder) {
    TAesKeysAhead ahead;
    // AES-128 keys among AES-256 keys: the length is part of what was asked for.
    const auto length = [](uint8_t i) { return i == 2 || i == 4 ? size_t(34) : size_t(66); };
    for (uint8_t i = 0; i < 7; ++i) ahead.Request("geheim", Salt(i), length(i));
    ahead.Request("geheim", Salt(0), 66);  // asked twice, derived once
    for (uint8_t i : {3, 0, 5, 1, 6, 2, 4}) {
        std::vector<uint8_t> derived;
        ASSERT_TRUE(ahead.Take("geheim", Salt(i), length(i), derived)) << int(i);
        EXPECT_EQ(derived, Expected("geheim", Salt(i), length(i))) << int(i);
        // Taken keys are gone.
        EXPECT_FALSE(ahead.Take("geheim", Salt(i), length(i), derived)) << int(i);
    }
}

TEST(AesKeysAhead, OnlyTheSamePasswordSaltAndLengthMatch) {
    TAesKeysAhead ahead;
    std::vector<uint8_t> derived;
    EXPECT_FALSE(ahead.Take("geheim", Salt(1), 66, derived)) << "nothing asked for";
    ahead.Request("geheim", Salt(1), 66);
    EXPECT_FALSE(ahead.Take("geheim", Salt(2), 66, derived));
    EXPECT_FALSE(ahead.Take("geheim", Salt(1), 34, derived));
    EXPECT_FALSE(ahead.Take("anders", Salt(1), 66, derived));
    // Another password drops what the first one asked for.
    ahead.Request("anders", Salt(2), 66);
    EXPECT_FALSE(ahead.Take("geheim", Salt(1), 66, derived));
    ASSERT_TRUE(ahead.Take("anders", Salt(2), 66, derived));
    EXPECT_EQ(derived, Expected("anders", Salt(2), 66));
    // A password too long to derive from is never queued: the caller meets the failure itself.
    ahead.Request(std::string(Pbkdf2MaxPasswordLength + 1, 'x'), Salt(3), 66);
    EXPECT_FALSE(ahead.Take(std::string(Pbkdf2MaxPasswordLength + 1, 'x'), Salt(3), 66, derived));
}

TEST(AesKeysAhead, EndsWithKeysStillQueued) {
    TAesKeysAhead ahead;
    for (uint8_t i = 0; i < 40; ++i) ahead.Request("geheim", Salt(i), 66);
    // The oldest keys made room for the newest; the last one asked for is there.
    std::vector<uint8_t> derived;
    ASSERT_TRUE(ahead.Take("geheim", Salt(39), 66, derived));
    EXPECT_EQ(derived, Expected("geheim", Salt(39), 66));
}

}  // namespace
