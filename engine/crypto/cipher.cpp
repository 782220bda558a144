/*
 * Implements the chaining modes of TCipher over an abstract block encipherment, and AES as
 * TCipher_Rijndael. A subclass's Init builds the key schedule in the shared User() area and calls
 * StartChain, which sets the initialised flag. EncodeBuffer and DecodeBuffer check that flag and
 * dispatch on FMode to one coding routine. Each routine reads and updates FFeedback or the counter
 * state, so consecutive calls continue one stream. The AES tables are computed at compile time,
 * and each block call uses either the processor instructions or the portable table rounds, chosen
 * at keying.
 */
#include "engine/crypto/cipher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/crypto/aes_hw.h"
#include "rtl/strings.h"

namespace zipengine {

// ---------------------------------------------------------------------------------------------------------------
// TCipher

TCipher::TCipher(int bufSize, int keySize, int userSize)
    : FKeySize(keySize),
      FBufSize(bufSize),
      FUserSize(userSize),
      FBuffer(size_t(bufSize)),
      FVector(size_t(bufSize)),
      FFeedback(size_t(bufSize)),
      FUser(size_t(userSize) / sizeof(uint32_t)),
      ctrMode_Position(bufSize),
      ctrMode_EncryptionBlock(size_t(bufSize)),
      ctrMode_Nonce(size_t(bufSize)) {
    // A fresh object starts in the same wiped state as one after Protect: uninitialised, with the
    // vector and feedback all-ones.
    Protect();
}

// Wipes the key schedule and chain buffers before the vectors are released.
TCipher::~TCipher() { Protect(); }

// bit must be in 0..31, or the shift is undefined.
void TCipher::SetFlagBit(int bit, bool on) {
    if (on)
        FFlags |= (1u << bit);
    else
        FFlags &= ~(1u << bit);
}

// Clearing both flags first makes a wiped cipher fail CheckInitialized until it is keyed again.
void TCipher::Protect() {
    SetFlagBit(0, false);
    SetFlagBit(1, false);
    // Each buffer is overwritten twice with alternating bit patterns before it gets its final
    // value; for FUser the byte is replicated into all four bytes of every word, so 0xAA becomes
    // 0xAAAAAAAA.
    for (uint8_t fill : {uint8_t(0xAA), uint8_t(0x55)}) {
        std::fill(FVector.begin(), FVector.end(), fill);
        std::fill(FFeedback.begin(), FFeedback.end(), fill);
        std::fill(FBuffer.begin(), FBuffer.end(), fill);
        std::fill(FUser.begin(), FUser.end(), fill * 0x01010101u);
    }
    // Vector and feedback end as all-ones, the block that StartChain enciphers when no initial
    // vector is given; the schedule, buffer and counter nonce end as zero.
    std::fill(FVector.begin(), FVector.end(), 0xFF);
    std::fill(FFeedback.begin(), FFeedback.end(), 0xFF);
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
    std::fill(FUser.begin(), FUser.end(), 0);
    std::fill(ctrMode_Nonce.begin(), ctrMode_Nonce.end(), 0);
}

// Must follow the key schedule, since without iVector it enciphers the current FVector (all-ones
// after Protect) to form the initial vector.
void TCipher::StartChain(const uint8_t* iVector) {
    if (iVector)
        std::memcpy(FVector.data(), iVector, FVector.size());
    else
        EncipherBlock(FVector.data());
    // The chain starts from the vector, and setting bit 1 here is what lets EncodeBuffer and
    // DecodeBuffer accept data.
    FFeedback = FVector;
    SetFlagBit(1, true);
}

void TCipher::InitKey(std::vector<uint8_t>& key, uint16_t keyLength, const uint8_t* iVector) {
    // length never exceeds the vector's size; e.g. keyLength 40 with a 48-byte key gives 40. Init
    // then receives at most KeySize bytes, so RejectLongKeys cannot trigger through this path.
    const int length = std::min<int>(keyLength, static_cast<int>(key.size()));
    Init(key.data(), std::min(FKeySize, length), iVector);
    std::vector<uint8_t> enciphered(static_cast<size_t>(length));
    // Codes the key with the freshly started chain in the current mode; Done below then restores
    // the chain so that the caller's data starts from the initial vector again.
    EncodeBuffer(key.data(), enciphered.data(), length);
    // The plain key bytes are zeroed before the vector is replaced; key ends with exactly length
    // bytes.
    std::fill(key.begin(), key.end(), 0);
    key = std::move(enciphered);
    Done();
    SetFlagBit(0, true);
}

void TCipher::Done() {
    // Skipped when nothing has changed the chain since its start; otherwise the last feedback is
    // kept in FBuffer.
    if (FFeedback != FVector) {
        FBuffer = FFeedback;
        FFeedback = FVector;
    }
}

void TCipher::CheckInitialized() const {
    if (!Initialized())
        throw ECipherException(errCipherNotInitialized,
                               rtl::Format(u"%s is not initialized call Init() or InitKey() before.", {ClassName()}));
}

// Blocks lie FBufSize bytes apart and are coded in order; TCipher_Rijndael overrides this with a
// batched version.
void TCipher::EncipherBlocks(uint8_t* blocks, size_t count) const {
    for (size_t i = 0; i < count; ++i) EncipherBlock(blocks + i * size_t(FBufSize));
}

void TCipher::EncodeBuffer(const void* source, void* dest, int dataSize) {
    CheckInitialized();
    // A zero or negative size codes nothing and leaves the chain unchanged, but an uninitialised
    // cipher still throws first.
    if (dataSize <= 0) return;
    auto src = static_cast<const uint8_t*>(source);
    auto dst = static_cast<uint8_t*>(dest);
    // CTR and the MAC modes take no direction, so encoding and decoding the same bytes run
    // identical code.
    switch (FMode) {
        case cmCTR: CodeCounter(src, dst, dataSize); break;
        case cmCFB:
        case cmOFB: CodeByteFeedback(src, dst, dataSize, true); break;
        case cmCTSMAC:
        case cmCBCMAC:
        case cmCFBMAC: CodeMac(src, dataSize); break;
        default: CodeBlockModes(src, dst, dataSize, true); break;
    }
}

void TCipher::DecodeBuffer(const void* source, void* dest, int dataSize) {
    CheckInitialized();
    if (dataSize <= 0) return;
    auto src = static_cast<const uint8_t*>(source);
    auto dst = static_cast<uint8_t*>(dest);
    // Mirrors EncodeBuffer; only the block and byte feedback routines receive false.
    switch (FMode) {
        case cmCTR: CodeCounter(src, dst, dataSize); break;
        case cmCFB:
        case cmOFB: CodeByteFeedback(src, dst, dataSize, false); break;
        case cmCTSMAC:
        case cmCBCMAC:
        case cmCFBMAC: CodeMac(src, dataSize); break;
        default: CodeBlockModes(src, dst, dataSize, false); break;
    }
}

// cmCTS, cmCBC and cmECB over whole blocks; the final partial block is xored with E(F).
void TCipher::CodeBlockModes(const uint8_t* source, uint8_t* dest, int dataSize, bool encode) {
    const int bs = FBufSize;
    std::vector<uint8_t> in(static_cast<size_t>(bs)), block(static_cast<size_t>(bs));
    int pos = 0;
    // Handles whole blocks only; e.g. dataSize 40 with 16-byte blocks codes two blocks here and
    // leaves 8 bytes at pos 32 for CodePartialBlock.
    for (; dataSize - pos >= bs; pos += bs) {
        std::memcpy(in.data(), source + pos, size_t(bs));  // source and dest may be the same
        if (FMode == cmECB) {
            block = in;
            encode ? EncipherBlock(block.data()) : DecipherBlock(block.data());
        } else if (encode) {
            // CTS and CBC both encipher P xor F; they differ only in how F is updated below.
            for (int i = 0; i < bs; ++i) block[size_t(i)] = in[size_t(i)] ^ FFeedback[size_t(i)];
            EncipherBlock(block.data());
        } else {
            block = in;
            // Decoding undoes it: D(C) xor F gives P.
            DecipherBlock(block.data());
            for (int i = 0; i < bs; ++i) block[size_t(i)] ^= FFeedback[size_t(i)];
        }
        std::memcpy(dest + pos, block.data(), size_t(bs));
        // The feedback always takes the ciphertext block: the enciphered result when encoding, the
        // saved input when decoding, so both directions advance F identically.
        const std::vector<uint8_t>& cipherText = encode ? block : in;
        // ECB leaves FFeedback untouched, so its blocks stay independent.
        if (FMode == cmCTS)
            for (int i = 0; i < bs; ++i) FFeedback[size_t(i)] ^= cipherText[size_t(i)];
        else if (FMode == cmCBC)
            FFeedback = cipherText;
    }
    // The tail is coded the same way in both directions, since it is a plain xor with a key
    // stream.
    if (pos < dataSize) CodePartialBlock(source + pos, dest + pos, dataSize - pos);
}

// Serves encode and decode alike. count is below FBufSize, yet F absorbs the whole enciphered
// block, so a later call continues from a changed chain.
void TCipher::CodePartialBlock(const uint8_t* source, uint8_t* dest, int count) {
    std::vector<uint8_t> key = FFeedback;
    EncipherBlock(key.data());
    for (int i = 0; i < count; ++i) dest[i] = source[i] ^ key[size_t(i)];
    for (int i = 0; i < FBufSize; ++i) FFeedback[size_t(i)] ^= key[size_t(i)];
}

// Adds one to the 64-bit little-endian counter in bytes 0..7, carrying byte by byte, so FF 00 ..
// becomes 00 01 ..; bytes 8 and up stay fixed, and the whole nonce becomes the block to encipher.
void TCipher::NextCounterBlock(uint8_t* block) {
    for (int i = 0; i < 8; ++i)
        if (++ctrMode_Nonce[size_t(i)] != 0) break;
    std::memcpy(block, ctrMode_Nonce.data(), size_t(FBufSize));
}

void TCipher::CodeCounter(const uint8_t* source, uint8_t* dest, int dataSize) {
    // dest first receives the input and is then xored in place with the key stream, which lets
    // source and dest be the same or overlapping buffers.
    std::memmove(dest, source, size_t(dataSize));
    const int bs = FBufSize;
    constexpr int kBatch = 32;  // key-stream blocks made at once, so that block encipherments can overlap
    // Sized for 32 blocks of up to 32 bytes; the batch path is taken only with 16-byte blocks.
    uint8_t stream[kBatch * 32];
    int pos = 0;
    while (pos < dataSize) {
        // Batches start only at a block boundary of the stream and cover whole blocks only; bytes
        // left in a block from an earlier call are used up first by the byte path below.
        if (ctrMode_Position == bs && dataSize - pos >= bs && bs == 16) {
            // e.g. 40 bytes at a boundary with nonce counter n: 2 blocks here with counters n+1
            // and n+2, and the nonce then holds n+2. The last 8 bytes go through the byte path,
            // which enciphers n+3 and leaves position 8 for the next call.
            const int blocks = std::min(kBatch, (dataSize - pos) / bs);
            uint64_t counter = GetLE64(ctrMode_Nonce.data());
            for (int b = 0; b < blocks; ++b) {
                // Gives the same counter values as NextCounterBlock, since both increment bytes
                // 0..7 as a little-endian integer; the upper 8 nonce bytes are copied unchanged.
                PutLE64(stream + b * bs, ++counter);
                std::memcpy(stream + b * bs + 8, ctrMode_Nonce.data() + 8, 8);
            }
            PutLE64(ctrMode_Nonce.data(), counter);
            EncipherBlocks(stream, size_t(blocks));
            const int bytes = blocks * bs;
            // bytes is a multiple of 16, so the 8-byte words cover it exactly; memcpy avoids
            // unaligned loads and stores.
            for (int i = 0; i < bytes; i += 8) {
                uint64_t d, k;
                std::memcpy(&d, dest + pos + i, 8);
                std::memcpy(&k, stream + i, 8);
                d ^= k;
                std::memcpy(dest + pos + i, &d, 8);
            }
            // Keeps the last key-stream block as the current one; ctrMode_Position stays at bs,
            // marking it fully used.
            std::memcpy(ctrMode_EncryptionBlock.data(), stream + bytes - bs, size_t(bs));
            pos += bytes;
            continue;
        }
        // Position bs means the current block is used up, so the next counter block must be
        // enciphered before any byte is coded.
        if (ctrMode_Position == bs) {
            NextCounterBlock(ctrMode_EncryptionBlock.data());
            EncipherBlock(ctrMode_EncryptionBlock.data());
            ctrMode_Position = 0;
        }
        dest[pos++] ^= ctrMode_EncryptionBlock[size_t(ctrMode_Position++)];
    }
}

// cmCFB and cmOFB: one block encipherment per byte, the feedback shifted by one byte.
void TCipher::CodeByteFeedback(const uint8_t* source, uint8_t* dest, int dataSize, bool encode) {
    // Every byte costs a whole block encipherment, of which only key[0] is used.
    std::vector<uint8_t> key(static_cast<size_t>(FBufSize));
    for (int i = 0; i < dataSize; ++i) {
        key = FFeedback;
        EncipherBlock(key.data());
        const uint8_t in = source[i];
        const uint8_t out = in ^ key[0];
        dest[i] = out;
        // CFB shifts in the ciphertext byte (out when encoding, in when decoding), so both
        // directions keep the same F; OFB shifts in the key byte, independent of the data.
        const uint8_t appended = FMode == cmOFB ? key[0] : (encode ? out : in);
        std::memmove(FFeedback.data(), FFeedback.data() + 1, size_t(FBufSize - 1));
        FFeedback[size_t(FBufSize - 1)] = appended;
    }
}

// No output is written; the MAC exists only in FFeedback.
void TCipher::CodeMac(const uint8_t* source, int dataSize) {
    const int bs = FBufSize;
    std::vector<uint8_t> block(static_cast<size_t>(bs));
    // CFBMAC shifts in source xor E(F)[0], the byte that CFB encoding would produce.
    if (FMode == cmCFBMAC) {
        for (int i = 0; i < dataSize; ++i) {
            block = FFeedback;
            EncipherBlock(block.data());
            std::memmove(FFeedback.data(), FFeedback.data() + 1, size_t(bs - 1));
            FFeedback[size_t(bs - 1)] = source[i] ^ block[0];
        }
        return;
    }
    // e.g. 20 bytes with 16-byte blocks: one full block, then 4 bytes zero-padded to 16, each
    // xored with F and enciphered.
    for (int pos = 0; pos < dataSize; pos += bs) {
        const int count = std::min(bs, dataSize - pos);
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), source + pos, size_t(count));
        for (int i = 0; i < bs; ++i) block[size_t(i)] ^= FFeedback[size_t(i)];
        EncipherBlock(block.data());
        // CTSMAC xors the enciphered block into F; CBCMAC replaces F with it.
        if (FMode == cmCTSMAC)
            for (int i = 0; i < bs; ++i) FFeedback[size_t(i)] ^= block[size_t(i)];
        else
            FFeedback = block;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// AES tables

namespace {

// Multiplies by x in GF(2^8) modulo the AES polynomial: a shift, reduced with 0x1B when the top
// bit falls out, e.g. 0x80 gives 0x1B.
constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add product in GF(2^8): each set bit of b adds the matching power-of-x multiple of a,
// so GfMul(s, 3) is s xor XTime(s).
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

// S and Si are inverse permutations. Te and Td give each byte's contribution to a round column,
// one table per byte position. Rcon holds the round constants in the top byte.
struct AesTables {
    std::array<uint8_t, 256> S{};
    std::array<uint8_t, 256> Si{};
    std::array<std::array<uint32_t, 256>, 4> Te{};
    std::array<std::array<uint32_t, 256>, 4> Td{};
    std::array<uint32_t, 10> Rcon{};
};

// Rotates right by one byte, turning a column table into the one for the next byte position.
constexpr uint32_t Ror8(uint32_t x) { return (x >> 8) | (x << 24); }

constexpr AesTables MakeAesTables() {
    AesTables t{};
    // Powers and logarithms of the generator 3 give the multiplicative inverses in GF(2^8) cheaply enough for
    // every compiler's constant evaluation.
    std::array<uint8_t, 255> power{};
    std::array<uint8_t, 256> logarithm{};
    // p is multiplied by 3 at each step (p xor 2p) and runs through all 255 non-zero elements
    // once; logarithm[0] stays unused.
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        power[size_t(i)] = p;
        logarithm[p] = uint8_t(i);
        p = static_cast<uint8_t>(p ^ XTime(p));
    }
    // S-box: multiplicative inverse followed by the affine map.
    for (int x = 0; x < 256; ++x) {
        // x^-1 = 3^(255 - log x). The modulo maps log 0, i.e. x = 1, to index 0, which gives 1.
        // Zero has no inverse and maps to 0.
        const uint8_t inv = x == 0 ? 0 : power[size_t((255 - logarithm[size_t(x)]) % 255)];
        uint8_t s = inv;
        uint8_t r = inv;
        // Four left rotations xored onto the inverse form the affine map's linear part; 0x63 is
        // its constant.
        for (int k = 0; k < 4; ++k) {
            r = static_cast<uint8_t>((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        t.S[size_t(x)] = s;
        t.Si[s] = uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.S[size_t(x)];
        // Te0[x] packs the column 2·S, S, S, 3·S from the top byte down, so one lookup does
        // SubBytes and MixColumns for the top-row byte; Td0 does the same for the inverse with 14,
        // 9, 13, 11.
        const uint32_t te = (uint32_t(GfMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | GfMul(s, 3);
        const uint8_t si = t.Si[size_t(x)];
        const uint32_t td = (uint32_t(GfMul(si, 14)) << 24) | (uint32_t(GfMul(si, 9)) << 16) |
                            (uint32_t(GfMul(si, 13)) << 8) | GfMul(si, 11);
        t.Te[0][size_t(x)] = te;
        t.Td[0][size_t(x)] = td;
        for (int k = 1; k < 4; ++k) {
            t.Te[size_t(k)][size_t(x)] = Ror8(t.Te[size_t(k - 1)][size_t(x)]);
            t.Td[size_t(k)][size_t(x)] = Ror8(t.Td[size_t(k - 1)][size_t(x)]);
        }
    }
    // Rcon runs 1, 2, 4, … doubling in GF(2^8) and sits in the top byte to match the big-endian
    // key words; ExpandKey's largest index is 9, for 16-byte keys.
    uint8_t rc = 1;
    for (int i = 0; i < 10; ++i) {
        t.Rcon[size_t(i)] = uint32_t(rc) << 24;
        rc = XTime(rc);
    }
    return t;
}

constexpr AesTables kAes = MakeAesTables();
constexpr auto& S = kAes.S;
constexpr auto& Si = kAes.Si;
constexpr auto& Te0 = kAes.Te[0];
constexpr auto& Te1 = kAes.Te[1];
constexpr auto& Te2 = kAes.Te[2];
constexpr auto& Te3 = kAes.Te[3];
constexpr auto& Td0 = kAes.Td[0];
constexpr auto& Td1 = kAes.Td[1];
constexpr auto& Td2 = kAes.Td[2];
constexpr auto& Td3 = kAes.Td[3];

constexpr int kScheduleWords = 60;  // 15 round keys of 4 words; the deciphering schedule follows

uint32_t SubWord(uint32_t w) {
    return (uint32_t(S[w >> 24]) << 24) | (uint32_t(S[(w >> 16) & 0xFF]) << 16) | (uint32_t(S[(w >> 8) & 0xFF]) << 8) |
           S[w & 0xFF];
}

// The Td tables include the inverse S-box, so looking up S[b] first cancels it and leaves
// InvMixColumns applied to w, as the deciphering schedule needs.
uint32_t InvMixColumn(uint32_t w) {
    return Td0[S[w >> 24]] ^ Td1[S[(w >> 16) & 0xFF]] ^ Td2[S[(w >> 8) & 0xFF]] ^ Td3[S[w & 0xFF]];
}

// keyWords is 4, 6 or 8; ek receives 4·(rounds+1) big-endian words (44, 52 or 60), and dk the same
// count.
void ExpandKey(const uint8_t* key, int keyWords, int rounds, uint32_t* ek, uint32_t* dk) {
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < keyWords; ++i) ek[i] = LoadBE32(key + 4 * i);
    for (int i = keyWords; i < total; ++i) {
        uint32_t temp = ek[i - 1];
        // Every keyWords-th word is rotated by a byte, substituted and xored with the round
        // constant; 32-byte keys also substitute the word halfway between (i % 8 == 4).
        if (i % keyWords == 0)
            temp = SubWord((temp << 8) | (temp >> 24)) ^ kAes.Rcon[size_t(i / keyWords - 1)];
        else if (keyWords > 6 && i % keyWords == 4)
            temp = SubWord(temp);
        ek[i] = ek[i - keyWords] ^ temp;
    }
    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on all but the first and last.
    for (int r = 0; r <= rounds; ++r)
        for (int c = 0; c < 4; ++c) {
            // dk round r is ek round rounds - r; e.g. with 10 rounds, dk words 0..3 are ek words
            // 40..43.
            const uint32_t w = ek[4 * (rounds - r) + c];
            dk[4 * r + c] = (r == 0 || r == rounds) ? w : InvMixColumn(w);
        }
}

// The state is four big-endian columns; each middle round takes byte row k from column (c + k) mod
// 4, which performs ShiftRows inside the lookups.
void EncryptPortable(const uint32_t* rk, int rounds, uint8_t* block) {
    uint32_t s0 = LoadBE32(block) ^ rk[0], s1 = LoadBE32(block + 4) ^ rk[1];
    uint32_t s2 = LoadBE32(block + 8) ^ rk[2], s3 = LoadBE32(block + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t t0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xFF] ^ Te2[(s2 >> 8) & 0xFF] ^ Te3[s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xFF] ^ Te2[(s3 >> 8) & 0xFF] ^ Te3[s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xFF] ^ Te2[(s0 >> 8) & 0xFF] ^ Te3[s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xFF] ^ Te2[(s1 >> 8) & 0xFF] ^ Te3[s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The final round has no MixColumns, so it substitutes single bytes through S instead of using
    // the T tables.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(S[a >> 24]) << 24) ^ (uint32_t(S[(b >> 16) & 0xFF]) << 16) ^
               (uint32_t(S[(c >> 8) & 0xFF]) << 8) ^ uint32_t(S[d & 0xFF]) ^ k;
    };
    StoreBE32(block, last(s0, s1, s2, s3, rk[0]));
    StoreBE32(block + 4, last(s1, s2, s3, s0, rk[1]));
    StoreBE32(block + 8, last(s2, s3, s0, s1, rk[2]));
    StoreBE32(block + 12, last(s3, s0, s1, s2, rk[3]));
}

// Uses the reversed schedule from ExpandKey's dk; the columns are taken in inverse ShiftRows
// order, (c - k) mod 4.
void DecryptPortable(const uint32_t* rk, int rounds, uint8_t* block) {
    uint32_t s0 = LoadBE32(block) ^ rk[0], s1 = LoadBE32(block + 4) ^ rk[1];
    uint32_t s2 = LoadBE32(block + 8) ^ rk[2], s3 = LoadBE32(block + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t t0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xFF] ^ Td2[(s2 >> 8) & 0xFF] ^ Td3[s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xFF] ^ Td2[(s3 >> 8) & 0xFF] ^ Td3[s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xFF] ^ Td2[(s0 >> 8) & 0xFF] ^ Td3[s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xFF] ^ Td2[(s1 >> 8) & 0xFF] ^ Td3[s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(Si[a >> 24]) << 24) ^ (uint32_t(Si[(b >> 16) & 0xFF]) << 16) ^
               (uint32_t(Si[(c >> 8) & 0xFF]) << 8) ^ uint32_t(Si[d & 0xFF]) ^ k;
    };
    StoreBE32(block, last(s0, s3, s2, s1, rk[0]));
    StoreBE32(block + 4, last(s1, s0, s3, s2, rk[1]));
    StoreBE32(block + 8, last(s2, s1, s0, s3, rk[2]));
    StoreBE32(block + 12, last(s3, s2, s1, s0, rk[3]));
}

std::atomic<bool> gHardwareAllowed{true};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TCipher_Rijndael

TCipher_Rijndael::TCipher_Rijndael() : TCipher(BlockSize, MaxKeySize(), 2 * kScheduleWords * 4) {}

TCipher_Rijndael::TCipher_Rijndael(std::vector<uint8_t>& key, uint16_t keyLength) : TCipher_Rijndael() {
    InitKey(key, keyLength, nullptr);
}

TCipher_Rijndael::~TCipher_Rijndael() = default;

void TCipher_Rijndael::SetHardwareAllowed(bool allowed) { gHardwareAllowed = allowed; }

bool TCipher_Rijndael::HardwareAvailable() { return AesHwAvailable(); }

void TCipher_Rijndael::Init(const uint8_t* key, int size, const uint8_t* iVector) {
    SetFlagBit(1, false);
    // Protect wipes the previous key first, so a throw below leaves the cipher wiped and
    // uninitialised.
    Protect();
    // A negative size counts as an empty key.
    if (size < 0) size = 0;
    if (size > KeySize()) {
        if (RejectLongKeys)
            throw ECipherException(
                errCipherKeyLength,
                rtl::Format(u"Length from Encryptionkey is invalid.\r\nKeysize for %s must be to %d-%d bytes",
                            {ClassName(), 0, KeySize()}));
        size = KeySize();
    }
    // e.g. a 20-byte key gives 12 rounds and 6 key words (FRounds - 6), with its last 4 bytes zero
    // from work.
    FRounds = size <= 16 ? 10 : size <= 24 ? 12 : 14;
    // work is zeroed so that shorter keys are padded; size is at most 32 here, so the copy fits.
    uint8_t work[32] = {};
    if (size > 0) std::memcpy(work, key, size_t(size));
    // The enciphering schedule fills User()[0..59] and the deciphering one follows at
    // kScheduleWords, hence the user area of 2·60·4 bytes.
    ExpandKey(work, FRounds - 6, FRounds, User(), User() + kScheduleWords);
    // Wipes the local copy of the key after use.
    std::memset(work, 0, sizeof work);
    // Fixed per keying: SetHardwareAllowed takes effect only at the next Init.
    FHardware = gHardwareAllowed && AesHwAvailable();
    // StartChain must come last, since without an initial vector it enciphers with the new
    // schedule.
    StartChain(iVector);
}

void TCipher_Rijndael::EncipherBlock(uint8_t* block) const {
    if (FHardware)
        AesHwEncrypt(User(), FRounds, block, 1);
    else
        EncryptPortable(User(), FRounds, block);
}

// The hardware path takes all blocks in one call; the portable one codes them one by one, 16 bytes
// apart.
void TCipher_Rijndael::EncipherBlocks(uint8_t* blocks, size_t count) const {
    if (FHardware) {
        AesHwEncrypt(User(), FRounds, blocks, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) EncryptPortable(User(), FRounds, blocks + i * BlockSize);
}

void TCipher_Rijndael::DecipherBlock(uint8_t* block) const {
    // Both paths use the deciphering schedule stored after the enciphering one.
    if (FHardware)
        AesHwDecrypt(User() + kScheduleWords, FRounds, block);
    else
        DecryptPortable(User() + kScheduleWords, FRounds, block);
}

}  // namespace zipengine
