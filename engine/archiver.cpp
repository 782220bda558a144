/*
 * Implements the archiver's property setters and its two constructors. Compression level and
 * compression mode are kept in step: setting either one recomputes the other. The virtual
 * UpdateCompressionMethod then turns the mode into a method number, which TZipArchiver maps to a
 * ZIP method. SetInMemory moves an open archive between a memory stream and its file by saving,
 * closing and reopening it. FileCount walks the whole directory with a recursive search so that it
 * can leave folders out.
 */
#include "engine/archiver.h"
#include "engine/crypto/aes_keys_ahead.h"

#include "engine/crypto/classic_cipher.h"
#include "engine/directory/dir_manager.h"
#include "engine/extract/archive_item.h"
#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

TZABaseArchiver::TZABaseArchiver(rtl::TComponent* owner) : rtl::TComponent(owner) {
    // A virtual call made from this constructor reaches the base UpdateCompressionMethod, not an
    // override.
    SetCompressionLevel(clFastest);
    FZACryptoAlgorithm = caPkzipClassic;
    FExtractCorruptedFiles = false;
    FOpenCorruptedArchives = true;
    FSpanningMode = smNone;
    FZip64Mode = zmAuto;
    FSuppressPasswordEvent = false;
    FUnicodeFilenames = false;
}

TZABaseArchiver::~TZABaseArchiver() { CloseArchive(); }

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel value) {
    // Each level has one mode, and each mode lies in the range that SetCompressionMode maps back
    // to that same level. So mode 5 becomes clNormal, and setting clNormal again gives mode 6.
    static constexpr uint8_t kModeOfLevel[] = {0, 1, 6, 9};
    FCompressionLevel = value;
    FCompressionMode = kModeOfLevel[value];
    UpdateCompressionMethod();
}

void TZABaseArchiver::SetCompressionMode(uint8_t value) {
    if (value > 9) throw EZAException(errCompressionMode, this);
    FCompressionMode = value;
    // Example: 0 gives clNone, 3 gives clFastest and 7 gives clMax.
    FCompressionLevel = value == 0 ? clNone : value <= 3 ? clFastest : value <= 6 ? clNormal : clMax;
    UpdateCompressionMethod();
}

std::u16string TZABaseArchiver::CurrentVersion() const {
    static const std::u16string kEdition;  // this engine has no edition text
    return u"6.80 " + kEdition;
}

void TZABaseArchiver::SetPassword(const std::string& value) { FPassword = value; }

void TZABaseArchiver::SetSpanningMode(TZASpanningMode value) {
    if (FActive) throw rtl::Exception(u"Cannot set spanning mode on open archive");
    FSpanningMode = value;
}

void TZABaseArchiver::SetInMemory(bool value) {
    if (value == FInMemory) return;
    if (FActive) {
        CheckNotBusy();
        // When leaving memory, the stream is saved to FFileName and the archive is reopened from
        // that file; FInMemory is cleared first so that the reopen reads the file.
        if (FInMemory) {
            if (FFileName.empty()) throw EZAException(errInMemoryBlankFileName, this);
            // An archive to which nothing was added would otherwise be saved as an empty, unreadable file.
            if (FCompressedStream->Size() == DMHandle->StubSize) WriteEmptyDirectory();
            {
                // The block closes the file before CloseArchive and the reopen.
                rtl::TFileStream file(FFileName, rtl::fmCreate);
                FCompressedStream->SetPosition(0);
                file.CopyFrom(*FCompressedStream, FCompressedStream->Size());
            }
            CloseArchive();
            FInMemory = false;
            OpenArchive();
        } else {
            CloseArchive();
            FInMemory = true;
            OpenArchive();
        }
    }
    // When the archive is closed, only the flag changes.
    FInMemory = value;
}

int64_t TZABaseArchiver::Size() {
    CheckActive();
    return FCompressedStream ? FCompressedStream->Size() : 0;
}

int32_t TZABaseArchiver::FileCount() {
    CheckActive();
    bool savedRecurse = FOptions.Recurse();
    // Recursion is forced so that folders in subfolders are counted too, and the saved value is
    // restored on both the normal and the exception path. Example: 10 directory entries of which 3
    // are folders give 7.
    FOptions.SetRecurse(true);
    int32_t folders = 0;
    try {
        TZAArchiveItem item;
        for (bool found = FindFirst(u"*.*", item, rtl::faDirectory, u""); found; found = FindNext(item))
            if (item.ExternalFileAttributes & rtl::faDirectory) ++folders;
    } catch (...) {
        FOptions.SetRecurse(savedRecurse);
        throw;
    }
    FOptions.SetRecurse(savedRecurse);
    return DMHandle->CDir.Count() - folders;
}

bool TZABaseArchiver::Exists() const { return rtl::FileExists(FFileName); }

void TZABaseArchiver::SetActive(bool value) {
    if (value == FActive) return;
    if (value)
        OpenArchive();
    else
        CloseArchive();
}

std::string TZABaseArchiver::Comment() const { return FActive && DMHandle ? DMHandle->ArchiveComment : std::string(); }

void TZABaseArchiver::UpdateCompressionMethod() { FCompressionMethod = 0xFFFF; }

bool TZABaseArchiver::CheckClassicHeader(rtl::TStream& stream, const std::string& password, TZAClassicKeys& keys,
                                         uint32_t crc32, uint16_t lastModTime, uint16_t genPurposeFlag) {
    return ClassicCheckHeader(stream, password, keys, crc32, lastModTime, genPurposeFlag);
}

TZipArchiver::TZipArchiver(rtl::TComponent* owner) : TZABaseArchiver(owner) {
    isZIPFormat = true;
    FZip64Mode = zmDisabled;
    // The base constructor ran before this class's override existed.
    UpdateCompressionMethod();
}

void TZipArchiver::SetPassword(const std::string& value) { FPassword = value; }

// Mode 0 stores entries as ZIP method 0; any other mode deflates them as method 8.
void TZipArchiver::UpdateCompressionMethod() { FCompressionMethod = FCompressionMode != 0 ? 8 : 0; }

}  // namespace zipengine
