// The archiver's side of decoding an entry: positioning it, the settings and host the decoder gets, and what a
// failed decode means for the caller.
#include <algorithm>
#include <vector>

#include "engine/archiver.h"
#include "engine/crypto/aes_keys_ahead.h"
#include "engine/crypto/aes_transform.h"
#include "engine/directory/dir_manager.h"
#include "engine/extract/entry_decoder.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

// An offset the stream cannot reach (a zip64 value of 2^63 or more) is a header that cannot be read, as one
// beyond the end of the archive is.
void PositionAtLocalHeader(rtl::TStream& archive, const TDirItem& item) {
    const int64_t offset = item.LocalHeaderOffset();
    if (archive.Seek(offset, rtl::TSeekOrigin::soBeginning) != offset) throw rtl::EReadError();
}

}  // namespace

TPositionedEntry TZABaseArchiver::PositionEntry(int32_t index) {
    TPositionedEntry entry;
    entry.Item = DMHandle->CDir.ItemsPtr(index);
    entry.VolumeNumber = DMHandle->EntryVolumeNumber(entry.Item);
    entry.LastVolumeNumber = DMHandle->LastVolumeNumber();
    OpenVolume(entry.VolumeNumber, entry.LastVolumeNumber);
    rtl::TStream& archive = *FCompressedStream;
    PositionAtLocalHeader(archive, entry.Item);
    uint8_t header[TZAZipLocalHeader::Size];
    archive.ReadBuffer(header, sizeof header);
    entry.LocalHeader = TZAZipLocalHeader::Parse(header);
    std::string name(entry.LocalHeader.nameLength, '\0');
    archive.ReadBuffer(name.data(), int64_t(name.size()));
    DMHandle->CheckEntrySpan(index, entry.LocalHeader, name);
    archive.Seek(entry.LocalHeader.extraLength, rtl::TSeekOrigin::soCurrent);
    return entry;
}

void TZABaseArchiver::ExtractItemToStream(int32_t index, rtl::TStream& destination, int32_t count, int64_t offset) {
    if (!DMHandle || index < 0 || index >= DMHandle->CDir.Count()) throw EZAException(errIndexOutOfBounds, this);
    const TPositionedEntry entry = PositionEntry(index);

    TEntryDecodeSettings settings;
    settings.Password = FPassword;
    settings.SuppressPasswordEvent = FSuppressPasswordEvent;
    settings.ExtractCorruptedFiles = FExtractCorruptedFiles;
    settings.MultiVolume = FSpanningMode != smNone;
    settings.DirectoryStart = DMHandle->CentralDirOffset;
    settings.KeysAhead = FKeysAhead.get();
    FSkipFile = false;
    TEntryDecoder decoder(*this, settings, *FCompressedStream, entry, destination, count, offset);
    const bool ok = decoder.DecodeEntry();
    if (!ok && !FProgressCancel && !FExtractCorruptedFiles && !FSkipFile) throw EZAException(errBadData, this);
}

void TZABaseArchiver::DeriveKeysAhead(int32_t index) {
    constexpr int32_t Ahead = 16;  // entries whose keys are asked for before they are decoded
    if (!FKeysAhead || FSpanningMode != smNone || FPassword.empty() || !FCompressedStream) return;
    TZADirArray& dir = DMHandle->CDir;
    const int32_t end = std::min(dir.Count(), index + Ahead + 1);
    rtl::TStream& archive = *FCompressedStream;
    for (int32_t i = std::max(index, FKeysAheadEnd); i < end; ++i) {
        const TDirItem& item = dir.ItemsPtr(i);
        const bool aes = item.Tagged && (item.CentralDir.genPurposeFlag & gpfEncrypted) != 0 &&
                         item.CentralDir.extractVersion < NoZipEncryptionVersion &&
                         IsAesAlgorithm(item.ZAEncryptionAlgorithm);
        if (!aes) continue;
        // A salt that cannot be read is left to the decoder, which reports what is wrong.
        try {
            PositionAtLocalHeader(archive, item);
            uint8_t header[TZAZipLocalHeader::Size];
            archive.ReadBuffer(header, sizeof header);
            const TZAZipLocalHeader local = TZAZipLocalHeader::Parse(header);
            archive.Seek(int64_t(local.nameLength) + local.extraLength, rtl::TSeekOrigin::soCurrent);
            const int keyBytes = AesKeyBits(item.ZAEncryptionAlgorithm) / 8;
            std::vector<uint8_t> salt(size_t(keyBytes / 2));
            archive.ReadBuffer(salt.data(), int64_t(salt.size()));
            FKeysAhead->Request(FPassword, salt, size_t(2 * keyBytes + TAESCryptoTransform::VerifierSize));
        } catch (const std::exception&) {}
    }
    FKeysAheadEnd = std::max(FKeysAheadEnd, end);
}

rtl::TStream& TZABaseArchiver::NextVolume(int32_t number, int32_t last) {
    OpenVolume(number, last);
    return *FCompressedStream;
}

bool TZABaseArchiver::Progress(const std::u16string& name, TZAProcessOperation operation, double fileShare) {
    if (!FProgressEnabled) return true;
    // Outside a batch (no entry count) the entry is the whole run.
    const double entries = FProcessedFileCount > 0 ? FProcessedFileCount : 1;
    // A handler may also cancel by closing the archive, which sets the flag while the handler runs.
    bool cancel = FProgressCancel;
    DoOnFileProgress(name, fileShare * 100.0, operation, ppProcess, cancel);
    cancel = FProgressCancel = cancel || FProgressCancel;
    if (!cancel) {
        DoOnOverallProgress((fileShare + FProcessedFileNo) / entries * 100.0, operation, ppProcess, cancel);
        cancel = FProgressCancel = cancel || FProgressCancel;
    }
    return !cancel;
}

bool TZABaseArchiver::AskPassword(const std::u16string& name, std::string& password) {
    DoOnPassword(name, FPassword, FSkipFile);
    password = FPassword;
    return !FSkipFile;
}

bool TZABaseArchiver::RetryShortWrite() {
    bool cancel = false;
    DoOnDiskFull(-1, FFileName, cancel);
    if (cancel) FProgressCancel = true;
    return !cancel;
}

}  // namespace zipengine
