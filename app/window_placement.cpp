/*
 * Centres a top-level window with its window-manager frame counted. CentredFrame only computes the
 * rectangle, and Place applies it using the screen's available area and whatever frame margins are
 * known so far. CentreOnScreen places the window at once and then leaves a TCentreWhenFramed
 * helper. On the widget's first show, the helper watches its native window for the first exposure
 * and places the window again if margins are known. It then removes both event filters and deletes
 * itself.
 */
#include "app/window_placement.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace app {

namespace {

QMargins FrameMargins(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    // Without a native window yet, the margins are zero, so the frame equals the client size.
    return handle ? handle->frameMargins() : QMargins();
}

void Place(QWidget* window) {
    QScreen* display = window->screen();
    if (!display) return;
    const QRect frame = CentredFrame(display->availableGeometry(), window->size(), FrameMargins(window));
    // A window's position is that of its frame.
    window->move(frame.topLeft());
}

// Centres the window again when it is first exposed, by which time the window manager has put its frame around it.
class TCentreWhenFramed : public QObject {
public:
    explicit TCentreWhenFramed(QWidget* window) : QObject(window), FWindow(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWindow && event->type() == QEvent::Show && FWindow->windowHandle()) {
            FWindow->windowHandle()->installEventFilter(this);
        } else if (FWindow && watched == FWindow->windowHandle() && event->type() == QEvent::Expose &&
                   FWindow->windowHandle()->isExposed()) {
            if (FrameMargins(FWindow) != QMargins()) Place(FWindow);
            FWindow->windowHandle()->removeEventFilter(this);
            FWindow->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> FWindow;
};

}  // namespace

QRect CentredFrame(const QRect& area, const QSize& clientSize, const QMargins& frame) {
    // grownBy adds both side margins: 800×600 with margins 1,30,1,1 gives an 802×631 frame.
    QRect outer(QPoint(0, 0), clientSize.grownBy(frame));
    outer.moveCenter(area.center());
    return outer;
}

void CentreOnScreen(QWidget* window) {
    Place(window);
    new TCentreWhenFramed(window);
}

}  // namespace app
