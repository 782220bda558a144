/*
 * Adapts the Zip archiver for the command line. The constructor routes the engine's per-file and
 * overall progress events into OnFileEvent and OnOverallEvent, which feed the optional bar and
 * count finished entries. The password and failure hooks let the base class decide first, then
 * count and report each skipped or failed entry through FReport. BeginBatch belongs before each
 * batch, since it resets the counts and the bar.
 */
#include "cli/reporting_archiver.h"

#include <utility>

#include "engine/errors.h"
#include "engine/name_forms.h"
#include "rtl/strings.h"

namespace cli {

using namespace zipengine;

TReportingArchiver::TReportingArchiver(std::function<void(const std::string&)> report, TProgressBar* bar)
    : FReport(std::move(report)), FBar(bar) {
    // Only the file name and phase are used; the other event arguments are ignored.
    OnFileProgress = [this](TZABaseArchiver*, const std::u16string& FileName, double, TZAProcessOperation,
                            TZAProgressPhase ProgressPhase, bool&) { OnFileEvent(FileName, ProgressPhase); };
    OnOverallProgress = [this](TZABaseArchiver*, double Progress, TZAProcessOperation, TZAProgressPhase ProgressPhase,
                               bool&) { OnOverallEvent(Progress, ProgressPhase); };
}

void TReportingArchiver::BeginBatch(int entryCount) {
    FCounts = {};
    FCurrentSkipped = false;
    if (FBar) FBar->Start(entryCount);
}

std::string TReportingArchiver::DisplayName(const std::u16string& engineName) {
    return rtl::ToUtf8(SlashName(engineName));
}

void TReportingArchiver::OnFileEvent(const std::u16string& FileName, TZAProgressPhase ProgressPhase) {
    if (ProgressPhase == ppStart) {
        // Each entry starts out unskipped; DoOnPassword may mark it before its end event.
        FCurrentSkipped = false;
        if (FBar) FBar->SetEntry(DisplayName(FileName));
    } else if (ProgressPhase == ppEnd) {
        // A skipped entry also ends normally; it was counted when it was skipped.
        if (!FCurrentSkipped) ++FCounts.Done;
        if (FBar) FBar->EntryDone();
    }
}

void TReportingArchiver::OnOverallEvent(double Progress, TZAProgressPhase ProgressPhase) {
    if (FBar && ProgressPhase == ppProcess) FBar->SetPercent(Progress);
}

void TReportingArchiver::DoOnPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) {
    // The base class fills in the password or sets SkipFile; only a skip is counted and reported.
    TZipArchiver::DoOnPassword(FileName, NewPassword, SkipFile);
    if (!SkipFile) return;
    FCurrentSkipped = true;
    ++FCounts.Skipped;
    FReport("skipped: " + DisplayName(FileName) + ": " + rtl::ToUtf8(EZAException(errInvalidPassword, this).Message()));
}

void TReportingArchiver::DoOnProcessFileFailure(const std::u16string& FileName, TZAProcessOperation Operation,
                                                int32_t NativeError, int32_t ErrorCode,
                                                const std::u16string& ErrorMessage, TZAAction& Action) {
    TZipArchiver::DoOnProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
    // A retried entry is tried again, so it is neither counted nor reported yet.
    if (Action == fxaRetry) return;
    ++FCounts.Failed;
    if (Action == fxaAbort) FCounts.Aborted = true;
    FReport("failed: " + DisplayName(FileName) + ": " + rtl::ToUtf8(ErrorMessage));
}

}  // namespace cli
