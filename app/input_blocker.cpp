#include "app/input_blocker.h"

#include <QCoreApplication>
#include <QEvent>

namespace app {

TInputBlocker::TInputBlocker(QWidget* window, QList<QWidget*> letThrough)
    : FWindow(window), FLetThrough(std::move(letThrough)) {
    QCoreApplication::instance()->installEventFilter(this);
}

TInputBlocker::~TInputBlocker() { QCoreApplication::instance()->removeEventFilter(this); }

void TInputBlocker::DropPendingInput() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool TInputBlocker::IsUserInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease: return true;
        default: return false;
    }
}

bool TInputBlocker::eventFilter(QObject* receiver, QEvent* event) {
    if (!FWindow || !IsUserInput(*event) || !receiver->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    // Dialogs owned by the window are windows of their own and stay usable.
    if (widget->window() != FWindow) return false;
    for (QWidget* allowed : FLetThrough)
        if (widget == allowed) return false;
    // A refused drag shows the user that nothing can be dropped; other input counts as handled, so that it is not
    // passed on to the parent widgets.
    const bool drag =
        event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop;
    event->setAccepted(!drag);
    return true;
}

}  // namespace app
