/*
 * Builds the message panel's German texts. The two progress messages fill a fixed template through
 * chained arg calls, each replacing the lowest-numbered placeholder still left. OutcomeMessage
 * tests its cases in order: nothing opened, an empty archive, a whole successful run, and
 * otherwise a count of extracted files. That count is followed by the skipped and failed names,
 * after the budget of names has been split between the two lists and each list handed to Group.
 */
#include "app/run_message.h"

#include <algorithm>
#include <vector>

#include <QStringList>

namespace app {

namespace {

// Singular only for exactly one, so 0 gives "0 Dateien".
QString Files(int count) { return QString::number(count) + (count == 1 ? " Datei" : " Dateien"); }

// "2 fehlgeschlagen: a.csv, b.csv +3 weitere"; without any name shown just the count and the reason.
QString Group(const std::vector<std::u16string>& names, const QString& reason, int shown) {
    QString text = QString::number(names.size()) + " " + reason;
    // With no names to list, the group is only the count and the reason, e.g. "3 fehlgeschlagen".
    if (shown <= 0) return text;
    QStringList listed;
    // shown must not exceed names.size(); OutcomeMessage clamps it with std::min before calling.
    for (int i = 0; i < shown; ++i) listed << QString::fromStdU16String(names[i]);
    text += ": " + listed.join(", ");
    // Five names with two shown leave three hidden, giving " +3 weitere".
    const int hidden = static_cast<int>(names.size()) - shown;
    if (hidden > 0) text += QString(" +%1 weitere").arg(hidden);
    return text;
}

}  // namespace

QString ProgressMessage(const QString& name, int fileNo, int fileCount, int percent) {
    return QString::fromUtf8("Entschlüssele %1 – Datei %2 von %3, %4 %")
        .arg(name)
        .arg(fileNo)
        .arg(fileCount)
        .arg(percent);
}

QString CheckProgressMessage(const QString& table, int tableNo, int tableCount, int percent) {
    return QString::fromUtf8("Prüfe %1 – Tabelle %2 von %3, %4 %").arg(table).arg(tableNo).arg(tableCount).arg(percent);
}

int NameCount(const TRunReport& report) { return static_cast<int>(report.Skipped.size() + report.Failed.size()); }

QString OutcomeMessage(const TRunReport& report, int namesShown) {
    if (!report.Opened) return QString::fromUtf8("Keine Datei entschlüsselt.");
    if (report.FileCount == 0) return QString::fromUtf8("Das Archiv enthält keine Dateien.");
    // Aborted or Cancelled adds the "Abgebrochen: " prefix and rules out the plain success text,
    // even when every file was extracted.
    const bool cutShort = report.Aborted || report.Cancelled;
    const bool complete = report.Extracted == report.FileCount && report.Skipped.empty() && report.Failed.empty();
    if (complete && !cutShort) return Files(report.Extracted) + QString::fromUtf8(" entschlüsselt.");

    QString text = cutShort ? "Abgebrochen: " : "";
    text +=
        QString("%1 von %2").arg(report.Extracted).arg(Files(report.FileCount)) + QString::fromUtf8(" entschlüsselt");
    // Each list keeps at least one name while there are names to show; the rest go to the first list.
    const int skipped = static_cast<int>(report.Skipped.size());
    const int failed = static_cast<int>(report.Failed.size());
    namesShown = std::max(0, namesShown);
    // With a budget of 3, five skipped and two failed names: reserved is 1, skippedShown is
    // min(5,2)=2 and failedShown is min(2,1)=1. With a budget of 1 the skipped names take it; with
    // no skipped names the failed ones get the whole budget.
    const int reserved = failed > 0 && namesShown >= 2 ? 1 : 0;
    const int skippedShown = std::min(skipped, namesShown - reserved);
    const int failedShown = std::min(failed, namesShown - skippedShown);
    QStringList groups;
    if (skipped > 0)
        groups << Group(report.Skipped, QString::fromUtf8("übersprungen (falsches Passwort)"), skippedShown);
    if (failed > 0) groups << Group(report.Failed, "fehlgeschlagen", failedShown);
    if (groups.isEmpty()) return text + ".";
    return text + ", " + groups.join("; ");
}

}  // namespace app
