// The export check after a run of the window: its progress and verdict in the message label, the report beside
// the export folder.
#include <gtest/gtest.h>

#include "app/export_check.h"
#include "app/main_form.h"
#include "tests/app/window_run.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::kSampleArchive;
using testsupport::kSampleSource;
using testsupport::U;

// The sample export's files as stored entries, the named one replaced by other bytes.
std::string SampleArchiveWith(const std::string& name = "", const std::string& bytes = "") {
    // Each of the five names is read from the unpacked sample, except the one matching name, which
    // gets bytes instead. With the default empty name no entry matches, so the archive holds the
    // sample unchanged.
    std::vector<testsupport::CraftedEntry> entries;
    for (const char* file :
         {"index.xml", "gdpdu-01-09-2004.dtd", "daten/kassenbuch.csv", "daten/artikel.csv", "daten/umsaetze.csv"}) {
        testsupport::CraftedEntry entry;
        entry.name = file;
        entry.data = file == name ? bytes : testsupport::ReadFile(kSampleSource / file);
        entries.push_back(entry);
    }
    return testsupport::BuildZip(entries);
}

class ExportCheckRun : public testsupport::WindowRun {
protected:
    // Runs the window over the archive with the real export check and records what the label showed meanwhile.
    QStringList Run(const fs::path& archive) {
        app::TfrmMainServices services = Services();
        // The check under test replaces whatever verdict the shared services carry.
        services.ExportVerdict = app::CheckExtractedExport;
        Open(archive, services);
        return ExtractRecordingLabel();
    }
    // The label's text from its second line on, where the verdict appears.
    std::string SecondLine() const { return FWindow->lblMesaj->text().section(QChar(u'\n'), 1).toStdString(); }
    // The report lies in the target folder itself, next to the export subfolder, not inside it.
    fs::path ReportFile() const { return FTarget / "export-pruefbericht.txt"; }
};

TEST_F(ExportCheckRun, SampleIsCheckedWithProgressAndTheReportLiesBesideTheExport) {
    const QStringList seen = Run(kSampleArchive);
    EXPECT_EQ(SecondLine(),
              "Export vollständig: 3 Tabellen, 63 Datensätze geprüft. Bericht: "
              "export-pruefbericht.txt");
    // Progress names the table, its number out of three and a percentage; these two texts mark the
    // start of the first table and the end of the last.
    EXPECT_TRUE(seen.contains(U("Prüfe Kassenbuch – Tabelle 1 von 3, 0 %"))) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen.contains(U("Prüfe Umsätze – Tabelle 3 von 3, 100 %"))) << seen.join("\n").toStdString();

    const std::string report = testsupport::ReadFile(ReportFile());
    // rfind from position 0 can only match at the start, so this checks that the report opens with
    // the verdict.
    EXPECT_EQ(report.rfind("Export vollständig: 3 Tabellen, 63 Datensätze geprüft.\n", 0), 0u) << report;
    EXPECT_NE(report.find("Tabelle „Umsätze“ (daten/umsaetze.csv): 25 Datensätze"), std::string::npos) << report;
    // The export stays as delivered: nothing was added to it.
    EXPECT_FALSE(fs::exists(FTarget / "export" / "export-pruefbericht.txt"));
    // Three top-level entries stay in the export; a report written into it would make a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(FTarget / "export"), fs::directory_iterator()), 3);
}

TEST_F(ExportCheckRun, ProblemsAreCountedInTheLabelAndListedInTheReport) {
    std::string table = testsupport::ReadFile(kSampleSource / "daten/artikel.csv");
    // 11 is the length of "Tasse;2,20;"; replacing the decimal comma with a point makes that price
    // fail the check.
    table.replace(table.find("Tasse;2,20;"), 11, "Tasse;2.20;");
    const fs::path archive = FProgram / "fehler.zip";
    testsupport::WriteFile(archive, SampleArchiveWith("daten/artikel.csv", table));
    // A stale report is planted first, so finding the new problem below shows the report was
    // replaced rather than kept.
    testsupport::WriteFile(ReportFile(), "ein alter Bericht");
    Run(archive);
    EXPECT_EQ(SecondLine(), "Export unvollständig: 1 Problem. Bericht: export-pruefbericht.txt");
    const std::string report = testsupport::ReadFile(ReportFile());
    EXPECT_NE(report.find("Datensatz 5, Spalte 5 „Preis brutto“"), std::string::npos) << report;
}

TEST_F(ExportCheckRun, ArchiveWithoutIndexIsNotChecked) {
    testsupport::CraftedEntry entry;
    entry.name = "daten/liste.csv";
    entry.data = "1;2\r\n";
    const fs::path archive = FProgram / "ohne-index.zip";
    testsupport::WriteFile(archive, testsupport::BuildZip({entry}));
    Run(archive);
    // Without index.xml the label says so and no report is written.
    EXPECT_EQ(SecondLine(), "Kein GoBD-Export (index.xml fehlt) – nicht geprüft.");
    EXPECT_FALSE(fs::exists(ReportFile()));
}

}  // namespace
