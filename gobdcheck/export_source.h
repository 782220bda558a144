// Where an export's files come from: a folder on disk, or the entries of an archive decoded in memory. The check
// sees only what a source lists and reads only through it, so it never touches anything outside the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gobdcheck {

// Receives a file's bytes in order, in chunks of any size.
using TByteSink = std::function<void(const char* data, size_t size)>;

struct TReadOutcome {
    bool Ok = true;
    std::string Error;  // why the file could not be read completely, when Ok is false
};

class TExportSource {
public:
    virtual ~TExportSource() = default;

    // Every file, as a relative path with "/" separators (folders themselves are not listed).
    virtual std::vector<std::string> Files() = 0;
    // The file's size in bytes, or -1 when it is not known in advance (used for progress only).
    virtual int64_t FileSize(const std::string& path) = 0;
    // Streams a listed file into sink. Bytes already handed over stay valid when the read fails midway.
    virtual TReadOutcome ReadFile(const std::string& path, const TByteSink& sink) = 0;
};

}  // namespace gobdcheck
