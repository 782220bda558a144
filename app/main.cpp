// gobd-decrypt: the desktop tool that decrypts and unpacks a GoBD export archive.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/main_form.h"
#include "app/qt_dialogs.h"
#include "app/resources/pictures.h"
#include "app/startup.h"
#include "packaging/version.h"
#include "rtl/dialogs.h"

int main(int argc, char* argv[]) {
    // Answered before Qt looks for a display, so that it works anywhere.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("gobd-decrypt %s\n", product::kVersion);
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("gobd-decrypt");
    QApplication::setApplicationVersion(product::kVersion);
    QApplication::setWindowIcon(app::pictures::AppIcon());
    app::InstallGermanTranslations();
    app::KeepNoSettings();

    // The engine's password prompt and questions appear as Qt dialogs.
    app::TQtDialogs dialogs;
    rtl::TDialogs* previous = rtl::SetDialogs(&dialogs);

    int status = 0;
    {
        app::TfrmMain frmMain;
        // An archive given on the command line (a file manager's "Open with") is the one selected.
        if (auto archive = app::ArchiveFromArguments(QApplication::arguments())) frmMain.SelectArchive(*archive);
        frmMain.show();
        status = QApplication::exec();
    }
    rtl::SetDialogs(previous);
    return status;
}
