/*
 * Turns mouse drags on the image view into a selection in image pixels and has the plot render
 * with it. The event filter on the GL view feeds m_readout, whose signals call mousePress,
 * mouseMove and mouseRelease. A press records the start in view and image coordinates, moves
 * change only the rubber band, and the release converts the band, cuts it to the image and stores
 * it. Zoom arrives separately through onZoomValueChanged and scales the band's size.
 */
#include "views/ROIWindow.h"

#include "plots/Plot.h"
#include "views/GLImageView.h"
#include "views/ImageViewScrolled.h"

#include "device/ConfigData.h"
#include "device/FrameContainers.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRubberBand>
#include <QScreen>

#include <cmath>

namespace {

QPoint roundedPos(const QMouseEvent* event)
{
    const QPointF p = event->localPos();
    return QPoint(qRound(p.x()), qRound(p.y()));
}

// The signals carry a plain QEvent, and the cast is valid only for these four types; null and
// other events give nullptr, which the handlers ignore.
QMouseEvent* asMouseEvent(QEvent* event)
{
    if (event == nullptr) {
        return nullptr;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: return static_cast<QMouseEvent*>(event);
    default: return nullptr;
    }
}

} // namespace

ROIWindow::ROIWindow(Plot* plot)
    : QWidget(plot != nullptr ? plot->parentWidget() : nullptr)
    , m_plot(plot)
{
    m_imageView = new ImageViewScrolled(std::make_shared<ConfigData>());
    // Closing the window must only hide it, because m_imageView is used until the destructor
    // deletes it.
    m_imageView->setAttribute(Qt::WA_DeleteOnClose, false);
    m_imageView->setWindowTitle(QStringLiteral("Image view"));
    int side = 400;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        side = screen->geometry().height() / 2;
    }
    m_imageView->resize(side, side);

    GLImageView* view = m_imageView->getGLImgView();
    view->setFitToWindow(true);
    // As a child of the view, the band has its geometry in view pixels, like the mouse positions,
    // and is deleted with the view.
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, view);
    m_readout = new MousePositionWidget(this);
    m_filter = new MousePositionWidget::MouseMoveEventFilter(m_readout, nullptr);
    view->installEventFilter(m_filter);
    setupConnections();
}

ROIWindow::~ROIWindow()
{
    // The filter goes first: it holds a pointer to m_readout and would otherwise forward events to
    // a deleted widget while the view is torn down.
    delete m_filter;
    delete m_readout;
    delete m_imageView;
}

void ROIWindow::setupConnections()
{
    connect(m_readout, &MousePositionWidget::mousePress, this, &ROIWindow::mousePress);
    connect(m_readout, &MousePositionWidget::mouseMove, this, &ROIWindow::mouseMove);
    connect(m_readout, &MousePositionWidget::mouseRelease, this, &ROIWindow::mouseRelease);
    connect(m_imageView->getGLImgView()->viewrect(), &Viewrect::zoomValueChanged, this,
            [this](float zoom) { onZoomValueChanged(zoom); }, Qt::DirectConnection);
}

QRect ROIWindow::selectionSnapshot() const
{
    // The lock keeps a plot worker from copying a rectangle of which only some edges are written
    // yet.
    QMutexLocker lock(&m_selectionMutex);
    return m_selection;
}

void ROIWindow::storeSelection(const QRect& rect)
{
    QMutexLocker lock(&m_selectionMutex);
    m_selection = rect;
}

void ROIWindow::setSelectionRect(const QRect& rect)
{
    storeSelection(rect);
    updatePlotView();
}

void ROIWindow::clearPreviousSelection()
{
    // Stores the empty rectangle without rendering, unlike setSelectionRect.
    storeSelection(QRect());
}

void ROIWindow::updatePlotView() const
{
    if (m_plot != nullptr) {
        m_plot->render(true);
    }
}

void ROIWindow::onZoomValueChanged(float zoom)
{
    m_zoom = zoom;
}

void ROIWindow::updateDisplayedImage(const QImage& image)
{
    const QImage shown = image.format() == QImage::Format_RGBA8888 ? image.copy()
                                                                    : image.convertToFormat(QImage::Format_RGB888);
    BaseImageContainerPtr frame = std::make_shared<QImageContainer>(shown);
    m_imageView->onNewImageData(frame, false);
    updateTitle();
}

void ROIWindow::updateTitle()
{
    QString title = QStringLiteral("Image view");
    const KYR::kyrImageInfo info = m_imageView->getGLImgView()->getCurrentImageInfo();
    if (info.width != 0 && info.height != 0) {
        title += QStringLiteral(" size: %1 x %2").arg(info.width).arg(info.height);
        if (m_rubberBand->isVisible()) {
            const QRect s = selectionSnapshot();
            // These are the sizes of the stored selection, so during a drag the title still shows
            // the previous one. QRect edges are inclusive: left 10 and right 42 make 33 pixels.
            title += QStringLiteral(" ( ROI size: %1 x %2 )").arg(s.right() - s.left() + 1).arg(s.bottom() - s.top() + 1);
        }
    }
    m_imageView->setWindowTitle(title);
}

void ROIWindow::setSelectionStartPoint(QMouseEvent* event)
{
    m_pressPoint = roundedPos(event);
    // Converted at press time, so the image point stays fixed even if the view changes before the
    // release.
    m_pressImagePoint = m_imageView->getGLImgView()->getTransformedPos(m_pressPoint);
}

QRect ROIWindow::makeCurrentSelectionPoint(QMouseEvent* event) const
{
    // Normalizing allows a drag up or to the left of the press point.
    return QRect(m_pressPoint, roundedPos(event)).normalized();
}

QRect ROIWindow::makeScaledRectangleSelection(QMouseEvent* event)
{
    const QRect band = m_rubberBand->geometry();
    // Zoom is in percent: a band of 150 view pixels at 50 covers 300 image pixels, and 100 at 300
    // gives 33 after truncation. A zoom of 0 or less counts as 100, which avoids the division by
    // zero.
    const double zoom = m_zoom > 0.0f ? static_cast<double>(m_zoom) : 100.0;
    const int w = static_cast<int>(std::trunc(band.width() * 100.0 / zoom));
    const int h = static_cast<int>(std::trunc(band.height() * 100.0 / zoom));
    const QPoint p = m_imageView->getGLImgView()->getTransformedPos(roundedPos(event));
    m_releaseImagePoint = p;
    // The smaller coordinates give the top left corner whichever way the drag went.
    const int x = std::min(p.x(), m_pressImagePoint.x());
    const int y = std::min(p.y(), m_pressImagePoint.y());
    return QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1));
}

QRect ROIWindow::makeIntersectedRect(const QRect& rect) const
{
    const KYR::kyrImageInfo info = m_imageView->getGLImgView()->getCurrentImageInfo();
    // The casts come before the subtraction so that a size of 0 gives -1, and with it an empty
    // result, instead of an unsigned wrap.
    const QRect image(QPoint(0, 0), QPoint(static_cast<int>(info.width) - 1, static_cast<int>(info.height) - 1));
    return rect & image;
}

void ROIWindow::mousePress(QEvent* event)
{
    QMouseEvent* mouse = asMouseEvent(event);
    if (mouse == nullptr || mouse->button() == Qt::LeftButton) {
        return;
    }
    setSelectionStartPoint(mouse);
    if (mouse->button() == Qt::RightButton) {
        m_rubberBand->hide();
        // These corners give a width of -2 + 1 = -1, so the new band does not start with the area
        // of the last drag.
        m_rubberBand->setGeometry(QRect(m_pressPoint, m_pressPoint - QPoint(2, 2)));
        m_rubberBand->show();
    }
}

void ROIWindow::mouseMove(QEvent* event)
{
    QMouseEvent* mouse = asMouseEvent(event);
    if (mouse == nullptr || !m_rubberBand->isVisible()) {
        return;
    }
    // A move event has no button of its own, so the held buttons are asked for. The comparisons
    // need exactly one button; any other combination counts as hovering.
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    const QPoint pos = roundedPos(mouse);
    if (buttons == Qt::RightButton) {
        m_rubberBand->setGeometry(makeCurrentSelectionPoint(mouse));
    } else if (buttons == Qt::MiddleButton) {
        // If hover and press point agree, the band's top left corner lands on the cursor; with
        // hover 50, press 52 and cursor 60 it goes to 62.
        m_rubberBand->move(pos + m_pressPoint - m_lastHoverPoint);
    } else {
        m_lastHoverPoint = pos;
    }
    updateTitle();
}

void ROIWindow::mouseRelease(QEvent* event)
{
    QMouseEvent* mouse = asMouseEvent(event);
    if (mouse == nullptr) {
        return;
    }
    // Without a plot image the stored selection and the band stay as they are.
    if (m_plot == nullptr || m_plot->getDefaultImage().isNull()) {
        KLOG_WARNING << "The current image for a plot is empty!";
        return;
    }
    const QRect band = m_rubberBand->geometry();
    if (band.width() >= 1 && band.height() >= 1 && m_rubberBand->isVisible()) {
        // The selection is stored before the plot renders, since the plot's workers read it
        // through selectionSnapshot.
        storeSelection(makeIntersectedRect(makeScaledRectangleSelection(mouse)));
        updatePlotView();
        updateTitle();
    } else {
        // A hidden or empty band at release drops the selection.
        clearPreviousSelection();
        m_rubberBand->hide();
        updateTitle();
    }
}
