// SHA-1 compression with the processor's SHA instructions (x86-64), used by Sha1Compress when available.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipengine {

// True when the processor has the SHA, SSSE3 and SSE4.1 instructions.
bool Sha1HwAvailable();
// The same as the portable compression of blockCount 64-byte blocks into the five chaining words.
void Sha1HwCompress(uint32_t* state, const uint8_t* blocks, size_t blockCount);

}  // namespace zipengine
