// Placing a top-level window in the middle of its screen, frame included: the window manager's title bar and
// borders count, so the whole window, not only its inside, is centred.
#pragma once

#include <QRect>
#include <QWidget>

namespace app {

// Where the outer frame of a window of `clientSize` with `frame` margins goes on a screen area so that the frame is
// centred; the result is the frame's rectangle.
QRect CentredFrame(const QRect& area, const QSize& clientSize, const QMargins& frame);

// Centres the window's frame on its screen now, and again once the window manager has framed it (before the window
// is shown its frame is not known).
void CentreOnScreen(QWidget* window);

}  // namespace app
