/*
 * Derives the virtual size from border and scale and announces changes by signals. A change to
 * either input runs resetVirtualSize, while the position is set independently. Both fits and the
 * zoom go through setScale, which applies the limits. Setters return silently when nothing
 * changes, and this stops feedback between objects that are connected to each other.
 */
#include "views/Viewrect.h"

#include <QtGlobal>

#include <algorithm>

Viewrect::Viewrect(QObject* parent) : QObject(parent) {}

QSize Viewrect::calculateVirtualSize(float scale) const
{
    const float bw = static_cast<float>(m_border.width());
    const float bh = static_cast<float>(m_border.height());
    // The casts drop the fraction: a scale of 1.5 on a border height of 3 gives 4 pixels.
    return QSize(static_cast<int>(scale * bw), static_cast<int>(bh * scale));
}

double Viewrect::calculateZoomPercentage(int virtualHeight) const
{
    // The source height must not be 0, and the callers in this class check that first. 600 pixels
    // for a source height of 1200 give 50.
    return virtualHeight * 100.0 / m_srcImgSize.height();
}

void Viewrect::changeZoomPercentVal()
{
    if (m_srcImgSize.height() > 0 && m_virtualSize.height() > 0) {
        emit zoomValueChanged(static_cast<float>(calculateZoomPercentage(m_virtualSize.height())));
    }
}

void Viewrect::setVirtualPos(const QPoint& pos)
{
    if (pos == m_virtualPos) {
        return;
    }
    // Stored before any signal goes out, so slots that ask for the position get the new one.
    m_virtualPos = pos;
    changeZoomPercentVal();
    emit virtualPosChanged(m_virtualPos);
}

void Viewrect::setHorizontalVirtualPos(int hpos)
{
    setVirtualPos(QPoint(hpos, m_virtualPos.y()));
}

void Viewrect::setVerticalVirtualPos(int vpos)
{
    setVirtualPos(QPoint(m_virtualPos.x(), vpos));
}

void Viewrect::resetVirtualSize()
{
    const QSize v = calculateVirtualSize(m_scale);
    if (v == m_virtualSize) {
        return;
    }
    m_virtualSize = v;
    changeZoomPercentVal();
    emit virtualSizeChanged(m_virtualSize);
}

void Viewrect::setScale(float scale)
{
    const float bw = static_cast<float>(m_border.width());
    const float bh = static_cast<float>(m_border.height());
    // At this lower limit the shorter side is one pixel long. For a 4 x 2 border it is 0.5, so a
    // requested 0.1 becomes 0.5 and the virtual size 2 x 1.
    const float lo = 1.0f / std::min(bw, bh);
    const float hi = 2147483648.0f / std::max(bw, bh);
    const float s = std::min(hi, std::max(scale, lo));
    if (s == m_scale) {
        return;
    }
    m_scale = s;
    // Sent before the virtual size is recomputed: a slot on scaleChanged still reads the old size
    // and should use virtualSizeChanged for the new one.
    emit scaleChanged(m_scale);
    resetVirtualSize();
}

float Viewrect::limitZoomFactor(double factor) const
{
    if (m_srcImgSize.height() <= 0) {
        return static_cast<float>(factor); // no image: no percentage to limit
    }
    const QSize v = calculateVirtualSize(static_cast<float>(factor));
    const double percent = calculateZoomPercentage(static_cast<int>(v.height() * m_scale));
    if (factor * percent > 1000.0) {
        return static_cast<float>(1000.0 / percent);
    }
    return static_cast<float>(factor);
}

void Viewrect::zoom(double zoom_factor)
{
    setScale(limitZoomFactor(zoom_factor) * m_scale);
}

void Viewrect::fitToBorder(const QSize& size)
{
    const float bw = static_cast<float>(m_border.width());
    const float bh = static_cast<float>(m_border.height());
    // The smaller ratio wins, so neither side overflows. A 4 x 2 border in 800 x 600 gives
    // min(200, 300) = 200, hence 800 x 400.
    setScale(std::min(static_cast<float>(size.width()) / bw, static_cast<float>(size.height()) / bh));
}

void Viewrect::fitToImageSize()
{
    const float bw = static_cast<float>(m_border.width());
    const float bh = static_cast<float>(m_border.height());
    // A 1000 x 500 image on a 2 x 1 border gives scale 500 and a virtual size of 1000 x 500.
    setScale(std::min(static_cast<float>(m_srcImgSize.width()) / bw, static_cast<float>(m_srcImgSize.height()) / bh));
}

void Viewrect::setSrcImgSize(QSize size)
{
    if (size == m_srcImgSize) {
        return;
    }
    m_srcImgSize = size;
    // The virtual size depends on border and scale alone, so just the percentage changes here.
    changeZoomPercentVal();
}

void Viewrect::setBorder(const QRectF& border_rect)
{
    // The comparison is relative, so a coordinate of 0 matches nothing but an exact 0.
    if (qFuzzyCompare(border_rect.x(), m_border.x()) && qFuzzyCompare(border_rect.y(), m_border.y())
        && qFuzzyCompare(border_rect.width(), m_border.width())
        && qFuzzyCompare(border_rect.height(), m_border.height())) {
        return;
    }
    m_border = border_rect;
    emit borderChanged(m_border);
    resetVirtualSize();
}
