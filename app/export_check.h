// The export check after an extraction: the export in the result folder is checked in place, the full report is
// written beside that folder (never inside it: the export stays as delivered), and one line for the message label
// comes back.
#pragma once

#include <functional>
#include <string>

#include <QString>

namespace app {

// The report's file name, in the folder that holds the result folder.
inline constexpr const char16_t* kReportFileName = u"export-pruefbericht.txt";

// How far the check is: the table being checked, its number among the tables, and the percentage of all table
// bytes checked so far.
using TCheckProgressHandler = std::function<void(const QString& table, int tableNo, int tableCount, int percent)>;

// Checks the export in resultFolder and writes the report to <parent of resultFolder>/export-pruefbericht.txt.
// Returns the verdict line naming the report file ("Export vollständig: … geprüft. Bericht:
// export-pruefbericht.txt"), or "Kein GoBD-Export (index.xml fehlt) – nicht geprüft." when the export has no
// index.xml (then no report is written). Never raises.
QString CheckExtractedExport(const std::u16string& resultFolder, const TCheckProgressHandler& progress);

}  // namespace app
