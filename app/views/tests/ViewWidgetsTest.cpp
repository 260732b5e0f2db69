// The small widgets around the image view: scroll area, pixel read-out,
// wait dialog and image options.
#include "views/GLImageView.h"
#include "views/ImageOptions.h"
#include "views/MousePositionWidget.h"
#include "views/ScrollArea.h"
#include "views/WaitDialog.h"
#include "views/ZoomLogic.h"

#include "ViewTestSupport.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Makes the application object before any widget member.
struct WithApplication {
    WithApplication() { ViewTest::app(); }
};

// Gives the tests a shown scroll area with a viewport of exactly 200 x 100, the numbers on which
// the expected positions rest. WithApplication is a base class because bases are constructed
// before members, and the ScrollArea member, being a widget, needs the application object to
// exist.
class Scrolling : public ::testing::Test, private WithApplication {
protected:
    void SetUp() override
    {
        // Visible bars or a frame would take pixels from the viewport. The bars keep their ranges
        // and values while hidden, so the tests can still read and move them.
        m_area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area.setFrameShape(QFrame::NoFrame);
        m_area.resize(200, 100);
        m_area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_area));
        ASSERT_EQ(m_area.viewport()->size(), QSize(200, 100));
    }

    Viewrect& rect() { return m_area.view()->m_viewrect; }

    // A zoomed image of `width` x `height` widget pixels (square border).
    void zoomTo(int width, int height)
    {
        // Keeps the border 2 wide and puts the aspect into its height: for 1000 x 500 it is 2 x 1,
        // and scale 500 gives back 1000 x 500.
        rect().setBorder(QRectF(-1.0, -1.0 * height / width, 2.0, 2.0 * height / width));
        rect().setScale(width / 2.0f);
        ASSERT_EQ(rect().virtualSize(), QSize(width, height));
    }

    // Only the screen position varies; the local one stays at (10, 10). A drag can therefore be
    // noticed from screen coordinates alone. Returns whether the viewport's handling accepted the
    // event as done.
    bool send(QEvent::Type type, Qt::MouseButtons buttons, QPointF screen)
    {
        QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), screen,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        return QCoreApplication::sendEvent(m_area.viewport(), &event);
    }

    ScrollArea m_area;
};

} // namespace

TEST_F(Scrolling, SmallImagesAreCentred)
{
    zoomTo(100, 40);
    // Half of the free space on each side: (200 - 100) / 2 = 50 and (100 - 40) / 2 = 30.
    EXPECT_EQ(m_area.virtualPos(), QPoint(50, 30));
    EXPECT_EQ(rect().virtualPos(), QPoint(50, 30));
    EXPECT_EQ(m_area.horizontalScrollBar()->maximum(), 0);
    // The image fits, so the bar's range is 0 to 0 and the request has no effect; the centred
    // position must not be disturbed by it.
    m_area.horizontalScrollBar()->setValue(40);
    EXPECT_EQ(m_area.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(m_area.virtualPos().x(), 50);

    m_area.resize(201, 100);
    QCoreApplication::processEvents();
    zoomTo(200, 40);
    EXPECT_EQ(m_area.virtualPos().x(), 0); // (201 - 200) / 2
    m_area.resize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_area.virtualPos().x(), 0); // exactly as wide
}

TEST_F(Scrolling, BarsFollowTheZoomedImageAndClampRequests)
{
    zoomTo(1000, 500);
    // The range is the image size less the viewport: 1000 - 200 = 800 and 500 - 100 = 400.
    EXPECT_EQ(m_area.horizontalScrollBar()->maximum(), 800);
    EXPECT_EQ(m_area.verticalScrollBar()->maximum(), 400);
    EXPECT_EQ(m_area.horizontalScrollBar()->pageStep(), 200);
    // The view asks for a position beyond the range: it gets the clamped one.
    rect().setVirtualPos(QPoint(-5000, -50));
    EXPECT_EQ(m_area.horizontalScrollBar()->value(), 800);
    EXPECT_EQ(m_area.verticalScrollBar()->value(), 50);
    EXPECT_EQ(rect().virtualPos(), QPoint(-800, -50));
    // A positive offset would leave a gap at the left edge of an image larger than the viewport,
    // so it is cut to 0.
    rect().setVirtualPos(QPoint(20, 0));
    EXPECT_EQ(rect().virtualPos(), QPoint(0, 0));
    // Moving a bar moves the image.
    m_area.verticalScrollBar()->setValue(123);
    EXPECT_EQ(rect().virtualPos(), QPoint(0, -123));
}

TEST_F(Scrolling, ResizingKeepsTheCentre)
{
    zoomTo(1000, 500);
    m_area.horizontalScrollBar()->setValue(300);
    // With value 300 the centre lies at 300 + 200 / 2 = 400. Width 210 gives 400 - 105 = 295 and
    // width 215 gives 400 - 107 = 293. Going back to 210 has to give 295 again, so rounding must
    // not add up over resizes.
    const struct {
        int width;
        int value;
    } steps[] = {{210, 295}, {215, 293}, {210, 295}};
    for (const auto& step : steps) {
        m_area.resize(step.width, 100);
        QCoreApplication::processEvents();
        EXPECT_EQ(m_area.horizontalScrollBar()->value(), step.value) << step.width;
        EXPECT_EQ(rect().virtualPos().x(), -step.value);
    }
}

TEST_F(Scrolling, LeftButtonDragPans)
{
    zoomTo(1000, 500);
    m_area.horizontalScrollBar()->setValue(300);
    EXPECT_TRUE(send(QEvent::MouseButtonPress, Qt::LeftButton, QPointF(100, 100)));
    // The pointer moves 30 to the right and the image follows it, so the bar goes back from 300 to
    // 270.
    EXPECT_TRUE(send(QEvent::MouseMove, Qt::LeftButton, QPointF(130, 100)));
    EXPECT_EQ(m_area.horizontalScrollBar()->value(), 270);
    EXPECT_EQ(rect().virtualPos().x(), -270);
    // Two buttons: nothing moves and the view gets the move.
    send(QEvent::MouseMove, Qt::LeftButton | Qt::RightButton, QPointF(160, 100));
    EXPECT_EQ(m_area.horizontalScrollBar()->value(), 270);
}

TEST(PixelReadOut, ShowsPositionAndChannels)
{
    ViewTest::app();
    MousePositionWidget w;
    // A negative coordinate is shown as it is, and four channel values fill all the fields.
    w.setDisplayedValuesFromPixel(Pixel(-3, 17, {1, 2, 3, 4}));
    EXPECT_EQ(w.lineEditXCoord->text(), "-3");
    EXPECT_EQ(w.lineEditYCoord->text(), "17");
    EXPECT_EQ(w.lineEditAVal->text(), "4");

    // A single value goes into the red field only; the others keep what the previous pixel left
    // there.
    w.setDisplayedValuesFromPixel(Pixel(5, 6, {200}));
    EXPECT_EQ(w.lineEditRVal->text(), "200");
    EXPECT_EQ(w.lineEditGVal->text(), "2"); // untouched
    EXPECT_EQ(w.lineEditAVal->text(), "4");

    // Two values match no layout: the position is updated, but the channel fields stay as they
    // were.
    w.setDisplayedValuesFromPixel(Pixel(7, 8, {9, 9}));
    EXPECT_EQ(w.lineEditXCoord->text(), "7");
    EXPECT_EQ(w.lineEditRVal->text(), "200");

    // A pixel with a position but no channel values counts as nothing to show: even the
    // coordinates are cleared, and the fields are disabled.
    w.setDisplayedValuesFromPixel(Pixel(QPoint(1, 1)));
    for (QLineEdit* field : {w.lineEditXCoord, w.lineEditYCoord, w.lineEditRVal, w.lineEditGVal, w.lineEditBVal,
                             w.lineEditAVal}) {
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_FALSE(field->isEnabled());
    }
}

TEST(PixelReadOut, ChannelFieldsFollowTheChannelCount)
{
    ViewTest::app();
    MousePositionWidget w;
    // isVisible() is true only for children of a shown window, so without this the visibility
    // checks would mean nothing.
    w.show();
    EXPECT_TRUE(w.lineEditAVal->isVisible());
    w.onNumChannelsChanged(1);
    EXPECT_EQ(w.labelFrameNr_3->text(), "Grey ");
    EXPECT_FALSE(w.lineEditGVal->isVisible());
    EXPECT_FALSE(w.labelFrameNr_6->isVisible());
    // With the size retained, a hidden field would leave a gap in the layout.
    EXPECT_FALSE(w.lineEditGVal->sizePolicy().retainSizeWhenHidden());
    w.onNumChannelsChanged(2); // not a channel count of an image
    EXPECT_EQ(w.labelFrameNr_3->text(), "Grey ");
    w.onNumChannelsChanged(3);
    EXPECT_EQ(w.labelFrameNr_3->text(), " R ");
    EXPECT_TRUE(w.lineEditBVal->isVisible());
    EXPECT_FALSE(w.lineEditAVal->isVisible());
    w.onNumChannelsChanged(4);
    EXPECT_TRUE(w.lineEditAVal->isVisible());
    EXPECT_TRUE(w.labelFrameNr_6->isVisible());
}

TEST(PixelReadOut, FilterPassesMouseEventsOnUntouched)
{
    ViewTest::app();
    // Declared first and so destroyed last. The stack widget `w` is gone, and off the owner's
    // child list, before the owner deletes its remaining children, among them the filter made with
    // new.
    QWidget owner;
    MousePositionWidget w(&owner);
    QWidget watched;
    auto* filter = new MousePositionWidget::MouseMoveEventFilter(&w, &owner);
    watched.installEventFilter(filter);
    QSignalSpy moves(&w, &MousePositionWidget::mouseMove);
    QSignalSpy presses(&w, &MousePositionWidget::mousePress);
    QSignalSpy releases(&w, &MousePositionWidget::mouseRelease);
    QSignalSpy wheels(&w, &MousePositionWidget::mouseWheel);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The filter is called directly, so its return value can be seen: false means the event goes
    // on to the watched widget. Each of the four events must raise its own signal exactly once.
    for (QEvent* e : std::initializer_list<QEvent*>{&move, &press, &release, &wheel}) {
        EXPECT_FALSE(filter->eventFilter(&watched, e));
    }
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(presses.count(), 1);
    EXPECT_EQ(releases.count(), 1);
    EXPECT_EQ(wheels.count(), 1);
}

TEST(WaitDialogForm, FixedFramelessWindowModalBusyBar)
{
    ViewTest::app();
    QWidget parent;
    WaitDialog dialog(&parent);
    EXPECT_EQ(dialog.objectName(), "WaitDialog");
    EXPECT_EQ(dialog.message->text(), "Opening camera in progress...");
    EXPECT_EQ(dialog.message->alignment(), Qt::AlignCenter);
    // Minimum and maximum both 0 put a QProgressBar into its busy state, which shows activity
    // without a percentage.
    EXPECT_EQ(dialog.progressBar->minimum(), 0);
    EXPECT_EQ(dialog.progressBar->maximum(), 0);
    EXPECT_FALSE(dialog.progressBar->isTextVisible());
    // Equal minimum and maximum sizes keep the dialog from being resized.
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 60));
    EXPECT_EQ(dialog.maximumSize(), QSize(400, 60));
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
}

TEST(ImageOptionsDialog, CheckBoxAndFrameCount)
{
    ViewTest::app();
    QLV::ImageOptions options;
    EXPECT_TRUE(options.isHidden());
    EXPECT_EQ(options.windowTitle(), "Options");
    auto* check = options.findChild<QCheckBox*>("cb_enableFrameburstMode");
    auto* spin = options.findChild<QSpinBox*>("sb_frames");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(check->text(), "Enable image buffer");
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 10);
    EXPECT_EQ(spin->value(), 10);
    // The frame count can be edited only while the check box is set, and it starts unset.
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_FALSE(options.isFrameburstModeEnabled());

    QSignalSpy enabled(&options, &QLV::ImageOptions::frameburstOptionChanged);
    QSignalSpy frames(&options, &QLV::ImageOptions::framesValueChanged);
    check->setChecked(true);
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_TRUE(enabled.at(0).at(0).toBool());
    EXPECT_TRUE(spin->isEnabled());
    spin->setValue(3);
    ASSERT_EQ(frames.count(), 1);
    EXPECT_EQ(frames.at(0).at(0).toInt(), 3);
    // The signal is raised by hand because setValue(11) would be cut to the maximum of 10 and the
    // dialog's own range check would never see 11.
    emit spin->valueChanged(11); // out of range: ignored
    EXPECT_EQ(frames.count(), 1);
    EXPECT_EQ(options.frameCount(), 3);
    // Disables both controls although the box is still checked.
    options.enableControls(false);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(spin->isEnabled());
}

TEST(ImageOptionsDialog, OptionsButtonOpensTheDialog)
{
    ViewTest::app();
    QLV::ImageOptions options;
    QWidget empty;
    // Without a button of the expected name there is nothing to connect, and the result is null.
    EXPECT_EQ(options.setupConnections(&empty), nullptr);

    QWidget panel;
    auto* inner = new QWidget(&panel);
    // The button sits one level down, so the search has to go through nested children and not just
    // the panel's direct ones.
    auto* button = new QPushButton(inner);
    button->setObjectName("pb_imageOptions");
    ASSERT_EQ(options.setupConnections(&panel), button);
    auto* check = options.findChild<QCheckBox*>("cb_enableFrameburstMode");
    auto* spin = options.findChild<QSpinBox*>("sb_frames");
    check->setChecked(true);
    spin->setValue(4);
    options.hide();
    // Edits that were not taken (out of range) do not survive the next open.
    spin->blockSignals(true);
    spin->setValue(9);
    spin->blockSignals(false);
    button->click();
    EXPECT_TRUE(options.isVisible());
    EXPECT_EQ(spin->value(), 4);
    EXPECT_TRUE(check->isChecked());
    button->click(); // already open: stays open
    EXPECT_TRUE(options.isVisible());
}

TEST(ZoomLogicView, WheelZoomAndOverviewMap)
{
    ViewTest::app();
    ZoomLogic view;
    view.resize(200, 200);
    QSignalSpy map(&view, &ZoomLogic::updateOverviewMap);
    QSignalSpy label(&view, &ZoomLogic::updateZoomLabel);
    // The map's proportions come from the image size, so nothing is sent until one is set.
    view.processOverviewMapInfo(0);
    EXPECT_EQ(map.count(), 0); // no image size yet

    view.setImgSize(300, 100);
    view.processOverviewMapInfo(0);
    ASSERT_EQ(map.count(), 1);
    // The longer side of the map is 150: 300 x 100 shrinks to 150 x 50. QRect built from two
    // points includes both corners, hence 149 and 49.
    EXPECT_EQ(map.at(0).at(1).toRect(), QRect(QPoint(0, 0), QPoint(149, 49)));
    const QRect viewRect = map.at(0).at(0).toRect();
    EXPECT_EQ(viewRect.topLeft(), QPoint(0, 0));
    EXPECT_LE(viewRect.width(), 150);
    EXPECT_GE(viewRect.height(), 1);

    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    // Sent to the viewport, where a scroll area receives its wheel events. One notch up multiplies
    // the zoom by 1.5, and one notch down undoes it exactly.
    QCoreApplication::sendEvent(view.viewport(), &up);
    EXPECT_DOUBLE_EQ(view.zoomFactor(), 1.5);
    ASSERT_EQ(label.count(), 1);
    EXPECT_FLOAT_EQ(label.at(0).at(0).toFloat(), 1.5f);
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &down);
    EXPECT_DOUBLE_EQ(view.zoomFactor(), 1.0);

    view.setImgSize(100, 300); // portrait: 150 pixels high
    view.processOverviewMapInfo(0);
    EXPECT_EQ(map.last().at(1).toRect(), QRect(QPoint(0, 0), QPoint(49, 149)));
}
