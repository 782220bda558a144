/*
 * Turns a stored entry name's bytes into UTF-16 text. A strict UTF-8 check decides whether the
 * bytes are decoded as UTF-8, either before or after an optional OEM-to-ANSI conversion, with the
 * ANSI code page as the fallback. It also accepts a Unicode Path block's name only when the
 * block's CRC-32 matches the stored name. It reads and writes the NUCX name block through an rtl
 * stream, and loading from a buffer goes through the same stream path.
 */
#include "engine/directory/name_decoding.h"

#include "engine/crypto/crc32.h"
#include "engine/directory/zip_records.h"
#include "rtl/codepages.h"
#include "rtl/streams.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. Only the second byte of a sequence gets a
// narrower range, so this full range serves the third and fourth bytes.
bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// Length of the well-formed UTF-8 sequence starting at i, 0 when there is none.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    // Going through uint8_t makes high bytes compare as 0x80..0xFF rather than as negative char
    // values.
    auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t lead = at(i);
    size_t length;
    // These are the allowed bounds of the second byte. Only the lead bytes E0, ED, F0 and F4
    // narrow them.
    uint8_t secondMin = 0x80, secondMax = 0xBF;
    // C0 and C1 are left out because they could only encode code points below 0x80, which would be
    // overlong.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would encode a code point below U+0800 (overlong).
        // After ED, one above 9F would encode a surrogate.
        if (lead == 0xE0) secondMin = 0xA0;
        if (lead == 0xED) secondMax = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 would be overlong (below U+10000). After F4, one above
        // 8F would pass U+10FFFF.
        if (lead == 0xF0) secondMin = 0x90;
        if (lead == 0xF4) secondMax = 0x8F;
    } else {
        // Bytes 80..C1 and F5..FF never start a sequence. For example, a lone A9 returns 0.
        return 0;
    }
    // A sequence cut off by the end of the string is rejected. This check also keeps every at()
    // call inside s. Example: C3 A9 gives lead C3 and length 2, and A9 is within 80..BF, so the
    // result is 2.
    if (i + length > s.size()) return 0;
    if (at(i + 1) < secondMin || at(i + 1) > secondMax) return 0;
    for (size_t k = 2; k < length; ++k)
        if (!IsContinuation(at(i + k))) return 0;
    return length;
}

}  // namespace

bool IsWellFormedUtf8WithHighBytes(std::string_view bytes) {
    bool sawHighByte = false;
    size_t i = 0;
    while (i < bytes.size()) {
        // ASCII bytes need no check and do not count as high bytes.
        if (static_cast<uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = Utf8SequenceLength(bytes, i);
        // One malformed high byte rejects the whole string.
        if (length == 0) return false;
        sawHighByte = true;
        i += length;
    }
    // A pure ASCII name returns false, so it takes the code page path rather than the UTF-8 one.
    // Example: "abc" gives false, while "caf" followed by C3 A9 gives true.
    return sawHighByte;
}

std::u16string DecodeEntryName(std::string_view stored, bool oemToAnsi) {
    // The raw bytes are tested first so that the OEM conversion cannot alter a name that is
    // already UTF-8.
    if (IsWellFormedUtf8WithHighBytes(stored)) return rtl::FromUtf8(stored);
    std::string bytes(stored);
    if (oemToAnsi) rtl::OemToAnsi(bytes);
    if (IsWellFormedUtf8WithHighBytes(bytes)) return rtl::FromUtf8(bytes);
    return rtl::AnsiToUnicode(bytes);
}

std::u16string DecodeRebuiltEntryName(std::string_view stored, bool oemToAnsi) {
    // When there is no zero byte, find returns npos, and substr(0, npos) keeps the whole name.
    return DecodeEntryName(stored.substr(0, stored.find('\0')), oemToAnsi);
}

bool DecodeUnicodePathBlock(const uint8_t* data, size_t size, std::string_view storedName, std::u16string& name) {
    constexpr size_t NameStart = 5;  // version (1 byte) and the stored name's CRC-32
    // A size of 5 or less rejects both a truncated block and one with an empty name. Only version
    // 1 is accepted.
    if (size <= NameStart || data[0] != 1) return false;
    // The stored CRC is compared with the complement of a running value that starts at 0xFFFFFFFF
    // over the stored name bytes.
    if (GetLE32(data + 1) != ~Crc32Update(0xFFFFFFFF, storedName.data(), storedName.size())) return false;
    // The block has no length field; everything after byte 5 is taken as the UTF-8 name.
    name = rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + NameStart), size - NameStart));
    return true;
}

// ---- TUnicodeExtendedInfo ----

bool TUnicodeExtendedInfo::Load(const uint8_t* Data, int32_t Size) {
    // Copying the bytes into a memory stream lets both loaders share one parser. When Size is 0 or
    // less, the stream stays empty and the first read fails.
    rtl::TMemoryStream stream;
    if (Size > 0) stream.WriteBuffer(Data, Size);
    return LoadFromStream(stream);
}

bool TUnicodeExtendedInfo::LoadFromStream(rtl::TStream& Stream) {
    // Reading always starts from position 0, wherever the stream's position was before.
    Stream.SetPosition(0);
    uint8_t field[4];
    if (Stream.Read(field, 4) != 4) return false;
    // The signature is stored before it is checked, so AdditionalSignature shows what was read
    // even when the load fails.
    FAdditionalSignature = static_cast<int32_t>(GetLE32(field));
    if (FAdditionalSignature != Signature) return false;
    if (Stream.Read(field, 4) != 4) return false;
    int32_t length = static_cast<int32_t>(GetLE32(field));
    // The comparison is done in 64 bits so that 2 * length cannot overflow. Example: a length of 3
    // needs 6 bytes left after the 8-byte header.
    if (length < 0 || Stream.Size() - Stream.Position() < 2 * static_cast<int64_t>(length)) return false;
    std::string bytes(2 * static_cast<size_t>(length), '\0');
    Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::u16string name(static_cast<size_t>(length), u'\0');
    // Each code unit is assembled from a little-endian byte pair, whatever the host's byte order.
    for (size_t k = 0; k < name.size(); ++k)
        name[k] = static_cast<char16_t>(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * k));
    // FName changes only after a complete read, so a failed load leaves the previous name in
    // place.
    FName = std::move(name);
    return true;
}

void TUnicodeExtendedInfo::SaveToStream(rtl::TStream& Stream) const {
    // The whole block is built in one buffer and written in a single call: 8 header bytes, then 2
    // bytes per code unit. For example, "ab" takes 12 bytes.
    std::string bytes(8 + 2 * FName.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    PutLE32(p, static_cast<uint32_t>(Signature));
    // The count is in UTF-16 code units, not bytes, matching what LoadFromStream expects.
    PutLE32(p + 4, static_cast<uint32_t>(FName.size()));
    for (size_t k = 0; k < FName.size(); ++k) PutLE16(p + 8 + 2 * k, FName[k]);
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace zipengine
