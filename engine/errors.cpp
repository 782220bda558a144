/*
 * Builds the engine exception's message from a failure code in two lookups. kCodeToMessage maps
 * the code to an index into kMessages. The text at that index is formatted with any arguments and
 * prefixed with the component's name when it has one. It then gets the code appended, padded to
 * five digits. Both lookups fall back to entry 0, "Unknown error", on out-of-range input, so any
 * integer code gets a message.
 */
#include "engine/errors.h"

#include <array>
#include <string>

#include "rtl/component.h"

namespace zipengine {

namespace {

// Indices run from 0 to 41, and several codes share one message. Placeholders %s and %d are filled
// only when the constructor that takes arguments is used. The other constructor leaves the text
// unformatted.
constexpr std::array<const char16_t*, 42> kMessages = {
    u"Unknown error",
    u"Index out of bounds",
    u"Invalid compression mode. Mode must be in [0-9] range",
    u"Unexpected nil pointer",
    u"Invalid size or check sum of file or unsupported compression format",
    u"File name is blank. Specify appropriate file name",
    u"File \"%s\" not found",
    u"Archive is not open",
    u"SFXStub property is not specified",
    u"Cannot create file \"%s\"",
    u"Cannot create directory \"%s\"",
    u"Internal error. Update is not started",
    u"Cannot open file \"%s\"",
    u"Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    u"Cannot delete file \"%s\"",
    u"In-memory archive can be created only",
    u"File is open in read-only mode",
    u"Invalid compressed size, rfs.size = %d, count = %d",
    u"Invalid archive file.",
    u"Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    u"Archive is open. You should close it beore performing this operation.",
    u"Unable to create directory",
    u"Cannot find 64-bit directory end record",
    u"Cannot compress file '%s'. Zip64 mode is not enabled",
    u"Cannot open archive file. Opening aborted or invalid file",
    u"Write to stream error",
    u"Cannot place SFX stub on volume. Volume size limit is too small",
    u"Archive is damaged. Open failed",
    u"MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation instead of MakeSFX",
    u"Archive already has SFX stub",
    u"Multi-volume archive is not allowed for custom stream",
    u"Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to add files several "
    u"times",
    u"Deflate64 compression method is not supported",
    u"MakeSFX error",
    u"Hashed list of file names is invalid",
    u"Cannot delete folder \"%s\"",
    u"File name is too long: \r\n\"%s\"",
    u"Multiple transactions are not supported for multi-volume archives",
    u"Invalid InitVector index = %d. Index should be >= 0 and < %d",
    u"Disk is full. There is not enough free space on disk.",
    u"Invalid password. Cannot decompress encrypted file.",
    u"Entry overlaps another entry of the archive: its stored data belong to another entry (possible zip bomb)",
};

// Message index of failure code n, at position n.
constexpr std::array<int32_t, 69> kCodeToMessage = {
    0,  1,  1,  1,  1,  2,  3,  1,  4,  5,   // 0-9
    5,  6,  6,  7,  7,  6,  1,  8,  6,  9,   // 10-19
    10, 1,  11, 9,  1,  11, 13, 14, 15, 5,   // 20-29
    6,  6,  16, 12, 17, 18, 19, 20, 6,  21,  // 30-39
    22, 23, 6,  23, 24, 24, 25, 26, 27, 28,  // 40-49
    29, 30, 31, 6,  6,  32, 33, 27, 34, 34,  // 50-59
    35, 36, 37, 38, 38, 39, 39, 40, 41,      // 60-68
};

// Spaces from the padding become zeros. Example: 68 formats as "   68", becomes "00068", and the
// result is " - Native error: 00068".
std::u16string NativeErrorSuffix(int32_t nativeErr) {
    std::u16string digits = rtl::Format(u"%5d", {nativeErr});
    for (auto& c : digits)
        if (c == u' ') c = u'0';
    return u" - Native error: " + digits;
}

// The component name and the message go in as arguments, so a % sign inside either is not treated
// as a placeholder.
std::u16string BuildMessage(int32_t nativeErr, int32_t messageIndex, const std::initializer_list<rtl::FormatArg>* args,
                            const rtl::TComponent* component) {
    std::u16string text = EZAException::MessageText(messageIndex);
    if (args) text = rtl::Format(text, *args);
    // A missing component or one with an empty name gets no prefix and no ": ".
    if (component && !component->Name().empty()) text = rtl::Format(u"%s: %s", {component->Name(), text});
    return text + NativeErrorSuffix(nativeErr);
}

}  // namespace

int32_t EZAException::MessageIndexOf(int32_t nativeErr) {
    // Codes outside 0..68 map to 0. Example: code 68 maps to index 41 (the overlap message), and
    // code 2 maps to index 1, "Index out of bounds".
    if (nativeErr < 0 || nativeErr >= static_cast<int32_t>(kCodeToMessage.size())) return 0;
    return kCodeToMessage[static_cast<size_t>(nativeErr)];
}

const char16_t* EZAException::MessageText(int32_t messageIndex) {
    if (messageIndex < 0 || messageIndex >= static_cast<int32_t>(kMessages.size())) return kMessages[0];
    return kMessages[static_cast<size_t>(messageIndex)];
}

EZAException::EZAException(int32_t nativeErr, const rtl::TComponent* component)
    : rtl::Exception(u""), ErrorCode(MessageIndexOf(nativeErr)), NativeError(nativeErr) {
    // The message is set after the base class is built because BuildMessage needs ErrorCode, which
    // is initialized only after the base.
    SetMessage(BuildMessage(nativeErr, ErrorCode, nullptr, component));
}

EZAException::EZAException(int32_t nativeErr, std::initializer_list<rtl::FormatArg> args,
                           const rtl::TComponent* component)
    : rtl::Exception(u""), ErrorCode(MessageIndexOf(nativeErr)), NativeError(nativeErr) {
    // args is passed by address. It stays valid because BuildMessage finishes before the
    // constructor returns.
    SetMessage(BuildMessage(nativeErr, ErrorCode, &args, component));
}

}  // namespace zipengine
