/*
 * Returns ISA-L's inflater when the build defines ZE_HAVE_ISAL, else zlib's.
 */
#include "engine/extract/inflater.h"

namespace zipengine {

std::unique_ptr<TInflater> CreateInflater() {
#ifdef ZE_HAVE_ISAL
    return CreateIsalInflater();
#else
    return CreateZlibInflater();
#endif
}

}  // namespace zipengine
