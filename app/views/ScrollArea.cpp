/*
 * Keeps the scroll bars and the view's Viewrect in agreement, with changes travelling both ways. A
 * new virtual size sets the bar ranges, a moved bar becomes a new virtual position, and a virtual
 * position set elsewhere is written back to the bars. The signal loop ends because Viewrect and
 * QScrollBar ignore a value they already hold. Virtual positions are negated bar values: a bar at
 * 30 puts the image corner at -30.
 */
#include "views/ScrollArea.h"

#include "views/GLImageView.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

ScrollArea::ScrollArea(QWidget* parent) : QAbstractScrollArea(parent), m_view(new GLImageView(this, QSize(-1, -1)))
{
    // The area takes ownership of the view and filters its events from here on, which is how they
    // reach viewportEvent.
    setViewport(m_view);
    connect(&m_view->m_viewrect, SIGNAL(virtualSizeChanged(QSize)), this, SLOT(updateScrollBars()));
    connect(&m_view->m_viewrect, SIGNAL(virtualPosChanged(QPoint)), this, SLOT(setVirtualPos(QPoint)));
    m_filter = new MouseMoveEventFilter(this);
    // Installed after setViewport, so this filter sees events before the area's own one and can
    // consume a drag.
    m_view->installEventFilter(m_filter);
    setMouseTracking(true);
}

ScrollArea::~ScrollArea() = default;

QPoint ScrollArea::virtualPos() const
{
    const QSize viewportSize = viewport()->size();
    const QSize virtualSize = m_view->m_viewrect.virtualSize();
    // A 600 pixel wide image in an 800 pixel viewport gives x = 100; one of 1000 pixels with the
    // bar at 30 gives x = -30.
    const int x = virtualSize.width() < viewportSize.width() ? (viewportSize.width() - virtualSize.width()) / 2
                                                             : -horizontalScrollBar()->value();
    const int y = virtualSize.height() < viewportSize.height() ? (viewportSize.height() - virtualSize.height()) / 2
                                                               : -verticalScrollBar()->value();
    return QPoint(x, y);
}

void ScrollArea::fitToViewport()
{
    const Qt::ScrollBarPolicy horizontal = horizontalScrollBarPolicy();
    const Qt::ScrollBarPolicy vertical = verticalScrollBarPolicy();
    // With both bars off, the viewport covers their space too, so the fit is computed for the full
    // size. The saved policies return afterwards.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->m_viewrect.fitToBorder(viewport()->size());
    setHorizontalScrollBarPolicy(horizontal);
    setVerticalScrollBarPolicy(vertical);
}

void ScrollArea::updateScrollBars()
{
    const QSize virtualSize = m_view->m_viewrect.virtualSize();
    updateScrollBar(horizontalScrollBar(), viewport()->width(), virtualSize.width());
    updateScrollBar(verticalScrollBar(), viewport()->height(), virtualSize.height());
    updateViewportPosition();
}

void ScrollArea::updateScrollBar(QScrollBar* bar, int phys, int virt)
{
    bar->setPageStep(phys);
    // A 1000 pixel image in an 800 pixel viewport gives 0 to 200. For a smaller image the maximum
    // would be negative, and Qt raises it to 0.
    bar->setRange(0, virt - phys);
}

void ScrollArea::updateViewportPosition()
{
    // Read once, before either axis moves: the horizontal update emits virtualPosChanged with the
    // old y, and setVirtualPos writes that y to the vertical bar. The saved y then corrects it.
    const QPoint pos = virtualPos();
    updateViewportHorizontalPosition(pos);
    updateViewportVerticalPosition(pos);
}

void ScrollArea::updateViewportHorizontalPosition(const QPoint& vpos)
{
    m_view->m_viewrect.setHorizontalVirtualPos(vpos.x());
}

void ScrollArea::updateViewportVerticalPosition(const QPoint& vpos)
{
    m_view->m_viewrect.setVerticalVirtualPos(vpos.y());
}

void ScrollArea::setVirtualPos(const QPoint& vpos)
{
    // The bars clamp to their ranges, so the position is read back from them afterwards. A centred
    // x of 100 asks for -100, ends at 0 and is centred again.
    horizontalScrollBar()->setValue(-vpos.x());
    verticalScrollBar()->setValue(-vpos.y());
    updateViewportPosition();
}

void ScrollArea::scrollContentsBy(int dx, int dy)
{
    // The bars already hold their new values, so dx and dy merely tell which axis moved.
    const QPoint pos = virtualPos();
    if (dx != 0) {
        updateViewportHorizontalPosition(pos);
    }
    if (dy != 0) {
        updateViewportVerticalPosition(pos);
    }
}

bool ScrollArea::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        viewportResizeEvent(static_cast<QResizeEvent*>(event));
        // Returning false passes the event on to the view, which handles its own resizing,
        // painting and wheel input instead of the base class.
        return false;
    case QEvent::Paint:
    case QEvent::Wheel: return false;
    default: return QAbstractScrollArea::viewportEvent(event);
    }
}

void ScrollArea::viewportResizeEvent(QResizeEvent* event)
{
    // Half the growth goes to each side, which keeps the same image point in the middle: from 800
    // to 1000 pixels, x goes from -300 to -200.
    const int dx = (event->size().width() - event->oldSize().width()) / 2;
    const int dy = (event->size().height() - event->oldSize().height()) / 2;
    // Taken before updateScrollBars, whose new ranges may clamp the bar values this is computed
    // from.
    const QPoint pos = virtualPos() + QPoint(dx, dy);
    updateScrollBars();
    setVirtualPos(pos);
}

ScrollArea::MouseMoveEventFilter::MouseMoveEventFilter(ScrollArea* area) : QObject(area), m_area(area) {}

bool ScrollArea::MouseMoveEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // An exact match: with a second button held down, the event is not treated as a pan.
        if (mouse->buttons() == Qt::LeftButton) {
            m_lastX = mouse->screenPos().x();
            m_lastY = mouse->screenPos().y();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::LeftButton) {
            const QPointF now = mouse->screenPos();
            QScrollBar* horizontal = m_area->horizontalScrollBar();
            QScrollBar* vertical = m_area->verticalScrollBar();
            // The image follows the pointer: with the bar at 50, a move from 200 to 210 sets it to
            // 40.
            horizontal->setValue(static_cast<int>(horizontal->value() + m_lastX - now.x()));
            vertical->setValue(static_cast<int>(vertical->value() + m_lastY - now.y()));
            // Stored even when a bar has reached its end, so turning back pans at once.
            m_lastX = now.x();
            m_lastY = now.y();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
