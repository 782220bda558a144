// The outcome of checking an export: problems (they make it incomplete) and notes (they do not), per table and
// for the export as a whole. Texts are German, ready for the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gobdcheck {

// Kinds of problems, stable words for scripts reading the JSON report.
namespace kind {
inline constexpr const char* kIndexInvalid = "index-invalid";    // index.xml unreadable, malformed or against its DTD
inline constexpr const char* kDtdMissing = "dtd-missing";        // no DTD named, or the named one is not there
inline constexpr const char* kOutsideExport = "outside-export";  // an absolute path or one that climbs out
inline constexpr const char* kFileMissing = "file-missing";
inline constexpr const char* kFileUnreadable = "file-unreadable";
inline constexpr const char* kUndeclaredFile = "undeclared-file";
inline constexpr const char* kDeclaration = "declaration";  // a table declaration the check cannot apply
inline constexpr const char* kEncoding = "encoding";
inline constexpr const char* kColumnCount = "column-count";
inline constexpr const char* kQuoting = "quoting";
inline constexpr const char* kNumeric = "numeric";
inline constexpr const char* kDate = "date";
inline constexpr const char* kRecordLength = "record-length";
}  // namespace kind

struct TProblem {
    std::string Kind;
    int64_t Record = 0;      // 1-based record number in the file; 0 when not about one record
    int Column = 0;          // 1-based column number; 0 when not about one column
    std::string ColumnName;  // the declared name of Column, when there is one
    std::string Message;
};

// At most this many problems are kept per table (and for the export as a whole); the rest are only counted.
inline constexpr int kProblemsKept = 20;

// Problems as kept: the first kProblemsKept in full, the total counted.
struct TProblemList {
    std::vector<TProblem> Kept;
    int64_t Total = 0;

    void Add(TProblem problem) {
        ++Total;
        if (Kept.size() < static_cast<size_t>(kProblemsKept)) Kept.push_back(std::move(problem));
    }
};

struct TTableResult {
    std::string Name;
    std::string Url;   // as declared
    std::string File;  // the file that was checked, relative to the export; empty when none was found
    bool Checked = false;
    int64_t Records = 0;  // data records from Range/From on
    std::optional<int64_t> ExpectedRecords;
    TProblemList Problems;
    std::vector<std::string> Notes;
};

struct TCheckResult {
    bool IndexFound = false;  // false: not a GoBD export (nothing was checked)
    std::string IndexFile;    // path of index.xml within the source
    std::string DtdFile;      // path of the DTD within the source, when found
    TProblemList Problems;    // about the export as a whole: index.xml, the DTD, undeclared files
    std::vector<std::string> Notes;
    std::vector<std::string> UndeclaredFiles;
    std::vector<TTableResult> Tables;

    int64_t ProblemCount() const;
    int64_t RecordCount() const;
    bool Complete() const { return IndexFound && ProblemCount() == 0; }
};

}  // namespace gobdcheck
