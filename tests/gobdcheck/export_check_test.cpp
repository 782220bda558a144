// The whole check on the sample export and on variants of it, each spoiling one thing.
#include <functional>

#include <gtest/gtest.h>

#include "gobdcheck/report.h"
#include "tests/gobdcheck/sample_export.h"

namespace {

using namespace gobdchecktest;
using gobdcheck::TCheckResult;
namespace kind = gobdcheck::kind;

const gobdcheck::TTableResult* TableNamed(const TCheckResult& result, const std::string& name) {
    for (const auto& table : result.Tables)
        if (table.Name == name) return &table;
    return nullptr;
}

// The three tables hold 18 + 20 + 25 = 63 records, the total the verdict line must print. The
// report text is streamed only when the completeness expectation fails, so the failure message
// shows every problem found.
TEST(ExportCheck, SampleExportIsComplete) {
    SampleExport sample;
    TCheckResult result = sample.Check();
    EXPECT_TRUE(result.Complete()) << gobdcheck::ReportText(result, "sample");
    EXPECT_EQ(result.IndexFile, "index.xml");
    EXPECT_EQ(result.DtdFile, "gdpdu-01-09-2004.dtd");
    ASSERT_EQ(result.Tables.size(), 3u);
    EXPECT_EQ(TableNamed(result, "Kassenbuch")->Records, 18);
    EXPECT_EQ(TableNamed(result, "Artikel")->Records, 20);
    EXPECT_EQ(TableNamed(result, "Umsätze")->Records, 25);
    EXPECT_EQ(gobdcheck::VerdictLine(result), "Export vollständig: 3 Tabellen, 63 Datensätze geprüft.");
}

// One way to spoil a fresh copy of the sample, together with the single problem kind it must cause
// and the place where the first problem must be reported.
struct Variant {
    const char* Name;
    std::function<void(const SampleExport&)> Spoil;
    const char* Kind;    // the one kind of problem expected; nullptr: complete
    const char* Table;   // where the problem belongs; nullptr: the export as a whole
    // Variants that leave Record and Column out expect 0 for both. That is what the checker must
    // report for problems about a whole file, as in MissingTableFile.
    int64_t Record = 0;  // expected record and column of the first problem, when about one
    int Column = 0;
};

// Google Test calls this to print a parameter in failure output, so a failing case shows its name
// instead of the raw bytes of the struct.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.Name; }

class ExportVariants : public ::testing::TestWithParam<Variant> {};

// Each run spoils its own temporary copy, so the variants cannot affect one another.
TEST_P(ExportVariants, ReportsExactlyTheSpoiledThing) {
    const Variant& variant = GetParam();
    SampleExport sample;
    variant.Spoil(sample);
    TCheckResult result = sample.Check();
    std::string report = gobdcheck::ReportText(result, "sample");
    // Every variant leaves index.xml findable; without it none of the expectations below would
    // mean anything.
    ASSERT_TRUE(result.IndexFound);
    if (!variant.Kind) {
        EXPECT_TRUE(result.Complete()) << report;
        return;
    }
    // Problems from the export and from every table are gathered, so the loop below rejects any
    // extra kind wherever it was reported. A spoil must cause exactly its own kind of problem and
    // nothing else.
    auto all = AllProblems(result);
    ASSERT_FALSE(all.empty()) << report;
    for (const auto& problem : all) EXPECT_EQ(problem.Kind, variant.Kind) << report;
    // A variant without a table expects its problem on the export-wide list.
    const gobdcheck::TProblemList& where =
        variant.Table ? TableNamed(result, variant.Table)->Problems : result.Problems;
    ASSERT_FALSE(where.Kept.empty()) << report;
    EXPECT_EQ(where.Kept.front().Record, variant.Record) << report;
    EXPECT_EQ(where.Kept.front().Column, variant.Column) << report;
}

const Variant kVariants[] = {
    {"MissingTableFile", [](const SampleExport& s) { fs::remove(s / "daten/artikel.csv"); }, kind::kFileMissing,
     "Artikel"},
    {"RecordWithOneColumnTooMany",
     [](const SampleExport& s) { s.Replace("daten/kassenbuch.csv", "114,59\r\n", "114,59;x\r\n"); }, kind::kColumnCount,
     "Kassenbuch", 4},
    {"QuotedDelimitersAndLineBreaksAreData",
     [](const SampleExport& s) {
         // The quoted Espresso value gains a column delimiter, a CR LF and doubled encapsulators.
         // Kind is nullptr, so the variant passes only if all of these are read as data of one
         // value and nothing is reported.
         s.Replace("daten/artikel.csv", "\"Espresso\"", "\"Espresso; doppelt\r\n\"\"Ristretto\"\"\"");
     },
     nullptr, nullptr},
    {"BadDate", [](const SampleExport& s) { s.Replace("daten/umsaetze.csv", "02.03.2026", "31.02.2026"); }, kind::kDate,
     "Umsätze", 2, 2},
    {"NumberWithWrongDecimalSymbol",
     [](const SampleExport& s) { s.Replace("daten/artikel.csv", "Tasse;2,20;", "Tasse;2.20;"); }, kind::kNumeric,
     "Artikel", 5, 5},
    {"TooManyDecimals", [](const SampleExport& s) { s.Replace("daten/artikel.csv", "Tasse;2,20;", "Tasse;2,205;"); },
     kind::kNumeric, "Artikel", 5, 5},
    {"UndeclaredFile", [](const SampleExport& s) { s.Write("daten/notizen.txt", "vergessen"); }, kind::kUndeclaredFile,
     nullptr},
    {"IndexInvalidAgainstItsDtd",
     [](const SampleExport& s) { s.Replace("index.xml", "<Name>Artikel</Name>", "<Titel>Artikel</Titel>"); },
     kind::kIndexInvalid, nullptr},
    {"EntityExpansionBomb",
     [](const SampleExport& s) {
         // Builds ten entities l0 to l9. l0 holds the three letters and each higher level holds
         // ten references to the one below, so l9 would expand to 10^9 copies, three billion
         // characters. The check must report the index as invalid instead of expanding it.
         std::string entities;
         for (int level = 0; level < 10; ++level) {
             std::string value = level == 0 ? "lol" : "";
             // The level > 0 condition leaves l0 without references. Level 1, for example, becomes
             // "&l0;" written ten times.
             for (int i = 0; level > 0 && i < 10; ++i) value += "&l" + std::to_string(level - 1) + ";";
             entities += "<!ENTITY l" + std::to_string(level) + " \"" + value + "\">";
         }
         // The DOCTYPE is found by its system identifier followed by ">". Putting "[...]" before
         // that ">" adds the entities as an internal subset.
         s.Replace("index.xml", "\"gdpdu-01-09-2004.dtd\">", "\"gdpdu-01-09-2004.dtd\" [" + entities + "]>");
         s.Replace("index.xml", "<Name>Artikel</Name>", "<Name>&l9;</Name>");
     },
     kind::kIndexInvalid, nullptr},
    {"MissingDtd", [](const SampleExport& s) { fs::remove(s / "gdpdu-01-09-2004.dtd"); }, kind::kDtdMissing, nullptr},
    {"Latin1TableDeclaredUtf8",
     [](const SampleExport& s) { s.Replace("daten/kassenbuch.csv", "Gro\xC3\x9Fmarkt", "Gro\xDFmarkt"); },
     kind::kEncoding, "Kassenbuch", 3, 5},
    {"BackslashInUrl", [](const SampleExport& s) { s.Replace("index.xml", "daten/artikel.csv", "daten\\artikel.csv"); },
     nullptr, nullptr},
    // The files that the references used to name are removed, so that they are not reported as undeclared.
    {"UrlClimbingOut",
     [](const SampleExport& s) {
         // The new URL climbs two folders above the export root through "..", so it has to be
         // reported as outside the export.
         s.Replace("index.xml", "daten/artikel.csv", "../../etc/passwd");
         fs::remove(s / "daten/artikel.csv");
     },
     kind::kOutsideExport, "Artikel"},
    {"AbsoluteUrl",
     [](const SampleExport& s) {
         // An absolute path also leaves the export, whatever folder it names.
         s.Replace("index.xml", "daten/artikel.csv", "/etc/passwd");
         fs::remove(s / "daten/artikel.csv");
     },
     kind::kOutsideExport, "Artikel"},
    {"DtdOnTheNetwork",
     [](const SampleExport& s) {
         // The DTD is named by a network URL, and the local copy is removed. Since every problem
         // must be of the expected kind, the check may report only outside-export, and no
         // missing-DTD problem next to it.
         s.Replace("index.xml", "\"gdpdu-01-09-2004.dtd\"", "\"http://example.invalid/gdpdu-01-09-2004.dtd\"");
         fs::remove(s / "gdpdu-01-09-2004.dtd");
     },
     kind::kOutsideExport, nullptr},
};

// The case name becomes the test name, so each Name must be a valid Google Test identifier made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sample, ExportVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.Name); });

// Only the case of the file name differs from the URL in index.xml. The table must still be found
// and all 20 records checked, with one note. The renamed file must not also be listed as
// undeclared.
TEST(ExportCheck, TableInAnotherCaseIsCheckedAndNoted) {
    SampleExport sample;
    fs::rename(sample / "daten/artikel.csv", sample / "daten/ARTIKEL.csv");
    TCheckResult result = sample.Check();
    const auto* table = TableNamed(result, "Artikel");
    EXPECT_EQ(table->File, "daten/ARTIKEL.csv");
    EXPECT_EQ(table->Records, 20);
    ASSERT_EQ(table->Notes.size(), 1u);
    EXPECT_NE(table->Notes[0].find("andere Groß-/Kleinschreibung"), std::string::npos);
    EXPECT_TRUE(result.UndeclaredFiles.empty());
}

TEST(ExportCheck, RecordCountOtherThanRangeIsANoteOnly) {
    SampleExport sample;
    // Adds a To to the first Range in index.xml, which the expectation below reads as
    // Kassenbuch's. The declared range then no longer matches the 18 records present, and that
    // mismatch may produce only a note.
    sample.Replace("index.xml", "<From>2</From>\n      </Range>\n      <VariableLength>",
                   "<From>2</From>\n        <To>30</To>\n      </Range>\n      <VariableLength>");
    TCheckResult result = sample.Check();
    EXPECT_TRUE(result.Complete()) << gobdcheck::ReportText(result, "sample");
    EXPECT_EQ(TableNamed(result, "Kassenbuch")->Notes.size(), 1u);
}

// A fixed-length table declared in index.xml: record length, column ranges by To or Length, and Range/Length.
TEST(ExportCheck, FixedLengthTableFromIndex) {
    SampleExport sample;
    // Nr covers characters 1 to 4, Datum From 5 with Length 10 covers 5 to 14, and Betrag covers
    // 15 to 20 by To. Together they fill the record length of 20 exactly. Range From 1 Length 2
    // declares the two records written below.
    sample.Replace("index.xml", "  </Media>", R"(    <Table>
      <URL>daten/fest.txt</URL>
      <Name>Fest</Name>
      <Range><From>1</From><Length>2</Length></Range>
      <FixedLength>
        <Length>20</Length>
        <FixedPrimaryKey><Name>Nr</Name><AlphaNumeric/><FixedRange><From>1</From><To>4</To></FixedRange></FixedPrimaryKey>
        <FixedColumn><Name>Datum</Name><Date><Format>DD.MM.YYYY</Format></Date>
          <FixedRange><From>5</From><Length>10</Length></FixedRange></FixedColumn>
        <FixedColumn><Name>Betrag</Name><Numeric><Accuracy>2</Accuracy></Numeric>
          <FixedRange><From>15</From><To>20</To></FixedRange></FixedColumn>
      </FixedLength>
    </Table>
  </Media>)");
    // Each record is "0001" + "01.02.2026" + "  1,50", 4 + 10 + 6 = 20 characters. Only the second
    // record's 31.02.2026 is an impossible date, so exactly one Date problem is expected, in
    // record 2.
    sample.Write("daten/fest.txt", "000101.02.2026  1,50\r\n000231.02.2026  2,00\r\n");
    TCheckResult result = sample.Check();
    const auto* table = TableNamed(result, "Fest");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Records, 2);
    EXPECT_TRUE(table->Notes.empty());
    // ProblemCount covers the whole result, so the added table and its file must cause nothing
    // else, not even an undeclared-file problem.
    ASSERT_EQ(result.ProblemCount(), 1) << gobdcheck::ReportText(result, "sample");
    EXPECT_EQ(table->Problems.Kept[0].Kind, kind::kDate);
    EXPECT_EQ(table->Problems.Kept[0].Record, 2);
    EXPECT_EQ(table->Problems.Kept[0].ColumnName, "Datum");
}

TEST(ExportCheck, IndexInTheSingleTopFolder) {
    // The export is copied into a subfolder whose name contains a space, while Check still points
    // at the temporary root. The index must be found one folder down and reported with that folder
    // in its path.
    SampleExport sample("Kasse K1");
    TCheckResult result = sample.Check();
    EXPECT_EQ(result.IndexFile, "Kasse K1/index.xml");
    EXPECT_TRUE(result.Complete()) << gobdcheck::ReportText(result, "sample");
}

TEST(ExportCheck, FolderWithoutIndexIsNoExport) {
    // The two subfolders rule out the single-top-folder case, and the index.xml in one of them is
    // not taken, so nothing is checked.
    testsupport::TempDir folder;
    testsupport::WriteFile(folder / "a/index.xml", "<DataSet/>");
    testsupport::WriteFile(folder / "b/daten.csv", "1;2\r\n");
    gobdcheck::TFolderSource source(folder.Path());
    TCheckResult result = gobdcheck::CheckExport(source);
    EXPECT_FALSE(result.IndexFound);
    EXPECT_EQ(gobdcheck::VerdictLine(result), "Kein GoBD-Export (index.xml fehlt) – nicht geprüft.");
}

// External entities are neither fetched nor expanded: what they name stays out of the report.
TEST(ExportCheck, ExternalEntityIsNotExpanded) {
    // The external entity names a file outside the export by its absolute path. Its content must
    // appear nowhere in the report, whatever else the report says.
    SampleExport sample;
    testsupport::TempDir outside;
    testsupport::WriteFile(outside / "secret.txt", "GEHEIM");
    sample.Replace("index.xml", "\"gdpdu-01-09-2004.dtd\">",
                   "\"gdpdu-01-09-2004.dtd\" [<!ENTITY s SYSTEM \"" + (outside / "secret.txt").string() + "\">]>");
    sample.Replace("index.xml", "<Name>Artikel</Name>", "<Name>Artikel&s;</Name>");
    TCheckResult result = sample.Check();
    std::string report = gobdcheck::ReportText(result, "sample");
    EXPECT_EQ(report.find("GEHEIM"), std::string::npos) << report;
}

// A symbolic link in the export is not followed out of it.
TEST(ExportCheck, LinkedTableFileIsNotFollowed) {
    SampleExport sample;
    testsupport::TempDir outside;
    // The linked file holds the real Artikel content, so any problem can come only from the link
    // itself. The table must be left unchecked with an unreadable-file problem.
    testsupport::WriteFile(outside / "artikel.csv", sample.Read("daten/artikel.csv"));
    fs::remove(sample / "daten/artikel.csv");
    fs::create_symlink(outside / "artikel.csv", sample / "daten/artikel.csv");
    TCheckResult result = sample.Check();
    const auto* table = TableNamed(result, "Artikel");
    ASSERT_FALSE(table->Problems.Kept.empty());
    EXPECT_EQ(table->Problems.Kept.front().Kind, kind::kFileUnreadable);
    EXPECT_FALSE(table->Checked);
}

}  // namespace
