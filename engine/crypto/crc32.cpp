#include "engine/crypto/crc32.h"

#ifdef ZE_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace zipengine {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t len) {
    // Both libraries work on the complemented register; their polynomial and table are the same.
    if (len == 0) return crc;
#ifdef ZE_HAVE_ISAL
    // Folded with carry-less multiplication; the length is 64-bit.
    return ~crc32_gzip_refl(~crc, static_cast<const unsigned char*>(data), len);
#else
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFul, static_cast<const Bytef*>(data), len));
#endif
}

}  // namespace zipengine
