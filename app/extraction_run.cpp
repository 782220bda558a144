#include "app/extraction_run.h"

#include <set>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/name_forms.h"
#include "rtl/files.h"

namespace app {

namespace {

// The engine's default behaviour for every event (its own dialogs included), plus bookkeeping for the report and
// the observer's progress and cancellation.
class TObservedArchiver : public zipengine::TZipArchiver {
public:
    TObservedArchiver(TRunReport& report, const TRunObserver& observer) : FReport(report), FObserver(observer) {}

    // Learns the archive's files and folders once it is open. A folder entry is one the extraction makes a folder
    // of: its directory bit is set or its name ends with "/" (some tools set no attributes on folders).
    void CountFiles() {
        const zipengine::TZADirArray& dir = DirManager()->CDir;
        for (int32_t i = 0; i < dir.Count(); ++i) {
            const zipengine::TDirItem& item = dir.ItemsPtr(i);
            const bool folder = (item.CentralDir.externalAttr & rtl::faDirectory) != 0 ||
                                (!item.Name.empty() && item.Name.back() == u'/');
            if (folder)
                FFolders.insert(item.Name);
            else
                ++FReport.FileCount;
        }
        FReport.Opened = true;
    }

protected:
    void DoOnOverallProgress(double Progress, zipengine::TZAProcessOperation Operation,
                             zipengine::TZAProgressPhase ProgressPhase, bool& Cancel) override {
        TZipArchiver::DoOnOverallProgress(Progress, Operation, ProgressPhase, Cancel);
        ApplyCancelRequest(Cancel);
    }

    void DoOnFileProgress(const std::u16string& FileName, double Progress, zipengine::TZAProcessOperation Operation,
                          zipengine::TZAProgressPhase ProgressPhase, bool& Cancel) override {
        const bool cancelledBefore = Cancel;
        TZipArchiver::DoOnFileProgress(FileName, Progress, Operation, ProgressPhase, Cancel);
        if (IsFile(FileName)) {
            if (ProgressPhase == zipengine::ppStart) StartFile(FileName);
            // The driver reports the end of an entry even when the run was cancelled during it and its file removed.
            if (ProgressPhase == zipengine::ppEnd && !FCurrentSkipped && !cancelledBefore) ++FReport.Extracted;
            if (FObserver.Progress) {
                const int percent = ProgressPhase == zipengine::ppStart ? 0 : static_cast<int>(Progress);
                FObserver.Progress(zipengine::SlashName(FileName), FFileNo, FReport.FileCount, percent);
            }
        }
        ApplyCancelRequest(Cancel);
    }

    void DoOnPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) override {
        TZipArchiver::DoOnPassword(FileName, NewPassword, SkipFile);
        if (SkipFile && !FCurrentSkipped) {
            FCurrentSkipped = true;
            FReport.Skipped.push_back(zipengine::SlashName(FileName));
        }
    }

    void DoOnProcessFileFailure(const std::u16string& FileName, zipengine::TZAProcessOperation Operation,
                                int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage,
                                zipengine::TZAAction& Action) override {
        TZipArchiver::DoOnProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
        if (Action == zipengine::fxaRetry) return;
        FReport.Failed.push_back(zipengine::SlashName(FileName));
        if (Action == zipengine::fxaAbort) FReport.Aborted = true;
    }

private:
    bool IsFile(const std::u16string& storedName) const { return FFolders.count(storedName) == 0; }

    void StartFile(const std::u16string& name) {
        // A retried entry starts again under the same name and keeps its number.
        if (name == FCurrentName) return;
        FCurrentName = name;
        FCurrentSkipped = false;
        ++FFileNo;
    }

    void ApplyCancelRequest(bool& Cancel) {
        if (Cancel || !FObserver.CancelRequested || !FObserver.CancelRequested()) return;
        Cancel = true;
        FReport.Cancelled = true;
    }

    TRunReport& FReport;
    const TRunObserver& FObserver;
    std::set<std::u16string> FFolders;
    std::u16string FCurrentName;
    bool FCurrentSkipped = false;
    int FFileNo = 0;
};

}  // namespace

void ExtractArchive(const std::u16string& archivePath, const std::u16string& targetFolder, TRunReport& report,
                    const TRunObserver& observer) {
    report = TRunReport{};
    TObservedArchiver archiver(report, observer);
    archiver.SetPassword(kExportPassword);
    archiver.SetBaseDir(targetFolder + u"/export");
    archiver.SetFileName(archivePath);
    try {
        archiver.OpenArchive(0);
        archiver.CountFiles();
        archiver.Options().SetCreateDirs(true);
        archiver.Options().SetRecurse(true);
        archiver.Options().SetOverwriteMode(zipengine::omAlways);
        archiver.ExtractFiles(u"*.*", zipengine::DefaultSearchAttr, u"");
        archiver.CloseArchive();
    } catch (...) {
        if (report.Opened) report.Aborted = true;
        throw;
    }
}

}  // namespace app
