// UTF-16 / UTF-8 conversion and a printf-like formatter for "%s"/"%d" messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace rtl {

std::string ToUtf8(std::u16string_view text);
// Ill-formed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// Lower-cases only the ASCII letters A-Z.
std::u16string LowerAscii(std::u16string_view text);
char16_t LowerAscii(char16_t c);

std::u16string ReplaceAll(std::u16string_view text, char16_t from, char16_t to);

// One argument of Format: a string or an integer.
class FormatArg {
public:
    FormatArg(std::u16string_view s) : FValue(std::u16string(s)) {}
    FormatArg(const std::u16string& s) : FValue(s) {}
    FormatArg(const char16_t* s) : FValue(std::u16string(s)) {}
    FormatArg(int v) : FValue(static_cast<int64_t>(v)) {}
    FormatArg(unsigned v) : FValue(static_cast<int64_t>(v)) {}
    FormatArg(long v) : FValue(static_cast<int64_t>(v)) {}
    FormatArg(long long v) : FValue(static_cast<int64_t>(v)) {}
    FormatArg(unsigned long v) : FValue(static_cast<int64_t>(v)) {}
    FormatArg(unsigned long long v) : FValue(static_cast<int64_t>(v)) {}
    const std::variant<std::u16string, int64_t>& Value() const { return FValue; }

private:
    std::variant<std::u16string, int64_t> FValue;
};

// printf-like formatting: conversions s, d, u (and %%), with optional "-" and "0" flags, a width and a precision
// ("%5d", "%.3u", "%.2d", "%s: %s"). Surplus arguments are ignored; a missing argument formats as empty text.
std::u16string Format(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace rtl
