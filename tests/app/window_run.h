// The main window over a scripted desktop, with a program folder and a target folder of its own: the fixture of
// the tests that run the window over an archive, and the sample export they use.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QStringList>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "tests/app/qt_test_helpers.h"
#include "tests/app/scripted_desktop.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline const std::filesystem::path kSampleArchive = std::filesystem::path(ZE_SOURCE_DIR) / "examples" / "qxexport.zip";
inline const std::filesystem::path kSampleSource = std::filesystem::path(ZE_SOURCE_DIR) / "examples" / "sample-export";

class WindowRun : public testing::Test {
protected:
    // The scripted desktop's services for a program living in FProgram.
    app::TfrmMainServices Services() { return FDesktop.Services(FProgram.Path(), &FPointer); }
    // Creates the window.
    app::TfrmMain& Open(const app::TfrmMainServices& services) {
        FWindow = std::make_unique<app::TfrmMain>(services);
        FPointer = FWindow.get();
        return *FWindow;
    }
    app::TfrmMain& Open() { return Open(Services()); }
    // Creates the window with the archive chosen and FTarget as the target folder.
    app::TfrmMain& Open(const std::filesystem::path& archive) { return Open(archive, Services()); }
    app::TfrmMain& Open(const std::filesystem::path& archive, const app::TfrmMainServices& services) {
        Open(services);
        FWindow->edZipFile->setText(Q(archive));
        FWindow->edExtractTo->setText(Q(FTarget.Path()));
        return *FWindow;
    }
    void Extract() { QTest::mouseClick(FWindow->btExtract, Qt::LeftButton); }
    // Runs the extraction and records every text the label showed while the run was on.
    QStringList ExtractRecordingLabel() {
        QStringList seen;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (FWindow->Running() && (seen.isEmpty() || seen.last() != FWindow->lblMesaj->text()))
                seen << FWindow->lblMesaj->text();
        });
        watch.start();
        Extract();
        return seen;
    }

    TempDir FProgram;
    TempDir FTarget;
    ScriptedDesktop FDesktop;
    std::unique_ptr<app::TfrmMain> FWindow;
    app::TfrmMain* FPointer = nullptr;
};

}  // namespace testsupport
