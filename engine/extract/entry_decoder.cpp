#include "engine/extract/entry_decoder.h"

#include <algorithm>
#include <limits>

#include "engine/crypto/aes_transform.h"
#include "engine/crypto/crc32.h"
#include "engine/errors.h"
#include "engine/extract/inflater.h"
#include "engine/extract/password_forms.h"
#include "engine/extract/read_ahead.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodDeflate64 = 9;

}  // namespace

TEntryDecoder::TEntryDecoder(TEntryDecoderHost& host, const TEntryDecodeSettings& settings, rtl::TStream& archive,
                             const TPositionedEntry& entry, rtl::TStream& destination, int32_t count, int64_t offset)
    : FHost(host),
      FSettings(settings),
      FPassword(settings.Password),
      FArchive(&archive),
      FDestination(destination),
      FItem(entry.Item),
      FLocalHeader(entry.LocalHeader),
      FCount(count),
      FOffset(offset),
      FVolumeNumber(entry.VolumeNumber),
      FLastVolumeNumber(entry.LastVolumeNumber) {}

TEntryDecoder::~TEntryDecoder() = default;

bool TEntryDecoder::DecodeEntry() {
    FEncrypted = (FItem.CentralDir.genPurposeFlag & gpfEncrypted) != 0;
    SetUpAesTransform();
    FDataStart = FArchive->Position();
    FStartVolume = FVolumeNumber;
    FDestinationStart = FDestination.Position();
    TakeSizes();

    const int64_t expected = FCount + FOffset != 0 ? FCount + FOffset : FUncompressedSize;
    FProgressMax = expected != 0 ? expected : EmptyProgressMax;

    for (;;) {
        const bool ok = DecodeOnce();
        if (ok || !RestartWithOtherForm()) return ok;
    }
}

bool TEntryDecoder::DecodeOnce() {
    bool ok = false;
    switch (FItem.CompressionMethod) {
        case MethodStored:
        case MethodDeflated: ok = DecodeChunks(); break;
        case MethodDeflate64: throw EZAException(errDeflate64, nullptr);
        default: ok = false;
    }
    if (FCount == 0 && FTotalOut != FUncompressedSize) ok = false;
    if (!ok) return false;
    return FinalCheck();
}

// A wrong form of the password passes the check now and then (1 in 256 for the traditional cipher), and its
// decode then fails: a later form that passes the check too gets a decode of its own before the entry fails.
bool TEntryDecoder::RestartWithOtherForm() {
    if (!FEncrypted || FSkipped || FCancelled || FCount != 0) return false;
    if (FVolumeNumber != FStartVolume) {
        FArchive = &FHost.NextVolume(FStartVolume, FLastVolumeNumber);
        FVolumeNumber = FStartVolume;
    }
    for (size_t form = FFormIndex + 1; form < FPasswordForms.size(); ++form) {
        FArchive->SetPosition(FDataStart);
        if (!PassesCheck(FPasswordForms[form])) continue;
        FFirstForm = form;
        FArchive->SetPosition(FDataStart);
        TakeSizes();
        FCrc = 0xFFFFFFFF;
        FTotalRead = FTotalOut = FWindowSkip = FProgress = 0;
        FInflater.reset();
        FDestination.SetPosition(FDestinationStart);
        FDestination.SetSize(FDestinationStart);
        return true;
    }
    return false;
}

void TEntryDecoder::SetUpAesTransform() {
    const bool aes = FEncrypted && FItem.CentralDir.extractVersion < NoZipEncryptionVersion &&
                     IsAesAlgorithm(FItem.ZAEncryptionAlgorithm);
    if (!aes) return;
    FAes = std::make_unique<TAESCryptoTransform>(AesKeyBits(FItem.ZAEncryptionAlgorithm), 2, FItem.CompressionMethod);
    FAes->Initialize(TCryptoTransformMode::Decryption, FItem);
    FAes->SetKeysAhead(FSettings.KeysAhead);
    FAes->GenerateKey(FPassword);
}

void TEntryDecoder::TakeSizes() {
    // Each size takes its zip64 value only when its own field holds the marker: a zip64 block carries only the
    // marked fields, so a marked compressed size says nothing about the uncompressed one.
    FCompressedSize = FItem.CompressedSize();
    FUncompressedSize = FItem.UncompressedSize();
    if (FSettings.MultiVolume) return;
    // In a single-file archive the stored data never run into the central directory.
    const int64_t directoryStart = FSettings.DirectoryStart;
    const int64_t position = FArchive->Position();
    // Compared as a distance: a zip64 size near 2^63 must not overflow when added to the position.
    if (directoryStart > 0 && FCompressedSize > directoryStart - position)
        FCompressedSize = std::max<int64_t>(0, directoryStart - position);
}

bool TEntryDecoder::FinalCheck() {
    if (FSkipped || FCount != 0) return true;
    if (FItem.CentralDir.extractVersion >= NoZipEncryptionVersion) return true;
    const uint32_t crc = ~FCrc;
    if (FAes) {
        FAes->LoadFileStorageEndBlock(*FArchive, 0);
        return !FAes->IsDirItemCorrupted(FItem, crc);
    }
    if (!FEncrypted || FItem.ZAEncryptionAlgorithm == caPkzipClassic) return crc == FItem.CentralDir.crc32;
    return true;
}

bool TEntryDecoder::DecodeChunks() {
    // A zip64 size of 2^63 or more reads as negative: no such data can follow the header.
    if (FCompressedSize < 0) return false;
    if (FEncrypted) {
        const int64_t overhead =
            FAes ? FAes->GetFileStorageStartBlockSize() + FAes->GetFileStorageEndBlockSize() : ClassicHeaderSize;
        // Too short to hold the encryption header: nothing to decipher, the entry is bad.
        if (FCompressedSize < overhead) return false;
        FCompressedSize -= overhead;
        const int64_t dataStart = FArchive->Position();
        bool wrong = false;
        do {
            FArchive->SetPosition(dataStart);
            wrong = IsPasswordWrong();
            if (FSettings.SuppressPasswordEvent) break;
            if (wrong) AskForPassword();
        } while (wrong && !FSkipped);
        if (FSkipped) return false;
    }

    if (FItem.CompressionMethod != MethodStored) {
        // Room for the whole output of a small entry: one call per piece of input, as with a full chunk, without
        // a chunk's allocation for every one of many small entries.
        FOutputSize = std::clamp<int64_t>(FUncompressedSize + 1, MinOutputSize, ChunkSize);
        FOutput = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FOutputSize));
        FInflater = CreateInflater();
        if (!FInflater) return false;
    }
    FTotalOut = 0;

    // Declared before the loop and so destroyed (its worker joined) on every way out of this function.
    std::unique_ptr<TReadAhead> ahead;
    if (ReadsAhead()) {
        ahead = std::make_unique<TReadAhead>(FCompressedSize, ChunkSize, ReadAheadDepth,
                                             [this](uint8_t* chunk, int64_t length) {
                                                 if (!ReadChunk(chunk, length)) return false;
                                                 DecipherChunk(chunk, length);
                                                 return true;
                                             });
    } else {
        // Buffers are not cleared: only bytes read or produced are ever used. A small entry gets a small buffer.
        FInput =
            std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::min(ChunkSize, FCompressedSize)) + 2);
    }

    while (FTotalRead < FCompressedSize) {
        const int64_t length = std::min(ChunkSize, FCompressedSize - FTotalRead);
        const uint8_t* chunk = FInput.get();
        if (ahead) {
            chunk = ahead->Next();
            if (!chunk) return false;
        } else {
            if (!ReadChunk(FInput.get(), length)) return false;
            DecipherChunk(FInput.get(), length);
        }
        int64_t chunkOutput = 0;
        const bool produced =
            FInflater ? InflateChunk(chunk, length, chunkOutput) : CopyStoredChunk(chunk, length, chunkOutput);
        if (!produced) return false;
        FTotalOut += chunkOutput;
        FTotalRead += length;
        // A cancelled run reads no further: the entry is abandoned, its output discarded by the caller.
        if (FCancelled) return false;
        PositionWindow(chunkOutput);
        if (FCount > 0 && FOffset + FCount <= FTotalOut) {
            if (FOffset > 0) FDestination.SetPosition(FWindowSkip);
            break;
        }
    }
    return true;
}

bool TEntryDecoder::ReadsAhead() const {
    // Continuing on the next volume asks the host, which only the caller's thread may do; a window of the output
    // and entries of one chunk end before a second thread would pay.
    return !FSettings.MultiVolume && FCount == 0 && FCompressedSize > ChunkSize;
}

// The forms of the password are checked in turn; the first that passes keys the decode.
bool TEntryDecoder::IsPasswordWrong() {
    FPasswordForms = PasswordForms(FPassword);
    const int64_t dataStart = FArchive->Position();
    for (FFormIndex = FFirstForm; FFormIndex < FPasswordForms.size(); ++FFormIndex) {
        FArchive->SetPosition(dataStart);
        if (PassesCheck(FPasswordForms[FFormIndex])) return false;
    }
    return true;
}

bool TEntryDecoder::PassesCheck(const std::string& password) {
    if (FAes) {
        if (FAes->GetPassword() != password) FAes->GenerateKey(password);
        FAes->LoadFileStorageStartBlock(*FArchive, 0);
        return FAes->CheckPassword(password, FItem);
    }
    if (password.empty()) return false;
    return ClassicCheckHeader(*FArchive, password, FClassicKeys, FLocalHeader.crc32, FLocalHeader.lastModTime,
                              FLocalHeader.genPurposeFlag);
}

bool TEntryDecoder::AskForPassword() {
    FSkipped = !FHost.AskPassword(FItem.Name, FPassword);
    return !FSkipped;
}

// Partial mode: output before the window is overwritten chunk by chunk; FWindowSkip is where the window
// begins in the destination.
void TEntryDecoder::PositionWindow(int64_t chunkOutput) {
    if (FTotalOut < FOffset)
        FDestination.SetPosition(0);
    else if (FTotalOut - chunkOutput < FOffset)
        FWindowSkip = chunkOutput - (FTotalOut - FOffset);
}

bool TEntryDecoder::ReadChunk(uint8_t* buffer, int64_t length) {
    int64_t done = std::max<int64_t>(0, FArchive->Read(buffer, length));
    // Only a multi-volume archive continues on the next volume; in a single file a short read fails the entry.
    while (done < length && FSettings.MultiVolume) {
        if (FLastVolumeNumber >= 0 && FVolumeNumber >= FLastVolumeNumber) break;
        ++FVolumeNumber;
        FArchive = &FHost.NextVolume(FVolumeNumber, FLastVolumeNumber);
        FArchive->SetPosition(0);
        done += std::max<int64_t>(0, FArchive->Read(buffer + done, length - done));
        if (FArchive->Position() == 0) break;
    }
    return done == length;
}

void TEntryDecoder::DecipherChunk(uint8_t* chunk, int64_t length) {
    if (!FEncrypted) return;
    if (FAes)
        FAes->DecryptBuffer(chunk, 0, static_cast<int32_t>(length), chunk, 0);
    else
        ClassicDecryptBuffer(chunk, static_cast<size_t>(length), FClassicKeys);
}

// Progress is reported piece by piece; the pieces that passed are written in whole write blocks as soon as they
// fill one, and the rest at the end of the chunk. A cancel stops before the piece it was asked at, as before.
bool TEntryDecoder::CopyStoredChunk(const uint8_t* chunk, int64_t length, int64_t& chunkOutput) {
    int64_t passed = 0;
    int64_t written = 0;
    while (passed < length) {
        const int64_t piece = std::min(StoredPieceSize, length - passed);
        FProgress = FTotalRead + passed + piece;
        if (!ReportProgress()) break;
        passed += piece;
        const int64_t whole = passed - passed % WriteBlockSize;
        if (whole > written) {
            if (!EmitOutput(chunk + written, whole - written)) break;
            written = whole;
        }
    }
    chunkOutput += passed;
    if (!FCancelled && passed > written) EmitOutput(chunk + written, passed - written);
    return true;
}

bool TEntryDecoder::InflateChunk(const uint8_t* chunk, int64_t length, int64_t& chunkOutput) {
    FInflater->SetInput(chunk, length);
    const int64_t limit = OutputLimit();
    for (;;) {
        FProgress = FInflater->TotalOut();
        if (!ReportProgress()) break;
        const TInflater::TStep step = FInflater->Inflate(FOutput.get(), FOutputSize);
        if (step.Status == TInflater::TStatus::Failed) return false;
        int64_t produced = step.Produced;
        const int64_t before = FTotalOut + chunkOutput;
        // More output than the entry's recorded size: keep what fits and fail the entry.
        const bool overflow = produced > limit - before;
        if (overflow) produced = std::max<int64_t>(0, limit - before);
        if (produced > 0 && !EmitOutput(FOutput.get(), produced)) break;
        chunkOutput += produced;
        if (overflow) return false;
        if (step.Status != TInflater::TStatus::MoreOutput) break;
    }
    return true;
}

// Writes end at multiples of the write block in the output where they can: a file system takes blocks of that
// size at their own boundaries far faster than pieces that straddle them, and faster than much larger ones.
bool TEntryDecoder::EmitOutput(const uint8_t* bytes, int64_t length) {
    for (int64_t done = 0; done < length;) {
        const int64_t piece = std::min(length - done, WriteBlockSize - FDestination.Position() % WriteBlockSize);
        if (!WriteOutput(bytes + done, piece)) return false;
        done += piece;
    }
    FCrc = Crc32Update(FCrc, bytes, static_cast<size_t>(length));
    return true;
}

int64_t TEntryDecoder::OutputLimit() const {
    if (FSettings.ExtractCorruptedFiles) return std::numeric_limits<int64_t>::max();
    return std::max<int64_t>(0, FUncompressedSize);
}

bool TEntryDecoder::ReportProgress() {
    const double fileShare = double(FProgress) / double(FProgressMax);
    if (FHost.Progress(FItem.Name, FItem.Operation, fileShare)) return true;
    FCancelled = true;
    return false;
}

bool TEntryDecoder::WriteOutput(const uint8_t* buffer, int64_t length) {
    const int64_t position = FDestination.Position();
    for (;;) {
        if (FDestination.Write(buffer, length) == length) return true;
        if (!FHost.RetryShortWrite()) {
            FCancelled = true;
            return false;
        }
        FDestination.SetPosition(position);
    }
}

}  // namespace zipengine
