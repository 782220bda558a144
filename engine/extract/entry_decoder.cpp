#include "engine/extract/entry_decoder.h"

#include <algorithm>
#include <limits>

#include "engine/archiver.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/crc32.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

constexpr int32_t ErrIndexOutOfBounds = 16;
constexpr int32_t ErrBadData = 8;
constexpr int32_t ErrDeflate64 = 55;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodDeflate64 = 9;

bool IsAesAlgorithm(TZACryptoAlgorithm algorithm) {
    return algorithm == caAES_128 || algorithm == caAES_192 || algorithm == caAES_256;
}

int AesKeyBits(TZACryptoAlgorithm algorithm) {
    return algorithm == caAES_128 ? 128 : algorithm == caAES_192 ? 192 : 256;
}

// The volume on which an entry starts and the last volume of the archive, as the directory records give them.
void VolumesOf(const TZADirManager& dir, const TDirItem& item, int32_t& first, int32_t& last) {
    first = item.CentralDir.diskNumberStart;
    if (first == 0xFFFF) first = dir.FZip64 ? static_cast<int32_t>(item.Zip64ExtInfo.diskNumberStart) : 0;
    last = dir.CentralDirEnd.diskNumber;
    if (last == 0xFFFF)
        last = dir.FZip64 ? static_cast<int32_t>(dir.Zip64CentralDirEndLocator.totalNumberOfDisks) - 1 : 0;
}

TZAVolumeNumberInfo VolumeRequest(int32_t number, int32_t last) {
    TZAVolumeNumberInfo request;
    request.SetLastVolumeNumber(last);
    request.SetVolumeNumber(number);
    return request;
}

}  // namespace

void PositionAtLocalHeader(rtl::TStream& archive, const TDirItem& item) {
    const int64_t offset = item.LocalHeaderOffset();
    if (archive.Seek(offset, rtl::TSeekOrigin::soBeginning) != offset) throw rtl::EReadError();
}

void TZABaseArchiver::ExtractItemToStream(int32_t index, rtl::TStream& destination, int32_t count, int64_t offset) {
    if (!DMHandle || index < 0 || index >= DMHandle->CDir.Count()) throw EZAException(ErrIndexOutOfBounds, this);
    const TDirItem item = DMHandle->CDir.ItemsPtr(index);
    int32_t first = 0;
    int32_t last = 0;
    VolumesOf(*DMHandle, item, first, last);
    OpenVolume(VolumeRequest(first, last));
    PositionAtLocalHeader(*FCompressedStream, item);

    TEntryDecoder decoder(*this, destination, item, count, offset);
    const bool ok = decoder.DecodeEntry();
    if (!ok && !FProgressCancel && !FExtractCorruptedFiles && !FSkipFile) throw EZAException(ErrBadData, this);
}

TEntryDecoder::TEntryDecoder(TZABaseArchiver& archiver, rtl::TStream& destination, const TDirItem& item, int32_t count,
                             int64_t offset)
    : FArc(archiver), FDestination(destination), FItem(item), FCount(count), FOffset(offset) {}

TEntryDecoder::~TEntryDecoder() {
    if (FInflateActive) inflateEnd(&FZStream);
}

bool TEntryDecoder::DecodeEntry() {
    FEncrypted = (FItem.CentralDir.genPurposeFlag & gpfEncrypted) != 0;
    SetUpAesTransform();
    EntryVolumes(FVolumeNumber, FLastVolumeNumber);
    ReadLocalHeader();
    TakeSizes();

    const int64_t expected = FCount + FOffset != 0 ? FCount + FOffset : FUncompressedSize;
    FArc.FProgressMax = expected != 0 ? expected : EmptyProgressMax;

    FArc.FSkipFile = false;
    bool ok = false;
    switch (FItem.CompressionMethod) {
        case MethodStored:
        case MethodDeflated: ok = DecodeChunks(); break;
        case MethodDeflate64: throw EZAException(ErrDeflate64, nullptr);
        default: ok = false;
    }
    if (FCount == 0 && FTotalOut != FUncompressedSize) ok = false;
    if (!ok) return false;
    return FinalCheck();
}

void TEntryDecoder::SetUpAesTransform() {
    const bool aes = FEncrypted && FItem.CentralDir.extractVersion < NoZipEncryptionVersion &&
                     IsAesAlgorithm(FItem.ZAEncryptionAlgorithm);
    if (!aes) return;
    FAes = std::make_unique<TAESCryptoTransform>(AesKeyBits(FItem.ZAEncryptionAlgorithm), 2, FArc.FCompressionMethod);
    FAes->Initialize(TCryptoTransformMode::Decryption, FItem);
    FAes->GenerateKey(FArc.FPassword);
}

void TEntryDecoder::EntryVolumes(int32_t& first, int32_t& last) const { VolumesOf(*FArc.DMHandle, FItem, first, last); }

void TEntryDecoder::ReadLocalHeader() {
    rtl::TStream& archive = *FArc.FCompressedStream;
    uint8_t header[TZAZipLocalHeader::Size];
    archive.ReadBuffer(header, sizeof header);
    FLocalHeader = TZAZipLocalHeader::Parse(header);
    archive.Seek(int64_t(FLocalHeader.nameLength) + FLocalHeader.extraLength, rtl::TSeekOrigin::soCurrent);
}

void TEntryDecoder::TakeSizes() {
    // Each size takes its zip64 value only when its own field holds the marker: a zip64 block carries only the
    // marked fields, so a marked compressed size says nothing about the uncompressed one.
    FCompressedSize = FItem.CompressedSize();
    FUncompressedSize = FItem.UncompressedSize();
    if (FArc.FSpanningMode != smNone) return;
    // In a single-file archive the stored data never run into the central directory.
    const int64_t directoryStart = FArc.DMHandle->CentralDirOffset;
    const int64_t position = FArc.FCompressedStream->Position();
    // Compared as a distance: a zip64 size near 2^63 must not overflow when added to the position.
    if (directoryStart > 0 && FCompressedSize > directoryStart - position)
        FCompressedSize = std::max<int64_t>(0, directoryStart - position);
}

bool TEntryDecoder::FinalCheck() {
    if (FArc.FSkipFile || FCount != 0) return true;
    if (FItem.CentralDir.extractVersion >= NoZipEncryptionVersion) return true;
    const uint32_t crc = ~FCrc;
    if (FAes) {
        FAes->LoadFileStorageEndBlock(*FArc.FCompressedStream, 0);
        return !FAes->IsDirItemCorrupted(FItem, crc);
    }
    if (!FEncrypted || FItem.ZAEncryptionAlgorithm == caPkzipClassic) return crc == FItem.CentralDir.crc32;
    return true;
}

bool TEntryDecoder::DecodeChunks() {
    FArc.FSkipFile = false;
    // A zip64 size of 2^63 or more reads as negative: no such data can follow the header.
    if (FCompressedSize < 0) return false;
    if (FEncrypted) {
        const int64_t overhead =
            FAes ? FAes->GetFileStorageStartBlockSize() + FAes->GetFileStorageEndBlockSize() : ClassicHeaderSize;
        // Too short to hold the encryption header: nothing to decipher, the entry is bad.
        if (FCompressedSize < overhead) return false;
        FCompressedSize -= overhead;
        const int64_t dataStart = FArc.FCompressedStream->Position();
        bool wrong = false;
        do {
            FArc.FCompressedStream->SetPosition(dataStart);
            wrong = IsPasswordWrong();
            if (FArc.FSuppressPasswordEvent) break;
            if (wrong) AskForPassword();
        } while (wrong && !FArc.FSkipFile);
        if (FArc.FSkipFile) return false;
    }

    // Buffers are not cleared: only bytes read or produced are ever used. A small entry gets a small input buffer.
    FInput = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::min(ChunkSize, FCompressedSize)) + 2);
    if (FItem.CompressionMethod != MethodStored) FOutput = std::make_unique_for_overwrite<uint8_t[]>(ChunkSize);
    FZStream = z_stream{};
    // The stored data are a bare deflate stream (no zlib header, no Adler-32 trailer): raw inflate, so the
    // entry ends where its input ends.
    if (inflateInit2(&FZStream, -MAX_WBITS) != Z_OK) return false;
    FInflateActive = true;
    FTotalOut = 0;

    while (FTotalRead < FCompressedSize) {
        const int64_t length = std::min(ChunkSize, FCompressedSize - FTotalRead);
        if (!ReadChunk(FInput.get(), length)) return false;
        int64_t chunkOutput = 0;
        if (!ProcessChunk(FInput.get(), length, chunkOutput)) return false;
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
    inflateEnd(&FZStream);
    FInflateActive = false;
    return true;
}

bool TEntryDecoder::IsPasswordWrong() {
    rtl::TStream& archive = *FArc.FCompressedStream;
    if (FAes) {
        FAes->LoadFileStorageStartBlock(archive, 0);
        return !FAes->CheckPassword(FArc.FPassword, FItem);
    }
    if (FArc.FPassword.empty()) return true;
    return !FArc.CheckClassicHeader(archive, FArc.FPassword, FClassicKeys, FLocalHeader.crc32, FLocalHeader.lastModTime,
                                    FLocalHeader.genPurposeFlag);
}

bool TEntryDecoder::AskForPassword() {
    FArc.DoOnPassword(FItem.Name, FArc.FPassword, FArc.FSkipFile);
    if (FAes && !FArc.FSkipFile && FAes->GetPassword() != FArc.FPassword) FAes->GenerateKey(FArc.FPassword);
    return !FArc.FSkipFile;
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
    int64_t done = std::max<int64_t>(0, FArc.FCompressedStream->Read(buffer, length));
    // Only a multi-volume archive continues on the next volume; in a single file a short read fails the entry.
    while (done < length && FArc.FSpanningMode != smNone) {
        if (FLastVolumeNumber >= 0 && FVolumeNumber >= FLastVolumeNumber) break;
        ++FVolumeNumber;
        FArc.OpenVolume(VolumeRequest(FVolumeNumber, FLastVolumeNumber));
        rtl::TStream& volume = *FArc.FCompressedStream;
        volume.SetPosition(0);
        done += std::max<int64_t>(0, volume.Read(buffer + done, length - done));
        if (volume.Position() == 0) break;
    }
    return done == length;
}

bool TEntryDecoder::ProcessChunk(uint8_t* chunk, int64_t length, int64_t& chunkOutput) {
    if (length == 0) return false;
    if (FEncrypted) {
        if (FAes)
            FAes->DecryptBuffer(chunk, 0, static_cast<int32_t>(length), chunk, 0);
        else
            ClassicDecryptBuffer(chunk, static_cast<size_t>(length), FClassicKeys);
    }
    if (FItem.CompressionMethod == MethodStored) return CopyStoredChunk(chunk, length, chunkOutput);
    return InflateChunk(chunk, length, chunkOutput);
}

bool TEntryDecoder::CopyStoredChunk(const uint8_t* chunk, int64_t length, int64_t& chunkOutput) {
    for (int64_t done = 0; done < length;) {
        const int64_t piece = std::min(StoredPieceSize, length - done);
        const uint8_t* bytes = chunk + done;
        chunkOutput += piece;
        FCrc = Crc32Update(FCrc, bytes, static_cast<size_t>(piece));
        done += piece;
        FArc.FProgress = FTotalRead + done;
        if (!ReportProgress()) break;
        if (!WriteOutput(bytes, piece)) break;
    }
    return true;
}

bool TEntryDecoder::InflateChunk(uint8_t* chunk, int64_t length, int64_t& chunkOutput) {
    FZStream.next_in = chunk;
    FZStream.avail_in = static_cast<uInt>(length);
    const int64_t limit = OutputLimit();
    for (;;) {
        FArc.FProgress = static_cast<int64_t>(FZStream.total_out);
        if (!ReportProgress()) break;
        FZStream.next_out = FOutput.get();
        FZStream.avail_out = static_cast<uInt>(ChunkSize);
        const int rc = inflate(&FZStream, Z_NO_FLUSH);
        if (rc < 0) {
            if (rc == Z_BUF_ERROR && FZStream.avail_in == 0) break;
            return false;
        }
        int64_t produced = ChunkSize - static_cast<int64_t>(FZStream.avail_out);
        const int64_t before = FTotalOut + chunkOutput;
        // More output than the entry's recorded size: keep what fits and fail the entry.
        const bool overflow = produced > limit - before;
        if (overflow) produced = std::max<int64_t>(0, limit - before);
        if (produced > 0 && !WriteOutput(FOutput.get(), produced)) break;
        FCrc = Crc32Update(FCrc, FOutput.get(), static_cast<size_t>(produced));
        chunkOutput += produced;
        if (overflow) return false;
        if ((FZStream.avail_out != 0 && FZStream.avail_in == 0) || rc == Z_STREAM_END) break;
    }
    return true;
}

int64_t TEntryDecoder::OutputLimit() const {
    if (FArc.FExtractCorruptedFiles) return std::numeric_limits<int64_t>::max();
    return std::max<int64_t>(0, FUncompressedSize);
}

bool TEntryDecoder::ReportProgress() {
    if (!FArc.FProgressEnabled) return true;
    const double fileShare = double(FArc.FProgress) / double(FArc.FProgressMax);
    // Outside a batch (no entry count) the entry is the whole run.
    const double entries = FArc.FProcessedFileCount > 0 ? FArc.FProcessedFileCount : 1;
    // A handler may also cancel by closing the archive, which sets the flag while the handler runs.
    bool cancel = FArc.FProgressCancel;
    FArc.DoOnFileProgress(FItem.Name, fileShare * 100.0, FItem.Operation, ppProcess, cancel);
    cancel = FArc.FProgressCancel = cancel || FArc.FProgressCancel;
    if (!cancel) {
        FArc.DoOnOverallProgress((fileShare + FArc.FProcessedFileNo) / entries * 100.0, FItem.Operation, ppProcess,
                                 cancel);
        cancel = FArc.FProgressCancel = cancel || FArc.FProgressCancel;
    }
    if (cancel) FCancelled = true;
    return !cancel;
}

bool TEntryDecoder::WriteOutput(const uint8_t* buffer, int64_t length) {
    const int64_t position = FDestination.Position();
    for (;;) {
        if (FDestination.Write(buffer, length) == length) return true;
        bool cancel = false;
        FArc.DoOnDiskFull(-1, FArc.FFileName, cancel);
        if (cancel) {
            FArc.FProgressCancel = true;
            FCancelled = true;
            return false;
        }
        FDestination.SetPosition(position);
    }
}

}  // namespace zipengine
