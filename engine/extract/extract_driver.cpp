// The extraction driver: ExtractFiles, the per-entry driver shared with testing, and the extraction of one entry
// into a file.
#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors.h"
#include "engine/extract/output_path.h"
#include "engine/processing_lock.h"
#include "rtl/files.h"
#include "rtl/random.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

constexpr int32_t ErrCannotCreateFile = 19;
constexpr int32_t ErrCannotCreateDir = 20;

// Attributes that cannot be read although the file exists count as "system" (no read-only bit).
constexpr int32_t UnreadableAttributes = 4;
// Only the Windows attribute bits of the external attributes are applied; the high half holds other systems'
// permissions.
constexpr uint32_t WindowsAttributeBits = 0xFFFF;

bool HasWildcards(const std::u16string& mask) { return mask.find_first_of(u"*?") != std::u16string::npos; }

bool IsExtractOrTest(TZAProcessOperation op) { return op == poExtract || op == poTest; }

std::u16string LastComponent(const std::u16string& name) { return rtl::ExtractFileName(name); }

bool IsSymbolicLink(const std::u16string& path) {
    struct stat st {};
    return lstat(rtl::NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int32_t PackedDosDateTime(const TZAZipCentralDir& record) {
    return static_cast<int32_t>((uint32_t(record.lastModDate) << 16) | record.lastModTime);
}

// Whether the overwrite mode lets an existing file be replaced by the entry; omPrompt is asked elsewhere.
bool ModeAllowsReplace(TZAOverwriteMode mode, const std::u16string& target, int32_t stored) {
    switch (mode) {
        case omAlways: return true;
        case omNever: return false;
        case omIfNewer: return rtl::FileAge(target) < stored;
        case omIfOlder: return rtl::FileAge(target) > stored;
        default: return true;
    }
}

// The entry is written to a fresh file beside its target and takes the target's place only once it decoded
// completely: an entry that fails, is skipped or cancelled leaves a file that was there untouched.
std::u16string CreatePartFile(const std::u16string& target, std::unique_ptr<rtl::TFileStream>& file) {
    const std::u16string folder = rtl::ExtractFilePath(target);
    // Only the start of the target's name: the part file's name must fit wherever the target's name fits.
    std::u16string stem = rtl::ExtractFileName(target).substr(0, 32);
    if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
    const std::u16string base = u"." + stem + u".part";
    for (int attempt = 0;; ++attempt) {
        std::u16string candidate = folder + base + rtl::Format(u"%d", {rtl::Random(1000000)});
        if (rtl::FileExists(candidate) || IsSymbolicLink(candidate)) continue;
        try {
            file = std::make_unique<rtl::TFileStream>(candidate, rtl::fmCreate);
            return candidate;
        } catch (const rtl::Exception&) {
            if (attempt >= 3) throw;
        }
    }
}

// Stamps, flushes and closes the written part file; a complete one replaces the target and gets the entry's
// attributes, any other is deleted. False when the target could not be replaced.
bool FinishExtractedFile(std::unique_ptr<rtl::TFileStream>& file, const std::u16string& part,
                         const std::u16string& target, const TZAZipCentralDir& record, uint32_t attr, bool keep,
                         const TZAOptions& options) {
    if (keep && options.FlushBuffers() && rtl::IsRemovableDrive(target)) file->Flush();
    file.reset();
    if (!keep) {
        rtl::DeleteFile(part);
        return true;
    }
    rtl::FileSetDate(part, PackedDosDateTime(record));
    if (!rtl::RenameFile(part, target)) {
        rtl::DeleteFile(part);
        return false;
    }
    if (options.SetAttributes()) rtl::FileSetAttr(target, static_cast<int32_t>(attr & WindowsAttributeBits));
    return true;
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

    const bool reportsProgress = IsExtractOrTest(operation);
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
            do {
                action = fxaIgnore;
                std::u16string name;
                try {
                    name = rtl::ReplaceAll(dir.ItemsPtr(i).Name, u'/', u'\\');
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
    uint32_t attr = record.externalAttr;

    const std::u16string archiveName = name;
    DoOnExtractFile(name, attr, comment);
    if (name == archiveName) {
        // A name from the archive stays inside the destination folder.
        std::u16string confined;
        if (!ConfineArchiveName(archiveName, confined))
            throw EZAException(ErrCannotCreateFile, {dest + archiveName}, this);
        name = confined;
    } else if (IsCompletePath(name)) {
        dest.clear();
    }

    const bool isFolder =
        (record.externalAttr & rtl::faDirectory) != 0 || (!storedName.empty() && storedName.back() == u'/');
    if (!FOptions.CreateDirs()) {
        name = LastComponent(name);
    } else {
        // A folder entry is its own folder even when its name has no trailing separator.
        const std::u16string folder = dest + (isFolder ? name : rtl::ExtractFilePath(name));
        bool created = false;
        try {
            created = rtl::ForceDirectories(folder);
        } catch (...) {
            created = false;
        }
        if (!created) throw EZAException(ErrCannotCreateDir, {folder}, this);
    }
    if (isFolder) return;

    std::u16string target = dest + name;
    if (rtl::FileExists(target)) {
        if (!FOptions.ReplaceReadOnly()) {
            int32_t existing = rtl::FileGetAttr(target);
            if (existing == -1) existing = UnreadableAttributes;
            if (existing & rtl::faReadOnly) return;
        }
        if (FOptions.OverwriteMode() == omPrompt) {
            bool confirm = false;
            DoOnConfirmOverwrite(name, target, confirm);
            if (!confirm) return;
        } else if (!ModeAllowsReplace(FOptions.OverwriteMode(), target, PackedDosDateTime(record))) {
            return;
        }
    }

    std::unique_ptr<rtl::TFileStream> file;
    std::u16string part;
    try {
        part = CreatePartFile(target, file);
    } catch (...) {
        throw EZAException(ErrCannotCreateFile, {target}, this);
    }

    try {
        ExtractItemToStream(index, *file, 0, 0);
    } catch (...) {
        FinishExtractedFile(file, part, target, record, attr, false, FOptions);
        throw;
    }
    if (!FinishExtractedFile(file, part, target, record, attr, !FSkipFile && !FProgressCancel, FOptions))
        throw EZAException(ErrCannotCreateFile, {target}, this);
}

}  // namespace zipengine
