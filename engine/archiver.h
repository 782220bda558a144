// The archiver: the one object through which the engine is used. TZABaseArchiver holds the archive's name,
// folders, options, password, event handlers and, while open, the archive stream and its directory manager;
// TZipArchiver fixes it to the ZIP format. The engine is read-only: no archive-writing operation is offered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/extract/archive_item.h"
#include "engine/extract/entry_decoder_host.h"
#include "engine/options.h"
#include "engine/types.h"
#include "rtl/component.h"
#include "rtl/streams.h"

namespace zipengine {

class TZABaseArchiver;
class TZADirManager;
struct TExtractionRun;
struct TDirItem;
struct TPositionedEntry;
struct TZAClassicKeys;

using TStringList = std::vector<std::u16string>;

// Event handlers. The first argument is always the archiver; reference arguments are read back by the engine.
using TZAFileProgressEvent =
    std::function<void(TZABaseArchiver* Sender, const std::u16string& FileName, double Progress,
                       TZAProcessOperation Operation, TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAProgressEvent = std::function<void(TZABaseArchiver* Sender, double Progress, TZAProcessOperation Operation,
                                            TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZACopyTempFileProgressEvent =
    std::function<void(TZABaseArchiver* Sender, double Progress, TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAConfirmOverwriteEvent = std::function<void(TZABaseArchiver* Sender, const std::u16string& SourceFileName,
                                                    std::u16string& DestFileName, bool& Confirm)>;
using TZAConfirmProcessFileEvent = std::function<void(TZABaseArchiver* Sender, const std::u16string& FileName,
                                                      TZAProcessOperation Operation, bool& Confirm)>;
using TNotifyEvent = std::function<void(TZABaseArchiver* Sender)>;
using TZAOnPasswordEvent = std::function<void(TZABaseArchiver* Sender, const std::u16string& FileName,
                                              std::string& NewPassword, bool& SkipFile)>;
using TZAProcessFileFailureEvent =
    std::function<void(TZABaseArchiver* Sender, const std::u16string& FileName, TZAProcessOperation Operation,
                       int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage, TZAAction& Action)>;
using TZAOnRequestBlankVolumeEvent =
    std::function<void(TZABaseArchiver* Sender, int32_t VolumeNumber, std::u16string& VolumeFileName, bool& Cancel)>;
using TZAOnRequestFirstVolumeEvent =
    std::function<void(TZABaseArchiver* Sender, std::u16string& VolumeFileName, bool& Cancel)>;
using TZAOnRequestLastVolumeEvent =
    std::function<void(TZABaseArchiver* Sender, std::u16string& VolumeFileName, bool& Cancel)>;
using TZAOnRequestMiddleVolumeEvent =
    std::function<void(TZABaseArchiver* Sender, int32_t VolumeNumber, std::u16string& VolumeFileName, bool& Cancel)>;
using TZAOnDiskFullEvent = std::function<void(TZABaseArchiver* Sender, int32_t VolumeNumber,
                                              const std::u16string& VolumeFileName, bool& Cancel)>;
using TZAProcessVolumeFailureEvent =
    std::function<void(TZABaseArchiver* Sender, TZAProcessOperation Operation, int32_t VolumeNumber,
                       const std::u16string& VolumeFileName, bool& Cancel)>;
using TZAOnStoreFileEvent = std::function<void(TZABaseArchiver* Sender, std::u16string& FileName, int32_t& FileAttr,
                                               std::string& Comment, const std::u16string& OriginalFileName)>;
using TZAOnExtractFileEvent = std::function<void(TZABaseArchiver* Sender, std::u16string& FileName, uint32_t& FileAttr,
                                                 const std::string& Comment)>;

// The archiver is the host of the entry decoder; nobody else sees that side of it.
class TZABaseArchiver : public rtl::TComponent, private TEntryDecoderHost {
public:
    explicit TZABaseArchiver(rtl::TComponent* owner = nullptr);
    ~TZABaseArchiver() override;

    // ---- Properties ----
    bool ExtractCorruptedFiles() const { return FExtractCorruptedFiles; }
    void SetExtractCorruptedFiles(bool value) { FExtractCorruptedFiles = value; }
    TZACompressionLevel CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(TZACompressionLevel value);
    uint8_t CompressionMode() const { return FCompressionMode; }
    // Values above 9 are refused with code 5.
    void SetCompressionMode(uint8_t value);
    // "6.80 ": the version, a blank and the (empty) edition. Writing has no effect.
    std::u16string CurrentVersion() const;
    void SetCurrentVersion(const std::u16string&) {}
    const std::string& Password() const { return FPassword; }
    virtual void SetPassword(const std::string& value);
    const std::u16string& FileName() const { return FFileName; }
    void SetFileName(const std::u16string& value) { FFileName = value; }
    const std::u16string& BaseDir() const { return FBaseDir; }
    void SetBaseDir(const std::u16string& value) { FBaseDir = value; }
    const std::u16string& TempDir() const { return FTempDir; }
    void SetTempDir(const std::u16string& value) { FTempDir = value; }
    TZASpanningMode SpanningMode() const { return FSpanningMode; }
    // Refused with rtl::Exception "Cannot set spanning mode on open archive" while open.
    void SetSpanningMode(TZASpanningMode value);
    TZASpanningOptions& SpanningOptions() { return FSpanningOptions; }
    const std::u16string& SFXStub() const { return FSFXStub; }
    void SetSFXStub(const std::u16string& value) { FSFXStub = value; }
    TZAOptions& Options() { return FOptions; }
    const TZAOptions& Options() const { return FOptions; }
    TStringList& FileMasks() { return FFileMasks; }
    void SetFileMasks(const TStringList& value) { FFileMasks = value; }
    TStringList& ExclusionMasks() { return FExclusionMasks; }
    void SetExclusionMasks(const TStringList& value) { FExclusionMasks = value; }
    TStringList& NoCompressionMasks() { return FNoCompressionMasks; }
    void SetNoCompressionMasks(const TStringList& value) { FNoCompressionMasks = value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool value);
    bool OpenCorruptedArchives() const { return FOpenCorruptedArchives; }
    void SetOpenCorruptedArchives(bool value) { FOpenCorruptedArchives = value; }

    const TZAVolumeNumberInfo& VolumeNumberInfo() const { return FVolumeNumberInfo; }
    // Size of the archive stream; code 13 when closed.
    int64_t Size();
    // Number of entries that are not folders; code 13 when closed.
    int32_t FileCount();
    // Whether a file named FileName exists (links followed).
    bool Exists() const;
    bool InUpdate() const { return FUpdateCount > 0; }
    bool Active() const { return FActive; }
    void SetActive(bool value);
    // The archive comment (8-bit, unconverted) while open, otherwise empty.
    std::string Comment() const;

    // ---- Events (assign a handler to replace the default behaviour) ----
    TZAFileProgressEvent OnFileProgress;
    TZAProgressEvent OnOverallProgress;
    TZACopyTempFileProgressEvent OnCopyTempFileProgress;
    TZAConfirmOverwriteEvent OnConfirmOverwrite;
    TZAConfirmProcessFileEvent OnConfirmProcessFile;
    TNotifyEvent AfterOpen;
    TZAOnPasswordEvent OnPassword;
    TZAProcessFileFailureEvent OnProcessFileFailure;
    TZAOnRequestBlankVolumeEvent OnRequestBlankVolume;
    TZAOnRequestFirstVolumeEvent OnRequestFirstVolume;
    TZAOnRequestLastVolumeEvent OnRequestLastVolume;
    TZAOnRequestMiddleVolumeEvent OnRequestMiddleVolume;
    TZAOnDiskFullEvent OnDiskFull;
    TZAOnStoreFileEvent OnStoreFile;
    TZAOnExtractFileEvent OnExtractFile;

    // ---- Open and close ----
    // Opens FileName: create mode when it does not exist or InMemory is set, else read-write or shared read.
    void OpenArchive();
    // Opens FileName with a file mode word (0 = read, no sharing; 0xFF00 = create).
    void OpenArchive(uint16_t mode);
    // Opens an archive held in the caller's stream, which the archiver never frees.
    void OpenArchive(rtl::TStream& stream, bool create);
    // Never raises.
    void CloseArchive();
    void BeginUpdate();
    void EndUpdate();
    void CancelUpdate();

    // ---- Search ----
    bool FindFirst(TZAArchiveItem& F);
    bool FindFirst(const std::u16string& FileMask, TZAArchiveItem& F, int32_t SearchAttr,
                   const std::u16string& ExclusionMask);
    bool FindNext(TZAArchiveItem& F);

    // ---- Extraction and testing ----
    void ExtractFiles();
    void ExtractFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void TestFiles();
    void TestFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void ExtractToStream(const std::u16string& FileName, rtl::TStream& Stream);
    // Copies Count bytes of the entry, from StartPosition on, into Buffer.
    void ExtractToBuffer(const std::u16string& FileName, void* Buffer, int32_t Count, int64_t StartPosition);
    void ExtractToString(const std::u16string& FileName, std::u16string& Text);
    bool IsFilePasswordValid(const std::u16string& FileName, const std::string& Password);
    bool IsValidArchiveFile();

    // The directory manager of the open archive (nullptr when closed).
    TZADirManager* DirManager() const { return DMHandle.get(); }

protected:
    // ---- Virtual operations, in slot order ----
    virtual void UpdateCompressionMethod();
    virtual void DoOnOverallProgress(double Progress, TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                     bool& Cancel);
    virtual void DoOnFileProgress(const std::u16string& FileName, double Progress, TZAProcessOperation Operation,
                                  TZAProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoOnCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoOnConfirmOverwrite(const std::u16string& SourceFileName, std::u16string& DestFileName,
                                      bool& Confirm);
    virtual void DoOnConfirmProcessFile(const std::u16string& FileName, TZAProcessOperation Operation, bool& Confirm);
    virtual void DoOnPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile);
    virtual void DoOnProcessFileFailure(const std::u16string& FileName, TZAProcessOperation Operation,
                                        int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage,
                                        TZAAction& Action);
    virtual void DoOnRequestBlankVolume(int32_t VolumeNumber, std::u16string& VolumeFileName, bool& Cancel);
    virtual void DoOnRequestFirstVolume(std::u16string& VolumeFileName, bool& Cancel);
    virtual void DoOnRequestLastVolume(std::u16string& VolumeFileName, bool& Cancel);
    virtual void DoOnRequestMiddleVolume(int32_t VolumeNumber, std::u16string& VolumeFileName, bool& Cancel);
    virtual void DoOnDiskFull(int32_t VolumeNumber, const std::u16string& VolumeFileName, bool& Cancel);
    virtual void DoOnProcessVolumeFailure(TZAProcessOperation Operation, int32_t VolumeNumber,
                                          const std::u16string& VolumeFileName, bool& Cancel);
    virtual void DoOnStoreFile(std::u16string& FileName, int32_t& FileAttr, std::string& Comment,
                               const std::u16string& OriginalFileName);
    virtual void DoOnExtractFile(std::u16string& FileName, uint32_t& FileAttr, const std::string& Comment);

    // The handler of DoOnProcessVolumeFailure; no property exposes it.
    TZAProcessVolumeFailureEvent FOnProcessVolumeFailure;

    // ---- State (names as the engine's other modules use them) ----
    std::u16string FCurrentDir;
    int32_t FUpdateCount = 0;
    bool FActive = false;
    bool isZIPFormat = false;
    bool IsCustomStream = false;
    std::u16string FFileName;
    std::u16string VolumeFileName;
    TZAVolumeNumberInfo FVolumeNumberInfo;
    uint16_t FileOpenMode = 0;
    std::u16string FTempDir;
    std::u16string FBaseDir;
    std::u16string FSFXStub;
    TZAOptions FOptions;
    TStringList FFileMasks;
    TStringList FExclusionMasks;
    TStringList FNoCompressionMasks;
    bool FInMemory = false;
    int32_t FProcessedFileNo = 0;
    int32_t FProcessedFileCount = 0;
    int64_t FProcessedFilesTotalSize = 0;
    int64_t FProcessedFilesSize = 0;
    bool FProgressCancel = false;
    bool FProgressEnabled = false;
    bool FSkipFile = false;
    TZASpanningMode FSpanningMode = smNone;
    TZASpanningOptions FSpanningOptions;
    bool FExtractCorruptedFiles = false;
    bool FOpenCorruptedArchives = true;
    bool FUnicodeFilenames = false;
    bool FSuppressPasswordEvent = false;
    bool FUpdated = false;
    std::unique_ptr<TZADirManager> DMHandle;
    uint16_t FCompressionMethod = 0;
    TZACompressionAlgorithm FCompressionAlgorithm = caZLIB;
    TZACryptoAlgorithm FZACryptoAlgorithm = caPkzipClassic;
    uint8_t FCompressionMode = 0;
    TZACompressionLevel FCompressionLevel = clNone;
    std::string FPassword;
    // The archive stream: the current volume's file stream, a memory stream, or the caller's stream.
    rtl::TStream* FCompressedStream = nullptr;
    // Owns FCompressedStream unless it is the caller's.
    std::unique_ptr<rtl::TStream> FOwnedStream;
    TZip64Mode FZip64Mode = zmAuto;

private:
    // Keys of the next AES entries of a batch, derived on a second thread; present while a batch runs.
    std::unique_ptr<TAesKeysAhead> FKeysAhead;
    int32_t FKeysAheadEnd = 0;  // entries before this one have been looked at

    friend class TZADirManager;

    // Marks an operation that holds references into the open archive while it fires events. A handler that
    // closes the archive meanwhile cancels the run, and the close happens when the outermost operation ends;
    // opening another archive from such a handler is refused.
    class TBusyScope {
    public:
        explicit TBusyScope(TZABaseArchiver& archiver);
        ~TBusyScope();
        TBusyScope(const TBusyScope&) = delete;
        TBusyScope& operator=(const TBusyScope&) = delete;

    private:
        TZABaseArchiver& FArchiver;
    };
    int32_t FBusyDepth = 0;
    bool FCloseRequested = false;
    void CheckNotBusy() const;

    // ---- Open and close internals ----
    void InternalOpenArchive();
    void CreateNewArchive();
    void OpenExistingArchive();
    void OpenSelfExtractingArchive();
    void DetectSpanningMode();
    // A last-volume end record in a file that no other volume can join is used only as far as the file holds
    // everything it names (open code).
    void DistrustStrayEndRecord(bool found);
    // Makes the requested volume the archive stream; code 45 when the request ends cancelled.
    void OpenVolume(const TZAVolumeNumberInfo& request);
    // The same for volume number of an archive whose last volume is last.
    void OpenVolume(int32_t number, int32_t last);
    void OpenArchiveStream(const std::u16string& fileName);
    static std::unique_ptr<rtl::TStream> OpenArchiveFile(const std::u16string& fileName, uint16_t mode);
    void SetArchiveStream(std::unique_ptr<rtl::TStream> stream);
    void ReleaseArchiveStream();
    void DoAfterOpen();
    void CheckActive() const;
    void CheckNotInUpdate() const;
    // Writes the empty directory and end record of a new archive to which nothing was added.
    void WriteEmptyDirectory();

    // ---- Volumes ----
    // Name is replaced by the file name of volume Index (-1: the last volume).
    void GetVolumeFileName(std::u16string& Name, int32_t Index, bool Check);
    bool HasStub() const;

    // ---- Selection ----
    bool ItemMatchesSearch(int32_t index, const TInternalSearchRec& search);
    bool SearchItems(TZAArchiveItem& F);
    void FillArchiveItem(int32_t index, TZAArchiveItem& F);
    void TagByFileMasks();
    void TagByMask(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);

    // ---- Extraction ----
    void ProcessTaggedItems(TZAProcessOperation operation, int32_t index);
    // Asks for the keys of the tagged AES entries from index on, a few entries ahead (single-file archives only;
    // the salts are read here, on the caller's thread).
    void DeriveKeysAhead(int32_t index);
    void ExtractItemToFile(int32_t index, std::u16string name, std::u16string dest);
    // The link entries of the run, made after all its other entries; false when the batch was aborted.
    bool CreateLinkEntries(TExtractionRun& run);
    // Output folders and waiting links of the extraction batch in progress (none outside one).
    TExtractionRun* FExtractionRun = nullptr;
    // Decodes one entry into the stream; code 8 on bad data unless cancelled, skipped or corrupted files kept.
    void ExtractItemToStream(int32_t index, rtl::TStream& destination, int32_t count, int64_t offset);
    // Opens the volume on which entry index starts and positions the archive stream at its stored data;
    // rtl::EReadError for a local header that cannot be reached or read.
    TPositionedEntry PositionEntry(int32_t index);
    bool LocateEntry(const std::u16string& name, int32_t& index);
    // LocateEntry with Recurse off, as the extraction to memory looks names up; code 15 when not found.
    int32_t LocateNamedEntry(const std::u16string& name);
    void TestItem(int32_t index, const std::u16string& name);

    // ---- Host of the entry decoder ----
    rtl::TStream& NextVolume(int32_t number, int32_t last) override;
    // Fires the file and overall progress events when progress is enabled.
    bool Progress(const std::u16string& name, TZAProcessOperation operation, double fileShare) override;
    // Fires the password event; the answer becomes the archiver's password.
    bool AskPassword(const std::u16string& name, std::string& password) override;
    // Fires the disk-full event.
    bool RetryShortWrite() override;

    // ---- Traditional encryption ----
    bool CheckClassicHeader(rtl::TStream& stream, const std::string& password, TZAClassicKeys& keys, uint32_t crc32,
                            uint16_t lastModTime, uint16_t genPurposeFlag);
};

class TZipArchiver : public TZABaseArchiver {
public:
    explicit TZipArchiver(rtl::TComponent* owner = nullptr);

    void SetPassword(const std::string& value) override;

    TZip64Mode Zip64Mode() const { return FZip64Mode; }
    void SetZip64Mode(TZip64Mode value) { FZip64Mode = value; }
    bool UnicodeFilenames() const { return FUnicodeFilenames; }
    void SetUnicodeFilenames(bool value) { FUnicodeFilenames = value; }
    TZACryptoAlgorithm EncryptionMethod() const { return FZACryptoAlgorithm; }
    void SetEncryptionMethod(TZACryptoAlgorithm value) { FZACryptoAlgorithm = value; }
    uint16_t CompressionMethod() const { return FCompressionMethod; }

protected:
    void UpdateCompressionMethod() override;
};

}  // namespace zipengine
