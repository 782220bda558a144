// HMAC (RFC 2104) over any registered hash descriptor.
#pragma once

#include <cstdint>

#include "engine/crypto/hash_registry.h"

namespace zipengine {

struct THMAC_Context {
    THashContext hashctx;
    THashBuffer hmacbuf{};       // the key, padded with zeros, xored with the current pad
    PHashDesc phashd = nullptr;  // nullptr: no hash; every operation on the context does nothing
};

// Keys the context; a key longer than the hash's block is hashed first. A nullptr descriptor leaves a zeroed
// context without hash.
void HmacBegin(THMAC_Context& context, PHashDesc desc, const void* key, uint16_t keyLength);
void HmacFeed(THMAC_Context& context, const void* data, uint32_t length);
// Writes the MAC into digest (the first HDigestlen bytes count); the context must be keyed again before reuse.
void HmacEnd(THMAC_Context& context, THashDigest& digest);

}  // namespace zipengine
