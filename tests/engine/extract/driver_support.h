// Shared pieces of the decoder and driver tests: opening an archive for extraction, recording failures, a
// destination that writes short, and walking the extracted tree.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "rtl/streams.h"
#include "tests/support/temp_dir.h"

namespace drivertest {

namespace fs = std::filesystem;
using namespace zipengine;

struct Failure {
    std::u16string name;
    int32_t native = 0;
    int32_t code = 0;
    std::u16string message;
};

// Records every failure event and answers with the given action.
inline void RecordFailures(TZABaseArchiver& arc, std::vector<Failure>& failures, TZAAction answer = fxaIgnore) {
    arc.OnProcessFileFailure = [&failures, answer](TZABaseArchiver*, const std::u16string& name, TZAProcessOperation,
                                                   int32_t native, int32_t code, const std::u16string& message,
                                                   TZAAction& action) {
        failures.push_back({name, native, code, message});
        action = answer;
    };
}

// Opens the archive for reading and points BaseDir at dest.
inline void OpenForExtraction(TZipArchiver& arc, const fs::path& archive, const fs::path& dest,
                              const std::string& password = "") {
    arc.SetFileName(archive.u16string());
    arc.SetBaseDir(dest.u16string());
    arc.SetPassword(password);
    arc.OpenArchive(0);
}

inline fs::path WriteArchive(const testsupport::TempDir& tmp, const std::string& name, const std::string& bytes) {
    fs::path path = tmp / name;
    testsupport::WriteFile(path, bytes);
    return path;
}

// A destination that takes only half of each of its first shortWrites writes.
class ShortWriteStream : public rtl::TMemoryStream {
public:
    int shortWrites = 0;
    int64_t Write(const void* buffer, int64_t count) override {
        if (shortWrites > 0) {
            --shortWrites;
            return rtl::TMemoryStream::Write(buffer, count / 2);
        }
        return rtl::TMemoryStream::Write(buffer, count);
    }
};

// Regular files below root, by path relative to root, with their contents.
inline std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = testsupport::ReadFile(entry.path());
    return files;
}

inline time_t MTimeOf(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

inline bool IsWritable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

}  // namespace drivertest
