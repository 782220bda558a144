// Build-time helper: writes the program's icon, drawn by the desktop tool's own drawing code, as an icon theme file.
//   render_icon FILE.png SIZE    a SIZE x SIZE PNG with a transparent background
//   render_icon FILE.svg         a scalable picture (only when built with Qt SVG)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>

#include "app/resources/pictures.h"

#ifdef HAVE_QT_SVG
#include <QSvgGenerator>
#endif

namespace {

constexpr int kGrid = 48;  // the unit square DrawAppIcon paints

bool WritePng(const QString& file, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(qreal(size) / kGrid, qreal(size) / kGrid);
        app::pictures::DrawAppIcon(p);
    }
    return image.save(file, "PNG");
}

bool WriteSvg(const QString& file) {
#ifdef HAVE_QT_SVG
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(kGrid, kGrid));
    svg.setViewBox(QRect(0, 0, kGrid, kGrid));
    svg.setTitle("gobd-decrypt");
    QPainter p;
    if (!p.begin(&svg)) return false;
    p.setRenderHint(QPainter::Antialiasing);
    app::pictures::DrawAppIcon(p);
    return p.end();
#else
    (void)file;
    std::fprintf(stderr, "render_icon: built without Qt SVG\n");
    return false;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    bool ok = false;
    if (args.size() == 3 && args[1].endsWith(".png") && args[2].toInt() > 0)
        ok = WritePng(args[1], args[2].toInt());
    else if (args.size() == 2 && args[1].endsWith(".svg"))
        ok = WriteSvg(args[1]);
    else {
        std::fprintf(stderr, "usage: render_icon FILE.png SIZE | render_icon FILE.svg\n");
        return 2;
    }
    if (!ok) std::fprintf(stderr, "render_icon: could not write %s\n", qPrintable(args[1]));
    return ok ? 0 : 1;
}
