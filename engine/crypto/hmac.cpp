/*
 * Computes HMAC incrementally over a hash descriptor. HmacBegin keys the context and absorbs the
 * inner-padded key block, HmacFeed hashes message bytes, and HmacEnd finishes the inner hash and
 * then hashes the outer-padded key followed by that result.
 */
#include "engine/crypto/hmac.h"

#include <cstring>

namespace zipengine {
namespace {

constexpr uint8_t kInnerPad = 0x36;
// hmacbuf already holds key xor 0x36, so one more xor with this value leaves key xor 0x5C, the
// outer pad, without keeping the raw key.
constexpr uint8_t kInnerToOuterPad = 0x36 ^ 0x5C;  // 0x6A

void XorPad(THMAC_Context& context, uint8_t pad) {
    for (uint16_t i = 0; i < context.phashd->HBlockLen; ++i) context.hmacbuf[i] ^= pad;
}

}  // namespace

void HmacBegin(THMAC_Context& context, PHashDesc desc, const void* key, uint16_t keyLength) {
    // Reset first, so a short key ends up zero-padded to the block and a nullptr descriptor leaves
    // a zeroed context.
    context = THMAC_Context{};
    if (!desc) return;
    context.phashd = desc;
    if (keyLength > desc->HBlockLen) {
        THashDigest keyDigest;
        HashWhole(desc, keyDigest, key, keyLength);
        std::memcpy(context.hmacbuf.data(), keyDigest.data(), desc->HDigestlen);
    } else if (keyLength > 0) {
        std::memcpy(context.hmacbuf.data(), key, keyLength);
    }
    XorPad(context, kInnerPad);
    desc->HInit(context.hashctx);
    desc->HUpdateXL(context.hashctx, context.hmacbuf.data(), desc->HBlockLen);
}

void HmacFeed(THMAC_Context& context, const void* data, uint32_t length) {
    if (!context.phashd) return;
    context.phashd->HUpdateXL(context.hashctx, data, length);
}

void HmacEnd(THMAC_Context& context, THashDigest& digest) {
    PHashDesc desc = context.phashd;
    if (!desc) return;
    desc->HFinal(context.hashctx, digest);
    XorPad(context, kInnerToOuterPad);
    desc->HInit(context.hashctx);
    desc->HUpdateXL(context.hashctx, context.hmacbuf.data(), desc->HBlockLen);
    desc->HUpdateXL(context.hashctx, digest.data(), desc->HDigestlen);
    desc->HFinal(context.hashctx, digest);
}

}  // namespace zipengine
