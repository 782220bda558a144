// An export inside a ZIP archive, read through the engine's extraction to memory: entries are decoded straight
// into the check, nothing is written to disk.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gobdcheck/export_source.h"

namespace cli {

class TCheckingArchiver;

class TArchiveSource : public gobdcheck::TExportSource {
public:
    // Opens the archive for reading; raises the engine's exception (with its message) when it cannot.
    TArchiveSource(const std::string& archive, const std::string& password);
    ~TArchiveSource() override;

    std::vector<std::string> Files() override;
    int64_t FileSize(const std::string& path) override;
    // An entry whose password does not fit, or that fails to decode, is not readable; the reason says which.
    gobdcheck::TReadOutcome ReadFile(const std::string& path, const gobdcheck::TByteSink& sink) override;

private:
    struct TEntry {
        std::u16string EngineName;  // the stored name as the engine looks it up
        int64_t Size = 0;
    };

    std::unique_ptr<TCheckingArchiver> FArchiver;
    std::map<std::string, TEntry> FEntries;  // by path with "/" separators
};

}  // namespace cli
