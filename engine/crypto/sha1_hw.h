// SHA-1 compression with the processor's SHA instructions (x86-64), used by Sha1Compress when available.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipengine {

// True when the processor has the SHA, SSSE3 and SSE4.1 instructions.
bool Sha1HwAvailable();
// The same as the portable compression of blockCount 64-byte blocks into the five chaining words.
void Sha1HwCompress(uint32_t* state, const uint8_t* blocks, size_t blockCount);

// The PBKDF2-HMAC-SHA-1 iterations 2 .. n of up to four output blocks at once. inner and outer are the chaining
// words after the padded key blocks; u[i] holds block i's previous MAC and t[i] its running xor, both as five
// words, both updated by each of the iterations. The blocks' chains are interleaved, which hides the latency of
// the SHA instructions; the result is that of Sha1Pbkdf2Iterate in sha1.h.
void Sha1HwPbkdf2Iterate(const uint32_t* inner, const uint32_t* outer, uint32_t (*u)[5], uint32_t (*t)[5],
                         size_t blocks, int32_t iterations);

}  // namespace zipengine
