/*
 * Converts between the declared table character sets and UTF-8. For the three single-byte sets, a
 * table per set gives the Unicode character for each byte from 0x80 to 0xFF. EncodeSymbol uses
 * these tables in reverse to turn a UTF-8 symbol into table bytes, and ToDisplayText uses them
 * forwards for the report. Utf8SequenceAt checks UTF-8 for both functions. TUtf16ToUtf8 converts a
 * stream and keeps a pending byte, a pending high surrogate and the detected byte order across
 * Convert calls; Finish is called once at the end.
 */
#include "gobdcheck/charset.h"

namespace gobdcheck {

namespace {

// Upper halves (0x80-0xFF); the lower halves are ASCII. Unassigned bytes of 1252 decode as the C1 control.
constexpr char16_t kCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Each table has 128 entries: byte 0x80 + i decodes to element i.
constexpr char16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Returns null for UTF-8 and UTF-16. Callers take null to mean that the bytes are handled as
// UTF-8.
const char16_t* UpperHalf(TCharset charset) {
    switch (charset) {
        case TCharset::Ansi: return kCp1252;
        case TCharset::Oem: return kCp850;
        case TCharset::Macintosh: return kMacRoman;
        default: return nullptr;
    }
}

// Picks 1 to 4 bytes by code-point range. For example, U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3,
// then 0x80 | 0x29 = 0xA9. There is no range check; callers pass only values from decoding or from
// the tables.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Expects a sequence already approved by Utf8SequenceAt. The mask keeps the lead byte's payload
// bits (0x1F, 0x0F or 0x07 for lengths 2 to 4). For example, C3 A9 gives (3 << 6) | 0x29 = U+00E9.
char32_t DecodeUtf8(const uint8_t* p, int length) {
    if (length == 1) return p[0];
    char32_t c = p[0] & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

std::string CharsetName(TCharset charset) {
    switch (charset) {
        case TCharset::Ansi: return "ANSI (Windows-1252)";
        case TCharset::Macintosh: return "Macintosh";
        case TCharset::Oem: return "OEM (Codepage 850)";
        case TCharset::Utf8: return "UTF-8";
        case TCharset::Utf16: return "UTF-16";
    }
    // Reached only by values outside the enumeration.
    return "";
}

// In Windows-1252 the table maps these bytes to C1 controls. Treating them as unassigned keeps
// such bytes from being encoded and makes them display as U+FFFD.
bool IsUnassignedByte(TCharset charset, uint8_t byte) {
    return charset == TCharset::Ansi && (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D);
}

// Returns 0 in three cases: nothing is available, the byte cannot lead a sequence (a continuation
// byte or 0xC0, 0xC1 or 0xF5 and above), or the sequence is cut off. For example, E0 80 80 is
// rejected as overlong and ED A0 80 as a surrogate.
int Utf8SequenceAt(const uint8_t* p, size_t available) {
    if (available == 0) return 0;
    uint8_t lead = p[0];
    if (lead < 0x80) return 1;
    int length = Utf8AnnouncedLength(lead);
    if (length == 1 || available < static_cast<size_t>(length)) return 0;
    // The second byte's range rules out overlong forms, surrogates and code points above U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

std::optional<std::string> EncodeSymbol(std::string_view utf8, TCharset charset) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const char16_t* upper = UpperHalf(charset);
    if (!upper) {
        // For UTF-8 and UTF-16 tables the scanner sees UTF-8, so the symbol is only checked and
        // then returned byte for byte.
        for (size_t i = 0; i < utf8.size();) {
            int length = Utf8SequenceAt(bytes + i, utf8.size() - i);
            if (length == 0) return std::nullopt;
            i += length;
        }
        return std::string(utf8);
    }
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        int length = Utf8SequenceAt(bytes + i, utf8.size() - i);
        if (length == 0) return std::nullopt;
        char32_t c = DecodeUtf8(bytes + i, length);
        i += length;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        int found = -1;
        // Every entry is scanned, so a character listed more than once maps to the highest byte.
        for (int b = 0; b < 128; ++b)
            if (upper[b] == c && !IsUnassignedByte(charset, static_cast<uint8_t>(0x80 + b))) found = b;
        // A single character the set lacks fails the whole symbol.
        if (found < 0) return std::nullopt;
        out += static_cast<char>(0x80 + found);
    }
    return out;
}

std::string ToDisplayText(std::string_view bytes, TCharset charset) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const char16_t* upper = UpperHalf(charset);
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        // Single-byte sets map each byte on its own and never fail; ASCII passes through
        // unchanged.
        if (upper) {
            uint8_t b = p[i++];
            bool unassigned = IsUnassignedByte(charset, b);
            AppendUtf8(b < 0x80 ? b : (unassigned ? kReplacement : upper[b - 0x80]), out);
            continue;
        }
        int length = Utf8SequenceAt(p + i, bytes.size() - i);
        // A byte that starts no valid sequence becomes one U+FFFD, and decoding resumes at the
        // next byte. A lone 0x80, for example, gives EF BF BD.
        if (length == 0) {
            AppendUtf8(kReplacement, out);
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Joins a high surrogate with the low one that follows it. For example, D83D then DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate followed by anything else yields
// 0xFF, and the new unit is then handled afresh.
void TUtf16ToUtf8::EmitUnit(uint16_t unit, std::string& out) {
    const char kInvalid = static_cast<char>(0xFF);
    if (FHighSurrogate != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(FHighSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
            FHighSurrogate = 0;
            AppendUtf8(c, out);
            return;
        }
        FHighSurrogate = 0;
        out += kInvalid;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Output is held back until the next unit shows whether it completes a pair.
        FHighSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out += kInvalid;
    } else {
        AppendUtf8(unit, out);
    }
}

// Pairs bytes into 16-bit units, and an odd byte at the end of a chunk waits for the next call.
// Without a byte-order mark the order is little-endian, so 41 00 gives 0x0041.
void TUtf16ToUtf8::Convert(const char* data, size_t size, std::string& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (FPendingBytes == 0) {
            FPendingByte = p[i];
            FPendingBytes = 1;
            continue;
        }
        FPendingBytes = 0;
        uint16_t unit = FBigEndian ? static_cast<uint16_t>((FPendingByte << 8) | p[i])
                                   : static_cast<uint16_t>(FPendingByte | (p[i] << 8));
        // Only the first unit is checked for a byte-order mark. FEFF keeps little-endian and
        // 0xFFFE switches to big-endian; either way the mark is dropped. Later FEFF units pass
        // through as characters.
        if (!FStarted) {
            FStarted = true;
            if (unit == 0xFEFF) continue;
            if (unit == 0xFFFE) {
                FBigEndian = true;
                continue;
            }
        }
        EmitUnit(unit, out);
    }
}

void TUtf16ToUtf8::Finish(std::string& out) {
    // A leftover high surrogate or odd byte produces a single 0xFF. FStarted and FBigEndian are
    // kept, so a new file needs a fresh converter.
    if (FHighSurrogate != 0 || FPendingBytes != 0) out += static_cast<char>(0xFF);
    FHighSurrogate = 0;
    FPendingBytes = 0;
}

}  // namespace gobdcheck
