// What a test sees of a panel's network row: the shown counters that lie
// outside the visible part of the read-out area, and those out of the
// reading order of the form (line by line, left to right).
#pragma once

#include "display/CentralDisplay.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>

namespace readouttest {

inline QStringList networkFieldsOutOfView(const CentralDisplay& panel)
{
    QStringList problems;
    const QWidget* viewport = panel.scrollArea->viewport();
    QPoint previous(-1, -1);
    for (const QLineEdit* field : {panel.lineEditFrameID, panel.lineEditFrameTime, panel.lineEditTxSpeed,
                                   panel.lineEditAcquiredPckts, panel.lineEditLostPckts, panel.lineEditDrawnImgs,
                                   panel.lineEditDroppedImgs}) {
        if (field->isHidden()) {
            continue;
        }
        const QRect shown(field->mapTo(viewport, QPoint(0, 0)), field->size());
        if (!viewport->rect().contains(shown)) {
            problems << QString("%1 at %2,%3 %4x%5 lies outside the read-out's view of %6x%7")
                            .arg(field->objectName())
                            .arg(shown.x())
                            .arg(shown.y())
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(viewport->width())
                            .arg(viewport->height());
        }
        if (shown.y() < previous.y() || (shown.y() == previous.y() && shown.x() <= previous.x())) {
            problems << field->objectName() + " is out of order";
        }
        previous = shown.topLeft();
    }
    return problems;
}

} // namespace readouttest
