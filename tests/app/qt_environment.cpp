// One QApplication for the whole test program, on the offscreen platform unless a platform was chosen.
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        FApplication = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        // As in the program: Qt's own texts in German.
        app::InstallGermanTranslations();
    }
    void TearDown() override { FApplication.reset(); }

private:
    std::unique_ptr<QApplication> FApplication;
};

[[maybe_unused]] testing::Environment* const gQtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
