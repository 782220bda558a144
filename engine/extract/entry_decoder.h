// Decoding of one entry: from its stored data to the checked plain bytes in a destination stream.
// Each chunk of stored data goes through the same stages: read (continuing on the next volume of a multi-volume
// archive), decipher (traditional or AES), copy or inflate, then CRC-32 and write. Progress, password questions
// and short writes go to the host; finally size and CRC-32 or the AES authentication code are checked. A partial
// mode (count > 0) decodes only up to a window of the output and skips the checks. The password is tried in each
// of its forms (PasswordForms): the first that passes the check is used, and when the data then fail, a later
// form that passes too gets a decode of its own. Entries of several chunks in a single-file archive are read and
// deciphered on a second thread (see read_ahead.h); everything else, the host's events included, stays on the
// caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypto/classic_cipher.h"
#include "engine/directory/dir_item.h"
#include "engine/extract/entry_decoder_host.h"

namespace rtl {
class TStream;
}

namespace zipengine {

class TAESCryptoTransform;
class TInflater;

// An entry ready for decoding: the archive stream is on the volume where the entry starts, behind its local
// header, name and extra field.
struct TPositionedEntry {
    TDirItem Item;
    TZAZipLocalHeader LocalHeader;
    int32_t VolumeNumber = 0;      // the volume the archive stream is on
    int32_t LastVolumeNumber = 0;  // the last volume of the archive
};

class TEntryDecoder {
public:
    static constexpr int64_t ChunkSize = 0x100000;      // stored data read per chunk
    static constexpr int64_t StoredPieceSize = 0xFFFF;  // stored entries report progress in pieces of this size
    static constexpr int64_t WriteBlockSize = 0x20000;  // output is written in blocks of this size where it can
    static constexpr int64_t EmptyProgressMax = 2;      // progress maximum of an empty entry
    static constexpr int ReadAheadDepth = 3;            // chunks read and deciphered ahead on a second thread
    static constexpr int64_t MinOutputSize = 0x10000;   // the smallest inflate output buffer

    // archive stands at the entry's stored data; entry is copied; destination receives the output at its current
    // position. count 0 decodes the whole entry and checks it; count > 0 decodes until the output window
    // [offset, offset + count) is complete.
    TEntryDecoder(TEntryDecoderHost& host, const TEntryDecodeSettings& settings, rtl::TStream& archive,
                  const TPositionedEntry& entry, rtl::TStream& destination, int32_t count, int64_t offset);
    ~TEntryDecoder();
    TEntryDecoder(const TEntryDecoder&) = delete;
    TEntryDecoder& operator=(const TEntryDecoder&) = delete;

    // Decodes the data and checks them. False when the data are bad or unsupported, the entry was skipped at the
    // password question or the run was cancelled; raises code 55 for Deflate64 and lets stream and host failures
    // pass.
    bool DecodeEntry();

private:
    void SetUpAesTransform();
    void TakeSizes();
    // One decode of the data with the form of the password that passed the check, and the final check.
    bool DecodeOnce();
    bool FinalCheck();
    // After a failed decode of an encrypted entry: true when a later form of the password passes the check too,
    // with the archive, the destination and the decode state back at the entry's start.
    bool RestartWithOtherForm();

    // Password loop, stage set-up and the chunk loop.
    bool DecodeChunks();
    // Whether a second thread reads and deciphers the chunks ahead of the caller's thread.
    bool ReadsAhead() const;
    // True when no form of the password, from FFirstForm on, passes the check; FFormIndex is the one that did.
    bool IsPasswordWrong();
    // Checks one form at the start of the stored data and keys the cipher with it.
    bool PassesCheck(const std::string& password);
    bool AskForPassword();
    void PositionWindow(int64_t chunkOutput);

    // ---- Stages of one chunk ----
    // Read: length bytes of stored data, continuing on the next volume of a multi-volume archive.
    bool ReadChunk(uint8_t* buffer, int64_t length);
    // Decipher: in place.
    void DecipherChunk(uint8_t* chunk, int64_t length);
    // Copy or inflate: the chunk's output goes to EmitOutput; chunkOutput counts it.
    bool CopyStoredChunk(const uint8_t* chunk, int64_t length, int64_t& chunkOutput);
    bool InflateChunk(const uint8_t* chunk, int64_t length, int64_t& chunkOutput);
    // CRC and write: false when the write was cancelled.
    bool EmitOutput(const uint8_t* bytes, int64_t length);

    // Reports FProgress of FProgressMax to the host; false when the run is cancelled.
    bool ReportProgress();
    // Writes to the destination; a short write goes to the host (false when it cancels).
    bool WriteOutput(const uint8_t* buffer, int64_t length);
    // Output allowed before the entry counts as producing more than its recorded size.
    int64_t OutputLimit() const;

    TEntryDecoderHost& FHost;
    const TEntryDecodeSettings FSettings;
    std::string FPassword;
    rtl::TStream* FArchive;
    rtl::TStream& FDestination;
    const TDirItem FItem;
    const TZAZipLocalHeader FLocalHeader;
    const int32_t FCount;
    const int64_t FOffset;

    bool FEncrypted = false;
    std::vector<std::string> FPasswordForms;  // the forms of FPassword, in the order they are tried
    size_t FFormIndex = 0;                    // the form that passed the check
    size_t FFirstForm = 0;                    // forms before this one failed their decode
    int64_t FDataStart = 0;                   // the stored data begin here, on volume FStartVolume
    int32_t FStartVolume = 0;
    int64_t FDestinationStart = 0;  // where the output begins in the destination
    std::unique_ptr<TAESCryptoTransform> FAes;
    TZAClassicKeys FClassicKeys;
    int32_t FVolumeNumber = 0;
    int32_t FLastVolumeNumber = 0;
    int64_t FCompressedSize = 0;
    int64_t FUncompressedSize = 0;
    uint32_t FCrc = 0xFFFFFFFF;
    int64_t FTotalRead = 0;
    int64_t FTotalOut = 0;
    int64_t FWindowSkip = 0;
    int64_t FProgress = 0;     // bytes done of the entry
    int64_t FProgressMax = 0;  // bytes to do
    bool FSkipped = false;     // the password question skipped the entry
    bool FCancelled = false;   // progress or a short write cancelled the run during this decode

    std::unique_ptr<TInflater> FInflater;  // deflated entries only
    std::unique_ptr<uint8_t[]> FInput;     // one chunk of stored data (+2 bytes of room)
    std::unique_ptr<uint8_t[]> FOutput;    // inflate output of one call (deflated entries only)
    int64_t FOutputSize = 0;               // its size
};

}  // namespace zipengine
