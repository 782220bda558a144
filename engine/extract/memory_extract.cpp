// Decoding entries without writing files: into a caller's stream, memory block or string; testing; probing a
// password; checking whether a file is a usable archive.
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "engine/archiver.h"
#include "engine/crypto/aes_transform.h"
#include "engine/crypto/classic_cipher.h"
#include "engine/directory/dir_manager.h"
#include "engine/extract/entry_decoder.h"
#include "engine/extract/null_stream.h"
#include "engine/extract/password_forms.h"
#include "engine/value_restorer.h"
#include "rtl/codepages.h"
#include "rtl/files.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

// Switches Options.Recurse off for a lookup by name and restores it afterwards.
class TRecurseOff {
public:
    explicit TRecurseOff(TZAOptions& options) : FOptions(options), FSaved(options.Recurse()) {
        FOptions.SetRecurse(false);
    }
    ~TRecurseOff() { FOptions.SetRecurse(FSaved); }
    TRecurseOff(const TRecurseOff&) = delete;
    TRecurseOff& operator=(const TRecurseOff&) = delete;

private:
    TZAOptions& FOptions;
    bool FSaved;
};

// A memory stream that counts every byte written to it, across the rewinds of a partial decode: the count is
// the amount of entry output produced, which tells whether a requested window was reached at all.
class TCountingMemoryStream : public rtl::TMemoryStream {
public:
    int64_t Write(const void* buffer, int64_t count) override {
        const int64_t written = rtl::TMemoryStream::Write(buffer, count);
        if (written > 0) FWritten += written;
        return written;
    }
    int64_t Written() const { return FWritten; }

private:
    int64_t FWritten = 0;
};

}  // namespace

bool TZABaseArchiver::LocateEntry(const std::u16string& name, int32_t& index) {
    if (DMHandle->CDir.FileExists(name, index)) return true;
    TZAArchiveItem found;
    if (!FindFirst(name, found, DefaultSearchAttr, u"")) return false;
    index = found.Handle.ItemNo;
    return true;
}

int32_t TZABaseArchiver::LocateNamedEntry(const std::u16string& name) {
    TRecurseOff recurseOff(FOptions);
    int32_t index = -1;
    if (!LocateEntry(name, index)) throw EZAException(errEntryNotFound, {name}, this);
    return index;
}

void TZABaseArchiver::ExtractToStream(const std::u16string& FileName, rtl::TStream& Stream) {
    CheckActive();
    CheckNotInUpdate();
    TBusyScope busy(*this);
    FProgressEnabled = true;
    // A cancel left over from an earlier batch must not end this run before it starts.
    FProgressCancel = false;
    FProcessedFileNo = 0;
    DoOnOverallProgress(0.0, poExtract, ppStart, FProgressCancel);

    const int32_t index = LocateNamedEntry(FileName);
    FProcessedFileCount = 1;
    // The decoder reports the item's operation in its progress events.
    DMHandle->CDir.ItemsPtr(index).Operation = poExtract;
    ExtractItemToStream(index, Stream, 0, 0);

    DoOnFileProgress(DMHandle->CDir.ItemsPtr(index).Name, 100.0, poExtract, ppEnd, FProgressCancel);
    DoOnOverallProgress(100.0, poExtract, ppEnd, FProgressCancel);
}

void TZABaseArchiver::ExtractToBuffer(const std::u16string& FileName, void* Buffer, int32_t Count,
                                      int64_t StartPosition) {
    CheckActive();
    CheckNotInUpdate();
    TBusyScope busy(*this);
    FProgressEnabled = false;
    FProgressCancel = false;

    const int32_t index = LocateNamedEntry(FileName);
    // A window that starts before the entry or ends beyond any possible size cannot be read.
    if (Count < 0 || StartPosition < 0 || StartPosition > std::numeric_limits<int64_t>::max() - Count)
        throw rtl::EReadError();

    TCountingMemoryStream memory;
    ExtractItemToStream(index, memory, Count, StartPosition);
    // A window that reaches past the end of the entry is a short read, also when the decoder's rewinds left
    // enough unrelated bytes in the memory stream.
    if (Count > 0 && memory.Written() - Count < StartPosition) throw rtl::EReadError();
    if (StartPosition == 0) memory.SetPosition(0);
    memory.ReadBuffer(Buffer, Count);
}

void TZABaseArchiver::ExtractToString(const std::u16string& FileName, std::u16string& Text) {
    CheckActive();
    CheckNotInUpdate();
    TBusyScope busy(*this);
    FProgressEnabled = false;
    FProgressCancel = false;

    const int32_t index = LocateNamedEntry(FileName);
    rtl::TStringStream text;
    ExtractItemToStream(index, text, 0, 0);
    Text = rtl::AnsiToUnicode(text.DataString());
}

void TZABaseArchiver::TestFiles() {
    CheckActive();
    CheckNotInUpdate();
    TagByFileMasks();
    ProcessTaggedItems(poTest, -1);
}

void TZABaseArchiver::TestFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                const std::u16string& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    TagByMask(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedItems(poTest, -1);
}

void TZABaseArchiver::TestItem(int32_t index, const std::u16string& name) {
    if (DMHandle->CDir.ItemsPtr(index).CentralDir.externalAttr & rtl::faDirectory) return;
    TNullStream discard;
    ExtractItemToStream(index, discard, 0, 0);
}

bool TZABaseArchiver::IsFilePasswordValid(const std::u16string& FileName, const std::string& Password) {
    CheckActive();
    TBusyScope busy(*this);
    TZAArchiveItem found;
    if (!FindFirst(FileName, found, DefaultSearchAttr, u""))
        throw EZAException(errPasswordEntryNotFound, {FileName}, this);
    const int32_t index = found.Handle.ItemNo;
    if (!found.Encrypted) return true;

    const TPositionedEntry entry = PositionEntry(index);
    const TDirItem& item = entry.Item;
    const TZAZipCentralDir& record = item.CentralDir;
    rtl::TStream& archive = *FCompressedStream;

    if (item.CompressionMethod != 0 && item.CompressionMethod != 8) return false;

    // The quick check reads only the encryption header, for each form of the password; it can pass by chance,
    // so a pass is confirmed by decoding the entry with the password.
    bool quick = false;
    const int64_t dataStart = archive.Position();
    for (const std::string& form : PasswordForms(Password)) {
        archive.SetPosition(dataStart);
        if (IsAesAlgorithm(item.ZAEncryptionAlgorithm)) {
            TAESCryptoTransform aes(AesKeyBits(item.ZAEncryptionAlgorithm), 2, item.CompressionMethod);
            aes.Initialize(TCryptoTransformMode::Decryption, item);
            aes.GenerateKey(form);
            aes.LoadFileStorageStartBlock(archive, 0);
            quick = aes.CheckPassword(form, item);
        } else if (FSpanningMode == smNone) {
            TZAClassicKeys keys;
            quick = CheckClassicHeader(archive, form, keys, record.crc32, record.lastModTime, record.genPurposeFlag);
        }
        if (quick) break;
    }
    if (!quick && FSpanningMode == smNone) return false;

    // Full check: a wrong password must fail the decode instead of asking for another one; progress events and
    // the options that let a bad decode pass without an error stay off for the trial.
    const std::string savedPassword = FPassword;
    TValueRestorer<bool> suppress(FSuppressPasswordEvent, true);
    TValueRestorer<bool> progress(FProgressEnabled, false);
    TValueRestorer<bool> corrupted(FExtractCorruptedFiles, false);
    FProgressCancel = false;
    SetPassword(Password);
    bool valid = false;
    try {
        TestItem(index, item.Name);
        valid = true;
    } catch (const std::exception&) {
        valid = false;
    }
    SetPassword(savedPassword);
    return valid;
}

bool TZABaseArchiver::IsValidArchiveFile() {
    if (FActive) return true;
    if (!rtl::FileExists(FFileName)) return false;

    const bool savedOpenCorrupted = FOpenCorruptedArchives;
    bool valid = false;
    try {
        SetArchiveStream(OpenArchiveFile(FFileName, rtl::fmOpenRead | rtl::fmShareDenyNone));
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, this);
        FOpenCorruptedArchives = false;
        if (DMHandle->HasCentralDirEnd()) {
            valid = true;
        } else {
            // No end record: try it as a split archive, then as a damaged single file whose local headers can
            // be read; what loads is confirmed by testing every entry.
            TValueRestorer<TZASpanningMode> spanning(FSpanningMode, smSplitting);
            bool loaded = false;
            try {
                DMHandle->LoadDir();
                loaded = true;
            } catch (const std::exception&) {
                FSpanningMode = smNone;
                try {
                    DMHandle->LoadDir();
                    loaded = DMHandle->CDir.Count() > 0;
                } catch (const std::exception&) {
                    loaded = false;
                }
            }
            if (loaded) {
                DMHandle.reset();
                FOpenCorruptedArchives = true;
                try {
                    OpenArchive(rtl::fmOpenRead | rtl::fmShareDenyNone);
                    TestFiles(u"*.*", DefaultSearchAttr, u"");
                    valid = true;
                } catch (const std::exception&) {
                    valid = false;
                }
                CloseArchive();
            }
        }
    } catch (const std::exception&) {
        valid = false;
    }
    FOpenCorruptedArchives = savedOpenCorrupted;
    DMHandle.reset();
    ReleaseArchiveStream();
    return valid;
}

}  // namespace zipengine
