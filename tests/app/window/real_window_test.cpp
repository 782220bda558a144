// The window on a real X server with a window manager: where the window manager puts the window and the password
// prompt, and a long run during which the window keeps painting itself and a close request from the window
// manager cancels the run and ends the program without leaving a file behind.
#include <xcb/xcb.h>

#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/qt_dialogs.h"
#include "tests/app/qt_test_helpers.h"
#include "tests/app/scripted_desktop.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using testsupport::Q;

bool FrameCentred(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QPoint offset = frame.center() - window.screen()->availableGeometry().center();
    return frame != window.geometry() && std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

// What the X server shows in the rectangle (global coordinates).
QImage OnScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

int DarkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80) ++dark;
    return dark;
}

// Asks the window manager to close the window, as its title bar's close button does.
void AskWindowManagerToClose(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;  // a request from the user
    free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

TEST(RealWindowTest, WindowAndPasswordPromptAreCentredWithTheirFrames) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TempDir program;
    testsupport::ScriptedDesktop desktop;
    app::TfrmMain window(desktop.Services(program.Path(), nullptr));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCentred(window); }))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " client "
        << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.size(), QSize(734, 271));

    app::TPasswordDialog prompt("Password for \"index.xml\"", "Enter password: ", 255, &window);
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCentred(prompt); }));
}

TEST(RealWindowTest, LongRunRepaintsAndWindowManagerCloseCancelsIt) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TempDir program;
    TempDir target;
    // A stored entry of many chunks: each chunk is one step of the run.
    testsupport::CraftedEntry big;
    big.name = "daten/gross.bin";
    big.data = std::string(48 << 20, 'g');
    testsupport::CraftedEntry last;
    last.name = "index.xml";
    last.data = "<index/>";
    const fs::path archive = program / "gross.zip";
    testsupport::WriteFile(archive, testsupport::BuildZip({big, last}));

    testsupport::ScriptedDesktop desktop;
    app::TfrmMain* pointer = nullptr;
    app::TfrmMain window(desktop.Services(program.Path(), &pointer));
    pointer = &window;
    window.edZipFile->setText(Q(archive));
    window.edExtractTo->setText(Q(target.Path()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrameCentred(window); }));
    const QRect client = window.geometry();
    const QRect labelOnScreen(window.lblMesaj->mapToGlobal(QPoint(0, 0)), window.lblMesaj->size());
    const QPoint barOnScreen = window.Panel1->mapToGlobal(QPoint(300, 30)) - client.topLeft();

    // Steps taken from inside the run, at the passes of the event loop that the run's progress makes.
    enum Step { kWaitForProgress, kCoverShown, kCoverHidden, kCloseAsked } step = kWaitForProgress;
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::red));
    cover.setGeometry(window.frameGeometry());
    int paintsWhileRunning = 0;
    QImage running, repainted;
    struct PaintCounter : QObject {
        int* count;
        app::TfrmMain* window;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && window->Running()) ++*count;
            return false;
        }
    } counter;
    counter.count = &paintsWhileRunning;
    counter.window = &window;
    window.lblMesaj->installEventFilter(&counter);

    QTimer steps;
    steps.setInterval(0);
    bool started = false;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        if (!window.Running()) {
            // A run that ended before the steps were done leaves the window to be closed here.
            if ((started || !desktop.explored.empty()) && step != kCloseAsked) window.close();
            return;
        }
        started = true;
        // The test keeps each step of the run short of work so that the X server's answers arrive in between.
        QThread::msleep(20);
        switch (step) {
            case kWaitForProgress:
                if (!window.lblMesaj->text().contains("gross.bin") || window.lblMesaj->text().endsWith(" 0 %") ||
                    paintsWhileRunning == 0)
                    return;
                running = OnScreen(window.frameGeometry());
                cover.show();
                step = kCoverShown;
                return;
            case kCoverShown:
                if (!cover.windowHandle() || !cover.windowHandle()->isExposed()) return;
                cover.hide();
                step = kCoverHidden;
                return;
            case kCoverHidden: {
                const QImage now = OnScreen(client);
                if (now.pixelColor(barOnScreen) != QColor(0, 128, 255)) return;
                repainted = now;
                AskWindowManagerToClose(window);
                step = kCloseAsked;
                return;
            }
            case kCloseAsked: return;
        }
    });
    steps.start();

    // As in the program: the event loop runs until the window is closed.
    bool ended = false;
    QTimer::singleShot(0, [&] { QTest::mouseClick(window.btExtract, Qt::LeftButton); });
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ended = true; });
    QApplication::exec();
    steps.stop();

    EXPECT_TRUE(ended);
    EXPECT_EQ(step, kCloseAsked) << "every step came during the run";
    EXPECT_GT(paintsWhileRunning, 0);
    ASSERT_FALSE(running.isNull());
    running.save(QString(ZE_BINARY_DIR) + "/app-window-running.png");
    const QImage label =
        running.copy(QRect(labelOnScreen.topLeft() - window.frameGeometry().topLeft(), labelOnScreen.size()));
    EXPECT_GT(DarkPixels(label), 20) << "the progress text is on the screen";
    EXPECT_FALSE(repainted.isNull()) << "the window painted itself again after being covered";
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(desktop.explored.empty());
    EXPECT_FALSE(fs::exists(target / "export" / "index.xml"));
    for (const auto& entry : fs::recursive_directory_iterator(target.Path()))
        EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
}

}  // namespace
