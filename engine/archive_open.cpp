// Opening and closing an archive, and the update transaction counter as far as reading depends on it.
#include <memory>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/value_restorer.h"
#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

bool HasExecutableExtension(const std::u16string& fileName) {
    return rtl::LowerAscii(rtl::ExtractFileExt(fileName)).find(u".exe") != std::u16string::npos;
}

}  // namespace

void TZABaseArchiver::OpenArchive() {
    CheckNotBusy();
    FUpdated = false;
    if (!FInMemory && rtl::ExtractFileName(FFileName).empty()) throw EZAException(errBlankFileName, this);
    uint16_t mode;
    if (FInMemory || !rtl::FileExists(FFileName)) {
        mode = rtl::fmCreate;
    } else {
        try {
            rtl::TFileStream probe(FFileName, rtl::fmOpenReadWrite | rtl::fmShareDenyWrite);
            mode = rtl::fmOpenReadWrite | rtl::fmShareDenyWrite;
        } catch (const rtl::Exception&) {
            mode = rtl::fmOpenRead | rtl::fmShareDenyNone;
        }
    }
    OpenArchive(mode);
}

void TZABaseArchiver::OpenArchive(uint16_t mode) {
    CheckNotBusy();
    FUpdated = false;
    if (!FInMemory && rtl::ExtractFileName(FFileName).empty()) throw EZAException(errBlankFileNameWithMode, this);
    if (mode != rtl::fmCreate && !rtl::FileExists(FFileName) && FSpanningMode != smSpanning &&
        !rtl::IsRemovableDrive(FFileName))
        throw EZAException(errArchiveNotFound, {FFileName}, this);
    if (mode != rtl::fmCreate && FInMemory) throw EZAException(errInMemoryCreateOnly, {FFileName}, this);
    CloseArchive();
    IsCustomStream = false;
    FileOpenMode = mode;
    InternalOpenArchive();
}

void TZABaseArchiver::OpenArchive(rtl::TStream& stream, bool create) {
    CheckNotBusy();
    if (FSpanningMode != smNone) throw EZAException(errMultiVolumeStream, this);
    CloseArchive();
    IsCustomStream = true;
    if (create) stream.SetSize(0);
    FOwnedStream.reset();
    FCompressedStream = &stream;
    DMHandle = std::make_unique<TZADirManager>(FCompressedStream, create, this);
    if (create)
        WriteEmptyDirectory();
    else
        DMHandle->LoadDir();
    FActive = true;
    DoAfterOpen();
}

void TZABaseArchiver::InternalOpenArchive() {
    if (FileOpenMode == rtl::fmCreate || FInMemory) {
        CreateNewArchive();
    } else {
        FSpanningMode = smNone;
        FVolumeNumberInfo.Init();
        if (HasExecutableExtension(FFileName))
            OpenSelfExtractingArchive();
        else
            OpenExistingArchive();
        if (DMHandle->HasCentralDirEnd() || FOpenCorruptedArchives) {
            try {
                DMHandle->LoadDir();
            } catch (...) {
                // An archive that fails to load is not open: nobody keeps its file.
                if (!IsCustomStream) ReleaseArchiveStream();
                throw;
            }
        } else {
            if (!IsCustomStream) ReleaseArchiveStream();
            throw EZAException(errNoCentralDirEnd, this);
        }
    }
    FActive = true;
    DoAfterOpen();
}

void TZABaseArchiver::CreateNewArchive() {
    if (FInMemory) {
        SetArchiveStream(std::make_unique<rtl::TMemoryStream>());
    } else {
        TZAVolumeNumberInfo first;
        first.SetFirstVolume(true);
        OpenVolume(first);
    }
    DMHandle = std::make_unique<TZADirManager>(FCompressedStream, true, this);
}

void TZABaseArchiver::OpenExistingArchive() {
    TValueRestorer<bool> openCorruptedOff(FOpenCorruptedArchives, false);
    bool found = false;
    do {
        DMHandle.reset();
        FVolumeNumberInfo.Init();
        TZAVolumeNumberInfo lastVolume;
        lastVolume.SetLastVolume(true);
        if (!rtl::FileExists(FFileName) && rtl::IsRemovableDrive(FFileName)) FSpanningMode = smSpanning;
        OpenVolume(lastVolume);
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, this);
        found = DMHandle->HasCentralDirEnd();
        DetectSpanningMode();
        // Only a swapped disk can bring another last volume; asking again for the same file would never end.
    } while (!found && FSpanningMode == smSpanning);
    DistrustStrayEndRecord(found);
}

void TZABaseArchiver::DistrustStrayEndRecord(bool found) {
    // An end record that names a later disk, in a file on a fixed disk with no volume files beside it: no other
    // disk will ever be inserted, so only what this file holds can be read.
    if (!found || FSpanningMode != smSpanning || rtl::IsRemovableDrive(FFileName)) return;
    DMHandle->SetNoOtherVolumes();
}

void TZABaseArchiver::OpenSelfExtractingArchive() {
    TValueRestorer<bool> restoreOpenCorrupted(FOpenCorruptedArchives, FOpenCorruptedArchives);
    TZAVolumeNumberInfo lastVolume;
    lastVolume.SetLastVolume(true);
    FSpanningMode = smNone;
    OpenVolume(lastVolume);
    DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, this);
    FOpenCorruptedArchives = false;
    if (DMHandle->HasCentralDirEnd()) {
        DetectSpanningMode();
        return;
    }
    // The executable holds no end record: it is the first volume of a split archive with a stub.
    DMHandle.reset();
    FSpanningMode = smSplitting;
    std::u16string lastName = FFileName;
    GetVolumeFileName(lastName, -1, false);
    if (rtl::FileExists(lastName)) {
        FVolumeNumberInfo.Init();
        OpenVolume(lastVolume);
    }
    FSpanningMode = smNone;
    bool found = false;
    do {
        DMHandle.reset();
        FVolumeNumberInfo.Init();
        OpenVolume(lastVolume);
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, this);
        found = DMHandle->HasCentralDirEnd();
        DetectSpanningMode();
    } while (!found && FSpanningMode == smSpanning);
}

void TZABaseArchiver::OpenArchiveStream(const std::u16string& fileName) {
    ReleaseArchiveStream();
    SetArchiveStream(OpenArchiveFile(fileName, FileOpenMode));
    VolumeFileName = fileName;
}

std::unique_ptr<rtl::TStream> TZABaseArchiver::OpenArchiveFile(const std::u16string& fileName, uint16_t mode) {
    // Local headers, names and the data of small entries are short reads close to each other: one window serves
    // many of them. The archive is held against writers while it is open.
    constexpr int64_t ReadWindowSize = 0x10000;
    auto file = std::make_unique<rtl::TFileStream>(fileName, mode);
    file->BufferReads(ReadWindowSize);
    return file;
}

void TZABaseArchiver::SetArchiveStream(std::unique_ptr<rtl::TStream> stream) {
    FOwnedStream = std::move(stream);
    FCompressedStream = FOwnedStream.get();
}

void TZABaseArchiver::ReleaseArchiveStream() {
    FOwnedStream.reset();  // never the caller's stream
    FCompressedStream = nullptr;
}

void TZABaseArchiver::CloseArchive() {
    if (FBusyDepth > 0) {
        FCloseRequested = true;
        FProgressCancel = true;
        return;
    }
    if (FActive) {
        try {
            // A created archive to which nothing was added gets its empty directory now.
            if (FCompressedStream && DMHandle && FCompressedStream->Size() == DMHandle->StubSize) WriteEmptyDirectory();
        } catch (...) {
            // Closing never fails; a directory that cannot be written leaves the archive as it is.
        }
        FUpdateCount = 0;
        FActive = false;
    }
    ReleaseArchiveStream();
    DMHandle.reset();
}

void TZABaseArchiver::WriteEmptyDirectory() {
    // The end record of an archive without entries, with the comment the directory holds.
    const std::string& comment = DMHandle->ArchiveComment;
    TZAZipCentralDirEnd end;
    end.signature = ZipCentralDirEndSignature;
    end.offsetStartDir = static_cast<uint32_t>(DMHandle->StubSize);
    end.commentLength = static_cast<uint16_t>(comment.size());
    uint8_t record[TZAZipCentralDirEnd::Size];
    end.Store(record);
    FCompressedStream->SetPosition(DMHandle->StubSize);
    FCompressedStream->WriteBuffer(record, sizeof record);
    if (!comment.empty()) FCompressedStream->WriteBuffer(comment.data(), end.commentLength);
    FCompressedStream->SetSize(FCompressedStream->Position());
}

TZABaseArchiver::TBusyScope::TBusyScope(TZABaseArchiver& archiver) : FArchiver(archiver) { ++FArchiver.FBusyDepth; }

TZABaseArchiver::TBusyScope::~TBusyScope() {
    if (--FArchiver.FBusyDepth == 0 && FArchiver.FCloseRequested) {
        FArchiver.FCloseRequested = false;
        FArchiver.CloseArchive();
    }
}

void TZABaseArchiver::CheckNotBusy() const {
    if (FBusyDepth > 0) throw rtl::Exception(u"The archive cannot be opened while it is being processed");
}

void TZABaseArchiver::CheckActive() const {
    if (!FActive) throw EZAException(errArchiveNotOpen, this);
}

void TZABaseArchiver::CheckNotInUpdate() const {
    if (InUpdate()) throw EZAException(errUpdateNotEnded, this);
}

void TZABaseArchiver::BeginUpdate() {
    if (FSpanningMode != smNone && FUpdated) throw EZAException(errSecondTransaction, nullptr);
    if (FUpdateCount == 0) {
        SetActive(true);
        bool readOnlyFile = (FileOpenMode & 0xFF03) == 0;
        if (readOnlyFile && !IsCustomStream && !FInMemory) throw EZAException(errReadOnlyArchive, this);
        DMHandle->RBCDir.Assign(DMHandle->CDir);
    }
    ++FUpdateCount;
}

void TZABaseArchiver::EndUpdate() {
    if (FUpdateCount <= 0) return;
    if (FUpdateCount >= 2) {
        --FUpdateCount;
        return;
    }
    // This engine has no pending changes to apply: ending the outermost transaction only closes it.
    FUpdated = true;
    FUpdateCount = 0;
    if (FSpanningMode != smNone && FileOpenMode == rtl::fmCreate) FileOpenMode = 0x22;
}

void TZABaseArchiver::CancelUpdate() {
    if (FUpdateCount > 0) FUpdateCount = 0;
}

}  // namespace zipengine
