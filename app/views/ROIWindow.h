// The region-of-interest window of a plot viewer. It shows the plot's image
// in a window of its own ("Image view"), in which the user drags a rubber
// band with the right mouse button (the middle button moves it); on release
// the band, converted to image pixels and cut to the image, becomes the
// plot's selection and the plot computes its data again.
//
// The ROIWindow widget itself is never shown; the user sees its scrolled
// image view. Everything runs on the GUI thread except the plot workers'
// read of the selection, which goes through selectionSnapshot().
#pragma once

#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "views/MousePositionWidget.h"

class ImageViewScrolled;
class Plot;
class QImage;
class QMouseEvent;
class QRubberBand;

class ROIWindow : public QWidget {
    Q_OBJECT

public:
    explicit ROIWindow(Plot* plot);
    ~ROIWindow() override;

    QRubberBand* getRubberBand() const { return m_rubberBand; }
    // The selection in image pixels; QRect() while none is made. For the GUI
    // thread; other threads read selectionSnapshot().
    QRect& getSelectionRect() { return m_selection; }
    // A consistent copy of the selection, safe on any thread.
    QRect selectionSnapshot() const;
    // Stores the selection and lets the plot compute again.
    void setSelectionRect(const QRect& rect);
    ImageViewScrolled* getImageViewScrolled() const { return m_imageView; }
    // Shows an image in the window (RGBA8888 kept, everything else as RGB888).
    void updateDisplayedImage(const QImage& image);
    void updatePlotView() const;
    void updateTitle();
    void clearPreviousSelection();
    float zoomPercentage() const { return m_zoom; }

public slots:
    void mouseMove(QEvent* event);
    void mousePress(QEvent* event);
    void mouseRelease(QEvent* event);
    void onZoomValueChanged(float zoom);

private:
    void setupConnections();
    void setSelectionStartPoint(QMouseEvent* event);
    QRect makeCurrentSelectionPoint(QMouseEvent* event) const;
    QRect makeScaledRectangleSelection(QMouseEvent* event);
    QRect makeIntersectedRect(const QRect& rect) const;
    void storeSelection(const QRect& rect);

    float m_zoom = 1.0f;
    QPoint m_pressPoint;
    QPoint m_pressImagePoint;
    QPoint m_releaseImagePoint;
    QPoint m_lastHoverPoint;
    QRect m_selection;
    mutable QMutex m_selectionMutex; // guards writes of m_selection and the snapshot
    Plot* m_plot;
    QRubberBand* m_rubberBand = nullptr;
    ImageViewScrolled* m_imageView = nullptr;
    MousePositionWidget* m_readout = nullptr;
    MousePositionWidget::MouseMoveEventFilter* m_filter = nullptr;
};
