// The German texts of the message panel: the file being decrypted during a run, the table being checked after it,
// and what a run did.
#pragma once

#include <QString>

#include "app/extraction_run.h"

namespace app {

// "Entschlüssele daten/umsaetze.csv – Datei 3 von 5, 42 %".
QString ProgressMessage(const QString& name, int fileNo, int fileCount, int percent);

// "Prüfe Umsätze – Tabelle 2 von 3, 42 %": the export check after the run.
QString CheckProgressMessage(const QString& table, int tableNo, int tableCount, int percent);

// What a run did, e.g. "5 Dateien entschlüsselt." or "4 von 5 Dateien entschlüsselt, 1 übersprungen (falsches
// Passwort): index.xml". At most `namesShown` names appear in all; the others of a list become "+N weitere".
QString OutcomeMessage(const TRunReport& report, int namesShown);

// The number of names OutcomeMessage can show for the report.
int NameCount(const TRunReport& report);

}  // namespace app
