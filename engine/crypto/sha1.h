// SHA-1 (FIPS 180) behind the hash descriptor interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/crypto/hash_registry.h"

namespace zipengine {

constexpr uint32_t Sha1AlgNum = 3;
constexpr int Sha1BlockSize = 64;
constexpr int Sha1DigestSize = 20;

// Zeroes the whole context and sets the five initial chaining values.
void Sha1Begin(THashContext& context);
void Sha1Feed(THashContext& context, const void* data, uint32_t length);
// Pads, writes the 20-byte digest at the front of the zeroed digest array and wipes the context.
void Sha1End(THashContext& context, THashDigest& digest);

// The registered descriptor: number 3, name "SHA1", block 64, digest 20, OID 1.3.14.3.2.26.
const THashDesc& Sha1Descriptor();

// Raw compression of consecutive 64-byte blocks into the five chaining words (no padding, no length).
// Uses the processor's SHA instructions where available and allowed; the results are the same.
void Sha1Compress(uint32_t* state, const uint8_t* blocks, size_t blockCount);
// PBKDF2-HMAC-SHA-1 iterations 2 .. iterations + 1 of several output blocks: inner and outer are the chaining
// words after the HMAC key's padded blocks, u[i] block i's previous MAC and t[i] its running xor (five words
// each), both updated. With the SHA instructions the blocks are computed side by side.
void Sha1Pbkdf2Iterate(const uint32_t* inner, const uint32_t* outer, uint32_t (*u)[5], uint32_t (*t)[5], size_t blocks,
                       int32_t iterations);
// Allows or forbids the SHA instructions (on by default); for comparing the two paths.
void Sha1SetHardwareAllowed(bool allowed);
bool Sha1UsesHardware();

}  // namespace zipengine
