// The engine's exception: a failure code (the native error) looked up in the code table, the message of the
// found index, formatted, prefixed by the component's name and followed by " - Native error: " and the code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace rtl {
class TComponent;
}

namespace zipengine {

class EZAException : public rtl::Exception {
public:
    EZAException(int32_t nativeErr, const rtl::TComponent* component);
    EZAException(int32_t nativeErr, std::initializer_list<rtl::FormatArg> args, const rtl::TComponent* component);

    int32_t ErrorCode = 0;    // index into the message table; 0 for an unknown code
    int32_t NativeError = 0;  // the failure code given by the raising site

    // The message table index for a failure code (0 when the code is unknown).
    static int32_t MessageIndexOf(int32_t nativeErr);
    // The unformatted message text at a message table index.
    static const char16_t* MessageText(int32_t messageIndex);
};

}  // namespace zipengine
