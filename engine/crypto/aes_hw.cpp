/*
 * Runs AES block coding on the x86 AES instructions, keyed by round-key words from a portable
 * schedule. AesHwAvailable probes the processor once. Each coding function turns the words into
 * 128-bit round keys through LoadRoundKeys, then applies the first key XOR, the middle rounds and
 * the last round. Other processors get stubs that report no support and do nothing.
 */
#include "engine/crypto/aes_hw.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Set only on x86 targets; it chooses between the instruction bodies and the stubs below.
#define ZE_AES_HW 1
#endif

namespace zipengine {

#ifdef ZE_AES_HW

namespace {

// The round count of a 256-bit key. Key arrays hold one more entry for the first XOR, so rounds
// must not exceed this.
constexpr int kMaxRounds = 14;

__attribute__((target("ssse3"))) void LoadRoundKeys(const uint32_t* words, int rounds, __m128i* keys) {
    // Each schedule word holds its bytes most significant first; reverse the bytes within every word.
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    // Reads rounds + 1 keys of four words each; rounds 10 reads 44 words.
    for (int r = 0; r <= rounds; ++r)
        keys[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * r)), swap);
}

}  // namespace

bool AesHwAvailable() {
    // Probed once on the first call; C++ makes this static initialization thread-safe.
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
        return (ecx & bit_AES) != 0 && (ecx & bit_SSSE3) != 0;
    }();
    return available;
}

__attribute__((target("aes,ssse3"))) void AesHwEncrypt(const uint32_t* encKeys, int rounds, uint8_t* blocks,
                                                       size_t count) {
    __m128i keys[kMaxRounds + 1];
    LoadRoundKeys(encKeys, rounds, keys);
    constexpr size_t kLanes = 4;  // independent blocks in flight hide the instruction latency
    size_t i = 0;
    // Groups of four blocks; the next loop codes the rest. For example, count 10 runs two groups
    // (8 blocks), then 2 single blocks.
    for (; i + kLanes <= count; i += kLanes) {
        auto p = reinterpret_cast<__m128i*>(blocks + 16 * i);
        __m128i s0 = _mm_xor_si128(_mm_loadu_si128(p), keys[0]);
        __m128i s1 = _mm_xor_si128(_mm_loadu_si128(p + 1), keys[0]);
        __m128i s2 = _mm_xor_si128(_mm_loadu_si128(p + 2), keys[0]);
        __m128i s3 = _mm_xor_si128(_mm_loadu_si128(p + 3), keys[0]);
        for (int r = 1; r < rounds; ++r) {
            s0 = _mm_aesenc_si128(s0, keys[r]);
            s1 = _mm_aesenc_si128(s1, keys[r]);
            s2 = _mm_aesenc_si128(s2, keys[r]);
            s3 = _mm_aesenc_si128(s3, keys[r]);
        }
        // aesenclast leaves out MixColumns, as the final AES round does.
        _mm_storeu_si128(p, _mm_aesenclast_si128(s0, keys[rounds]));
        _mm_storeu_si128(p + 1, _mm_aesenclast_si128(s1, keys[rounds]));
        _mm_storeu_si128(p + 2, _mm_aesenclast_si128(s2, keys[rounds]));
        _mm_storeu_si128(p + 3, _mm_aesenclast_si128(s3, keys[rounds]));
    }
    for (; i < count; ++i) {
        auto p = reinterpret_cast<__m128i*>(blocks + 16 * i);
        __m128i s = _mm_xor_si128(_mm_loadu_si128(p), keys[0]);
        for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, keys[r]);
        _mm_storeu_si128(p, _mm_aesenclast_si128(s, keys[rounds]));
    }
}

__attribute__((target("aes,ssse3"))) void AesHwDecrypt(const uint32_t* decKeys, int rounds, uint8_t* block) {
    __m128i keys[kMaxRounds + 1];
    LoadRoundKeys(decKeys, rounds, keys);
    auto p = reinterpret_cast<__m128i*>(block);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(p), keys[0]);
    // aesdec applies InvMixColumns before adding the round key, which is why the schedule must be
    // the equivalent-inverse one.
    for (int r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, keys[r]);
    _mm_storeu_si128(p, _mm_aesdeclast_si128(s, keys[rounds]));
}

#else

// Since no support is reported here, these leave their buffers untouched.
bool AesHwAvailable() { return false; }
void AesHwEncrypt(const uint32_t*, int, uint8_t*, size_t) {}
void AesHwDecrypt(const uint32_t*, int, uint8_t*) {}

#endif

}  // namespace zipengine
