/*
 * Runs one complete check of an export. Run lists the source's files, finds and parses index.xml,
 * and checks the DTD it names. It then resolves every declared table URL before any table is read,
 * so the byte total used for progress is known from the start. The check object holds the shared
 * state: FNamed gathers every file that is accounted for (index, DTD, table files), and
 * ListUndeclaredFiles, called last, reports every other file under FRoot. FDone and FTotal
 * accumulate across tables. Problems with the export as a whole go to FResult.Problems, and those
 * of a table go to its own TTableResult.
 */
#include "gobdcheck/export_checker.h"

#include <memory>
#include <set>

#include "gobdcheck/export_paths.h"
#include "gobdcheck/index_reader.h"
#include "gobdcheck/table_checker.h"

namespace gobdcheck {

namespace {

// index.xml and the DTD are read whole; anything larger is no description of an export.
constexpr size_t kDescriptionLimit = 64u << 20;

const char* const kIndexName = "index.xml";

TProblem ExportProblem(const char* kindWord, std::string message) {
    TProblem problem;
    problem.Kind = kindWord;
    problem.Message = std::move(message);
    return problem;
}

std::string Quote(const std::string& text) { return "„" + text + "“"; }

// index.xml at the top, else in the single folder that holds every file.
TFileMatch FindIndex(const std::vector<std::string>& files) {
    // The lookup first tries the top. Example: files {"exp/index.xml", "exp/a.txt"} do not match
    // "index.xml", because FindFile compares whole paths. The folder taken from the first file is
    // "exp/", every file starts with it, so "exp/index.xml" is looked up. A single top-level file
    // such as "b.txt" has no slash and gives no match.
    TFileMatch top = FindFile(files, kIndexName);
    // Returning early on an empty list keeps front() from being called on an empty vector.
    if (!top.Path.empty() || files.empty()) return top;
    size_t slash = files.front().find('/');
    if (slash == std::string::npos) return {};
    std::string folder = files.front().substr(0, slash + 1);
    for (const auto& file : files)
        if (file.compare(0, folder.size(), folder) != 0) return {};
    return FindFile(files, folder + kIndexName);
}

// Reads a small file whole; false with a German reason when it cannot be read or is too large.
bool ReadWhole(TExportSource& source, const std::string& path, std::string& bytes, std::string& reason) {
    bool tooLarge = false;
    TReadOutcome outcome = source.ReadFile(path, [&](const char* data, size_t size) {
        // Once the limit would be passed, tooLarge stays set and later chunks are dropped while
        // the source keeps streaming, so bytes never exceeds kDescriptionLimit. A read error is
        // reported in preference to the size.
        if (bytes.size() + size > kDescriptionLimit) tooLarge = true;
        if (!tooLarge) bytes.append(data, size);
    });
    if (!outcome.Ok) {
        reason = "nicht lesbar: " + outcome.Error;
        return false;
    }
    if (tooLarge) {
        reason = "zu groß";
        return false;
    }
    return true;
}

// Holds the state of a single check. It is constructed and then Run once, and Run returns the
// accumulated FResult.
class TExportCheck {
public:
    TExportCheck(TExportSource& source, const TProgressHandler& progress) : FSource(source), FProgress(progress) {}

    TCheckResult Run();

private:
    bool ReadIndex(std::string& bytes);
    void CheckDtd(const TIndexDocument& index);
    void CheckTable(const TTableDeclaration& declared, TTableResult& table, int number);
    void ListUndeclaredFiles();
    void Note(std::vector<std::string>& notes, const TFileMatch& match, const std::string& wanted);

    TExportSource& FSource;
    // Held by reference: the handler must outlive the check, which holds within CheckExport
    // because Run finishes inside that call.
    const TProgressHandler& FProgress;
    TCheckResult FResult;
    std::vector<std::string> FFiles;
    std::string FRoot;             // folder of index.xml
    std::set<std::string> FNamed;  // files that index.xml accounts for
    // FDone is the number of table bytes handed to checkers over all tables so far. FTotal is the
    // sum of the table file sizes known in advance; unknown sizes are left out, so it is 0 when no
    // size is known.
    int64_t FDone = 0, FTotal = 0;
};

TCheckResult TExportCheck::Run() {
    FFiles = FSource.Files();
    TFileMatch index = FindIndex(FFiles);
    // With no index, the result has IndexFound false and nothing else, which the report shows as
    // no GoBD export.
    if (index.Path.empty()) return FResult;
    FResult.IndexFound = true;
    FResult.IndexFile = index.Path;
    FRoot = FolderOf(index.Path);
    // Counting index.xml as named keeps it off the undeclared list.
    FNamed.insert(index.Path);
    Note(FResult.Notes, index, kIndexName);

    std::string bytes;
    // ReadIndex has already recorded why the read failed.
    if (!ReadIndex(bytes)) return FResult;
    std::vector<std::string> errors;
    std::unique_ptr<TIndexDocument> document = TIndexDocument::Parse(bytes, errors);
    if (!document) {
        // Each parser message becomes its own problem.
        for (const auto& error : errors)
            FResult.Problems.Add(ExportProblem(kind::kIndexInvalid, "index.xml ist kein gültiges XML: " + error));
        return FResult;
    }
    // Problems with the DTD do not stop the tables from being checked.
    CheckDtd(*document);

    std::vector<TTableDeclaration> declarations = document->Tables();
    FResult.Tables.resize(declarations.size());
    std::vector<std::string> matched(declarations.size());
    for (size_t i = 0; i < declarations.size(); ++i) {
        TTableResult& table = FResult.Tables[i];
        table.Name = declarations[i].Name;
        table.Url = declarations[i].Url;
        table.ExpectedRecords = declarations[i].ExpectedRecords;
        // A URL leading outside the export leaves table.File empty here; CheckTable reports it.
        auto path = ResolveReference(FRoot, declarations[i].Url);
        if (!path) continue;
        TFileMatch match = FindFile(FFiles, *path);
        table.File = match.Path;
        if (!match.Path.empty()) {
            FNamed.insert(match.Path);
            int64_t size = FSource.FileSize(match.Path);
            // Sizes of -1 (unknown) and 0 add nothing, so FTotal can be lower than the bytes
            // actually read.
            if (size > 0) FTotal += size;
        }
    }
    for (size_t i = 0; i < declarations.size(); ++i)
        CheckTable(declarations[i], FResult.Tables[i], static_cast<int>(i + 1));
    ListUndeclaredFiles();
    return FResult;
}

bool TExportCheck::ReadIndex(std::string& bytes) {
    std::string reason;
    // The reason completes the sentence, for example "index.xml ist zu groß".
    if (ReadWhole(FSource, FResult.IndexFile, bytes, reason)) return true;
    FResult.Problems.Add(ExportProblem(kind::kIndexInvalid, "index.xml ist " + reason));
    return false;
}

void TExportCheck::Note(std::vector<std::string>& notes, const TFileMatch& match, const std::string& wanted) {
    if (match.OtherCase) {
        notes.push_back("Datei " + Quote(wanted) + " nur als " + Quote(match.Path) +
                        " gefunden (andere Groß-/Kleinschreibung)");
    }
}

// Every early return leaves DtdFile empty. Index validation runs only when the DTD was found
// inside the export and read whole.
void TExportCheck::CheckDtd(const TIndexDocument& index) {
    std::optional<std::string> reference = index.DtdReference();
    if (!reference) {
        FResult.Problems.Add(ExportProblem(kind::kDtdMissing, "index.xml nennt keine DTD"));
        return;
    }
    auto path = ResolveReference(FRoot, *reference);
    if (!path) {
        FResult.Problems.Add(ExportProblem(
            kind::kOutsideExport, "Die DTD " + Quote(*reference) + " liegt nicht im Export und wird nicht gelesen"));
        return;
    }
    TFileMatch match = FindFile(FFiles, *path);
    if (match.Path.empty()) {
        FResult.Problems.Add(ExportProblem(kind::kDtdMissing, "Die DTD " + Quote(*path) + " fehlt"));
        return;
    }
    FResult.DtdFile = match.Path;
    FNamed.insert(match.Path);
    Note(FResult.Notes, match, *path);
    std::string bytes, reason;
    if (!ReadWhole(FSource, match.Path, bytes, reason)) {
        FResult.Problems.Add(ExportProblem(kind::kDtdMissing, "Die DTD " + Quote(match.Path) + " ist " + reason));
        return;
    }
    for (const auto& message : index.Validate(bytes))
        FResult.Problems.Add(ExportProblem(kind::kIndexInvalid, "index.xml ist nach der DTD ungültig: " + message));
}

void TExportCheck::CheckTable(const TTableDeclaration& declared, TTableResult& table, int number) {
    // Faults collected while reading the declaration are always reported first, even when the file
    // turns out to be missing.
    for (const auto& fault : declared.Faults) {
        TProblem problem;
        problem.Kind = kind::kDeclaration;
        problem.Message = fault;
        table.Problems.Add(problem);
    }
    auto path = ResolveReference(FRoot, declared.Url);
    // Same base folder and URL as in Run, so this gives the same outcome as there.
    if (!path) {
        TProblem problem;
        problem.Kind = kind::kOutsideExport;
        problem.Message = "Die URL " + Quote(declared.Url) + " führt aus dem Export hinaus und wird nicht gelesen";
        table.Problems.Add(problem);
        return;
    }
    // Run set table.File; empty means FindFile found no file for the resolved path.
    if (table.File.empty()) {
        TProblem problem;
        problem.Kind = kind::kFileMissing;
        problem.Message = "Die Datei " + Quote(*path) + " fehlt";
        table.Problems.Add(problem);
        return;
    }
    // Looked up again because Run kept only the path, not whether the case differed.
    Note(table.Notes, FindFile(FFiles, *path), *path);

    TTableChecker checker(declared, table);
    // The first call reports Done as the bytes of all earlier tables, before any byte of this one.
    TCheckProgress progress{declared.Name, number, static_cast<int>(FResult.Tables.size()), FDone, FTotal};
    if (FProgress) FProgress(progress);
    // Each chunk goes to the checker and then advances FDone, so FDone also counts the bytes of a
    // read that fails later.
    TReadOutcome outcome = FSource.ReadFile(table.File, [&](const char* data, size_t size) {
        checker.Feed(data, size);
        FDone += static_cast<int64_t>(size);
        if (FProgress) {
            progress.Done = FDone;
            FProgress(progress);
        }
    });
    // After a failed read, Finish is not called and Checked stays false. Problems the checker
    // already found in the bytes it was fed stay on the table.
    if (!outcome.Ok) {
        TProblem problem;
        problem.Kind = kind::kFileUnreadable;
        problem.Message = "Die Datei " + Quote(table.File) + " ist nicht lesbar: " + outcome.Error;
        table.Problems.Add(problem);
        return;
    }
    checker.Finish();
    table.Checked = true;
    // Example: Range From 1 To 100 gives 100 expected records; 98 counted gives the note "Laut
    // Range 100 Datensätze, gezählt 98". A mismatch is a note, not a problem.
    if (table.ExpectedRecords && *table.ExpectedRecords != table.Records) {
        table.Notes.push_back("Laut Range " + std::to_string(*table.ExpectedRecords) + " Datensätze, gezählt " +
                              std::to_string(table.Records));
    }
}

void TExportCheck::ListUndeclaredFiles() {
    // With index.xml at the top, FRoot is empty and every file is considered. With FRoot "exp" the
    // prefix is "exp/", so "other/x" is skipped.
    std::string prefix = FRoot.empty() ? "" : FRoot + "/";
    for (const auto& file : FFiles) {
        // Each file not yet named becomes both an entry in UndeclaredFiles and a problem.
        if (file.compare(0, prefix.size(), prefix) != 0 || FNamed.count(file)) continue;
        FResult.UndeclaredFiles.push_back(file);
        FResult.Problems.Add(
            ExportProblem(kind::kUndeclaredFile, "Die Datei " + Quote(file) + " wird von keiner Tabelle genannt"));
    }
}

}  // namespace

int64_t TCheckResult::ProblemCount() const {
    // Total also counts problems that were not kept.
    int64_t count = Problems.Total;
    for (const auto& table : Tables) count += table.Problems.Total;
    return count;
}

int64_t TCheckResult::RecordCount() const {
    int64_t count = 0;
    for (const auto& table : Tables) count += table.Records;
    return count;
}

TCheckResult CheckExport(TExportSource& source, const TProgressHandler& progress) {
    // The check object is a temporary that lives only for this call.
    return TExportCheck(source, progress).Run();
}

}  // namespace gobdcheck
