/*
 * Implements SHA-1 as a streaming hash on THashContext and exposes it as a descriptor. Sha1Feed
 * buffers partial blocks and passes whole 64-byte blocks to Sha1Compress, which uses the SHA
 * instructions when available and allowed, else CompressOne. Sha1End pads, appends the bit count
 * and wipes the context. Sha1Pbkdf2Iterate compresses a fixed one-block message for each HMAC
 * step.
 */
#include "engine/crypto/sha1.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/crypto/sha1_hw.h"

namespace zipengine {
namespace {

constexpr uint32_t kSha1Oid[] = {1, 3, 14, 3, 2, 26};

constexpr uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void CompressOne(uint32_t* state, const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
        uint32_t t = Rol(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999, w[i]);
    for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, w[i]);
    for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
    for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, w[i]);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// Keeps the bit length as 64 bits in MLen[0] (low) and MLen[1] (high); feeding 64 bytes adds 512.
void AddBitCount(THashContext& context, uint32_t length) {
    uint64_t bits = uint64_t(context.MLen[0]) | (uint64_t(context.MLen[1]) << 32);
    bits += uint64_t(length) * 8;
    context.MLen[0] = uint32_t(bits);
    context.MLen[1] = uint32_t(bits >> 32);
}

// Atomic so one thread may flip it while another hashes; each call reads it once.
std::atomic<bool> gSha1HardwareAllowed{true};

}  // namespace

void Sha1SetHardwareAllowed(bool allowed) { gSha1HardwareAllowed = allowed; }

bool Sha1UsesHardware() { return gSha1HardwareAllowed && Sha1HwAvailable(); }

void Sha1Compress(uint32_t* state, const uint8_t* blocks, size_t blockCount) {
    // Returns before probing the processor, so Sha1Feed may pass zero whole blocks.
    if (blockCount == 0) return;
    if (Sha1UsesHardware()) {
        Sha1HwCompress(state, blocks, blockCount);
        return;
    }
    for (size_t i = 0; i < blockCount; ++i) CompressOne(state, blocks + 64 * i);
}

void Sha1Pbkdf2Iterate(const uint32_t* inner, const uint32_t* outer, uint32_t (*u)[5], uint32_t (*t)[5], size_t blocks,
                       int32_t iterations) {
    if (iterations <= 0 || blocks == 0) return;
    if (Sha1UsesHardware()) {
        Sha1HwPbkdf2Iterate(inner, outer, u, t, blocks, iterations);
        return;
    }
    // The message block of both compressions: a 20-byte MAC, then the padding for 64 + 20 bytes.
    uint8_t block[Sha1BlockSize] = {};
    block[20] = 0x80;
    // The padding for an 84-byte message fits this block: 0x80 after the 20-byte MAC and 672 bits
    // in the last word. Only the first 20 bytes change per step.
    StoreBE32(block + 60, (Sha1BlockSize + Sha1DigestSize) * 8);
    for (size_t b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < iterations; ++i) {
            uint32_t state[5];
            for (int w = 0; w < 5; ++w) StoreBE32(block + 4 * w, u[b][w]);
            // Inner hash resumes from the state after the inner padded key; its result becomes the
            // outer hash's message.
            std::copy_n(inner, 5, state);
            CompressOne(state, block);
            for (int w = 0; w < 5; ++w) StoreBE32(block + 4 * w, state[w]);
            // The outer hash writes the new MAC straight into u[b] for the next step.
            std::copy_n(outer, 5, u[b]);
            CompressOne(u[b], block);
            for (int w = 0; w < 5; ++w) t[b][w] ^= u[b][w];
        }
    }
}

void Sha1Begin(THashContext& context) {
    context = THashContext{};
    context.Hash[0] = 0x67452301;
    context.Hash[1] = 0xEFCDAB89;
    context.Hash[2] = 0x98BADCFE;
    context.Hash[3] = 0x10325476;
    context.Hash[4] = 0xC3D2E1F0;
}

void Sha1Feed(THashContext& context, const void* data, uint32_t length) {
    AddBitCount(context, length);
    if (length == 0) return;
    auto p = static_cast<const uint8_t*>(data);
    // Fills the pending block first: with Index 10 and 100 new bytes, 54 complete it, then 46
    // remain and Index becomes 46.
    if (context.Index > 0) {
        uint32_t take = std::min<uint32_t>(length, Sha1BlockSize - context.Index);
        std::memcpy(context.Buffer.data() + context.Index, p, take);
        context.Index += take;
        p += take;
        length -= take;
        if (context.Index < Sha1BlockSize) return;
        Sha1Compress(context.Hash.data(), context.Buffer.data(), 1);
        context.Index = 0;
    }
    const uint32_t wholeBlocks = length / Sha1BlockSize;
    Sha1Compress(context.Hash.data(), p, wholeBlocks);
    p += size_t(wholeBlocks) * Sha1BlockSize;
    length -= wholeBlocks * Sha1BlockSize;
    std::memcpy(context.Buffer.data(), p, length);
    context.Index = length;
}

void Sha1End(THashContext& context, THashDigest& digest) {
    uint8_t* buf = context.Buffer.data();
    buf[context.Index] = 0x80;
    std::memset(buf + context.Index + 1, 0, Sha1BlockSize - context.Index - 1);
    // The 8-byte length needs bytes 56 to 63; from Index 56 on the 0x80 byte takes that space, so
    // a second, zeroed block carries the length.
    if (context.Index > 55) {
        Sha1Compress(context.Hash.data(), buf, 1);
        std::memset(buf, 0, 56);
    }
    StoreBE32(buf + 56, context.MLen[1]);
    StoreBE32(buf + 60, context.MLen[0]);
    Sha1Compress(context.Hash.data(), buf, 1);
    digest.fill(0);
    for (int i = 0; i < 5; ++i) StoreBE32(digest.data() + 4 * i, context.Hash[static_cast<size_t>(i)]);
    // Wiped, so Sha1Begin must run again before reuse.
    context = THashContext{};
}

const THashDesc& Sha1Descriptor() {
    static const THashDesc desc = [] {
        THashDesc d;
        d.HSig = HashDescSig;
        d.HDSize = HashDescSize;
        d.HDVersion = HashDescVersion;
        d.HBlockLen = Sha1BlockSize;
        d.HDigestlen = Sha1DigestSize;
        d.HInit = &Sha1Begin;
        d.HFinal = &Sha1End;
        d.HUpdateXL = &Sha1Feed;
        d.HAlgNum = Sha1AlgNum;
        d.HName = "SHA1";
        d.HPtrOID = kSha1Oid;
        d.HLenOID = 6;
        return d;
    }();
    return desc;
}

}  // namespace zipengine
