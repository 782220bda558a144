// Decoding of one entry: from its local header to the checked plain bytes in a destination stream.
// The decoder deciphers (traditional or AES), copies or inflates the stored data chunk by chunk, keeps the CRC-32,
// fires the progress, password and disk-full events of the archiver and finally checks size and CRC-32 or the
// AES authentication code. A partial mode (count > 0) decodes only up to a window of the output and skips the checks.
#pragma once

#include <cstdint>
#include <memory>

#include <zlib.h>

#include "engine/crypto/classic_cipher.h"
#include "engine/directory/dir_item.h"

namespace rtl {
class TStream;
}

namespace zipengine {

class TZABaseArchiver;
class TAESCryptoTransform;

// Positions the archive stream at the entry's local header; an offset the stream cannot reach (a zip64 value of
// 2^63 or more) is a header that cannot be read: rtl::EReadError, as for one beyond the end of the archive.
void PositionAtLocalHeader(rtl::TStream& archive, const TDirItem& item);

class TEntryDecoder {
public:
    static constexpr int64_t ChunkSize = 0x100000;      // stored data read per chunk
    static constexpr int64_t StoredPieceSize = 0xFFFF;  // stored entries are written in pieces of this size
    static constexpr int64_t EmptyProgressMax = 2;      // progress maximum of an empty entry

    // item is copied; destination receives the output at its current position. count 0 decodes the whole entry
    // and checks it; count > 0 decodes until the output window [offset, offset + count) is complete.
    TEntryDecoder(TZABaseArchiver& archiver, rtl::TStream& destination, const TDirItem& item, int32_t count,
                  int64_t offset);
    ~TEntryDecoder();
    TEntryDecoder(const TEntryDecoder&) = delete;
    TEntryDecoder& operator=(const TEntryDecoder&) = delete;

    // Reads the local header at the archive stream's position, decodes the data and checks them. False when the
    // data are bad or unsupported, the entry was skipped in the password event or the run was cancelled; raises
    // code 55 for Deflate64 and lets stream failures (a local header cut short) pass.
    bool DecodeEntry();

private:
    // The volume of a multi-volume archive on which the entry starts, and the last volume of the archive.
    void EntryVolumes(int32_t& first, int32_t& last) const;
    void SetUpAesTransform();
    void ReadLocalHeader();
    void TakeSizes();
    bool FinalCheck();

    // Password loop, zlib set-up and the chunk loop.
    bool DecodeChunks();
    bool IsPasswordWrong();
    bool AskForPassword();
    void PositionWindow(int64_t chunkOutput);
    // Reads length bytes of stored data, continuing on the next volume of a multi-volume archive.
    bool ReadChunk(uint8_t* buffer, int64_t length);
    // Deciphers the chunk in place and copies (stored) or inflates (deflated) it into the destination.
    bool ProcessChunk(uint8_t* chunk, int64_t length, int64_t& chunkOutput);
    bool CopyStoredChunk(const uint8_t* chunk, int64_t length, int64_t& chunkOutput);
    bool InflateChunk(uint8_t* chunk, int64_t length, int64_t& chunkOutput);
    // Fires file and overall progress for FProgress; false when the run is cancelled.
    bool ReportProgress();
    // Writes to the destination; a short write goes to the disk-full event (false when it cancels).
    bool WriteOutput(const uint8_t* buffer, int64_t length);
    // Output allowed before the entry counts as producing more than its recorded size.
    int64_t OutputLimit() const;

    TZABaseArchiver& FArc;
    rtl::TStream& FDestination;
    TDirItem FItem;
    const int32_t FCount;
    const int64_t FOffset;

    bool FEncrypted = false;
    std::unique_ptr<TAESCryptoTransform> FAes;
    TZAClassicKeys FClassicKeys;
    TZAZipLocalHeader FLocalHeader;
    int32_t FVolumeNumber = 0;
    int32_t FLastVolumeNumber = 0;
    int64_t FCompressedSize = 0;
    int64_t FUncompressedSize = 0;
    uint32_t FCrc = 0xFFFFFFFF;
    int64_t FTotalRead = 0;
    int64_t FTotalOut = 0;
    int64_t FWindowSkip = 0;
    bool FCancelled = false;  // a progress or disk-full handler cancelled during this decode

    z_stream FZStream{};
    bool FInflateActive = false;
    std::unique_ptr<uint8_t[]> FInput;   // one chunk of stored data (+2 bytes of room)
    std::unique_ptr<uint8_t[]> FOutput;  // inflate output of one call (deflated entries only)
};

}  // namespace zipengine
