/*
 * A QPushButton that paints itself as a rounded gradient frame, with a picture on the left and the
 * caption centred in the rest. Its colours depend on hover, pressed and disabled states. Return or
 * Enter clicks it. After a double click, the second press and its release are swallowed through
 * FInDoubleClick, so a double click gives one click, not two.
 */
#include "app/rounded_button.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace app {

namespace {
constexpr int kPadding = 6;  // between the edge, the picture and the caption
}

TRoundedPictureButton::TRoundedPictureButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    // WA_Hover makes Qt repaint the button when the mouse enters or leaves, which the hover
    // colours rely on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void TRoundedPictureButton::SetPicture(const QPixmap& picture, int pictureSize) {
    FPicture = picture;
    FPictureSize = pictureSize;
    update();
}

void TRoundedPictureButton::SetCornerRounding(int radius) {
    FCornerRounding = radius;
    update();
}

QSize TRoundedPictureButton::sizeHint() const {
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    // The padding appears three times across (left, between, right) and twice down. For example, a
    // 24 px picture and a 60 by 16 caption give 18 + 24 + 60 = 102 by 12 + 24 = 36.
    return {kPadding * 3 + FPictureSize + caption.width(), kPadding * 2 + std::max(FPictureSize, caption.height())};
}

void TRoundedPictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px pen on pixel centres, so the outline is sharp and stays
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool pressed = isDown() || isChecked();
    const bool hovered = underMouse() && isEnabled();

    QColor top(255, 255, 255), bottom(228, 233, 240), edge(150, 160, 175);
    if (hovered) {
        top = QColor(245, 250, 255);
        bottom = QColor(212, 228, 248);
        edge = QColor(0, 110, 220);
    }
    // Swapping the gradient makes a pressed button look sunken. The disabled colours below
    // override both states.
    if (pressed) std::swap(top, bottom);
    if (!isEnabled()) {
        top = bottom = QColor(238, 238, 238);
        edge = QColor(190, 190, 190);
    }
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(frame, FCornerRounding, FCornerRounding);

    // While pressed, the picture and the caption move 1 px down and to the right.
    const int shift = pressed ? 1 : 0;
    // The picture is centred vertically.
    const QRect pictureRect(kPadding + shift, (height() - FPictureSize) / 2 + shift, FPictureSize, FPictureSize);
    if (!FPicture.isNull()) {
        if (isEnabled()) {
            p.drawPixmap(pictureRect, FPicture);
        } else {
            p.setOpacity(0.4);
            p.drawPixmap(pictureRect, FPicture);
            p.setOpacity(1.0);
        }
    }

    // The caption's area starts one padding after the picture and stops one padding before the
    // right edge.
    const QRect textRect(pictureRect.right() + 1 + kPadding, kPadding / 2 + shift,
                         width() - pictureRect.right() - 1 - 2 * kPadding, height() - kPadding);
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(150, 150, 150));
    p.setFont(font());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void TRoundedPictureButton::keyPressEvent(QKeyEvent* event) {
    // Only plain Return or Enter without repeat clicks the button, so holding the key down does
    // not click again and again. Keys with modifiers go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TRoundedPictureButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of the pair has done what the user asked for; the second one is not a new request.
    if (event->button() == Qt::LeftButton) {
        FInDoubleClick = true;
        // setDown(false) keeps the second press of a double click from showing the button as
        // pressed.
        setDown(false);
        event->accept();
        return;
    }
    QPushButton::mouseDoubleClickEvent(event);
}

void TRoundedPictureButton::mouseReleaseEvent(QMouseEvent* event) {
    // The release that follows a double click ends it here, without the base class's click.
    if (FInDoubleClick && event->button() == Qt::LeftButton) {
        FInDoubleClick = false;
        setDown(false);
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

}  // namespace app
