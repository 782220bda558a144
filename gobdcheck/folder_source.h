// An export that lies in a folder on disk.
#pragma once

#include <filesystem>

#include "gobdcheck/export_source.h"

namespace gobdcheck {

// Lists the folder's files recursively without following symbolic links into other folders; a listed link is
// reported as unreadable rather than followed, so nothing outside the folder is ever opened.
class TFolderSource : public TExportSource {
public:
    explicit TFolderSource(std::filesystem::path folder);

    std::vector<std::string> Files() override;
    int64_t FileSize(const std::string& path) override;
    TReadOutcome ReadFile(const std::string& path, const TByteSink& sink) override;

private:
    std::filesystem::path FFolder;
};

}  // namespace gobdcheck
