// Per-entry cipher transforms: the abstract TZACryptoTransform and AES in the AE format (TAESCryptoTransform):
// PBKDF2-HMAC-SHA-1 keys from password and salt, a 2-byte password verifier, AES in counter mode and a 10-byte
// HMAC-SHA-1 authentication code over the encrypted data.
//
// Stored data of an AES entry: start block (salt, KL/2 bytes, then the verifier), the encrypted data, end block
// (the authentication code). KL is the key length: 16, 24 or 32 bytes.
//
// Reading sequence: Initialize(Decryption), GenerateKey(password), then per password attempt position the stream
// at the stored data, LoadFileStorageStartBlock, CheckPassword; DecryptBuffer over the data chunks in file order;
// LoadFileStorageEndBlock; IsDirItemCorrupted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypto/cipher.h"
#include "engine/crypto/hmac.h"
#include "engine/crypto/pbkdf2.h"
#include "engine/directory/dir_item.h"

namespace rtl {
class TStream;
}

namespace zipengine {

class TAesKeysAhead;

enum class TCryptoTransformMode : uint8_t { Encryption, Decryption };

// Whether an entry's algorithm is one of the AES strengths, and its key length in bits (256 for any other).
bool IsAesAlgorithm(TZACryptoAlgorithm algorithm);
int AesKeyBits(TZACryptoAlgorithm algorithm);

// Every operation but Initialize raises rtl::EAbstractError unless a transform implements it.
class TZACryptoTransform {
public:
    virtual ~TZACryptoTransform() = default;

    virtual void GenerateKey(const std::string& password);
    virtual bool CheckPassword(const std::string& password, const TDirItem& item);
    // The transform's key buffer (not a copy); nullptr when there is none.
    virtual const uint8_t* GetKey();
    virtual std::string GetPassword();
    // Stores the mode.
    virtual void Initialize(TCryptoTransformMode mode, const TDirItem& item);
    virtual void Reset();
    // Codes inputCount bytes from input + inputOffset to output + outputOffset; the ranges may be the same.
    // Returns the number of bytes written.
    virtual int32_t DecryptBuffer(const uint8_t* input, int32_t inputOffset, int32_t inputCount, uint8_t* output,
                                  int32_t outputOffset);
    virtual int32_t EncryptBuffer(const uint8_t* input, int32_t inputOffset, int32_t inputCount, uint8_t* output,
                                  int32_t outputOffset);
    // The bytes written before the data; the caller owns the copy.
    virtual std::vector<uint8_t> GetFileStorageStartBlock();
    // Moves the stream by offset from its position and reads the start block.
    virtual void LoadFileStorageStartBlock(rtl::TStream& stream, int64_t offset);
    virtual int32_t GetFileStorageStartBlockSize();
    // The bytes written after the data; the caller owns the copy.
    virtual std::vector<uint8_t> GetFileStorageEndBlock();
    virtual void LoadFileStorageEndBlock(rtl::TStream& stream, int64_t offset);
    virtual int32_t GetFileStorageEndBlockSize();
    // True when the entry's data fail their check (crc32: the CRC-32 of the decoded output).
    virtual bool IsDirItemCorrupted(const TDirItem& item, uint32_t crc32);
    // The extra block that describes the transform in the headers; the caller owns it.
    virtual TZAExtraFieldDataBlock GetExtraFieldData();

    TCryptoTransformMode TransformMode() const { return FTransformMode; }

protected:
    TCryptoTransformMode FTransformMode = TCryptoTransformMode::Encryption;
};

class TAESCryptoTransform : public TZACryptoTransform {
public:
    static constexpr int Iterations = 1000;
    static constexpr int VerifierSize = 2;
    static constexpr int AuthenticationCodeSize = 10;

    // strength: key bits (128, 192 or 256); cryptVersion: 2 (AE-2) or 1 (AE-1: no authentication code, the CRC-32
    // is checked instead); actualCompMethod: the method written into the extra block.
    TAESCryptoTransform(int strength, uint16_t cryptVersion, uint16_t actualCompMethod);
    ~TAESCryptoTransform() override;
    TAESCryptoTransform(const TAESCryptoTransform&) = delete;
    TAESCryptoTransform& operator=(const TAESCryptoTransform&) = delete;

    // Takes the password and keys the transform with it and the current salt: the salt loaded from the entry
    // when decrypting after a start block exists, otherwise a fresh random salt. Restarts cipher and HMAC.
    void GenerateKey(const std::string& password) override;
    // True when the password and the current salt give the stored verifier; changes no state. A password longer
    // than Pbkdf2MaxPasswordLength bytes is never right (keys cannot be derived from it).
    bool CheckPassword(const std::string& password, const TDirItem& item) override;
    const uint8_t* GetKey() override;
    std::string GetPassword() override { return FPassword; }
    // Forgets password, keys, salt and verifier; the key length becomes 0.
    void Reset() override;
    int32_t DecryptBuffer(const uint8_t* input, int32_t inputOffset, int32_t inputCount, uint8_t* output,
                          int32_t outputOffset) override;
    int32_t EncryptBuffer(const uint8_t* input, int32_t inputOffset, int32_t inputCount, uint8_t* output,
                          int32_t outputOffset) override;
    std::vector<uint8_t> GetFileStorageStartBlock() override;
    // Reads the salt and the stored verifier; keys are derived again from the password and this salt.
    // A start block cut short by the end of the stream fails every CheckPassword.
    void LoadFileStorageStartBlock(rtl::TStream& stream, int64_t offset) override;
    int32_t GetFileStorageStartBlockSize() override { return FKeyLengthBytes / 2 + VerifierSize; }
    // Finishes the HMAC; the authentication code is its first 10 bytes.
    std::vector<uint8_t> GetFileStorageEndBlock() override;
    void LoadFileStorageEndBlock(rtl::TStream& stream, int64_t offset) override;
    int32_t GetFileStorageEndBlockSize() override { return FVersion == 1 ? 0 : FAuthenticationCodeSize; }
    // AE-2: finishes the HMAC and compares it with the loaded code in constant time (a missing or short code counts
    // as corrupted); a second call gives the same answer. AE-1: whether item's CRC-32 differs from crc32.
    bool IsDirItemCorrupted(const TDirItem& item, uint32_t crc32) override;
    // Header 0x9901, 7 bytes: version, "AE", strength (1, 2, 3), compression method.
    TZAExtraFieldDataBlock GetExtraFieldData() override;

    int KeyLengthBytes() const { return FKeyLengthBytes; }
    // Keys derived ahead (on another thread) are taken from there when they are ready; nullptr for none.
    void SetKeysAhead(TAesKeysAhead* keysAhead) { FKeysAhead = keysAhead; }
    // The length of a derivation: encryption key, authentication key and verifier.
    int DerivedLength() const { return 2 * FKeyLengthBytes + VerifierSize; }

private:
    struct Derivation {
        std::string Password;
        std::vector<uint8_t> Salt;
        std::vector<uint8_t> Bytes;  // 2 * KL + 2
    };

    int SaltLength() const { return FKeyLengthBytes / 2; }
    const std::vector<uint8_t>& Derive(const std::string& password);
    void EnsureKeys();
    void InstallKeys(const std::vector<uint8_t>& derived);
    void FinishHmac();

    std::unique_ptr<TPBKDF2> FKeyGenerator;
    TAesKeysAhead* FKeysAhead = nullptr;
    THMAC_Context FHMAC_Context;
    PHashDesc FPHash;
    std::unique_ptr<TCipher_Rijndael> FCryptor;
    uint16_t FKeyLengthBytes;
    std::vector<uint8_t> FHashKey;
    std::vector<uint8_t> FEncryptionKey;
    std::vector<uint8_t> FPasswordVerificationValue;
    std::vector<uint8_t> FSaltValue;
    std::vector<uint8_t> FAuthenticationCode;
    std::string FPassword;
    uint16_t FVersion;
    uint16_t FActualCompressionMethod;
    int32_t FAuthenticationCodeSize = AuthenticationCodeSize;

    // Derivation is deferred until keys are used: FKeysPending means cipher, HMAC and keys are still to be made
    // from (FPassword, FSaltValue); FVerifierPending means the verifier is the derived one, not a stored one.
    bool FHasSalt = false;
    bool FKeysPending = false;
    bool FVerifierPending = false;
    bool FStartBlockComplete = true;
    bool FHmacFinished = false;
    THashDigest FMac{};
    std::unique_ptr<Derivation> FLastDerivation;
};

}  // namespace zipengine
