// Zoom and pan state of an image view: the image's extent in model units
// (border), its size in widget pixels at the current scale (virtual size),
// the widget pixel of its top-left corner (virtual position), the scale in
// widget pixels per model unit, and the source image size in image pixels.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>

class Viewrect : public QObject {
    Q_OBJECT

public:
    explicit Viewrect(QObject* parent = nullptr);

    const QRectF& border() const { return m_border; }
    const QSize& virtualSize() const { return m_virtualSize; }
    const QPoint& virtualPos() const { return m_virtualPos; }
    float scale() const { return m_scale; }
    const QSize& srcImgSize() const { return m_srcImgSize; }

    // Scales so that the whole border fits into `size`.
    void fitToBorder(const QSize& size);
    void setSrcImgSize(QSize size);
    void resetVirtualSize();
    // Emits the zoom in percent of the source image height, when both the
    // source and the virtual height are known.
    void changeZoomPercentVal();
    QSize calculateVirtualSize(float scale) const;
    double calculateZoomPercentage(int virtualHeight) const;
    // The factor that a zoom may apply without going past 1000 %.
    float limitZoomFactor(double factor) const;

signals:
    void borderChanged(const QRectF& border_rect);
    void virtualSizeChanged(const QSize& vsize);
    void virtualPosChanged(const QPoint& vpos);
    void scaleChanged(float scale);
    void zoomValueChanged(float zoomVal);

public slots:
    void setVirtualPos(const QPoint& pos);
    void setHorizontalVirtualPos(int hpos);
    void setVerticalVirtualPos(int vpos);
    void setBorder(const QRectF& border_rect);
    void setScale(float scale);
    void zoom(double zoom_factor);
    // One image pixel per widget pixel (100 %).
    void fitToImageSize();

private:
    QRectF m_border{-1.0, -1.0, 2.0, 2.0};
    QSize m_virtualSize{1, 1};
    QPoint m_virtualPos{0, 0};
    float m_scale = 1.0f;
    QSize m_srcImgSize{0, 0};
};
