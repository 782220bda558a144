// gobd-unzip check on archives and folders: exit statuses, the report, the JSON, and nothing written.
#include <algorithm>

#include <gtest/gtest.h>

#include "cli/check_command.h"
#include "tests/cli/cli_run.h"
#include "tests/support/peer_tools.h"

namespace {

using clitest::RunCli;
using testsupport::RunIn;
using testsupport::TempDir;
namespace fs = std::filesystem;

// ZE_SOURCE_DIR is a string macro from the build; the shipped samples are read in place, and only
// the folder is ever copied.
fs::path SampleArchive() { return fs::path(ZE_SOURCE_DIR) / "examples" / "qxexport.zip"; }
fs::path SampleFolder() { return fs::path(ZE_SOURCE_DIR) / "examples" / "sample-export"; }

// The sample export copied into work/export, for archives made from it with zip.
class CheckCommand : public ::testing::Test {
protected:
    // Every test gets its own copy in a fresh temporary folder, so it may edit or zip the tables
    // without touching the shipped sample.
    void SetUp() override { fs::copy(SampleFolder(), Export(), fs::copy_options::recursive); }
    fs::path Export() const { return FWork / "export"; }
    // Running zip inside the copy names the entries relative to it (index.xml, daten/...) and
    // writes work/a.zip beside it; a second call adds to the same archive.
    void Zip(const std::string& arguments) const {
        ASSERT_EQ(RunIn(Export(), "zip -q -r ../a.zip " + arguments), 0) << arguments;
    }
    // The names in the work folder, to see that a check left nothing behind.
    std::vector<std::string> WorkContents() const {
        // Folders count as well as files, and sorting makes two snapshots comparable whatever
        // order the walk takes.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(FWork.Path()))
            names.push_back(entry.path().lexically_relative(FWork.Path()).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir FWork;
};

// Archive and folder must give the same status and the same first line, so both kinds of input
// reach the same checks; the counts come from the sample data.
TEST_F(CheckCommand, SampleArchiveAndFolderAreComplete) {
    for (const fs::path& target : {SampleArchive(), SampleFolder()}) {
        auto result = RunCli({"check", target.string()}, FWork.Path());
        EXPECT_EQ(result.status, cli::kCheckComplete) << result.out << result.err;
        EXPECT_EQ(result.out.rfind("Export vollständig: 3 Tabellen, 63 Datensätze geprüft.\n", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("Tabelle „Artikel“ (daten/artikel.csv): 20 Datensätze"), std::string::npos);
    }
}

// Any file or folder that the check unpacked beside the archive would make the two snapshots
// differ.
TEST_F(CheckCommand, ArchiveIsCheckedInMemoryWithoutWritingAnything) {
    Zip("index.xml gdpdu-01-09-2004.dtd daten");
    auto before = WorkContents();
    auto result = RunCli({"check", "a.zip"}, FWork.Path());
    EXPECT_EQ(result.status, cli::kCheckComplete) << result.out << result.err;
    EXPECT_EQ(WorkContents(), before);
}

// Every entry but artikel.csv uses the parser's default password and artikel.csv uses another one,
// so the default run opens everything else and reports one problem, with record null because the
// whole file failed.
TEST_F(CheckCommand, EntryThatDoesNotDecryptIsAProblem) {
    Zip("-P 'KrwDnv738405618270?' index.xml gdpdu-01-09-2004.dtd daten/kassenbuch.csv daten/umsaetze.csv");
    Zip("-P anders daten/artikel.csv");
    auto result = RunCli({"check", "a.zip", "--json"}, FWork.Path());
    EXPECT_EQ(result.status, cli::kCheckProblems) << result.out << result.err;
    EXPECT_NE(result.out.find("\"complete\": false"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"problemCount\": 1,"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("{\"kind\": \"file-unreadable\", \"record\": null"), std::string::npos) << result.out;
    // The other password opens that entry and nothing else: then the rest is unreadable.
    auto other = RunCli({"check", "a.zip", "-p", "anders"}, FWork.Path());
    EXPECT_EQ(other.status, cli::kCheckProblems);
    // The status is still problems, not no-export: index.xml is in the archive and is only
    // unreadable with this password.
    EXPECT_NE(other.out.find("index.xml ist nicht lesbar"), std::string::npos) << other.out;
}

TEST_F(CheckCommand, ProblemInAFolderGivesStatus1AndJsonWithRecordAndColumn) {
    std::string table = testsupport::ReadFile(Export() / "daten/artikel.csv");
    // Turns the decimal comma of the Tasse price into a point; 11 is the length of the searched
    // text.
    table.replace(table.find("Tasse;2,20;"), 11, "Tasse;2.20;");
    testsupport::WriteFile(Export() / "daten/artikel.csv", table);
    auto text = RunCli({"check", "export"}, FWork.Path());
    EXPECT_EQ(text.status, cli::kCheckProblems);
    EXPECT_EQ(text.out.rfind("Export unvollständig: 1 Problem.\n", 0), 0u) << text.out;
    auto json = RunCli({"check", "--json", "export"}, FWork.Path());
    EXPECT_EQ(json.status, cli::kCheckProblems);
    EXPECT_NE(json.out.find("{\"kind\": \"numeric\", \"record\": 5, \"column\": 5, \"columnName\": \"Preis brutto\""),
              std::string::npos)
        << json.out;
}

TEST_F(CheckCommand, NoExportOrNoArchiveGivesStatus2) {
    // An archive of daten alone lacks index.xml, so it is no GoBD export.
    Zip("daten");
    auto noIndex = RunCli({"check", "a.zip"}, FWork.Path());
    EXPECT_EQ(noIndex.status, cli::kCheckNoExport);
    EXPECT_EQ(noIndex.out.rfind("Kein GoBD-Export (index.xml fehlt) – nicht geprüft.\n", 0), 0u) << noIndex.out;
    auto noIndexJson = RunCli({"check", "a.zip", "--json"}, FWork.Path());
    EXPECT_EQ(noIndexJson.status, cli::kCheckNoExport);
    EXPECT_NE(noIndexJson.out.find("\"gobdExport\": false"), std::string::npos) << noIndexJson.out;

    // kein.zip is text that does not open as an archive and fehlt.zip never exists; both give the
    // no-export status and no report.
    testsupport::WriteFile(FWork / "kein.zip", "kein Archiv");
    for (const char* target : {"kein.zip", "fehlt.zip"}) {
        auto result = RunCli({"check", target}, FWork.Path());
        EXPECT_EQ(result.status, cli::kCheckNoExport) << target;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_NE(result.err.find("gobd-unzip: "), std::string::npos) << result.err;
    }
}

TEST(CheckCommandLine, Arguments) {
    std::string error;
    auto parsed = cli::ParseCheckCommandLine({"check", "-pgeheim", "x.zip", "--json"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->Target, "x.zip");
    EXPECT_EQ(parsed->Password, "geheim");
    EXPECT_TRUE(parsed->Json);
    // After -- a name that starts with a dash is the target; without -p the parser falls back to
    // the default export password.
    auto defaults = cli::ParseCheckCommandLine({"check", "--", "-x.zip"}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->Target, "-x.zip");
    EXPECT_EQ(defaults->Password, "KrwDnv738405618270?");
    EXPECT_FALSE(defaults->Json);
    // Refused: no target, two targets, -p without its value, and --dest, which check does not
    // take.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"check"}, {"check", "a.zip", "b.zip"}, {"check", "a.zip", "-p"}, {"check", "a.zip", "--dest=x"}}) {
        EXPECT_FALSE(cli::ParseCheckCommandLine(bad, error)) << bad.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(CheckCommand, BadArgumentsExitWith2) {
    // A command-line error ends with the same status as a non-export, and the parser's reason goes
    // to stderr.
    auto result = RunCli({"check", "a.zip", "b.zip"}, FWork.Path());
    EXPECT_EQ(result.status, cli::kCheckNoExport);
    EXPECT_NE(result.err.find("check takes one archive or folder"), std::string::npos) << result.err;
}

}  // namespace
