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

// One key of a SHA-1 batch: its salt and where its bytes go.
struct TSaltedOutput {
    const void* Salt;
    uint16_t SaltLength;
    uint8_t* Out;
};

// SHA-1: the output blocks of all keys are iterated side by side, up to eight at a time (two keys of four blocks),
// on the words of their MACs.
void DeriveSha1Blocks(const KeyedHmac& hmac, const TSaltedOutput* keys, size_t count, int32_t iterations,
                      uint16_t outLength) {
    constexpr size_t kGroup = 8;
    const size_t perKey = (size_t(outLength) + Sha1DigestSize - 1) / Sha1DigestSize;
    const size_t total = count * perKey;
    for (size_t first = 0; first < total; first += kGroup) {
        const size_t blocks = std::min(kGroup, total - first);
        uint32_t u[kGroup][5];
        uint32_t t[kGroup][5];
        for (size_t b = 0; b < blocks; ++b) {
            const TSaltedOutput& key = keys[(first + b) / perKey];
            const uint32_t number = uint32_t((first + b) % perKey) + 1;
            const uint8_t counter[4] = {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8),
                                        uint8_t(number)};
            THashDigest mac{};
            hmac.Mac(key.Salt, key.SaltLength, counter, sizeof counter, mac);
            for (int w = 0; w < 5; ++w) u[b][w] = t[b][w] = LoadBE32(mac.data() + 4 * w);
        }
        Sha1Pbkdf2Iterate(hmac.InnerWords(), hmac.OuterWords(), u, t, blocks, iterations - 1);
        for (size_t b = 0; b < blocks; ++b) {
            uint8_t bytes[Sha1DigestSize];
            for (int w = 0; w < 5; ++w)
                for (int i = 0; i < 4; ++i) bytes[4 * w + i] = uint8_t(t[b][w] >> (24 - 8 * i));
            const size_t offset = ((first + b) % perKey) * Sha1DigestSize;
            std::memcpy(keys[(first + b) / perKey].Out + offset, bytes,
                        std::min<size_t>(Sha1DigestSize, outLength - offset));
        }
    }
}

void CheckGeneratorArguments(const std::string& password, size_t saltLength, int cb) {
    if (password.size() > Pbkdf2MaxPasswordLength) throw rtl::Exception(u"Password too long for key derivation");
    if (cb < 0 || cb > 0xFFFF || saltLength > 0xFFFF) throw rtl::Exception(u"Invalid length for key derivation");
}

}  // namespace

int DeriveKeyPbkdf2(PHashDesc desc, const void* password, uint16_t passwordLength, const void* salt,
                    uint16_t saltLength, int32_t iterations, void* out, uint16_t outLength) {
    if (!desc) return Pbkdf2NoHash;
    const uint16_t digestLength = desc->HDigestlen;
    if (digestLength == 0) return Pbkdf2NoDigest;
    auto output = static_cast<uint8_t*>(out);
    const KeyedHmac hmac(desc, password, passwordLength);
    if (desc == &Sha1Descriptor()) {
        const TSaltedOutput key{salt, saltLength, output};
        if (iterations > 0)
            DeriveSha1Blocks(hmac, &key, 1, iterations, outLength);
        else
            std::memset(output, 0, outLength);
        return Pbkdf2Ok;
    }
    uint8_t counter[4] = {0, 0, 0, 0};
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

TPBKDF2::~TPBKDF2() { std::fill(FPassword.begin(), FPassword.end(), '\0'); }

std::vector<uint8_t> TPBKDF2::GetKeyBytes(int cb) const {
    CheckGeneratorArguments(FPassword, FSaltValue.size(), cb);
    std::vector<uint8_t> key(static_cast<size_t>(cb));
    DeriveKeySha1(FPassword.data(), static_cast<uint16_t>(FPassword.size()), FSaltValue.data(),
                  static_cast<uint16_t>(FSaltValue.size()), FIterationNumber, key.data(), static_cast<uint16_t>(cb));
    return key;
}

std::vector<std::vector<uint8_t>> DeriveKeysSha1(const std::string& password,
                                                 const std::vector<const std::vector<uint8_t>*>& salts,
                                                 int iterations, int cb) {
    for (const std::vector<uint8_t>* salt : salts) CheckGeneratorArguments(password, salt->size(), cb);
    std::vector<std::vector<uint8_t>> keys(salts.size(), std::vector<uint8_t>(size_t(cb)));
    if (iterations <= 0) return keys;
    std::vector<TSaltedOutput> outputs;
    for (size_t i = 0; i < salts.size(); ++i)
        outputs.push_back(TSaltedOutput{salts[i]->data(), uint16_t(salts[i]->size()), keys[i].data()});
    const KeyedHmac hmac(&Sha1Descriptor(), password.data(), uint16_t(password.size()));
    DeriveSha1Blocks(hmac, outputs.data(), outputs.size(), iterations, uint16_t(cb));
    return keys;
}

}  // namespace zipengine
