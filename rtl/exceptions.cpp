/*
 * Builds the run-time layer's exception messages. Each exception keeps a UTF-8 copy next to its
 * UTF-16 message, so what() can return a pointer without converting.
 */
#include "rtl/exceptions.h"

#include <cstring>

#include "rtl/strings.h"

namespace rtl {

Exception::Exception(std::u16string message) : FMessage(std::move(message)), FUtf8(ToUtf8(FMessage)) {}

// FUtf8 must be refreshed together with FMessage, or what() would keep returning the old text.
void Exception::SetMessage(std::u16string message) {
    FMessage = std::move(message);
    FUtf8 = ToUtf8(FMessage);
}

EReadError::EReadError() : EStreamError(u"Stream read error") {}

EWriteError::EWriteError() : EStreamError(u"Stream write error") {}

EFOpenError::EFOpenError(const std::u16string& fileName, const std::u16string& reason)
    : EStreamError(Format(u"Cannot open file \"%s\". %s", {fileName, reason})) {}

EFCreateError::EFCreateError(const std::u16string& fileName, const std::u16string& reason)
    : EStreamError(Format(u"Cannot create file \"%s\". %s", {fileName, reason})) {}

EAbstractError::EAbstractError() : Exception(u"Abstract Error") {}

std::u16string SysErrorMessage(int errorNumber) {
    char buffer[256];
    // This is the GNU strerror_r, which returns a char*. That pointer may point into buffer or at
    // a static string, so the returned pointer is used rather than buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return FromUtf8(text);
}

}  // namespace rtl
