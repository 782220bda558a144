// The character sets a table may declare: ANSI (Windows-1252), Macintosh (Mac Roman), OEM (code page 850, the
// German DOS page), UTF-8 and UTF-16. Single-byte sets are checked byte by byte; UTF-16 is turned into UTF-8 on
// the way in, so that one record scanner serves every set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gobdcheck/declaration.h"

namespace gobdcheck {

// The set's name as the report shows it.
std::string CharsetName(TCharset charset);

// Whether the scanner sees the table's bytes as UTF-8 (UTF-8 and UTF-16 tables).
inline bool ScansAsUtf8(TCharset charset) { return charset == TCharset::Utf8 || charset == TCharset::Utf16; }

// A byte that the single-byte set leaves unassigned (only Windows-1252 has such bytes).
bool IsUnassignedByte(TCharset charset, uint8_t byte);

// A symbol from index.xml (UTF-8) as the scanner meets it in the table; nullopt when the set cannot represent it.
std::optional<std::string> EncodeSymbol(std::string_view utf8, TCharset charset);

// Table bytes as UTF-8 for the report; what does not decode becomes U+FFFD.
std::string ToDisplayText(std::string_view bytes, TCharset charset);

// Length of the well-formed UTF-8 sequence at p (1-4), or 0 when the bytes there are not one. A sequence cut off
// by the end of the available bytes counts as not well-formed.
int Utf8SequenceAt(const uint8_t* p, size_t available);

// Length of the sequence that a lead byte announces (1 for ASCII and for bytes that cannot lead one).
inline int Utf8AnnouncedLength(uint8_t lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// Turns UTF-16 (byte order from a byte-order mark, little-endian without one) into UTF-8, chunk by chunk. Units
// that do not decode (a lone surrogate, an odd byte at the end) become the byte 0xFF, which is never UTF-8, so the
// scanner reports them in place with their record and column.
class TUtf16ToUtf8 {
public:
    // Appends the UTF-8 for data to out; pending halves of units and pairs are kept for the next call.
    void Convert(const char* data, size_t size, std::string& out);
    // Flushes what is left at the end of the file.
    void Finish(std::string& out);

private:
    void EmitUnit(uint16_t unit, std::string& out);

    bool FStarted = false;
    bool FBigEndian = false;
    int FPendingBytes = 0;
    uint8_t FPendingByte = 0;
    uint16_t FHighSurrogate = 0;  // 0: none pending
};

}  // namespace gobdcheck
