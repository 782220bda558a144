// The engine's process-wide, re-entrant processing lock, held around every batch.
#pragma once

#include <mutex>

namespace zipengine {

std::recursive_mutex& ProcessingLock();

}  // namespace zipengine
