// Keeps a window modal to the user while it works on its own thread: for as long as a TInputBlocker lives, mouse,
// keyboard, wheel and drop input for the window's widgets is dropped, except for the widgets let through.
// Everything else (painting, moves, close requests, other windows such as dialogs) is delivered as usual.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace app {

class TInputBlocker : public QObject {
    Q_OBJECT
public:
    TInputBlocker(QWidget* window, QList<QWidget*> letThrough);
    ~TInputBlocker() override;
    TInputBlocker(const TInputBlocker&) = delete;
    TInputBlocker& operator=(const TInputBlocker&) = delete;

    // Delivers what is pending, dropping the input among it, so that nothing queued while blocked arrives later.
    void DropPendingInput();

    // Whether the event is input of the kind that is dropped.
    static bool IsUserInput(const QEvent& event);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    QPointer<QWidget> FWindow;
    QList<QWidget*> FLetThrough;
};

}  // namespace app
