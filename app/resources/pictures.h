// The window's decorative pictures, drawn at run time so that the program carries no image files.
// Every picture is rendered for the screen's device pixel ratio and reports its size in logical pixels.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace app::pictures {

// The portrait picture of the left strip: 70 by 260.
QPixmap StripPicture();
// Button glyphs, square, size by size.
QPixmap ArchiveGlyph(int size);  // a ZIP archive to pick
QPixmap FolderGlyph(int size);   // the target folder
QPixmap CloseGlyph(int size);    // close the window
QPixmap UnlockGlyph(int size);   // decrypt: an open padlock
// The window icon.
QIcon AppIcon();
// The program's icon on a 48-unit square grid: scale p for other sizes. The installed icon files are drawn with it.
void DrawAppIcon(QPainter& p);

}  // namespace app::pictures
