// AES rounds with the processor's AES instructions (x86-64), used by TCipher_Rijndael when available.
// The round keys are the portable key schedule's words (most significant byte first).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipengine {

// True when the processor has the AES and SSSE3 instructions.
bool AesHwAvailable();
// Enciphers count blocks in place with the enciphering schedule encKeys.
void AesHwEncrypt(const uint32_t* encKeys, int rounds, uint8_t* blocks, size_t count);
// Deciphers one block in place with the equivalent-inverse schedule decKeys.
void AesHwDecrypt(const uint32_t* decKeys, int rounds, uint8_t* block);

}  // namespace zipengine
