// What the program sets up at start: German texts in Qt's dialogs and no settings written by them.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/startup.h"
#include "tests/app/qt_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Q;

TEST(StartupTest, ChoosersSpeakGerman) {
    // The test program installs the translations at start, as the program does.
    testsupport::TempDir folder;
    auto choose = app::MakeFolderDialog(nullptr, Q(folder.Path()));
    auto* buttons = choose->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8("&Auswählen"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
}

TEST(StartupTest, DialogsStoreNoSettings) {
    testsupport::TempDir config;
    // Qt's dialogs keep their state in the user's settings; here those live in the test's folder.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, Q(config.Path()));
    auto dialogsCome = [] {
        app::MakeArchiveDialog(nullptr, "/tmp/qxexport.zip").reset();
        app::MakeFolderDialog(nullptr, "/tmp").reset();
    };
    dialogsCome();
    ASSERT_FALSE(fs::is_empty(config.Path())) << "without the setting the dialogs write their state";
    for (const auto& entry : fs::directory_iterator(config.Path())) fs::remove_all(entry.path());

    app::KeepNoSettings();
    dialogsCome();
    EXPECT_TRUE(fs::is_empty(config.Path()));
}

}  // namespace
