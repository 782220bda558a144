// A scripted desktop for the main window: answers the choosers from a script and records what the window asks of
// the desktop (messages, the folder to show) and how the window looks while its run is on.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "app/main_form.h"

namespace testsupport {

// Stands in for the desktop: answers the choosers from a script and records what the window asks for.
struct ScriptedDesktop {
    std::optional<QString> archiveAnswer;
    std::optional<QString> folderAnswer;
    int archiveChooserShown = 0;
    int folderChooserShown = 0;
    QStringList messages;
    std::vector<std::u16string> explored;
    // The window's state seen from inside the extraction (at the moment the result folder is opened).
    bool extractEnabledWhileRunning = true;
    bool busyCursorWhileRunning = false;
    // Folders the scripted file system refuses to write to, and the user's home folder.
    std::vector<std::u16string> unwritable;
    std::u16string home = u"/home/nutzer";

    app::TfrmMainServices Services(const std::filesystem::path& programDir, app::TfrmMain** window) {
        app::TfrmMainServices services;
        services.ChooseArchive = [this](QWidget*, const QString&) {
            ++archiveChooserShown;
            return archiveAnswer;
        };
        services.ChooseFolder = [this](QWidget*, const QString&) {
            ++folderChooserShown;
            return folderAnswer;
        };
        services.ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
        services.Explore = [this, window](const std::u16string& folder) {
            explored.push_back(folder);
            extractEnabledWhileRunning = (*window)->btExtract->isEnabled();
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursorWhileRunning = cursor && cursor->shape() == Qt::WaitCursor;
        };
        services.ProgramDir = programDir.u16string();
        services.HomeDir = home;
        services.CanWriteTo = [this](const std::u16string& folder) {
            return std::find(unwritable.begin(), unwritable.end(), folder) == unwritable.end();
        };
        return services;
    }
};

}  // namespace testsupport
