// One extraction of an export archive, watched as it goes: which file is being decrypted and how far, which
// files were written, skipped or failed, and whether the run was cut short.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/export_password.h"

namespace app {

using zipengine::kExportPassword;

// What one run did. Files are counted, folders are not; names are the stored names with "/" separators.
struct TRunReport {
    bool Opened = false;                  // the archive was opened, so FileCount is known
    int FileCount = 0;                    // files in the archive
    int Extracted = 0;                    // files written completely
    std::vector<std::u16string> Skipped;  // the password did not fit and its prompt was cancelled
    std::vector<std::u16string> Failed;   // the failure question was answered with Ignore or Abort
    bool Aborted = false;                 // the failure question's Abort or an error ended the run early
    bool Cancelled = false;               // the observer asked the run to end
};

// Sees the run from the engine's progress events, on the caller's thread.
struct TRunObserver {
    // At the start of each file and after each chunk of it; fileNo counts files from 1, percent is the file's.
    std::function<void(const std::u16string& name, int fileNo, int fileCount, int percent)> Progress;
    // Asked at every progress event; true ends the run there (the file being written is removed).
    std::function<bool()> CancelRequested;
};

// Extracts every entry of the archive, with its folders, below targetFolder + "/export", replacing existing files,
// and records what happened in `report` (also when it raises). The engine's own dialogs (password, failure question)
// come from the installed rtl dialogs service. Raises the engine's or the file layer's rtl::Exception when the
// archive cannot be opened or reading it breaks off.
void ExtractArchive(const std::u16string& archivePath, const std::u16string& targetFolder, TRunReport& report,
                    const TRunObserver& observer = {});

}  // namespace app
