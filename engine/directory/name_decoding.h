// How a stored entry name becomes the name the engine works with, and the Unicode name block ("NUCX").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {
class TStream;
}

namespace zipengine {

// True when the bytes hold at least one byte of 0x80 or above and every such byte belongs to a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsWellFormedUtf8WithHighBytes(std::string_view bytes);

// A central header's stored name. Bytes that are well-formed UTF-8 with high bytes are UTF-8 whatever the flags
// say (tools on Linux and macOS write UTF-8 without flag bit 11), decided before any code page conversion. Other
// names are converted from the OEM to the ANSI code page when oemToAnsi is set (the option OEMFileNames with flag
// bit 11 clear), then decoded as UTF-8 when that made them well-formed UTF-8, else from the ANSI code page.
std::u16string DecodeEntryName(std::string_view stored, bool oemToAnsi);

// A local header's stored name in the rebuilt directory: the text up to the first zero byte, decoded as a central
// header's name is.
std::u16string DecodeRebuiltEntryName(std::string_view stored, bool oemToAnsi);

// The Unicode Path block (0x7075): version 1, the CRC-32 of the stored name, the name in UTF-8. True with name set
// when the block is complete and its CRC matches storedName, so that a name changed by a later tool without the
// block being updated keeps its stored form.
bool DecodeUnicodePathBlock(const uint8_t* data, size_t size, std::string_view storedName, std::u16string& name);

// The Unicode name block: "NUCX", a signed 32-bit count of UTF-16 code units, the name in UTF-16LE.
class TUnicodeExtendedInfo {
public:
    static constexpr int32_t Signature = 0x5843554E;  // the bytes "NUCX"

    const std::u16string& Name() const { return FName; }
    void SetName(const std::u16string& value) { FName = value; }
    int32_t AdditionalSignature() const { return FAdditionalSignature; }

    // Loads the block's data bytes; false (Name unchanged) when they do not hold a complete block.
    bool Load(const uint8_t* Data, int32_t Size);
    // Reads the block from the start of the stream. A wrong signature, a negative length or a name running past
    // the end of the stream leave Name unchanged and return false.
    bool LoadFromStream(rtl::TStream& Stream);
    void SaveToStream(rtl::TStream& Stream) const;

private:
    std::u16string FName;
    int32_t FAdditionalSignature = 0;
};

}  // namespace zipengine
