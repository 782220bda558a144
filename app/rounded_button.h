// A push button with rounded corners, a picture on the left and a caption that wraps onto more lines when it
// does not fit beside the picture. Return and Enter press it like Space does; the second click of a double click
// does not press it again.
#pragma once

#include <QPixmap>
#include <QPushButton>

namespace app {

class TRoundedPictureButton : public QPushButton {
    Q_OBJECT
public:
    TRoundedPictureButton(const QString& caption, QWidget* parent = nullptr);

    // The picture, drawn at pictureSize by pictureSize logical pixels.
    void SetPicture(const QPixmap& picture, int pictureSize);
    const QPixmap& Picture() const { return FPicture; }
    int PictureSize() const { return FPictureSize; }
    // Corner radius in pixels.
    void SetCornerRounding(int radius);
    int CornerRounding() const { return FCornerRounding; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap FPicture;
    int FPictureSize = 32;
    int FCornerRounding = 2;
    // The press that started a double click, whose release is not a click.
    bool FInDoubleClick = false;
};

}  // namespace app
