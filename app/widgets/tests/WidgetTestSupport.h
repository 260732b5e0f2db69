#pragma once

// Helpers of the widget and dialog tests.

#include "widgets/BalloonTip.h"

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace WidgetTest {

// The balloons that exist (also those that are closed but not yet deleted).
inline QList<BalloonTip*> balloons()
{
    QList<BalloonTip*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = qobject_cast<BalloonTip*>(w))
            found << tip;
    return found;
}

// The non-empty label texts of the balloon on screen, title first.
inline QStringList balloonTexts()
{
    for (BalloonTip* tip : balloons()) {
        if (!tip->QWidget::isVisible())
            continue;
        QStringList texts;
        for (QLabel* label : tip->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    return {};
}

// Runs the deferred deletions and the zero timers that are due.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shown and active top-level window, so that focus changes take place.
inline void showActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace WidgetTest
