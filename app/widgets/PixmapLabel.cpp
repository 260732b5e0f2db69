/*
 * Keeps the full-size image and scales a new pixmap from it on each setImage() and resize, so that
 * repeated resizing does not add up losses.
 */
#include "widgets/PixmapLabel.h"

#include <cmath>

PixmapLabel::PixmapLabel(QWidget* parent)
    : QLabel(parent)
{
    // Without an explicit minimum, the pixmap on show would set the label's minimum size and a
    // layout could not shrink it.
    setMinimumSize(1, 1);
    setScaledContents(false);
}

void PixmapLabel::setImage(const QImage& image)
{
    m_image = image;
    setPixmap(scaledPixmap());
}

QImage PixmapLabel::getImage() const
{
    return m_image;
}

QPixmap PixmapLabel::scaledPixmap() const
{
    if (m_image.isNull())
        return QPixmap();
    const qreal ratio = devicePixelRatioF();
    // Scaled in device pixels: a width of 200 at a ratio of 1.5 gives 300 pixels, drawn 200 wide
    // again through the pixmap's ratio.
    const QSize target(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
    QPixmap scaled = QPixmap::fromImage(m_image).scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

int PixmapLabel::heightForWidth(int width) const
{
    if (m_image.isNull() || m_image.width() == 0)
        return QLabel::heightForWidth(width);
    return static_cast<int>(static_cast<double>(m_image.height()) * width / m_image.width());
}

QSize PixmapLabel::sizeHint() const
{
    const int w = width();
    return QSize(w, heightForWidth(w));
}

void PixmapLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (!m_image.isNull())
        setPixmap(scaledPixmap());
}
