// What the message panel says during and after a run: the texts, how they are fitted into the panel, and what
// real runs over crafted archives report there.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/run_message.h"
#include "engine/archiver.h"
#include "rtl/streams.h"
#include "tests/app/qt_test_helpers.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/window_run.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::TRunReport;
using testsupport::CraftedFile;
using testsupport::Q;
using testsupport::ScriptedDesktop;
using testsupport::TempDir;
using testsupport::U;

// Whether the entry refuses the export's password at its first check, so that the engine asks for another one (a
// fresh AES salt lets a wrong password pass that check by chance once in 65536 archives).
bool RefusesExportPassword(const fs::path& archive, const std::u16string& entry) {
    // The engine calls OnPassword only after the password it holds fails the entry's check, so
    // `asked` turns true exactly on a refusal; setting `skip` ends that entry instead of letting
    // the engine ask again.
    zipengine::TZipArchiver arc;
    arc.SetFileName(archive.u16string());
    arc.SetPassword(app::kExportPassword);
    arc.OpenArchive(0);
    bool asked = false;
    arc.OnPassword = [&](zipengine::TZABaseArchiver*, const std::u16string&, std::string&, bool& skip) {
        asked = true;
        skip = true;
    };
    // The entry is extracted into memory, so the probe writes nothing next to the archive.
    rtl::TMemoryStream out;
    try {
        // Whatever the skipped or broken entry throws is ignored; the answer rests only on whether
        // the handler ran.
        arc.ExtractToStream(entry, out);
    } catch (const rtl::Exception&) {}
    return asked;
}

// Builds a report of an opened archive with Cancelled left unset; TRunReport{} differs in Opened
// being false, which the message tests read as "Keine Datei entschlüsselt."
TRunReport Report(int files, int extracted, std::vector<std::u16string> skipped = {},
                  std::vector<std::u16string> failed = {}, bool aborted = false) {
    TRunReport report;
    report.Opened = true;
    report.FileCount = files;
    report.Extracted = extracted;
    report.Skipped = std::move(skipped);
    report.Failed = std::move(failed);
    report.Aborted = aborted;
    return report;
}

TEST(RunMessageTest, OutcomeCountsFilesAndNamesWhatWentWrong) {
    // A cancelled run is worded like an aborted one: 2 of 5 with Cancelled gives "Abgebrochen: 2
    // von 5 Dateien entschlüsselt."
    TRunReport cancelled = Report(5, 2);
    cancelled.Cancelled = true;
    struct Case {
        TRunReport report;
        int namesShown;
        QString expected;
    } cases[] = {
        {Report(5, 5), 10, U("5 Dateien entschlüsselt.")},
        {Report(1, 1), 10, U("1 Datei entschlüsselt.")},
        {Report(5, 4, {u"index.xml"}), 10,
         U("4 von 5 Dateien entschlüsselt, 1 übersprungen (falsches Passwort): index.xml")},
        {Report(1, 0, {u"index.xml"}), 10,
         U("0 von 1 Datei entschlüsselt, 1 übersprungen (falsches Passwort): index.xml")},
        {Report(5, 3, {u"a.csv"}, {u"daten/b.csv"}), 10,
         U("3 von 5 Dateien entschlüsselt, 1 übersprungen (falsches Passwort): a.csv; 1 fehlgeschlagen: daten/b.csv")},
        {Report(6, 2, {u"a", u"b", u"c"}, {u"d"}), 2,
         U("2 von 6 Dateien entschlüsselt, 3 übersprungen (falsches Passwort): a +2 weitere; 1 fehlgeschlagen: d")},
        {Report(6, 2, {u"a", u"b", u"c"}, {u"d"}), 0,
         U("2 von 6 Dateien entschlüsselt, 3 übersprungen (falsches Passwort); 1 fehlgeschlagen")},
        {Report(5, 2, {}, {u"daten/b.csv"}, true), 10,
         U("Abgebrochen: 2 von 5 Dateien entschlüsselt, 1 fehlgeschlagen: daten/b.csv")},
        {Report(5, 5, {}, {}, true), 10, U("Abgebrochen: 5 von 5 Dateien entschlüsselt.")},
        {cancelled, 10, U("Abgebrochen: 2 von 5 Dateien entschlüsselt.")},
        {Report(0, 0), 10, U("Das Archiv enthält keine Dateien.")},
        {TRunReport{}, 10, U("Keine Datei entschlüsselt.")},
    };
    // The expected text serves as the trace, so a failure names its case; the cases show that
    // namesShown is shared by both lists (2 shows "a" and "d", the rest as "+2 weitere") and that
    // 0 leaves only the counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(app::OutcomeMessage(c.report, c.namesShown), c.expected);
    }
    // The arguments are the name, the file's number, the file count and the percentage.
    EXPECT_EQ(app::ProgressMessage("daten/umsaetze.csv", 3, 5, 42),
              U("Entschlüssele daten/umsaetze.csv – Datei 3 von 5, 42 %"));
}

TEST(RunMessageTest, LabelKeepsLongListsAndNamesWithinTwoLines) {
    ScriptedDesktop desktop;
    TempDir program;
    app::TfrmMain window(desktop.Services(program.Path(), nullptr));
    app::TMessageLabel& label = *window.lblMesaj;
    const int panelHeight = window.pnlMesaj->height();
    // Measures the wrapped text at the label's width in a rectangle tall enough not to clip it,
    // and compares the height with the message panel's.
    auto fitsPanel = [&](const QString& text) {
        const QFontMetrics metrics(label.font());
        return metrics.boundingRect(QRect(0, 0, label.width(), 1000), Qt::TextWordWrap, text).height() <= panelHeight;
    };

    std::vector<std::u16string> many;
    // Forty names cycling through the letters a to z, so the list begins with monatsumsaetze_a.csv
    // and repeats letters.
    for (int i = 0; i < 40; ++i) many.push_back(u"daten/monatsumsaetze_" + std::u16string(1, u'a' + i % 26) + u".csv");
    // A 300-character folder makes a single name wider than the label, so fitting it means
    // shortening the name itself while keeping "ende.csv".
    const std::u16string huge = u"daten/" + std::u16string(300, u'x') + u"/ende.csv";

    struct Case {
        const char* name;
        TRunReport report;
        const char* mustContain;
    } cases[] = {
        {"many skipped", Report(45, 5, many), "weitere"},
        {"one huge name", Report(2, 1, {huge}), "ende.csv"},
        {"both lists long", Report(90, 10, many, many), "weitere; 40 fehlgeschlagen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label.ShowOutcome(c.report);
        EXPECT_TRUE(label.text().contains(c.mustContain)) << label.text().toStdString();
        // The huge-name case has one skipped name and no monatsumsaetze names, so only the other
        // cases must show the first names.
        EXPECT_TRUE(label.text().contains("monatsumsaetze_a.csv") || c.report.Skipped.size() == 1)
            << "the first names are shown";
        EXPECT_TRUE(fitsPanel(label.text())) << label.text().toStdString();
    }

    // A verdict takes the second line; the run's outcome keeps to the first.
    label.ShowOutcome(Report(45, 5, many), "Export vollständig.");
    // The verdict is appended after a line break, so splitting at '\n' separates it from the
    // outcome.
    const QStringList lines = label.text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(label.Fits(lines[0], 1));
    EXPECT_TRUE(lines[0].startsWith(U("5 von 45 Dateien entschlüsselt")));
    EXPECT_EQ(lines[1], "Export vollständig.");

    // During a run a long name is shortened so that the line stays one line.
    label.ShowProgress(QString::fromStdU16String(huge), 3, 5, 42);
    EXPECT_TRUE(label.Fits(label.text(), 1)) << label.text().toStdString();
    // The shortening spares the name's end, so the file name and the counters stay readable.
    EXPECT_TRUE(label.text().endsWith(U("ende.csv – Datei 3 von 5, 42 %"))) << label.text().toStdString();
}

// Runs of the window over small archives, with the engine's questions answered by a script.
class RunOutcomeTest : public testsupport::WindowRun {};

TEST_F(RunOutcomeTest, ProgressNamesEachFileAndTheOutcomeNamesFailedOnes) {
    using testsupport::CraftedEntry;
    // The stored CRC is replaced by a fixed value, and the cases expect the engine to report
    // daten/kaputt.csv as failed.
    CraftedEntry broken = CraftedFile("daten/kaputt.csv", std::string(3000, 'k'), true);
    broken.crc = 0x12345678;
    CraftedEntry folder = CraftedFile("daten/", "");
    // The folder entry carries the directory attribute; the expected counts of 3 files show it is
    // not counted as a file.
    folder.externalAttr = 0x10;
    // Some tools give folder entries no attributes at all.
    CraftedEntry bareFolder = CraftedFile("leer/", "");
    bareFolder.externalAttr = 0;
    const fs::path archive = FProgram / "export.zip";
    testsupport::WriteFile(
        archive, testsupport::BuildZip({folder, CraftedFile("daten/a.csv", std::string(2000, 'a'), true), broken,
                                        CraftedFile("index.xml", "<index/>")}));

    // `answer` is the reply to the engine's question about the broken file: Ignore goes on to
    // index.xml, Abort stops after 1 of 3.
    struct Case {
        int answer;
        QString outcome;
    } cases[] = {
        {rtl::mrIgnore, U("2 von 3 Dateien entschlüsselt, 1 fehlgeschlagen: daten/kaputt.csv")},
        {rtl::mrAbort, U("Abgebrochen: 1 von 3 Dateien entschlüsselt, 1 fehlgeschlagen: daten/kaputt.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.toStdString());
        // Each case opens a fresh window, since Open replaces FWindow.
        Open(archive);
        testsupport::ScriptedDialogs dialogs;
        // The answer is queued before the run starts, so the scripted dialogs are ready when the
        // question comes.
        dialogs.QueueAnswer(c.answer);
        const QStringList seen = ExtractRecordingLabel();

        EXPECT_EQ(FWindow->lblMesaj->text(), c.outcome);
        // Every file is named with its number among the files; the folder entry is not counted.
        EXPECT_TRUE(seen.contains(U("Entschlüssele daten/a.csv – Datei 1 von 3, 0 %")))
            << seen.join("\n").toStdString();
        EXPECT_TRUE(seen.contains(U("Entschlüssele daten/a.csv – Datei 1 von 3, 100 %")))
            << seen.join("\n").toStdString();
        EXPECT_TRUE(seen.contains(U("Entschlüssele daten/kaputt.csv – Datei 2 von 3, 0 %")));
        // index.xml is reached only when the broken file is ignored.
        EXPECT_EQ(seen.contains(U("Entschlüssele index.xml – Datei 3 von 3, 0 %")), c.answer == rtl::mrIgnore);
        EXPECT_EQ(FDesktop.explored.size(), 1u) << "the folder opens either way";
        // Cleared so the next case counts its own Explore call.
        FDesktop.explored.clear();
    }
}

TEST_F(RunOutcomeTest, CancelledPasswordPromptIsNamedAfterTheRun) {
    testsupport::CraftedEntry sales = CraftedFile("umsatz.csv", testsupport::TextBytes(4000, 3), true);
    sales.aesPassword = app::kExportPassword;
    testsupport::CraftedEntry index = CraftedFile("index.xml", testsupport::TextBytes(500, 4), true);
    index.aesPassword = "Anders";
    // index.xml under a password of its own that the export's password does not pass even at the first check.
    const fs::path archive = FProgram / "gemischt.zip";
    // The archive is rebuilt until the export's password is refused at once for index.xml;
    // otherwise the run could fail later instead of prompting, and the expected outcome would not
    // hold.
    do {
        testsupport::WriteFile(archive, testsupport::BuildZip({sales, index}));
    } while (!RefusesExportPassword(archive, u"index.xml"));

    Open(archive);
    testsupport::ScriptedDialogs dialogs;  // the prompt is cancelled
    // With no answer queued, the prompt for index.xml is cancelled, which the outcome counts as
    // skipped rather than failed.
    ExtractRecordingLabel();
    EXPECT_EQ(FWindow->lblMesaj->text(),
              U("1 von 2 Dateien entschlüsselt, 1 übersprungen (falsches Passwort): index.xml"));
    // umsatz.csv opens with the export's password, so the single dialog is the prompt for
    // index.xml.
    ASSERT_EQ(dialogs.History().size(), 1u);
    EXPECT_TRUE(dialogs.History()[0].isPassword);
    EXPECT_EQ(testsupport::ReadFile(FTarget / "export" / "umsatz.csv"), testsupport::TextBytes(4000, 3));
}

TEST_F(RunOutcomeTest, ExportVerdictFollowsTheOutcomeOnTheSecondLine) {
    const fs::path archive = FProgram / "klein.zip";
    testsupport::WriteFile(archive, testsupport::BuildZip({CraftedFile("index.xml", "<index/>")}));
    for (bool closeDuringCheck : {false, true}) {
        SCOPED_TRACE(closeDuringCheck ? "closed during the check" : "checked");
        FDesktop.explored.clear();
        std::u16string checked;
        // Passing &FPointer lets the scripted Explore read the window that is assigned a few lines
        // below.
        app::TfrmMainServices services = FDesktop.Services(FProgram.Path(), &FPointer);
        // The verdict hook records the folder it was handed and, in the second case, asks the
        // window to close while the check is still running.
        services.ExportVerdict = [&](const std::u16string& folder, const app::TCheckProgressHandler&) {
            checked = folder;
            if (closeDuringCheck) FPointer->close();
            return QString("Export vollständig.");
        };
        // The window is built here rather than through Open, because these services carry the
        // custom verdict hook.
        FWindow = std::make_unique<app::TfrmMain>(services);
        FPointer = FWindow.get();
        FWindow->show();
        FWindow->edZipFile->setText(Q(archive));
        FWindow->edExtractTo->setText(Q(FTarget.Path()));
        QTest::mouseClick(FWindow->btExtract, Qt::LeftButton);
        // The check is run on the export folder under the target, not on the target itself.
        EXPECT_EQ(checked, (FTarget / "export").u16string());
        EXPECT_EQ(FWindow->lblMesaj->text(), U("1 Datei entschlüsselt.\nExport vollständig."));
        // A close asked for meanwhile ends the program instead of opening the folder.
        EXPECT_EQ(FDesktop.explored.size(), closeDuringCheck ? 0u : 1u);
        EXPECT_EQ(FWindow->isVisible(), !closeDuringCheck);
    }
}

}  // namespace
