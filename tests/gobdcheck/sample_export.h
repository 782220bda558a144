// The sample export copied into a temporary folder, so that a test can spoil one thing in it and check it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gobdcheck/check_result.h"
#include "gobdcheck/export_checker.h"
#include "gobdcheck/folder_source.h"
#include "tests/support/temp_dir.h"

namespace gobdchecktest {

namespace fs = std::filesystem;

inline fs::path SampleExportDir() { return fs::path(ZE_SOURCE_DIR) / "examples" / "sample-export"; }

class SampleExport {
public:
    explicit SampleExport(const std::string& below = "") : FRoot(FTemp.Path() / below) {
        fs::create_directories(FRoot);
        fs::copy(SampleExportDir(), FRoot, fs::copy_options::recursive);
    }

    const fs::path& Folder() const { return FTemp.Path(); }
    fs::path operator/(const std::string& name) const { return FRoot / name; }

    std::string Read(const std::string& name) const { return testsupport::ReadFile(FRoot / name); }
    void Write(const std::string& name, const std::string& bytes) const { testsupport::WriteFile(FRoot / name, bytes); }
    // Replaces the first occurrence of from in a file; the test fails when there is none.
    void Replace(const std::string& name, const std::string& from, const std::string& to) const {
        std::string bytes = Read(name);
        size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from << " not in " << name;
        Write(name, bytes.replace(at, from.size(), to));
    }

    gobdcheck::TCheckResult Check() const {
        gobdcheck::TFolderSource source(FTemp.Path());
        return gobdcheck::CheckExport(source);
    }

private:
    testsupport::TempDir FTemp;
    fs::path FRoot;
};

// The problems of the export and of every table, for expectations that do not care where a problem was found.
inline std::vector<gobdcheck::TProblem> AllProblems(const gobdcheck::TCheckResult& result) {
    std::vector<gobdcheck::TProblem> all = result.Problems.Kept;
    for (const auto& table : result.Tables)
        all.insert(all.end(), table.Problems.Kept.begin(), table.Problems.Kept.end());
    return all;
}

}  // namespace gobdchecktest
