// The archiver as gobd-unzip drives it: the engine's own default dialogs (shown through the installed dialogs
// service) decide about wrong passwords and failed entries, and every entry that ends skipped or failed is
// reported with the engine's message and counted for the summary. Progress goes to an optional bar.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/progress_bar.h"
#include "engine/archiver.h"

namespace cli {

struct TBatchCounts {
    int Done = 0;     // entries that ended with their end event and were not skipped
    int Failed = 0;   // entries given up after a failure
    int Skipped = 0;  // encrypted entries whose password was not given
    bool Aborted = false;
};

class TReportingArchiver : public zipengine::TZipArchiver {
public:
    // report receives one finished line per skipped or failed entry; bar may be nullptr.
    TReportingArchiver(std::function<void(const std::string&)> report, TProgressBar* bar);

    // Starts counting a batch of entryCount entries (the bar's total).
    void BeginBatch(int entryCount);
    const TBatchCounts& Counts() const { return FCounts; }

    // Names as shown to the user: the stored name with "/" separators, as UTF-8.
    static std::string DisplayName(const std::u16string& engineName);

protected:
    void DoOnPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) override;
    void DoOnProcessFileFailure(const std::u16string& FileName, zipengine::TZAProcessOperation Operation,
                                int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage,
                                zipengine::TZAAction& Action) override;

private:
    void OnFileEvent(const std::u16string& FileName, zipengine::TZAProgressPhase ProgressPhase);
    void OnOverallEvent(double Progress, zipengine::TZAProgressPhase ProgressPhase);

    std::function<void(const std::string&)> FReport;
    TProgressBar* FBar;
    TBatchCounts FCounts;
    bool FCurrentSkipped = false;
};

}  // namespace cli
