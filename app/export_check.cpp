/*
 * Runs the export checker on the extracted folder, turns each checked step into a percentage for
 * the caller's handler, and builds the label line from the checker's verdict. Any exception thrown
 * by the check becomes a "Prüfung nicht möglich" line instead of leaving the function. When an
 * index was found, the report is written beside the result folder, and the line either names the
 * report or says it was not written.
 */
#include "app/export_check.h"

#include <QFileInfo>
#include <QSaveFile>

#include "gobdcheck/export_checker.h"
#include "gobdcheck/folder_source.h"
#include "gobdcheck/report.h"

namespace app {

namespace {

// Writes the report whole or not at all, so that a report from an earlier run is never left half replaced.
bool WriteReport(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

}  // namespace

QString CheckExtractedExport(const std::u16string& resultFolder, const TCheckProgressHandler& progress) {
    const QString folder = QString::fromStdU16String(resultFolder);
    gobdcheck::TCheckResult result;
    try {
        gobdcheck::TFolderSource source{std::filesystem::path(resultFolder)};
        result = gobdcheck::CheckExport(source, [&](const gobdcheck::TCheckProgress& step) {
            if (!progress) return;
            // A zero Total yields 0 instead of dividing by zero; Done 30 of Total 120 gives 25.
            const int percent = step.Total > 0 ? static_cast<int>(100 * step.Done / step.Total) : 0;
            progress(QString::fromStdString(step.Table), step.TableNumber, step.TableCount, percent);
        });
    } catch (const std::exception& error) {
        return QString::fromUtf8("Prüfung nicht möglich: %1").arg(QString::fromUtf8(error.what()));
    }
    const QString verdict = QString::fromStdString(gobdcheck::VerdictLine(result));
    if (!result.IndexFound) return verdict;

    const QString reportName = QString::fromStdU16String(kReportFileName);
    // For /data/out/export this gives /data/out/export-pruefbericht.txt.
    const QString reportPath = QFileInfo(folder).absolutePath() + "/" + reportName;
    const std::string report = gobdcheck::ReportText(result, folder.toStdString());
    if (!WriteReport(reportPath, report)) return verdict + QString::fromUtf8(" Bericht nicht geschrieben.");
    return verdict + QString::fromUtf8(" Bericht: ") + reportName;
}

}  // namespace app
