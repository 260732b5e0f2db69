/*
 * Turns a press on a tab into a drag, and a drop on a bar into a move of the tab's page between
 * tab widgets. The press handler sends the press point as drag data; the drop handler reads it
 * back, takes the source bar from the drag itself and hands both to moveTabFrom. That step finds
 * the tab from the point, moves it and emits the tab widgets' signals. Objects to be deleted
 * meanwhile wait in one file-wide list until the count of running drags is back at 0.
 */
#include "display/DraggableTabBar.h"

#include "display/CustomTabWidget.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTabWidget>

#include <vector>

namespace {

// A count rather than a flag: if drags ever nest, deletions wait for the outermost one.
int s_runningDrags = 0;
std::vector<QPointer<QObject>> s_pendingDeletes;

void releasePendingDeletes()
{
    if (s_runningDrags > 0) {
        return;
    }
    std::vector<QPointer<QObject>> pending;
    // Swapping empties the shared list before it is worked through, so each entry is handled once.
    // An entry whose object has died in the meantime reads as null and is passed over.
    pending.swap(s_pendingDeletes);
    for (const QPointer<QObject>& object : pending) {
        if (object) {
            object->deleteLater();
        }
    }
}

} // namespace

DraggableTabBar::DraggableTabBar(QWidget* parent) : QTabBar(parent) {}

QTabWidget* DraggableTabBar::parentTabWidget() const
{
    return qobject_cast<QTabWidget*>(parentWidget());
}

QByteArray DraggableTabBar::encodeDragPoint(const QPoint& point)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << point;
    return data;
}

bool DraggableTabBar::decodeDragPoint(const QByteArray& data, QPoint* point)
{
    QDataStream in(data);
    in >> *point;
    // Data that ends too early sets the stream's status to ReadPastEnd, so the caller gets false
    // and must not use the point.
    return in.status() == QDataStream::Ok;
}

void DraggableTabBar::deleteWhenNoDrag(QObject* object)
{
    if (object == nullptr) {
        return;
    }
    s_pendingDeletes.emplace_back(object);
    releasePendingDeletes();
}

bool DraggableTabBar::isDragRunning()
{
    return s_runningDrags > 0;
}

void DraggableTabBar::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->localPos().toPoint();
    const int index = tabAt(pos);
    QTabWidget* tabWidget = parentTabWidget();
    if (tabWidget != nullptr && index != -1) {
        tabWidget->setCurrentIndex(index);
    }
    m_pressPos = event->localPos().toPoint();
    // Beside the tabs tabAt gives -1, and widget(-1) is null, so such a press starts no drag.
    if (tabWidget == nullptr || tabWidget->widget(index) == nullptr) {
        return;
    }

    const QPoint point = m_pressPos - tabWidget->widget(index)->pos();
    auto* mime = new QMimeData();
    mime->setData(QString::fromLatin1(kMimeType), encodeDragPoint(point));
    auto* drag = new QDrag(this); // the toolkit deletes it when the drag ends
    drag->setMimeData(mime);
    drag->setHotSpot(point);

    ++s_runningDrags;
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    --s_runningDrags;
    // This bar may be gone now: nothing of it is touched from here on.
    releasePendingDeletes();
}

void DraggableTabBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasFormat(QString::fromLatin1(kMimeType))) {
        event->ignore();
        return;
    }
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void DraggableTabBar::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint distance = event->pos() - m_pressPos;
    // A move close to this bar's last press is refused, so a small slip does not become a drop.
    // With a drag distance of 10, a point 4 right and 6 down has length 10 and is still ignored.
    if (distance.manhattanLength() > QApplication::startDragDistance() &&
        event->mimeData()->hasFormat(QString::fromLatin1(kMimeType))) {
        if (event->source() == this) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->acceptProposedAction();
        }
    } else {
        event->ignore();
    }
}

void DraggableTabBar::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(QString::fromLatin1(kMimeType))) {
        event->ignore();
        return;
    }
    QPoint point;
    auto* source = qobject_cast<DraggableTabBar*>(event->source());
    if (source == nullptr || !decodeDragPoint(event->mimeData()->data(QString::fromLatin1(kMimeType)), &point)) {
        event->ignore();
        return;
    }
    const bool sameBar = source == this;
    if (!moveTabFrom(source, point, event->pos())) {
        event->ignore();
        return;
    }
    if (sameBar) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

bool DraggableTabBar::moveTabFrom(DraggableTabBar* source, const QPoint& sourcePoint, const QPoint& dropPos)
{
    auto* sourceWidget = source ? qobject_cast<CustomTabWidget*>(source->parentTabWidget()) : nullptr;
    auto* targetWidget = qobject_cast<CustomTabWidget*>(parentTabWidget());
    if (sourceWidget == nullptr || targetWidget == nullptr) {
        return false;
    }
    const int sourceIndex = source->tabAt(sourcePoint);
    QWidget* page = sourceWidget->widget(sourceIndex);
    if (page == nullptr) {
        return false;
    }
    const QString text = sourceWidget->tabText(sourceIndex);
    // removeTab leaves the page alive, so it can be inserted again below. It must come before
    // tabAt: within one bar the target index then counts the remaining tabs only.
    sourceWidget->removeTab(sourceIndex);

    const int target = tabAt(dropPos);
    targetWidget->insertTab(target, page, text);
    if (target != -1) {
        targetWidget->setCurrentIndex(target);
    }

    emit targetWidget->numTabChanged();
    if (sourceWidget->count() > 0) {
        emit sourceWidget->numTabChanged();
    } else {
        // The layout may close the source tab widget now.
        emit sourceWidget->allTabsRemoved();
    }
    return true;
}
