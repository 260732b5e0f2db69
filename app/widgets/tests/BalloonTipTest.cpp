// The balloon tip: one at a time, placement on the screen, closing.
#include "widgets/BalloonTip.h"
#include "WidgetTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Removes the balloon after each test, since it is reached through static calls and would
// otherwise still be there for the next one. The screen's geometry is read as each test's fixture
// is built, so the application object must exist by then.
class Balloon : public ::testing::Test
{
protected:
    void TearDown() override
    {
        BalloonTip::hideBalloon();
        WidgetTest::settle();
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
};

} // namespace

TEST_F(Balloon, ASecondBalloonReplacesTheFirst)
{
    BalloonTip::showBalloon(QSystemTrayIcon::Warning, QStringLiteral("First"), QStringLiteral("one"), QPoint(100, 100), true);
    BalloonTip::showBalloon(QSystemTrayIcon::Warning, QStringLiteral("Second"), QStringLiteral("two"), QPoint(100, 100), true);
    WidgetTest::settle();
    // An ASSERT, because the texts below tell the two balloons apart only if a single one is left.
    ASSERT_EQ(WidgetTest::balloons().size(), 1);
    EXPECT_TRUE(BalloonTip::isVisible());
    EXPECT_EQ(WidgetTest::balloonTexts(), (QStringList{QStringLiteral("Second"), QStringLiteral("two")}));
}

// A title alone is enough for a balloon, as the first call shows; only with both texts empty does
// the second call take it away and put nothing in its place.
TEST_F(Balloon, EmptyTitleAndMessageOnlyRemoveTheBalloon)
{
    BalloonTip::showBalloon(QSystemTrayIcon::Information, QStringLiteral("Title"), QString(), QPoint(10, 10), true);
    EXPECT_TRUE(BalloonTip::isVisible());
    BalloonTip::showBalloon(QSystemTrayIcon::Information, QString(), QString(), QPoint(10, 10), true);
    WidgetTest::settle();
    EXPECT_FALSE(BalloonTip::isVisible());
    EXPECT_TRUE(WidgetTest::balloons().isEmpty());
}

// Counts the labels that hold a picture; a label that shows text returns a null pixmap and is not
// counted. The balloon is not hidden between the cases, so each pass also relies on the new one
// replacing the last.
TEST_F(Balloon, IconIsShownOnlyWhenAskedFor)
{
    struct Case {
        QSystemTrayIcon::MessageIcon icon;
        int pictures;
    };
    for (const Case& c : {Case{QSystemTrayIcon::NoIcon, 0}, Case{QSystemTrayIcon::Information, 1},
                          Case{QSystemTrayIcon::Warning, 1}, Case{QSystemTrayIcon::Critical, 1}}) {
        BalloonTip::showBalloon(c.icon, QStringLiteral("T"), QStringLiteral("M"), QPoint(50, 50), true);
        WidgetTest::settle();
        ASSERT_EQ(WidgetTest::balloons().size(), 1);
        int pictures = 0;
        for (QLabel* label : WidgetTest::balloons().first()->findChildren<QLabel*>())
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                ++pictures;
        EXPECT_EQ(pictures, c.pictures) << c.icon;
    }
}

TEST_F(Balloon, BelowAndRightOfATopLeftPosition)
{
    const QPoint position(100, 120);
    BalloonTip::showBalloon(QSystemTrayIcon::Critical, QStringLiteral("Invalid Value"), QStringLiteral("Minimum:0 Maximum:100"),
                            position, true);
    BalloonTip* tip = WidgetTest::balloons().value(0);
    ASSERT_TRUE(tip);
    // The arrow's tip, not the balloon's corner, belongs at the position: for x = 100 the left
    // side lies at 82.
    EXPECT_EQ(tip->pos(), QPoint(position.x() - 18, position.y()));
    // The arrow's tip at the top, 18 pixels in from the left side.
    EXPECT_TRUE(tip->mask().contains(QPoint(18, 1)));
    // The mirror image of the point above, counted from the right side: outside the mask, so the
    // arrow is on the left only.
    EXPECT_FALSE(tip->mask().contains(QPoint(tip->width() - 19, 1)));
}

TEST_F(Balloon, NearTheBottomRightCornerItStaysOnScreenWithTheArrowBottomRight)
{
    // One pixel inside the corner, so a balloon placed below and to the right would leave the
    // screen. On a 1920 by 1080 screen at the origin this is (1918, 1078), and the balloon's last
    // row must be 1077.
    const QPoint position(screen.right() - 1, screen.bottom() - 1);
    BalloonTip::showBalloon(QSystemTrayIcon::Warning, QStringLiteral("Title"), QStringLiteral("A message of some length"),
                            position, true);
    BalloonTip* tip = WidgetTest::balloons().value(0);
    ASSERT_TRUE(tip);
    // Where the balloon was put (window decorations of the test platform aside).
    const QRect frame(tip->pos(), tip->size());
    EXPECT_GE(frame.left(), screen.left() + 2);
    EXPECT_LE(frame.right(), screen.right() - 2);
    EXPECT_GE(frame.top(), screen.top());
    EXPECT_EQ(frame.bottom() + 1, position.y());
    // The arrow hangs below the body at the right side.
    const int w = frame.width();
    const int h = frame.height();
    EXPECT_TRUE(tip->mask().contains(QPoint(w - 20, h - 3)));
    // The same row near the left side is outside the mask, which shows that the body ends higher
    // up and only the arrow reaches down here.
    EXPECT_FALSE(tip->mask().contains(QPoint(20, h - 3)));
}

// The 1000 characters are meant to be far wider than the limit on one line. The limit comes from
// the available geometry, not from the fixture's full screen rectangle, and is rounded down by the
// integer division.
TEST_F(Balloon, LongMessagesWrapAtAThirdOfTheScreen)
{
    const QString message = QString(QStringLiteral("word ")).repeated(200);
    BalloonTip::showBalloon(QSystemTrayIcon::Information, QStringLiteral("Title"), message, QPoint(10, 10), false);
    BalloonTip* tip = WidgetTest::balloons().value(0);
    ASSERT_TRUE(tip);
    const int third = QGuiApplication::primaryScreen()->availableGeometry().width() / 3;
    bool found = false;
    for (QLabel* label : tip->findChildren<QLabel*>()) {
        // The title has a label too, so the message's label is picked by its text.
        if (label->text() != message)
            continue;
        found = true;
        EXPECT_TRUE(label->wordWrap());
        EXPECT_EQ(label->width(), third);
    }
    // Without this the test would pass with no width checked if no label held the message.
    EXPECT_TRUE(found);
}

// The press goes to a separate window, not to the balloon, so the balloon has to notice presses
// outside itself. It must be visible before the press, or its absence afterwards would prove
// nothing.
TEST_F(Balloon, AMousePressAnywhereClosesIt)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    BalloonTip::showBalloon(QSystemTrayIcon::Information, QStringLiteral("Title"), QStringLiteral("Text"), QPoint(10, 10), true);
    WidgetTest::settle();
    ASSERT_TRUE(BalloonTip::isVisible());
    QTest::mousePress(&window, Qt::LeftButton);
    WidgetTest::settle();
    EXPECT_FALSE(BalloonTip::isVisible());
    EXPECT_TRUE(WidgetTest::balloons().isEmpty());
}

// There is no settle() between hiding and checking: the balloon must be gone when hideBalloon()
// returns, without waiting for the event loop. The second call covers what TearDown() does after a
// test that has left no balloon.
TEST_F(Balloon, HideBalloonRemovesItAtOnce)
{
    BalloonTip::showBalloon(QSystemTrayIcon::Information, QStringLiteral("Title"), QStringLiteral("Text"), QPoint(10, 10), true);
    BalloonTip::hideBalloon();
    EXPECT_FALSE(BalloonTip::isVisible());
    EXPECT_TRUE(WidgetTest::balloons().isEmpty());
    BalloonTip::hideBalloon(); // nothing on screen: nothing happens
}
