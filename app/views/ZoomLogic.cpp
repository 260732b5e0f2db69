/*
 * Turns wheel and mouse input into zooming, scrolling and signals for the labels and the overview
 * map. Mouse moves record the last image pixel under the pointer, and the wheel uses it as its
 * anchor. m_zoom mirrors the view's transform, and the scrolling and map formulas depend on the
 * two staying equal. Until setImgSize supplies a size, no position and no map are reported.
 */
#include "views/ZoomLogic.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

ZoomLogic::ZoomLogic(QWidget* parent)
    : QGraphicsView(parent)
    , m_viewRect(std::make_unique<QRect>(QPoint(0, 0), QPoint(9, 9)))
    , m_imgRect(std::make_unique<QRect>(QPoint(0, 0), QPoint(9, 9)))
{
}

ZoomLogic::~ZoomLogic() = default;

void ZoomLogic::setImgSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void ZoomLogic::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // Wheel input without a vertical part falls back to the horizontal one.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta > 0) {
        scale(1.5, 1.5);
        // Must change together with scale(), as the scroll targets below are computed from it.
        m_zoom *= 1.5;
    } else {
        scale(1.0 / 1.5, 1.0 / 1.5);
        m_zoom /= 1.5;
    }
    const QPointF pos = event->position();
    // Brings the anchor pixel back under the pointer: pixel 400 at zoom 1.5 lies at 600, so with
    // the pointer at 100 the bar goes to 500.
    horizontalScrollBar()->setValue(static_cast<int>(m_lastX * m_zoom - pos.x()));
    verticalScrollBar()->setValue(static_cast<int>(m_lastY * m_zoom - pos.y()));
    emit updateZoomLabel(static_cast<float>(m_zoom));
    processOverviewMapInfo(0);
}

void ZoomLogic::mouseMoveEvent(QMouseEvent* event)
{
    m_mapped = mapFromGlobal(event->globalPos());
    const QPointF scene = mapToScene(m_mapped);
    m_sceneX = scene.x();
    m_sceneY = scene.y();
    m_currentX = static_cast<int>(m_sceneX);
    m_currentY = static_cast<int>(m_sceneY);
    // Emits once per new pixel inside the image. Outside it the last valid pixel is kept, and a
    // wheel turn there still zooms about it.
    if (m_currentX >= 0 && m_currentX < m_width && m_currentY >= 0 && m_currentY < m_height
        && (m_currentX != m_lastX || m_currentY != m_lastY)) {
        m_lastX = m_currentX;
        m_lastY = m_currentY;
        emit xyPosChanged(m_lastX, m_lastY);
    }
}

void ZoomLogic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // Just remembered here; the pan is applied in one step on release.
        m_pressX = qRound(event->localPos().x());
        m_pressY = qRound(event->localPos().y());
    } else if (event->button() == Qt::LeftButton) {
        const QPointF scene = mapToScene(mapFromGlobal(event->globalPos()));
        emit mouseDown(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
    }
}

void ZoomLogic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::MiddleButton) {
        return;
    }
    // Pressing at 300 and releasing at 250 adds 50 to the bar, so the image moves left with the
    // pointer.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + m_pressX - qRound(event->localPos().x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + m_pressY - qRound(event->localPos().y()));
    processOverviewMapInfo(0);
}

void ZoomLogic::processOverviewMapInfo(int)
{
    if (m_width == 0 || m_height == 0) {
        return;
    }
    int c = 0;
    // The longer side becomes 150 and the other keeps the proportion: 1500 x 1000 gives 150 x 100.
    // QRect corners are inclusive, hence the 149 and the - 1.
    if (m_width > m_height) {
        *m_imgRect = QRect(QPoint(0, 0), QPoint(149, m_height * 150 / m_width - 1));
        c = 150;
    } else {
        *m_imgRect = QRect(QPoint(0, 0), QPoint(m_width * 150 / m_height - 1, 149));
        c = m_width * 150 / m_height;
    }
    const QRect& img = *m_imgRect;
    // Bar values are in zoomed pixels, so they are divided by the zoomed image size. With width
    // 1500 at zoom 2, a bar at 600 gives 150 * 600 / 3000 = 30.
    int x = static_cast<int>(c * horizontalScrollBar()->value() / (m_width * m_zoom));
    int y = static_cast<int>(img.height() * verticalScrollBar()->value() / (m_height * m_zoom));
    // The bar's own length stands for the visible extent.
    int w = static_cast<int>(img.width() * horizontalScrollBar()->width() / (m_width * m_zoom));
    int h = static_cast<int>(img.height() * verticalScrollBar()->height() / (m_height * m_zoom));
    if (x > img.width()) {
        x = img.left();
    }
    if (y > img.height()) {
        y = img.top();
    }
    // Keeps the rectangle visible at high zoom and no larger than the map when the whole image is
    // in view.
    w = std::max(1, std::min(w, img.width()));
    h = std::max(1, std::min(h, img.height()));
    *m_viewRect = QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1));
    emit updateOverviewMap(*m_viewRect, img);
}
