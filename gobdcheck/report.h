// The check's outcome for people (a German report) and for scripts (JSON; the schema is in the README).
#pragma once

#include <string>

#include "gobdcheck/check_result.h"

namespace gobdcheck {

// "Export vollständig: 3 Tabellen, 1.234 Datensätze geprüft." / "Export unvollständig: 2 Probleme." /
// "Kein GoBD-Export (index.xml fehlt) – nicht geprüft."
std::string VerdictLine(const TCheckResult& result);

// The verdict line, then the export's own problems and notes, then per table its name, file, records and its
// first problems with record and column numbers, then the files no table names. exportName says what was checked.
std::string ReportText(const TCheckResult& result, const std::string& exportName);

// The same as one JSON object, ending with a line break.
std::string ReportJson(const TCheckResult& result, const std::string& exportName);

}  // namespace gobdcheck
