// What the entry decoder needs from the run it serves: a few settings taken when the entry starts, and a narrow
// host that opens volumes, reports progress, asks for passwords and decides about short writes. The archiver is
// the host of every real run; tests may give the decoder a host of their own.
#pragma once

#include <cstdint>
#include <string>

#include "engine/types.h"

namespace rtl {
class TStream;
}

namespace zipengine {

class TAesKeysAhead;

struct TEntryDecodeSettings {
    std::string Password;
    bool SuppressPasswordEvent = false;  // a wrong password fails the entry instead of asking for another
    bool ExtractCorruptedFiles = false;  // output beyond the recorded size is kept instead of failing the entry
    bool MultiVolume = false;            // a short read continues on the next volume
    int64_t DirectoryStart = 0;          // offset of the central directory (0: unknown)
    TAesKeysAhead* KeysAhead = nullptr;  // keys of AES entries derived ahead on another thread, or none
};

class TEntryDecoderHost {
public:
    virtual ~TEntryDecoderHost() = default;

    // Makes volume number (of last) the archive stream and returns it; raises when the volume cannot be had.
    virtual rtl::TStream& NextVolume(int32_t number, int32_t last) = 0;
    // The entry is fileShare (0..1) done; false when the run is cancelled.
    virtual bool Progress(const std::u16string& name, TZAProcessOperation operation, double fileShare) = 0;
    // The password did not fit: password is replaced by another one; false when the entry is to be skipped.
    virtual bool AskPassword(const std::u16string& name, std::string& password) = 0;
    // The destination took fewer bytes than given: true to write them again, false to cancel the run.
    virtual bool RetryShortWrite() = 0;
};

}  // namespace zipengine
