// A scroll area whose viewport is an OpenGL image view. The view draws the
// zoomed image itself and keeps its zoom state in its Viewrect; the scroll
// area keeps its two bars in step with that state: the bars' ranges follow
// the view's virtual size, the view's virtual position follows the bars,
// an image smaller than the viewport is centred, and dragging with the left
// mouse button pans.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>

class GLImageView;
class QScrollBar;

class ScrollArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ScrollArea(QWidget* parent = nullptr);
    ~ScrollArea() override;

    // The view (owned: it is the viewport).
    GLImageView* view() const { return m_view; }

    // Where the image's top-left corner lies in the viewport, per axis:
    // centred while the image is smaller than the viewport, else minus the
    // bar's value.
    QPoint virtualPos() const;
    // Scales the image so that it fits the viewport without scroll bars.
    void fitToViewport();

    // Pans on left-button drags over the viewport.
    class MouseMoveEventFilter : public QObject {
    public:
        explicit MouseMoveEventFilter(ScrollArea* area);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        ScrollArea* m_area;
        double m_lastX = 0.0;
        double m_lastY = 0.0;
    };

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void viewportResizeEvent(QResizeEvent* event);

private slots:
    void setVirtualPos(const QPoint& vpos);
    void updateScrollBars();
    void updateScrollBar(QScrollBar* bar, int phys, int virt);
    void updateViewportPosition();
    void updateViewportHorizontalPosition(const QPoint& vpos);
    void updateViewportVerticalPosition(const QPoint& vpos);

private:
    GLImageView* m_view;
    MouseMoveEventFilter* m_filter;
};
