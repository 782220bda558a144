// The failure code of the engine error an action raises.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/errors.h"

namespace testsupport {

// The NativeError of the zipengine::EZAException the action raised; 0 when it raised none.
inline int32_t NativeErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const zipengine::EZAException& e) {
        return e.NativeError;
    }
    return 0;
}

}  // namespace testsupport
