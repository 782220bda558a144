// Block cipher framework: a keyed cipher object with chaining modes, and AES (Rijndael, FIPS-197) as its cipher.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace zipengine {

enum TCipherMode : uint8_t { cmCTS, cmCBC, cmCFB, cmOFB, cmCTR, cmECB, cmCTSMAC, cmCBCMAC, cmCFBMAC };

class ECipherException : public rtl::Exception {
public:
    ECipherException(int errorCode, std::u16string message)
        : rtl::Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// ErrorCode values.
constexpr int errCipherKeyLength = 2;       // key longer than the class allows while RejectLongKeys is on
constexpr int errCipherNotInitialized = 3;  // coding without Init / InitKey

// When on, Init refuses keys longer than the class's maximum instead of cutting them. Off by default.
inline std::atomic<bool> RejectLongKeys{false};

// A cipher object: keyed once, set to a mode, then codes consecutive pieces of data.
//
// Modes, with F the feedback block and E the block encipherment:
//   cmCTS  whole blocks C := E(P xor F), F := F xor C; a final partial block is xored with E(F), F := F xor E(F)
//   cmCBC  whole blocks C := E(P xor F), F := C; final partial block as cmCTS
//   cmCFB  byte-wise 8-bit feedback: C := P xor E(F)[0], F shifted left by one byte with C appended
//   cmOFB  byte-wise output feedback: C := P xor E(F)[0], F shifted left by one byte with E(F)[0] appended
//   cmCTR  counter: the key stream is E(counter), the counter a 64-bit little-endian integer in bytes 0..7 that
//          is incremented before each key-stream block (the first block enciphers 01 00 .. 00); the stream
//          continues across calls and is restarted only by a new key
//   cmECB  each block on its own; a final partial block as cmCTS
//   cmCTSMAC, cmCBCMAC, cmCFBMAC  accumulate a MAC in F (read it with Feedback()) and write no output;
//          encoding and decoding are the same. A final partial block is zero-padded into the chain.
class TCipher {
public:
    virtual ~TCipher();
    TCipher(const TCipher&) = delete;
    TCipher& operator=(const TCipher&) = delete;

    TCipherMode Mode() const { return FMode; }
    void SetMode(TCipherMode mode) { FMode = mode; }

    int BufSize() const { return FBufSize; }
    int KeySize() const { return FKeySize; }
    int UserSize() const { return FUserSize; }
    // Bit 0: key installed through InitKey; bit 1: initialised (required for coding).
    uint32_t Flags() const { return FFlags; }
    bool Initialized() const { return (FFlags & 2) != 0; }
    const uint8_t* Vector() const { return FVector.data(); }
    const uint8_t* Feedback() const { return FFeedback.data(); }

    // Key schedule from size key bytes and the initial vector (nullptr: the enciphered all-ones block).
    virtual void Init(const uint8_t* key, int size, const uint8_t* iVector) = 0;
    // Keys the cipher with the first keyLength bytes of key, then replaces key by an enciphered copy of the
    // same length (coded in the current mode), so that the caller no longer holds the plain key.
    void InitKey(std::vector<uint8_t>& key, uint16_t keyLength, const uint8_t* iVector);
    // Restarts the feedback chain from the initial vector; the counter-mode stream is not touched.
    void Done();
    // Wipes all key-dependent state; the cipher is no longer initialised.
    void Protect();

    // Codes dataSize bytes in the current mode; source and dest may be the same buffer.
    // ECipherException (errCipherNotInitialized) when the cipher is not initialised.
    void EncodeBuffer(const void* source, void* dest, int dataSize);
    void DecodeBuffer(const void* source, void* dest, int dataSize);

    // One block in place.
    virtual void EncipherBlock(uint8_t* block) const = 0;
    virtual void DecipherBlock(uint8_t* block) const = 0;
    // count consecutive blocks in place, each on its own.
    virtual void EncipherBlocks(uint8_t* blocks, size_t count) const;

    virtual const char16_t* ClassName() const = 0;

protected:
    TCipher(int bufSize, int keySize, int userSize);

    void StartChain(const uint8_t* iVector);
    void SetFlagBit(int bit, bool on);
    uint32_t* User() { return FUser.data(); }
    const uint32_t* User() const { return FUser.data(); }

private:
    void CheckInitialized() const;
    void CodeBlockModes(const uint8_t* source, uint8_t* dest, int dataSize, bool encode);
    void CodePartialBlock(const uint8_t* source, uint8_t* dest, int count);
    void CodeCounter(const uint8_t* source, uint8_t* dest, int dataSize);
    void NextCounterBlock(uint8_t* block);
    void CodeByteFeedback(const uint8_t* source, uint8_t* dest, int dataSize, bool encode);
    void CodeMac(const uint8_t* source, int dataSize);

    TCipherMode FMode = cmCTS;
    int FKeySize;
    int FBufSize;
    int FUserSize;
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FVector;
    std::vector<uint8_t> FFeedback;
    std::vector<uint32_t> FUser;  // key schedule, FUserSize bytes
    uint32_t FFlags = 0;
    int ctrMode_Position;
    std::vector<uint8_t> ctrMode_EncryptionBlock;
    std::vector<uint8_t> ctrMode_Nonce;
};

// AES: 16-byte blocks, keys up to 32 bytes (10, 12 or 14 rounds), table-driven, with both key schedules
// computed at keying. Where the processor has AES instructions they are used; the results are the same.
class TCipher_Rijndael : public TCipher {
public:
    static constexpr int BlockSize = 16;
    static constexpr int MaxKeySize() { return 32; }

    // An unkeyed cipher.
    TCipher_Rijndael();
    // Keys the cipher with InitKey (no initial vector): key is replaced by its enciphered copy.
    TCipher_Rijndael(std::vector<uint8_t>& key, uint16_t keyLength);
    ~TCipher_Rijndael() override;

    // Keys of up to 16 bytes select 10 rounds, up to 24 bytes 12, longer 14; shorter keys are zero-padded to
    // 16, 24 or 32 bytes; longer than 32 bytes are cut (or refused with errCipherKeyLength, see RejectLongKeys).
    void Init(const uint8_t* key, int size, const uint8_t* iVector) override;
    void EncipherBlock(uint8_t* block) const override;
    void DecipherBlock(uint8_t* block) const override;
    void EncipherBlocks(uint8_t* blocks, size_t count) const override;
    const char16_t* ClassName() const override { return u"TCipher_Rijndael"; }

    int Rounds() const { return FRounds; }
    // Whether this cipher was keyed for the processor's AES instructions.
    bool UsesHardware() const { return FHardware; }
    // Allows or forbids the AES instructions for ciphers keyed afterwards (on by default where available).
    static void SetHardwareAllowed(bool allowed);
    static bool HardwareAvailable();

private:
    int FRounds = 0;
    bool FHardware = false;
};

}  // namespace zipengine
