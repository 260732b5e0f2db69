// Zoom controller of a QGraphicsView with an overview map: the wheel zooms
// by 1.5 about the last scene position, a middle-button drag pans, and the
// part of the image in view is reported as a rectangle in a map of 150
// pixels along the image's longer side.
#pragma once

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <memory>

class ZoomLogic : public QGraphicsView {
    Q_OBJECT

public:
    explicit ZoomLogic(QWidget* parent = nullptr);
    ~ZoomLogic() override;

    void setImgSize(int width, int height);
    double zoomFactor() const { return m_zoom; }

signals:
    void xyPosChanged(int x, int y);
    void updateZoomLabel(float zoom);
    void updateOverviewMap(QRect viewRect, QRect imgRect);
    void mouseDown(int x, int y);
    void scaledImage();

public slots:
    void processOverviewMapInfo(int unused);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_lastX = -1;
    int m_lastY = -1;
    int m_currentX = 0;
    int m_currentY = 0;
    int m_pressX = 0;
    int m_pressY = 0;
    QPoint m_mapped;
    double m_sceneX = 0.0;
    double m_sceneY = 0.0;
    double m_zoom = 1.0;
    int m_orientation = 0;
    std::unique_ptr<QRect> m_viewRect;
    std::unique_ptr<QRect> m_imgRect;
    int m_width = 0;
    int m_height = 0;
};
