#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>

// A label that shows an image scaled to its size with the aspect ratio kept,
// and asks for the height that matches its width.
class PixmapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PixmapLabel(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage getImage() const;
    // The image scaled for the label's current size and device pixel ratio;
    // an empty pixmap without an image.
    QPixmap scaledPixmap() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
};
