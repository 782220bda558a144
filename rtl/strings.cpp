/*
 * Converts text between UTF-16 and UTF-8, replacing unpaired surrogates and ill-formed bytes with
 * U+FFFD in either direction, and formats messages printf-style. Utf8SequenceLength validates one
 * sequence at a time; after any failure FromUtf8 resynchronises one byte later. Format walks the
 * format string once, taking the next argument for each conversion and rendering integers through
 * FormatInteger.
 */
#include "rtl/strings.h"

#include <algorithm>

namespace rtl {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, which the four-byte branch writes as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // An unpaired surrogate is encoded as EF BF BD, so the output is valid UTF-8 for any
            // input.
            c = 0xFFFD;  // lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when ill-formed.
size_t Utf8SequenceLength(std::string_view s, size_t i, uint32_t& code) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    size_t len;
    // lo and hi bound only the second byte. The tightened bounds reject overlong forms (E0 needs
    // A0 or more, F0 needs 90 or more), surrogates (ED allows at most 9F) and code points above
    // U+10FFFF (F4 allows at most 8F).
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        code = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        code = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5-FF and stray continuation bytes 80-BF cannot start a sequence.
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        uint8_t b = byte(i + k);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
        code = (code << 6) | (b & 0x3F);
    }
    return len;
}

}  // namespace

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t code = 0;
        size_t len = Utf8SequenceLength(text, i, code);
        // One U+FFFD per rejected lead byte, then the next byte is tried as a new start, so a
        // truncated E2 82 at the end gives two replacements.
        if (len == 0) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        // Example 0x1F600: minus 0x10000 is 0xF600, the high unit is D800 + 0x3D = D83D and the
        // low unit is DC00 + 0x200 = DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += len;
    }
    return out;
}

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

std::u16string LowerAscii(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = LowerAscii(c);
    return out;
}

std::u16string ReplaceAll(std::u16string_view text, char16_t from, char16_t to) {
    std::u16string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

namespace {

std::u16string FormatInteger(int64_t value, bool isUnsigned, int precision) {
    std::string digits;
    bool negative = false;
    uint64_t magnitude;
    // For example, -1 under %u prints as 4294967295.
    if (isUnsigned) {
        magnitude = static_cast<uint32_t>(value);  // "%u" reads the argument as a 32-bit unsigned value
    } else if (value < 0) {
        negative = true;
        // Negating value + 1 first keeps INT64_MIN from overflowing; its magnitude 2^63 still fits
        // in uint64_t.
        magnitude = static_cast<uint64_t>(-(value + 1)) + 1;
    } else {
        magnitude = static_cast<uint64_t>(value);
    }
    do {
        // Digits come out least significant first and are inserted at the front; the do-while
        // yields "0" for zero.
        digits.insert(digits.begin(), char('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    // Precision is a minimum digit count, padded before the sign is added: -5 under %.3d gives
    // "-005".
    if (precision >= 0 && static_cast<int>(digits.size()) < precision) digits.insert(0, precision - digits.size(), '0');
    if (negative) digits.insert(digits.begin(), '-');
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string Format(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    auto next = args.begin();
    size_t i = 0;
    while (i < format.size()) {
        char16_t c = format[i++];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        bool leftAlign = false, zeroPad = false;
        // Flags come before the width, so the first 0 of "%05d" is the zero flag and 5 is the
        // width.
        while (i < format.size() && (format[i] == u'-' || format[i] == u'0')) {
            (format[i] == u'-' ? leftAlign : zeroPad) = true;
            ++i;
        }
        int width = 0;
        while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') width = width * 10 + (format[i++] - u'0');
        int precision = -1;
        if (i < format.size() && format[i] == u'.') {
            ++i;
            precision = 0;
            while (i < format.size() && format[i] >= u'0' && format[i] <= u'9')
                precision = precision * 10 + (format[i++] - u'0');
        }
        // A specification cut off by the end of the format is dropped without consuming an
        // argument.
        if (i >= format.size()) break;
        char16_t conversion = format[i++];
        std::u16string piece;
        // Each conversion character takes the next argument, including characters other than s, d
        // and u, which format as signed decimals. Once the arguments run out, the piece stays
        // empty but is still padded to the width.
        if (next != args.end()) {
            const auto& value = next->Value();
            ++next;
            if (conversion == u's') {
                // An integer under %s prints as its decimal text; a string under %d or %u formats
                // as 0.
                piece = std::holds_alternative<std::u16string>(value)
                            ? std::get<std::u16string>(value)
                            : FormatInteger(std::get<int64_t>(value), false, -1);
                // For strings the precision truncates: "%.3s" of "abcdef" gives "abc".
                if (precision >= 0 && static_cast<int>(piece.size()) > precision) piece.resize(precision);
            } else {
                int64_t number = std::holds_alternative<int64_t>(value) ? std::get<int64_t>(value) : 0;
                piece = FormatInteger(number, conversion == u'u', precision);
            }
        }
        if (static_cast<int>(piece.size()) < width) {
            size_t pad = width - piece.size();
            if (leftAlign)
                piece.append(pad, u' ');
            else
                piece.insert(0, pad, (zeroPad && conversion != u's' && precision < 0) ? u'0' : u' ');
        }
        out += piece;
    }
    return out;
}

}  // namespace rtl
