/*
 * Supplies the abstract transform, whose every operation but Initialize throws, and the AES
 * transform for AE entries. The AES transform defers PBKDF2. GenerateKey and
 * LoadFileStorageStartBlock only record password and salt and set FKeysPending. EnsureKeys, called
 * by the operations that use keys, then derives once through Derive and installs the encryption
 * key, HMAC key and, unless a stored one was loaded, the verifier. Derive caches its last result
 * and may take it from a TAesKeysAhead worker. Both directions feed the HMAC with ciphertext, and
 * FinishHmac finalizes it once per keying.
 */
#include "engine/crypto/aes_transform.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/crypto/aes_keys_ahead.h"
#include "engine/directory/zip_records.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

namespace zipengine {

// ---------------------------------------------------------------------------------------------------------------
// TZACryptoTransform: the operations a transform must supply.

void TZACryptoTransform::GenerateKey(const std::string&) { throw rtl::EAbstractError(); }
bool TZACryptoTransform::CheckPassword(const std::string&, const TDirItem&) { throw rtl::EAbstractError(); }
const uint8_t* TZACryptoTransform::GetKey() { throw rtl::EAbstractError(); }
std::string TZACryptoTransform::GetPassword() { throw rtl::EAbstractError(); }
// The only base operation with a body. The AES GenerateKey reads this mode to choose between a
// loaded and a fresh salt.
void TZACryptoTransform::Initialize(TCryptoTransformMode mode, const TDirItem&) { FTransformMode = mode; }
void TZACryptoTransform::Reset() { throw rtl::EAbstractError(); }
int32_t TZACryptoTransform::DecryptBuffer(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t) {
    throw rtl::EAbstractError();
}
int32_t TZACryptoTransform::EncryptBuffer(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t) {
    throw rtl::EAbstractError();
}
std::vector<uint8_t> TZACryptoTransform::GetFileStorageStartBlock() { throw rtl::EAbstractError(); }
void TZACryptoTransform::LoadFileStorageStartBlock(rtl::TStream&, int64_t) { throw rtl::EAbstractError(); }
int32_t TZACryptoTransform::GetFileStorageStartBlockSize() { throw rtl::EAbstractError(); }
std::vector<uint8_t> TZACryptoTransform::GetFileStorageEndBlock() { throw rtl::EAbstractError(); }
void TZACryptoTransform::LoadFileStorageEndBlock(rtl::TStream&, int64_t) { throw rtl::EAbstractError(); }
int32_t TZACryptoTransform::GetFileStorageEndBlockSize() { throw rtl::EAbstractError(); }
bool TZACryptoTransform::IsDirItemCorrupted(const TDirItem&, uint32_t) { throw rtl::EAbstractError(); }
TZAExtraFieldDataBlock TZACryptoTransform::GetExtraFieldData() { throw rtl::EAbstractError(); }

// ---------------------------------------------------------------------------------------------------------------
// TAESCryptoTransform

namespace {

// Reads up to count bytes, fewer only at the end of the stream; returns the number read.
size_t ReadUpTo(rtl::TStream& stream, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const int64_t got = stream.Read(buffer + done, static_cast<int64_t>(count - done));
        // A zero or negative count ends the loop, so a short stream yields fewer bytes instead of
        // spinning.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void Wipe(std::vector<uint8_t>& buffer) {
    // Zeroes before clearing, because clear alone leaves the old bytes in the vector's storage.
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer.clear();
}

// Looks at every byte whatever the earlier ones held, so that the time taken tells nothing about how many
// leading bytes of a forged code were right.
bool EqualInConstantTime(const uint8_t* a, const uint8_t* b, size_t count) {
    uint8_t difference = 0;
    // OR keeps every differing bit: 0x5A against 0x5B leaves 0x01, and the result is false.
    for (size_t i = 0; i < count; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

// Keys cannot be derived from a longer password: it opens no entry, like any other wrong password.
bool IsDerivable(const std::string& password) { return password.size() <= Pbkdf2MaxPasswordLength; }

}  // namespace

bool IsAesAlgorithm(TZACryptoAlgorithm algorithm) {
    return algorithm == caAES_128 || algorithm == caAES_192 || algorithm == caAES_256;
}

int AesKeyBits(TZACryptoAlgorithm algorithm) {
    switch (algorithm) {
        case caAES_128: return 128;
        case caAES_192: return 192;
        default: return 256;
    }
}

// Strength 256 gives a 32-byte key, a 16-byte salt and a 66-byte derivation. No key exists until
// GenerateKey.
TAESCryptoTransform::TAESCryptoTransform(int strength, uint16_t cryptVersion, uint16_t actualCompMethod)
    : FPHash(HashByName("SHA1")),
      FKeyLengthBytes(static_cast<uint16_t>(strength / 8)),
      FVersion(cryptVersion),
      FActualCompressionMethod(actualCompMethod) {}

TAESCryptoTransform::~TAESCryptoTransform() {
    Wipe(FHashKey);
    Wipe(FEncryptionKey);
    if (FLastDerivation) Wipe(FLastDerivation->Bytes);
}

void TAESCryptoTransform::GenerateKey(const std::string& password) {
    FPassword = password;
    if (FTransformMode == TCryptoTransformMode::Decryption) {
        // Reading takes the salt from the entry's start block, which is loaded before any key is used: until
        // then the salt is zeros, not a fresh random one that costs a reseeded generator per entry.
        if (!FHasSalt) FSaltValue.assign(size_t(SaltLength()), 0);
        // This generator only sits in FKeyGenerator; key bytes come from Derive, which builds its
        // own generator or takes the worker's result.
        FKeyGenerator = std::make_unique<TPBKDF2>(FPassword, FSaltValue.data(), SaltLength(), Iterations);
    } else {
        // This constructor makes the random salt that becomes the entry's salt.
        FKeyGenerator = std::make_unique<TPBKDF2>(FPassword, SaltLength(), Iterations);
        FSaltValue = FKeyGenerator->GetSaltValue();
        FHasSalt = true;
    }
    // Nothing is derived yet. The first use of keys derives them, and the verifier counts as the
    // derived one until a start block loads a stored one.
    FKeysPending = true;
    FVerifierPending = true;
    FStartBlockComplete = true;
}

const std::vector<uint8_t>& TAESCryptoTransform::Derive(const std::string& password) {
    // Cache hit: CheckPassword followed by EnsureKeys with the same password and salt derives only
    // once.
    if (FLastDerivation && FLastDerivation->Password == password && FLastDerivation->Salt == FSaltValue)
        return FLastDerivation->Bytes;
    auto derivation = std::make_unique<Derivation>();
    derivation->Password = password;
    derivation->Salt = FSaltValue;
    // With KL 16 this is 34 bytes: encryption key, HMAC key, verifier.
    const size_t length = size_t(DerivedLength());
    // The worker's bytes are used when this password, salt and length were requested there.
    // Otherwise, or when that derivation failed, this thread derives them, and an exception from
    // the generator propagates.
    if (!FKeysAhead || !FKeysAhead->Take(password, FSaltValue, length, derivation->Bytes)) {
        const TPBKDF2 generator(password, FSaltValue.data(), SaltLength(), Iterations);
        derivation->Bytes = generator.GetKeyBytes(int(length));
    }
    // Replacing the cache invalidates references returned earlier; CheckPassword uses its first
    // result before deriving again.
    if (FLastDerivation) Wipe(FLastDerivation->Bytes);
    FLastDerivation = std::move(derivation);
    return FLastDerivation->Bytes;
}

void TAESCryptoTransform::InstallKeys(const std::vector<uint8_t>& derived) {
    // For KL 32: bytes 0–31 are the encryption key, 32–63 the HMAC key and 64–65 the verifier.
    const size_t kl = FKeyLengthBytes;
    Wipe(FEncryptionKey);
    Wipe(FHashKey);
    FEncryptionKey.assign(derived.begin(), derived.begin() + kl);
    FHashKey.assign(derived.begin() + kl, derived.begin() + 2 * kl);
    // A verifier loaded from a start block is kept; only a pending one takes the derived bytes.
    if (FVerifierPending) {
        FPasswordVerificationValue.assign(derived.begin() + 2 * kl, derived.end());
        FVerifierPending = false;
    }
    // Restarts the HMAC under the new authentication key; clearing FHmacFinished lets FinishHmac
    // finalize this run.
    HmacBegin(FHMAC_Context, FPHash, FHashKey.data(), FKeyLengthBytes);
    FHmacFinished = false;
    // Keying replaces FEncryptionKey by the cipher's enciphered copy; the counter starts afresh.
    FCryptor = std::make_unique<TCipher_Rijndael>(FEncryptionKey, FKeyLengthBytes);
    FCryptor->SetMode(cmCTR);
}

void TAESCryptoTransform::EnsureKeys() {
    // Keys are already installed; GenerateKey or a new start block sets the flag again.
    if (!FKeysPending) return;
    InstallKeys(Derive(FPassword));
    FKeysPending = false;
}

bool TAESCryptoTransform::CheckPassword(const std::string& password, const TDirItem&) {
    // An incomplete start block, or a password too long to derive, fails before any derivation.
    if (!FStartBlockComplete || !IsDerivable(password)) return false;
    if (FVerifierPending) {
        if (!IsDerivable(FPassword)) return false;
        const std::vector<uint8_t>& own = Derive(FPassword);
        // No stored verifier is loaded, so the transform's own password supplies one: its
        // derivation's last two bytes (bytes 32–33 of 34 for KL 16).
        FPasswordVerificationValue.assign(own.end() - VerifierSize, own.end());
        FVerifierPending = false;
    }
    const std::vector<uint8_t>& derived = Derive(password);
    // The size check rejects a verifier cleared by Reset. Only two bytes are compared, so a wrong
    // password matches about once in 65536.
    return FPasswordVerificationValue.size() == VerifierSize &&
           std::equal(derived.end() - VerifierSize, derived.end(), FPasswordVerificationValue.begin());
}

const uint8_t* TAESCryptoTransform::GetKey() {
    EnsureKeys();
    // After Reset with nothing pending, the key is empty and nullptr is returned.
    return FEncryptionKey.empty() ? nullptr : FEncryptionKey.data();
}

void TAESCryptoTransform::Reset() {
    FPassword.clear();
    // Only the constructor sets the key length, so salt, derivation and start block sizes stay 0
    // afterwards.
    FKeyLengthBytes = 0;
    FKeyGenerator.reset();
    FCryptor.reset();
    Wipe(FEncryptionKey);
    Wipe(FHashKey);
    FSaltValue.clear();
    FPasswordVerificationValue.clear();
    FLastDerivation.reset();
    FHasSalt = false;
    FKeysPending = false;
    FVerifierPending = false;
    // With no start block loaded, CheckPassword does not fail on that ground.
    FStartBlockComplete = true;
}

int32_t TAESCryptoTransform::DecryptBuffer(const uint8_t* input, int32_t inputOffset, int32_t inputCount,
                                           uint8_t* output, int32_t outputOffset) {
    // Zero or negative counts are returned as given, without deriving keys.
    if (inputCount <= 0) return inputCount;
    EnsureKeys();
    // The code covers the encrypted bytes, so they are fed before they are overwritten in place.
    HmacFeed(FHMAC_Context, input + inputOffset, static_cast<uint32_t>(inputCount));
    FCryptor->DecodeBuffer(input + inputOffset, output + outputOffset, inputCount);
    return inputCount;
}

int32_t TAESCryptoTransform::EncryptBuffer(const uint8_t* input, int32_t inputOffset, int32_t inputCount,
                                           uint8_t* output, int32_t outputOffset) {
    if (inputCount <= 0) return inputCount;
    EnsureKeys();
    FCryptor->EncodeBuffer(input + inputOffset, output + outputOffset, inputCount);
    // Here the HMAC is fed after encoding, so it covers the ciphertext as on the decrypting side.
    HmacFeed(FHMAC_Context, output + outputOffset, static_cast<uint32_t>(inputCount));
    return inputCount;
}

std::vector<uint8_t> TAESCryptoTransform::GetFileStorageStartBlock() {
    EnsureKeys();
    // EnsureKeys runs first so that a pending verifier is filled. The salt is sized to KL/2 and
    // the verifier appended: KL 16 gives 8 + 2 = 10 bytes.
    std::vector<uint8_t> block = FSaltValue;
    block.resize(size_t(SaltLength()));
    block.insert(block.end(), FPasswordVerificationValue.begin(), FPasswordVerificationValue.end());
    return block;
}

void TAESCryptoTransform::LoadFileStorageStartBlock(rtl::TStream& stream, int64_t offset) {
    // Seeks from the current position. The buffers are zero-filled first, so a short read leaves
    // zeros, and the read counts decide FStartBlockComplete.
    stream.Seek(offset, rtl::TSeekOrigin::soCurrent);
    FSaltValue.assign(size_t(SaltLength()), 0);
    const size_t saltRead = ReadUpTo(stream, FSaltValue.data(), FSaltValue.size());
    FPasswordVerificationValue.assign(VerifierSize, 0);
    const size_t verifierRead = ReadUpTo(stream, FPasswordVerificationValue.data(), VerifierSize);
    FHasSalt = true;
    FKeysPending = true;
    // Clearing this makes InstallKeys keep the stored verifier and not overwrite it with the
    // derived one.
    FVerifierPending = false;
    FStartBlockComplete = saltRead == FSaltValue.size() && verifierRead == VerifierSize;
}

std::vector<uint8_t> TAESCryptoTransform::GetFileStorageEndBlock() {
    // AE-1 writes no end block.
    if (FVersion == 1) return {};
    EnsureKeys();
    FinishHmac();
    // FMac holds the whole SHA-1 digest (20 bytes); the code is its first FAuthenticationCodeSize
    // bytes.
    FAuthenticationCode.assign(FMac.begin(), FMac.begin() + FAuthenticationCodeSize);
    return FAuthenticationCode;
}

void TAESCryptoTransform::LoadFileStorageEndBlock(rtl::TStream& stream, int64_t offset) {
    if (FVersion == 1) return;
    stream.Seek(offset, rtl::TSeekOrigin::soCurrent);
    FAuthenticationCode.assign(size_t(FAuthenticationCodeSize), 0);
    // Shrinks to the bytes actually read, so a cut-short code later counts as corrupted.
    FAuthenticationCode.resize(ReadUpTo(stream, FAuthenticationCode.data(), FAuthenticationCode.size()));
}

void TAESCryptoTransform::FinishHmac() {
    // Finalizes at most once per keying, so the end block and the corruption check see the same
    // FMac.
    if (FHmacFinished) return;
    HmacEnd(FHMAC_Context, FMac);
    FHmacFinished = true;
}

bool TAESCryptoTransform::IsDirItemCorrupted(const TDirItem& item, uint32_t crc32) {
    // AE-1: compares the central directory's CRC-32 with the given one.
    if (FVersion == 1) return item.CentralDir.crc32 != crc32;
    EnsureKeys();
    FinishHmac();
    if (FAuthenticationCode.size() != size_t(FAuthenticationCodeSize)) return true;
    return !EqualInConstantTime(FAuthenticationCode.data(), FMac.data(), FAuthenticationCode.size());
}

TZAExtraFieldDataBlock TAESCryptoTransform::GetExtraFieldData() {
    TZAExtraFieldDataBlock block;
    block.headerID = AESExtraFieldID;
    block.dataSize = 7;
    block.pData.resize(7);
    PutLE16(block.pData.data(), FVersion);
    block.pData[2] = 'A';
    block.pData[3] = 'E';
    // KL 16, 24 and 32 give 1, 2 and 3; any other length, such as 0 after Reset, gives 0.
    block.pData[4] = FKeyLengthBytes == 16 ? 1 : FKeyLengthBytes == 24 ? 2 : FKeyLengthBytes == 32 ? 3 : 0;
    PutLE16(block.pData.data() + 5, FActualCompressionMethod);
    return block;
}

}  // namespace zipengine
