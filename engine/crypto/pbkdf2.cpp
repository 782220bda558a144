/*
 * Derives keys with PBKDF2-HMAC: each output block is the xor of chained MACs, the first taken
 * over the salt plus a big-endian block counter, with the password as key. KeyedHmac computes the
 * padded-key states once per call. The built-in SHA-1 descriptor hands iterations 2 onward to
 * Sha1Pbkdf2Iterate on raw chaining words, up to four blocks at a time; other descriptors run the
 * generic loop. TPBKDF2 derives through DeriveKeySha1, which turns an error code into an
 * exception.
 */
#include "engine/crypto/pbkdf2.h"

#include <algorithm>
#include <cstring>

#include "engine/crypto/hmac.h"
#include "engine/crypto/sha1.h"
#include "rtl/exceptions.h"
#include "rtl/random.h"

namespace zipengine {
namespace {

// Adds one with carry toward the front: {0,0,0,0xFF} becomes {0,0,1,0}.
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
        // Same pad switch as HmacEnd's; desc must be non-null, which DeriveKeyPbkdf2 checks first.
        for (uint16_t i = 0; i < desc->HBlockLen; ++i) keyed.hmacbuf[i] ^= 0x36 ^ 0x5C;
        desc->HInit(FOuter);
        desc->HUpdateXL(FOuter, keyed.hmacbuf.data(), desc->HBlockLen);
    }

    // MAC of the concatenation of two byte ranges into digest.
    void Mac(const void* a, uint32_t aLength, const void* b, uint32_t bLength, THashDigest& digest) const {
        THashContext context = FInner;
        FDesc->HUpdateXL(context, a, aLength);
        // A zero-length second part is skipped, which the later iterations rely on when they pass
        // nullptr.
        if (bLength > 0) FDesc->HUpdateXL(context, b, bLength);
        FDesc->HFinal(context, digest);
        context = FOuter;
        FDesc->HUpdateXL(context, digest.data(), FDesc->HDigestlen);
        FDesc->HFinal(context, digest);
    }

    // SHA-1 only: the chaining words after the padded key blocks.
    const uint32_t* InnerWords() const { return FInner.Hash.data(); }
    const uint32_t* OuterWords() const { return FOuter.Hash.data(); }

private:
    PHashDesc FDesc;
    THashContext FInner;
    THashContext FOuter;
};

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// SHA-1: the output blocks are iterated side by side, up to four at a time, on the words of their MACs.
void DeriveSha1Blocks(const KeyedHmac& hmac, const void* salt, uint16_t saltLength, int32_t iterations, uint8_t* output,
                      uint16_t outLength) {
    constexpr uint32_t kGroup = 4;
    constexpr uint32_t kBlockBytes = Sha1DigestSize * kGroup;
    uint8_t counter[4] = {0, 0, 0, 0};
    for (uint32_t done = 0; done < outLength; done += kBlockBytes) {
        // Blocks still owed, rounded up, at most four: for outLength 100 the pass at done 0 takes
        // 4 (80 bytes), and the pass at done 80 takes 1 for the last 20.
        const uint32_t blocks = std::min<uint32_t>(kGroup, (outLength - done + Sha1DigestSize - 1) / Sha1DigestSize);
        uint32_t u[kGroup][5];
        uint32_t t[kGroup][5];
        for (uint32_t b = 0; b < blocks; ++b) {
            IncrementBigEndian(counter);
            THashDigest first{};
            // Iteration 1 goes through the byte-level HMAC; the counter advances before each
            // block, so blocks are numbered from 1 across passes.
            hmac.Mac(salt, saltLength, counter, sizeof counter, first);
            for (int w = 0; w < 5; ++w) u[b][w] = t[b][w] = LoadBE32(first.data() + 4 * w);
        }
        // Iteration 1 is already in u and t, so iterations - 1 more rounds update both in place.
        Sha1Pbkdf2Iterate(hmac.InnerWords(), hmac.OuterWords(), u, t, blocks, iterations - 1);
        uint8_t bytes[kBlockBytes];
        for (uint32_t b = 0; b < blocks; ++b)
            for (int w = 0; w < 5; ++w)
                for (int i = 0; i < 4; ++i) bytes[Sha1DigestSize * b + 4 * w + i] = uint8_t(t[b][w] >> (24 - 8 * i));
        // Only the last pass can be short, and it copies just the bytes still owed.
        std::memcpy(output + done, bytes, std::min<uint32_t>(Sha1DigestSize * blocks, outLength - done));
    }
}

}  // namespace

int DeriveKeyPbkdf2(PHashDesc desc, const void* password, uint16_t passwordLength, const void* salt,
                    uint16_t saltLength, int32_t iterations, void* out, uint16_t outLength) {
    if (!desc) return Pbkdf2NoHash;
    const uint16_t digestLength = desc->HDigestlen;
    if (digestLength == 0) return Pbkdf2NoDigest;
    auto output = static_cast<uint8_t*>(out);
    const KeyedHmac hmac(desc, password, passwordLength);
    // Compared by address, so only the built-in descriptor takes this path; another descriptor
    // registered under number 3 uses the generic loop.
    if (desc == &Sha1Descriptor()) {
        if (iterations > 0)
            DeriveSha1Blocks(hmac, salt, saltLength, iterations, output, outLength);
        else
            std::memset(output, 0, outLength);
        return Pbkdf2Ok;
    }
    uint8_t counter[4] = {0, 0, 0, 0};
    // One digest per pass: with a 20-byte digest and outLength 50, passes at 0, 20 and 40 copy 20,
    // 20 and 10 bytes. With 0 or fewer iterations t stays zero, as in the SHA-1 branch.
    for (uint32_t done = 0; done < outLength; done += digestLength) {
        IncrementBigEndian(counter);
        THashDigest t{};
        THashDigest u{};
        for (int32_t j = 1; j <= iterations; ++j) {
            if (j == 1)
                hmac.Mac(salt, saltLength, counter, sizeof counter, u);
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

// Overwrites the password's characters before the string is released.
TPBKDF2::~TPBKDF2() { std::fill(FPassword.begin(), FPassword.end(), '\0'); }

std::vector<uint8_t> TPBKDF2::GetKeyBytes(int cb) const {
    // These bounds keep the uint16_t casts below from truncating; 32768 lies under 65535.
    if (FPassword.size() > Pbkdf2MaxPasswordLength) throw rtl::Exception(u"Password too long for key derivation");
    if (cb < 0 || cb > 0xFFFF || FSaltValue.size() > 0xFFFF) throw rtl::Exception(u"Invalid length for key derivation");
    std::vector<uint8_t> key(static_cast<size_t>(cb));
    DeriveKeySha1(FPassword.data(), static_cast<uint16_t>(FPassword.size()), FSaltValue.data(),
                  static_cast<uint16_t>(FSaltValue.size()), FIterationNumber, key.data(), static_cast<uint16_t>(cb));
    return key;
}

}  // namespace zipengine
