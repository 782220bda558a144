#include "engine/crypto/pbkdf2.h"

#include <algorithm>
#include <cstring>

#include "engine/crypto/hmac.h"
#include "engine/crypto/sha1.h"
#include "rtl/exceptions.h"
#include "rtl/random.h"

namespace zipengine {
namespace {

void IncrementBigEndian(uint8_t (&counter)[4]) {
    for (int i = 3; i >= 0; --i)
        if (++counter[i] != 0) break;
}

// HMAC with the padded key states computed once: every iteration resumes from the saved inner and outer
// contexts instead of hashing the padded key again. The result is the plain HMAC's.
class KeyedHmac {
public:
    KeyedHmac(PHashDesc desc, const void* key, uint16_t keyLength) : FDesc(desc) {
        THMAC_Context keyed;
        HmacBegin(keyed, desc, key, keyLength);
        FInner = keyed.hashctx;
        for (uint16_t i = 0; i < desc->HBlockLen; ++i) keyed.hmacbuf[i] ^= 0x36 ^ 0x5C;
        desc->HInit(FOuter);
        desc->HUpdateXL(FOuter, keyed.hmacbuf.data(), desc->HBlockLen);
    }

    // MAC of the concatenation of two byte ranges into digest.
    void Mac(const void* a, uint32_t aLength, const void* b, uint32_t bLength, THashDigest& digest) const {
        THashContext context = FInner;
        FDesc->HUpdateXL(context, a, aLength);
        if (bLength > 0) FDesc->HUpdateXL(context, b, bLength);
        FDesc->HFinal(context, digest);
        context = FOuter;
        FDesc->HUpdateXL(context, digest.data(), FDesc->HDigestlen);
        FDesc->HFinal(context, digest);
    }

    // SHA-1 only: the MAC of a 20-byte message as two compressions of fixed-layout blocks, resuming from the
    // saved padded-key states.
    void Sha1Mac20(const uint8_t* message, uint8_t* mac) const {
        uint8_t block[64] = {};
        std::memcpy(block, message, 20);
        block[20] = 0x80;
        constexpr uint32_t kBits = (64 + 20) * 8;  // padded key block plus the message
        block[62] = uint8_t(kBits >> 8);
        block[63] = uint8_t(kBits);
        uint32_t state[5];
        std::copy_n(FInner.Hash.begin(), 5, state);
        Sha1Compress(state, block, 1);
        StoreWords(state, block);
        std::copy_n(FOuter.Hash.begin(), 5, state);
        Sha1Compress(state, block, 1);
        StoreWords(state, mac);
    }

private:
    static void StoreWords(const uint32_t* state, uint8_t* out) {
        for (int i = 0; i < 5; ++i) {
            out[4 * i] = uint8_t(state[i] >> 24);
            out[4 * i + 1] = uint8_t(state[i] >> 16);
            out[4 * i + 2] = uint8_t(state[i] >> 8);
            out[4 * i + 3] = uint8_t(state[i]);
        }
    }

    PHashDesc FDesc;
    THashContext FInner;
    THashContext FOuter;
};

}  // namespace

int DeriveKeyPbkdf2(PHashDesc desc, const void* password, uint16_t passwordLength, const void* salt,
                    uint16_t saltLength, int32_t iterations, void* out, uint16_t outLength) {
    if (!desc) return Pbkdf2NoHash;
    const uint16_t digestLength = desc->HDigestlen;
    if (digestLength == 0) return Pbkdf2NoDigest;
    auto output = static_cast<uint8_t*>(out);
    const KeyedHmac hmac(desc, password, passwordLength);
    const bool sha1 = desc == &Sha1Descriptor();
    uint8_t counter[4] = {0, 0, 0, 0};
    for (uint32_t done = 0; done < outLength; done += digestLength) {
        IncrementBigEndian(counter);
        THashDigest t{};
        THashDigest u{};
        for (int32_t j = 1; j <= iterations; ++j) {
            if (j == 1)
                hmac.Mac(salt, saltLength, counter, sizeof counter, u);
            else if (sha1)
                hmac.Sha1Mac20(u.data(), u.data());
            else
                hmac.Mac(u.data(), digestLength, nullptr, 0, u);
            for (uint16_t i = 0; i < digestLength; ++i) t[i] ^= u[i];
        }
        std::memcpy(output + done, t.data(), std::min<uint32_t>(digestLength, outLength - done));
    }
    return Pbkdf2Ok;
}

int DeriveKeySha1(const void* password, uint16_t passwordLength, const void* salt, uint16_t saltLength,
                  int32_t iterations, void* out, uint16_t outLength) {
    int result = DeriveKeyPbkdf2(HashByNumber(Sha1AlgNum), password, passwordLength, salt, saltLength, iterations, out,
                                 outLength);
    if (result != Pbkdf2Ok) throw rtl::Exception(u"Runtime error 254");
    return result;
}

TPBKDF2::TPBKDF2(std::string password, int saltSize, int iterations)
    : FIterationNumber(iterations),
      FSaltValue(static_cast<size_t>(std::max(saltSize, 0))),
      FPassword(std::move(password)) {
    rtl::Randomize();
    for (uint8_t& b : FSaltValue) b = static_cast<uint8_t>(rtl::Random(255));
}

TPBKDF2::TPBKDF2(std::string password, const uint8_t* salt, int saltLength, int iterations)
    : FIterationNumber(iterations), FSaltValue(salt, salt + std::max(saltLength, 0)), FPassword(std::move(password)) {}

TPBKDF2::~TPBKDF2() { std::fill(FPassword.begin(), FPassword.end(), '\0'); }

std::vector<uint8_t> TPBKDF2::GetKeyBytes(int cb) const {
    if (FPassword.size() > Pbkdf2MaxPasswordLength) throw rtl::Exception(u"Password too long for key derivation");
    if (cb < 0 || cb > 0xFFFF || FSaltValue.size() > 0xFFFF) throw rtl::Exception(u"Invalid length for key derivation");
    std::vector<uint8_t> key(static_cast<size_t>(cb));
    DeriveKeySha1(FPassword.data(), static_cast<uint16_t>(FPassword.size()), FSaltValue.data(),
                  static_cast<uint16_t>(FSaltValue.size()), FIterationNumber, key.data(), static_cast<uint16_t>(cb));
    return key;
}

}  // namespace zipengine
