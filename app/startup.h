// What the program sets up before its window appears: German texts for Qt's own dialogs, no settings written by
// them, and the archive named on the command line.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace app {

// Installs Qt's German translations (file and folder choosers, standard buttons). False when they are not found.
bool InstallGermanTranslations();

// Keeps Qt's dialogs from storing their state (last folder, history, view) in the user's configuration: the tool
// keeps no state between runs.
void KeepNoSettings();

// The archive named by the command-line arguments after the program name: a path (relative to the current folder)
// or a file: URL, as a file manager's "Open with" passes it; nothing when none is given.
std::optional<QString> ArchiveFromArguments(const QStringList& arguments);

}  // namespace app
