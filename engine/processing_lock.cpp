/*
 * Supplies the single recursive mutex that the engine locks around each batch.
 */
#include "engine/processing_lock.h"

namespace zipengine {

std::recursive_mutex& ProcessingLock() {
    // A function-local static is built once, on the first call, with thread-safe initialisation.
    // Every caller then gets the same object.
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace zipengine
