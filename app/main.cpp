// gobd-decrypt: the desktop tool that decrypts and unpacks a GoBD export archive.
#include <QApplication>

#include "app/main_form.h"
#include "app/qt_dialogs.h"
#include "app/resources/pictures.h"
#include "rtl/dialogs.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("gobd-decrypt");
    QApplication::setWindowIcon(app::pictures::AppIcon());

    // The engine's password prompt and questions appear as Qt dialogs.
    app::TQtDialogs dialogs;
    rtl::TDialogs* previous = rtl::SetDialogs(&dialogs);

    int status = 0;
    {
        app::TfrmMain frmMain;
        frmMain.show();
        status = QApplication::exec();
    }
    rtl::SetDialogs(previous);
    return status;
}
