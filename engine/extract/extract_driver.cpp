// The extraction driver: ExtractFiles, the per-entry driver shared with testing, and the extraction of one entry
// into a file.
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>

#include "engine/archiver.h"
#include "engine/crypto/aes_keys_ahead.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors.h"
#include "engine/extract/extra_times.h"
#include "engine/extract/extraction_run.h"
#include "engine/extract/output_file.h"
#include "engine/extract/output_path.h"
#include "engine/name_forms.h"
#include "engine/processing_lock.h"
#include "engine/value_restorer.h"
#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

constexpr uint16_t kUnixHost = 3;
// Permission bits restored from a Unix entry: read, write and execute for owner, group and others; never setuid,
// setgid or sticky.
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kWriteBits = 0222;
constexpr mode_t kDefaultFileMode = 0666;
// A link target longer than the system's path limit cannot be a path.
constexpr int64_t kMaxLinkTarget = 4095;

bool HasWildcards(const std::u16string& mask) { return mask.find_first_of(u"*?") != std::u16string::npos; }

bool IsExtractOrTest(TZAProcessOperation op) { return op == poExtract || op == poTest; }

int32_t PackedDosDateTime(const TZAZipCentralDir& record) {
    return static_cast<int32_t>((uint32_t(record.lastModDate) << 16) | record.lastModTime);
}

// Whether the overwrite mode lets an existing file be replaced by the entry; omPrompt is asked elsewhere.
// existing: the file's last-write time as a packed local DOS date-time, -1 when unreadable.
bool ModeAllowsReplace(TZAOverwriteMode mode, int32_t existing, int32_t stored) {
    switch (mode) {
        case omAlways: return true;
        case omNever: return false;
        case omIfNewer: return existing < stored;
        case omIfOlder: return existing > stored;
        default: return true;
    }
}

// The permission bits a new file gets (the umask applies on creation): a Unix entry's own rwx bits, otherwise
// read and write for all; the read-only attribute takes the write bits away.
// A Unix entry's own rwx bits, or 0 when it has none.
mode_t UnixPermissions(uint32_t attr, uint16_t versionMadeBy) {
    if ((versionMadeBy >> 8) != kUnixHost) return 0;
    return static_cast<mode_t>(attr >> 16) & kPermissionBits;
}

mode_t PermissionsFor(uint32_t attr, uint16_t versionMadeBy) {
    mode_t mode = kDefaultFileMode;
    if (const mode_t unixMode = UnixPermissions(attr, versionMadeBy)) mode = unixMode;
    if (attr & rtl::faReadOnly) mode &= ~kWriteBits;
    return mode;
}

// The entry's modification time: from an extra block, else from its DOS date and time when that is valid.
std::optional<TEntryTime> EntryTime(const TExtraTimes& extraTimes, const TZAZipCentralDir& record,
                                    TExtractionRun& run) {
    if (std::optional<TEntryTime> time = extraTimes.Modification()) return time;
    const int32_t dosTime = PackedDosDateTime(record);
    if (!rtl::IsValidDosDateTime(dosTime)) return std::nullopt;
    if (run.LastDosTime != dosTime) {
        run.LastDosTime = dosTime;
        run.LastUnixTime = rtl::DosDateTimeToUnix(dosTime);
    }
    return TEntryTime{run.LastUnixTime, 0};
}

// The failure with a reason added before the code suffix, so that the message says why.
EZAException WithReason(EZAException failure, const std::u16string& reason) {
    std::u16string message = failure.Message();
    const size_t suffix = message.rfind(u" - Native error: ");
    message.insert(suffix == std::u16string::npos ? message.size() : suffix, u": " + reason);
    failure.SetMessage(message);
    return failure;
}

// Where one entry goes: the base folder (taken as it is), the folders below it (walked without following links)
// and the name in the last of them.
struct TOutputPlace {
    std::string Base;
    std::vector<std::string> Folders;
    std::string Leaf;
};

// A complete path from a handler is used as it stands: all of it but its last component is the base.
TOutputPlace CompletePlace(const std::u16string& path) {
    std::vector<std::string> parts = PathComponents(path);
    TOutputPlace place;
    if (!parts.empty()) {
        place.Leaf = parts.back();
        parts.pop_back();
    }
    const bool rooted = !path.empty() && rtl::IsPathDelimiter(path[0]);
    place.Base = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) place.Base += (i > 0 ? "/" : "") + parts[i];
    if (place.Base.empty()) place.Base = ".";
    return place;
}

std::u16string DisplayFolder(const std::string& base, const std::vector<std::string>& folders, size_t count) {
    std::u16string shown = rtl::FromUtf8(base);
    for (size_t i = 0; i < count && i < folders.size(); ++i)
        shown = WithTrailingSeparator(shown) + rtl::FromUtf8(folders[i]);
    return shown;
}

std::u16string WalkFailureReason(const TFolderWalkError& e) {
    const std::u16string folder = rtl::FromUtf8(e.Folder);
    switch (e.Kind) {
        case TFolderWalkError::LinkInPath: return u"\"" + folder + u"\" is a symbolic link, which is not followed";
        case TFolderWalkError::NotAFolder: return u"\"" + folder + u"\" is not a folder";
        case TFolderWalkError::CannotCreate: break;
    }
    return rtl::SysErrorMessage(e.Errno);
}

}  // namespace

void TZABaseArchiver::ExtractFiles() {
    CheckActive();
    CheckNotInUpdate();
    TagByFileMasks();
    ProcessTaggedItems(poExtract, -1);
}

void TZABaseArchiver::ExtractFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                   const std::u16string& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    if (FOptions.Recurse() || HasWildcards(FileMask) || !ExclusionMask.empty() || SearchAttr != DefaultSearchAttr) {
        TagByMask(FileMask, SearchAttr, ExclusionMask);
        ProcessTaggedItems(poExtract, -1);
        return;
    }
    // One exact name: only that entry, and nothing at all when it is not there.
    TZAArchiveItem found;
    if (!FindFirst(FileMask, found, SearchAttr, ExclusionMask)) return;
    const int32_t index = found.Handle.ItemNo;
    DMHandle->CDir.ItemsPtr(index).Tagged = true;
    ProcessTaggedItems(poExtract, index);
}

void TZABaseArchiver::ProcessTaggedItems(TZAProcessOperation operation, int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(ProcessingLock());
    TBusyScope busy(*this);
    FProcessedFileNo = 0;
    FProcessedFileCount = 0;
    FProgressCancel = false;
    FProgressEnabled = true;

    TZADirArray& dir = DMHandle->CDir;
    if (index == -1) {
        for (int32_t i = 0; i < dir.Count(); ++i)
            if (dir.ItemsPtr(i).Tagged) ++FProcessedFileCount;
    } else {
        FProcessedFileCount = 1;
    }

    // The keys of AES entries are derived a few entries ahead on a second thread, which ends with the batch. A
    // batch started from an event handler of another one shares the outer batch's.
    struct TEndKeysAhead {
        std::unique_ptr<TAesKeysAhead>* Keys;  // nullptr when an outer batch owns them
        ~TEndKeysAhead() {
            if (Keys) Keys->reset();
        }
    } const endKeysAhead{FKeysAhead ? nullptr : &FKeysAhead};
    if (!FKeysAhead) {
        FKeysAhead = std::make_unique<TAesKeysAhead>();
        FKeysAheadEnd = 0;
    }

    const bool reportsProgress = IsExtractOrTest(operation);
    TExtractionRun run;
    TValueRestorer<TExtractionRun*> currentRun(FExtractionRun, &run);
    TZAAction action = fxaIgnore;
    if (reportsProgress) DoOnOverallProgress(0.0, operation, ppStart, FProgressCancel);
    if (!FProgressCancel) {
        bool leave = false;
        for (int32_t i = index == -1 ? 0 : index; !leave && i >= 0 && i < dir.Count(); ++i) {
            if (!dir.ItemsPtr(i).Tagged) {
                if (index == -1) continue;
                break;
            }
            dir.ItemsPtr(i).Operation = operation;
            DeriveKeysAhead(i);
            do {
                action = fxaIgnore;
                std::u16string name;
                try {
                    name = EngineName(dir.ItemsPtr(i).Name);
                    bool confirm = true;
                    DoOnConfirmProcessFile(name, operation, confirm);
                    if (!confirm) break;
                    if (FCurrentDir.empty()) FCurrentDir = rtl::GetCurrentDir();
                    const std::u16string dest = WithTrailingSeparator(FBaseDir.empty() ? FCurrentDir : FBaseDir);
                    const std::u16string storedName = dir.ItemsPtr(i).Name;
                    if (reportsProgress) {
                        DoOnFileProgress(storedName, 0.0, operation, ppStart, FProgressCancel);
                        if (FProgressCancel) {
                            leave = true;
                            break;
                        }
                    }
                    if (operation == poExtract)
                        ExtractItemToFile(i, name, dest);
                    else if (operation == poTest)
                        TestItem(i, name);
                    const bool saved = FProgressCancel;
                    if (reportsProgress) DoOnFileProgress(storedName, 100.0, operation, ppEnd, FProgressCancel);
                    FProgressCancel = FProgressCancel || saved;
                    if (FProgressCancel) {
                        leave = true;
                        break;
                    }
                    ++FProcessedFileNo;
                } catch (const EZAException& e) {
                    DoOnProcessFileFailure(name, operation, e.NativeError, e.ErrorCode, e.Message(), action);
                }
            } while (action == fxaRetry);
            if (action == fxaAbort || FProgressCancel) leave = true;
            if (index != -1) break;
        }
        if (!leave && action != fxaAbort && !FProgressCancel && !CreateLinkEntries(run)) action = fxaAbort;
        if (!leave && action != fxaAbort && !FProgressCancel) ApplyFolderEntries(run.Folders, run.FolderEntries);
        // Only a batch that got past its start reports its end.
        const bool saved = FProgressCancel;
        if (reportsProgress) DoOnOverallProgress(100.0, operation, ppEnd, FProgressCancel);
        FProgressCancel = FProgressCancel || saved;
    }
    if (FProgressCancel || action == fxaAbort) CancelUpdate();
}

void TZABaseArchiver::ExtractItemToFile(int32_t index, std::u16string name, std::u16string dest) {
    const TDirItem& item = DMHandle->CDir.ItemsPtr(index);
    const std::u16string storedName = item.Name;
    const std::string comment = item.Comment;
    const TZAZipCentralDir record = item.CentralDir;
    TExtraTimes extraTimes;
    for (const TZAExtraFieldDataBlock& block : item.ExtraFields)
        extraTimes.Add(block.headerID, block.pData.data(), block.pData.size());
    uint32_t attr = record.externalAttr;
    // A batch entered some other way than through ProcessTaggedItems still gets a run of its own.
    std::optional<TExtractionRun> ownRun;
    TExtractionRun& run = FExtractionRun ? *FExtractionRun : ownRun.emplace();

    const std::u16string archiveName = name;
    DoOnExtractFile(name, attr, comment);
    const bool isFolder = (record.externalAttr & rtl::faDirectory) != 0 || IsFolderName(storedName);
    TOutputPlace place;
    if (name == archiveName) {
        // A name from the archive stays inside the destination folder.
        std::u16string confined;
        if (!ConfineArchiveName(archiveName, confined))
            throw WithReason(EZAException(errCannotCreateFile, {dest + archiveName}, this),
                             u"the name climbs out of the destination");
        name = confined;
        place = {rtl::NativePath(dest), PathComponents(confined), {}};
    } else if (IsCompletePath(name)) {
        dest.clear();
        place = CompletePlace(name);
        if (isFolder && !place.Leaf.empty()) place = CompletePlace(WithTrailingSeparator(name) + u".");
    } else {
        place = {rtl::NativePath(dest), PathComponents(name), {}};
    }
    if (place.Leaf.empty() && !isFolder && !place.Folders.empty()) {
        place.Leaf = place.Folders.back();
        place.Folders.pop_back();
    }

    int folder = -1;
    if (!FOptions.CreateDirs()) {
        if (isFolder) return;  // nothing at all is made
        place.Folders.clear();
        name = rtl::ExtractFileName(name);
        try {
            folder = run.Folders.Open(place.Base, {}, false);
        } catch (const TFolderWalkError& e) {
            throw WithReason(EZAException(errCannotCreateFile, {dest + name}, this), WalkFailureReason(e));
        }
    } else {
        try {
            folder = run.Folders.Open(place.Base, place.Folders, true);
        } catch (const TFolderWalkError& e) {
            const std::u16string wanted = DisplayFolder(place.Base, place.Folders, place.Folders.size());
            throw WithReason(EZAException(errCannotCreateDir, {wanted}, this), WalkFailureReason(e));
        }
    }
    if (isFolder) {
        // Only folders below the base: the destination itself is the user's.
        if (!place.Folders.empty()) {
            const mode_t unixMode = FOptions.SetAttributes() ? UnixPermissions(attr, record.versionMadeBy) : 0;
            run.FolderEntries.push_back({place.Base, place.Folders, unixMode, EntryTime(extraTimes, record, run)});
        }
        return;
    }

    std::u16string target = dest + name;
    // A file entry whose name is nothing but a drive or separators: the message names the entry.
    if (place.Leaf.empty()) throw EZAException(errCannotCreateFile, {dest + archiveName}, this);
    const bool looksAtExisting = !FOptions.ReplaceReadOnly() || FOptions.OverwriteMode() != omAlways;
    struct stat existing {};
    if (looksAtExisting && ::fstatat(folder, place.Leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(existing.st_mode)) {
        // What a link shows is what the user sees; the link itself is what gets replaced.
        struct stat shown {};
        const bool readable = ::fstatat(folder, place.Leaf.c_str(), &shown, 0) == 0;
        if (!FOptions.ReplaceReadOnly() && readable && (shown.st_mode & S_IWUSR) == 0) return;
        if (FOptions.OverwriteMode() == omPrompt) {
            bool confirm = false;
            const std::u16string asked = target;
            DoOnConfirmOverwrite(name, target, confirm);
            if (!confirm) return;
            if (target != asked) {
                // The handler named another file: used as it stands.
                place = CompletePlace(target);
                try {
                    folder = run.Folders.Open(place.Base, {}, false);
                } catch (const TFolderWalkError& e) {
                    throw WithReason(EZAException(errCannotCreateFile, {target}, this), WalkFailureReason(e));
                }
            }
        } else {
            const int32_t age = readable ? rtl::UnixToDosDateTime(shown.st_mtime) : -1;
            if (!ModeAllowsReplace(FOptions.OverwriteMode(), age, PackedDosDateTime(record))) return;
        }
    }

    const std::optional<TEntryTime> time = EntryTime(extraTimes, record, run);

    if (IsLinkEntry(record.versionMadeBy, record.externalAttr) && !isFolder) {
        if (item.UncompressedSize() > kMaxLinkTarget)
            throw WithReason(EZAException(errCannotCreateFile, {target}, this), u"the link target is too long");
        rtl::TMemoryStream linkTarget;
        ExtractItemToStream(index, linkTarget, 0, 0);
        if (FSkipFile || FProgressCancel) return;
        const std::string bytes(reinterpret_cast<const char*>(linkTarget.Memory()),
                                static_cast<size_t>(linkTarget.Size()));
        const std::u16string refused = RefusedLinkTarget(bytes, place.Folders.size());
        if (!refused.empty()) throw WithReason(EZAException(errCannotCreateFile, {target}, this), refused);
        run.Links.push_back({EngineName(storedName), target, place.Base, place.Folders, place.Leaf, bytes, time});
        return;
    }

    const mode_t mode = FOptions.SetAttributes() ? PermissionsFor(attr, record.versionMadeBy) : kDefaultFileMode;
    std::optional<TOutputFile> file;
    try {
        file.emplace(folder, run.Folders.Generation(), place.Leaf, mode, target, run.UnnamedFiles);
    } catch (const rtl::Exception& e) {
        throw EZAException(errCannotCreateFile, {target}, this);
    }
    // A failed, skipped or cancelled entry's file goes with `file`: an existing file of that name stays untouched.
    ExtractItemToStream(index, *file, 0, 0);
    if (FSkipFile || FProgressCancel) return;
    if (time) file->SetModificationTime(*time);
    if (FOptions.FlushBuffers() && run.Folders.IsRemovable(folder)) file->Flush();
    if (!file->Commit()) throw EZAException(errCannotCreateFile, {target}, this);
}

bool TZABaseArchiver::CreateLinkEntries(TExtractionRun& run) {
    for (const TLinkEntry& link : run.Links) {
        TZAAction action = fxaIgnore;
        do {
            action = fxaIgnore;
            try {
                int folder = -1;
                try {
                    folder = run.Folders.Open(link.Base, link.Folder, true);
                } catch (const TFolderWalkError& e) {
                    throw WithReason(EZAException(errCannotCreateFile, {link.Target}, this), WalkFailureReason(e));
                }
                const int error = CreateLink(folder, link.Leaf, link.LinkTarget, link.Time);
                if (error != 0)
                    throw WithReason(EZAException(errCannotCreateFile, {link.Target}, this),
                                     rtl::SysErrorMessage(error));
            } catch (const EZAException& e) {
                DoOnProcessFileFailure(link.Name, poExtract, e.NativeError, e.ErrorCode, e.Message(), action);
            }
        } while (action == fxaRetry);
        if (action == fxaAbort || FProgressCancel) return false;
    }
    return true;
}

}  // namespace zipengine
