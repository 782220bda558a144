/*
 * Draws every picture of the window at run time with QPainter, on transparent pixmaps sized for
 * the screen's pixel ratio. Canvas makes the pixmap; Glyph runs a drawing function on a 48-unit
 * grid scaled to the requested size. DrawSheet and DrawPadlock are pieces shared by the glyphs and
 * the icon. StripPicture draws directly at its fixed logical size of 70 by 260.
 */
#include "app/resources/pictures.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace app::pictures {

namespace {

const QColor kBlue(0, 128, 255);
const QColor kDeepBlue(0, 72, 160);
const QColor kPaper(250, 250, 252);
const QColor kInk(40, 52, 70);
const QColor kGold(236, 176, 44);

qreal ScreenRatio() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // qobject_cast gives null when no QGuiApplication exists; the ratio then falls back to 1.
    return app ? app->devicePixelRatio() : 1.0;
}

// A transparent canvas of logical size w x h, sharp on high-density screens.
QPixmap Canvas(int w, int h) {
    const qreal ratio = ScreenRatio();
    // The pixmap is allocated in device pixels: 70 logical pixels at ratio 1.5 become 105.
    // setDevicePixelRatio then lets painters keep working in logical units.
    QPixmap pixmap(qRound(w * ratio), qRound(h * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Glyphs are drawn on a 48-unit grid and scaled to the requested size.
template <typename Draw>
QPixmap Glyph(int size, Draw draw) {
    QPixmap pixmap = Canvas(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter is scaled so that the 48-unit grid fills the pixmap; at size 16 the factor is
    // 1/3, so point 48 lands on 16.
    p.scale(size / 48.0, size / 48.0);
    draw(p);
    return pixmap;
}

// A sheet of paper with a folded corner and a few text lines.
void DrawSheet(QPainter& p, const QRectF& r, const QColor& edge) {
    // The fold is 30% of the width, so a 30-wide sheet loses a 9 by 9 corner. The outline cuts the
    // top-right corner diagonally, and the triangle drawn next fills it in a lighter shade.
    const qreal fold = r.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(QPen(edge, 1.5));
    p.setBrush(kPaper);
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    // The pen is still the 1.5-wide edge pen, so the folded corner gets the same outline.
    p.setBrush(edge.lighter(170));
    p.drawPath(corner);
}

void DrawPadlock(QPainter& p, const QRectF& body, bool open, const QColor& metal) {
    const qreal w = body.width();
    // The shackle's rectangle sits above the body and is 0.64 of the body's width. When open, it
    // moves 0.42 w to the right and 0.18 w up, so one leg leaves the body.
    QRectF shackle(body.left() + w * 0.18, body.top() - w * 0.62, w * 0.64, w * 1.1);
    if (open) shackle.translate(w * 0.42, -w * 0.18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 130, 145), w * 0.14, Qt::SolidLine, Qt::RoundCap));
    QPainterPath arc;
    // When open, the left leg ends 0.05 w below the rectangle's centre instead of 0.25 w, so it is
    // shorter than the right leg.
    arc.moveTo(shackle.left(), shackle.center().y() + (open ? w * 0.05 : w * 0.25));
    // The arc starts at 180 degrees and sweeps -180, going clockwise over the top.
    arc.arcTo(shackle, 180, -180);
    arc.lineTo(shackle.right(), shackle.center().y() + w * 0.25);
    p.drawPath(arc);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, metal.lighter(125));
    fill.setColorAt(1, metal.darker(120));
    p.setPen(QPen(metal.darker(160), 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(body, w * 0.12, w * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(metal.darker(220));
    const QPointF hole(body.center().x(), body.center().y() - body.height() * 0.08);
    p.drawEllipse(hole, w * 0.09, w * 0.09);
    // A circle with a narrow slot below it forms the keyhole.
    p.drawRect(QRectF(hole.x() - w * 0.035, hole.y(), w * 0.07, body.height() * 0.25));
}

}  // namespace

QPixmap StripPicture() {
    const int w = 70, h = 260;
    QPixmap pixmap = Canvas(w, h);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, kBlue.lighter(115));
    sky.setColorAt(1, kDeepBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    // The background is inset 4 pixels with rounded corners, leaving a transparent margin.
    p.drawRoundedRect(QRectF(4, 4, w - 8, h - 8), 8, 8);

    // Soft circles for depth.
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(12, 40), 34, 34);
    p.drawEllipse(QPointF(62, 150), 26, 26);
    p.drawEllipse(QPointF(20, 230), 20, 20);

    // A receipt roll: the data of a till.
    QRectF receipt(17, 26, 36, 92);
    QPainterPath paper;
    paper.moveTo(receipt.topLeft());
    paper.lineTo(receipt.topRight());
    paper.lineTo(receipt.bottomRight());
    // The path comes back from the bottom-right corner along six teeth. Each tooth rises 4 px at
    // its middle; on a 36-wide receipt the teeth are 6 px wide. The last tooth ends at the
    // bottom-left corner, and closeSubpath returns to the top-left.
    for (int i = 0; i < 6; ++i) {  // torn edge
        const qreal x = receipt.right() - (i + 0.5) * receipt.width() / 6;
        paper.lineTo(x, receipt.bottom() - 4);
        paper.lineTo(receipt.right() - (i + 1) * receipt.width() / 6, receipt.bottom());
    }
    paper.closeSubpath();
    // The pen is still NoPen, so the paper has no outline.
    p.setBrush(kPaper);
    p.drawPath(paper);
    p.setPen(QPen(QColor(150, 165, 185), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 7; ++i) {
        const qreal y = receipt.top() + 10 + i * 10;
        // Every third line (i = 2 and 5) is drawn shorter: 14 instead of 24.
        const qreal len = (i % 3 == 2) ? 14 : 24;
        p.drawLine(QPointF(receipt.left() + 6, y), QPointF(receipt.left() + 6 + len, y));
    }
    p.setPen(QPen(kInk, 2));
    p.drawLine(QPointF(receipt.left() + 6, receipt.bottom() - 12), QPointF(receipt.right() - 6, receipt.bottom() - 12));

    // The key that opens it.
    p.save();
    // The key is drawn in its own coordinates around (35, 176), turned by -35 degrees; restore
    // undoes the transform.
    p.translate(35, 176);
    p.rotate(-35);
    p.setPen(QPen(kGold.darker(140), 1.5));
    p.setBrush(kGold);
    p.drawEllipse(QPointF(0, -16), 11, 11);
    p.drawRect(QRectF(-3, -6, 6, 34));
    p.drawRect(QRectF(3, 16, 7, 4));
    p.drawRect(QRectF(3, 23, 5, 4));
    // The small circle on the key's bow is filled with the strip's gradient brush.
    p.setBrush(sky);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, -19), 4, 4);
    p.restore();

    // Rows of data going out below.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 255, 255, 150 - i * 40));
        // Each row is fainter and shorter than the one above: alpha 150, 110, 70 and widths 38,
        // 32, 26.
        p.drawRoundedRect(QRectF(16, 214 + i * 10, 38 - i * 6, 5), 2.5, 2.5);
    }
    return pixmap;
}

QPixmap ArchiveGlyph(int size) {
    return Glyph(size, [](QPainter& p) {
        DrawSheet(p, QRectF(9, 3, 30, 42), QColor(90, 110, 140));
        // The zipper running down the sheet.
        p.setPen(Qt::NoPen);
        // The teeth alternate between x = 18 and x = 21 and between two colours, 4 units apart
        // from y = 5 down.
        for (int i = 0; i < 6; ++i) {
            p.setBrush(i % 2 ? kInk : QColor(120, 130, 145));
            p.drawRect(QRectF(i % 2 ? 21 : 18, 5 + i * 4, 5, 3));
        }
        p.setBrush(kGold);
        p.setPen(QPen(kGold.darker(150), 1));
        // The gold slider with a dark square sits below the last tooth.
        p.drawRoundedRect(QRectF(17, 29, 10, 12), 2, 2);
        p.setBrush(kInk);
        p.drawRect(QRectF(20, 34, 4, 4));
    });
}

QPixmap FolderGlyph(int size) {
    return Glyph(size, [](QPainter& p) {
        // The back panel with its tab is drawn first, then the sheet, then the front flap. Later
        // paths cover earlier ones, which gives the sheet-in-folder look.
        const QColor back(226, 164, 40), front(250, 200, 80);
        p.setPen(QPen(back.darker(140), 1.2));
        p.setBrush(back);
        QPainterPath tab;
        tab.moveTo(3, 10);
        tab.lineTo(17, 10);
        tab.lineTo(21, 14);
        tab.lineTo(45, 14);
        tab.lineTo(45, 40);
        tab.lineTo(3, 40);
        tab.closeSubpath();
        p.drawPath(tab);
        DrawSheet(p, QRectF(10, 8, 26, 24), QColor(150, 160, 175));
        QLinearGradient fill(0, 19, 0, 42);
        fill.setColorAt(0, front.lighter(110));
        fill.setColorAt(1, front.darker(110));
        p.setBrush(fill);
        QPainterPath flap;
        flap.moveTo(3, 40);
        flap.lineTo(7, 20);
        flap.lineTo(47, 20);
        flap.lineTo(45, 40);
        flap.closeSubpath();
        p.drawPath(flap);
    });
}

QPixmap CloseGlyph(int size) {
    return Glyph(size, [](QPainter& p) {
        QRadialGradient fill(QPointF(20, 18), 26);
        fill.setColorAt(0, QColor(255, 120, 110));
        fill.setColorAt(1, QColor(200, 40, 40));
        p.setPen(QPen(QColor(150, 25, 25), 1.5));
        p.setBrush(fill);
        p.drawEllipse(QPointF(24, 24), 20, 20);
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(32, 32));
        p.drawLine(QPointF(32, 16), QPointF(16, 32));
    });
}

QPixmap UnlockGlyph(int size) {
    return Glyph(size, [](QPainter& p) {
        DrawPadlock(p, QRectF(6, 22, 28, 22), true, kGold);
        // A small green tick: the file comes out readable.
        p.setPen(QPen(QColor(30, 150, 60), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(30, 32);
        tick.lineTo(36, 39);
        tick.lineTo(46, 24);
        p.drawPath(tick);
    });
}

void DrawAppIcon(QPainter& p) {
    // The function draws in 48-unit coordinates, so a caller must scale p first, as Glyph does.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
    DrawPadlock(p, QRectF(12, 22, 24, 19), true, kGold);
}

QIcon AppIcon() {
    QIcon icon;
    // Four sizes are added so that QIcon can pick the nearest one for each use.
    for (int size : {16, 32, 48, 64}) icon.addPixmap(Glyph(size, DrawAppIcon));
    return icon;
}

}  // namespace app::pictures
