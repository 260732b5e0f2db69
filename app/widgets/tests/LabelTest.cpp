// Clickable and pixmap labels, the wheel-shy combo box and the developer window.
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/DeveloperWindow.h"
#include "widgets/PixmapLabel.h"
#include "WidgetTestSupport.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace {

// Turns the wheel over `widget` as the window system would.
void turnWheel(QWidget* widget, int delta)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    // The delta goes in as the vertical angle, with no pixel distance. One notch of a common wheel
    // is 120, and a negative value turns it towards the user, which means down a page or on to the
    // next item.
    QWheelEvent wheel(local, widget->mapToGlobal(local.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt hands an ignored wheel event on to the parent widgets only if it counts as spontaneous.
    // sendEvent would clear this mark, so the event goes straight to notify.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
}

} // namespace

TEST(ClickableLabel, ReportsPressesAndShowsAPointingHand)
{
    ClickableLabel label;
    EXPECT_TRUE(label.hasMouseTracking());
    QSignalSpy clicked(&label, &ClickableLabel::clicked);
    // Only presses are sent, never a release, so two signals mean that the press alone reports and
    // that either button counts.
    QTest::mousePress(&label, Qt::LeftButton);
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 2);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

TEST(PixmapLabel, AsksForTheHeightThatKeepsTheAspectRatio)
{
    PixmapLabel label;
    QLabel plain;
    EXPECT_EQ(label.heightForWidth(300), plain.heightForWidth(300));
    EXPECT_TRUE(label.scaledPixmap().isNull());

    // The label is shown because Qt holds back resize events of a hidden widget; once visible, the
    // later resize rescales the pixmap at once.
    label.resize(300, 100);
    label.show();
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    label.setImage(image);
    // 400 x 200 at a width of 300 needs 200 * 300 / 400 = 150.
    EXPECT_EQ(label.heightForWidth(300), 150);
    EXPECT_EQ(label.sizeHint(), QSize(300, 150));
    EXPECT_EQ(label.getImage(), image);
    // Scaled into 300 x 100 with the ratio 2:1 kept.
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(200, 100));

    // Now the width is the limit: 100 wide leaves 50 for the height.
    label.resize(100, 100);
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(100, 50));
}

TEST(PixmapLabel, ResizingWithoutAnImageLeavesThePixmap)
{
    PixmapLabel label;
    label.resize(50, 50);
    label.show();
    QPixmap own(10, 10);
    own.fill(Qt::blue);
    label.setPixmap(own);
    label.resize(200, 200);
    // An equal cache key means that the very same pixmap is still set, not a rescaled copy.
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).cacheKey(), own.cacheKey());
    EXPECT_EQ(label.minimumSize(), QSize(1, 1));
}

TEST(ComboBox, WheelChangesTheChoiceOnlyWithTheFocus)
{
    QScrollArea area;
    area.resize(200, 100);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* combo = new ComboBox(content);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo->setCurrentIndex(1);
    auto* focusTaker = new QLineEdit(content);
    layout->addWidget(combo);
    layout->addWidget(focusTaker);
    // The spacing makes the content far taller than the 100 pixels of the area, so the scroll bar
    // has room to move.
    layout->addSpacing(1000);
    area.setWidget(content);
    WidgetTest::showActive(&area);
    focusTaker->setFocus();

    area.verticalScrollBar()->setValue(0);
    // Without the focus the combo box must let the event pass, so index 1 stays and the area
    // scrolls instead.
    turnWheel(combo, -120);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(combo->hasFocus());
    EXPECT_GT(area.verticalScrollBar()->value(), 0);

    area.verticalScrollBar()->setValue(0);
    combo->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(combo->hasFocus());
    // With the focus the combo box uses up the event: the choice goes from 1 to 2 and the area
    // stays at the top.
    turnWheel(combo, -120);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

TEST(DeveloperWindow, IsAnEmptyRaisedFrame)
{
    DeveloperWindow window;
    EXPECT_EQ(window.objectName(), QStringLiteral("DeveloperWindow"));
    EXPECT_EQ(window.size(), QSize(615, 492));
    EXPECT_EQ(window.frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(window.frameShadow(), QFrame::Raised);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Frame"));
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty());
}
