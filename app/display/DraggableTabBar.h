// The tab bar of a view tab widget. Pressing a tab makes it current and
// drags it; dropping it on the tab bar of any view tab widget moves the tab
// with its page there, in front of the tab under the drop position. A tab
// widget that loses its last tab by a drop reports it (allTabsRemoved).
//
// The drag runs the toolkit's own event loop inside the press handler. A drop
// may make the layout delete the source tab widget with its tab bar while
// that loop runs; such deletions are held back until the drag has ended
// (deleteWhenNoDrag), and the press handler touches nothing of its bar after
// the drag has returned.
#pragma once

#include <QPoint>
#include <QTabBar>

class QTabWidget;

class DraggableTabBar : public QTabBar {
    Q_OBJECT

public:
    static constexpr const char* kMimeType = "application/dragTabItemData";

    explicit DraggableTabBar(QWidget* parent);

    QTabWidget* parentTabWidget() const;

    // Moves the tab found at `sourcePoint` of `source` in front of the tab at
    // `dropPos` of this bar (at the end when there is none); the steps of a
    // drop after its data have been read. False when `source` is no view
    // tab bar or has no tab at the point.
    bool moveTabFrom(DraggableTabBar* source, const QPoint& sourcePoint, const QPoint& dropPos);

    // The drag data: the point in the source bar as the toolkit's data stream.
    static QByteArray encodeDragPoint(const QPoint& point);
    static bool decodeDragPoint(const QByteArray& data, QPoint* point);

    // Deletes `object` later, after any drag that runs at the moment.
    static void deleteWhenNoDrag(QObject* object);
    static bool isDragRunning();

signals:
    void allTabsRemoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPoint m_pressPos{0, 0};
};
