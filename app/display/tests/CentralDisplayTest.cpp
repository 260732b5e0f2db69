// The viewer panel: construction, view types and the viewer's life cycle,
// read-outs, the pixel read-out, still images and the channel list.
#include "display/CentralDisplay.h"

#include "display/CentralViewer.h"
#include "display/CustomTabWidget.h"
#include "plots/Plot.h"
#include "views/ROIWindow.h"
#include "views/GLImageView.h"
#include "views/ImageOptions.h"
#include "views/ImageViewScrolled.h"
#include "views/PixelFormats.h"
#include "widgets/FlowLayout.h"

#include "device/ConfigData.h"
#include "device/PixelFormatConversionProcessor.h"
#include "device/tests/DeviceRig.h"

#include "../../views/tests/ViewTestSupport.h"
#include "NetworkRowView.h"

#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace QLV::PixelFormats;
using Bytes = std::vector<uint8_t>;

namespace {

const QStringList kStreams = {"Stream0D1", "Stream1D1"};

// Fixture for one panel at a time, driven as the main window and the frame source would drive it.
// The tests reach the panel's public form fields directly and compare their texts.
class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewTest::app();
        ASSERT_TRUE(m_home.isValid());
        // HOME has to point to the temporary directory before the configuration object is built,
        // so that a lookup of the home directory from then on ends there and not in the account of
        // whoever runs the tests.
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_config = std::make_shared<ConfigData>();
    }
    void TearDown() override
    {
        m_panel.reset();
        // Objects given to deleteLater wait for an event loop, and none runs between tests.
        // Sending the deferred deletions here keeps them from reaching into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CentralDisplay* make(ViewType type, const QString& channel = QString(), const QString& stream = "Stream0D1",
                         const QStringList& streams = kStreams)
    {
        // The new panel is built before the assignment destroys the old one, so for a moment both
        // exist. Pointers from an earlier make() dangle afterwards; a test that calls it twice
        // must fetch the panel again.
        m_panel = std::make_unique<CentralDisplay>(m_config, streams, stream, type, nullptr, channel, "VS21000001");
        m_panel->resize(1800, 600); // wide enough for the read-out rows
        m_panel->show();
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_panel.get()));
        return m_panel.get();
    }

    // Reports one frame to the panel by calling the slot by name, either the one for new frames or
    // the one for updates. The read-outs are then refreshed by hand, so the tests can compare
    // texts at once without waiting for the timer.
    void info(KYR::kyrImageInfo imageInfo, int id, int64_t time, double fps, const char* slot = "onNewImageInfoData")
    {
        // invokeMethod returns false when no slot matches the name and the written argument types,
        // so a renamed slot fails here. The ASSERT leaves only this helper; the calling test goes
        // on.
        ASSERT_TRUE(QMetaObject::invokeMethod(m_panel.get(), slot, Qt::DirectConnection,
                                              Q_ARG(KYR::kyrImageInfo, imageInfo), Q_ARG(int, id),
                                              Q_ARG(int64_t, time), Q_ARG(double, fps)));
        m_panel->refreshFrameInfos(); // what the read-out timer does at its next tick
    }

    // Negative: not reported by the producer.
    static KYR::kyrAcquistionStatistics stats(int64_t received, int64_t lost, int64_t loss, int64_t delivered = 5,
                                              int64_t underruns = -1)
    {
        // The record's field order differs from the parameter order: underruns, frame loss,
        // delivered, received, lost. A -1 wraps to the largest 64-bit value, which is how a
        // counter that is not reported reaches the panel. stats(7, 1, 2) thus means 7 received, 1
        // lost, 2 frames lost, 5 delivered and no underrun count.
        return {static_cast<uint64_t>(underruns), static_cast<uint64_t>(loss), static_cast<uint64_t>(delivered),
                static_cast<uint64_t>(received), static_cast<uint64_t>(lost)};
    }

    // Shows a frame in the panel's image view and draws it.
    void showFrame(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t channels, uint32_t format)
    {
        // The line length comes from the buffer size, so the buffer must hold whole lines and the
        // height must not be 0. A 4 x 2 RGB8 image has 24 bytes, which gives 12 bytes per line.
        const uint32_t bpl = static_cast<uint32_t>(pixels.size() / height);
        m_panel->getViewerWidget()->onNewImageData(ViewTest::makeFrame(pixels, width, height, bpl, channels, format),
                                                   false);
        // Grabbing the framebuffer forces a paint now. The view's current image and its mapping
        // from positions to pixels can then be used right after the call.
        m_panel->getViewerWidget()->getGLImgView()->grabFramebuffer();
    }

    // Moves the mouse (as the view's event) to a position over image pixel
    // `target`; false when no position maps to it.
    bool pointAt(const QPoint& target)
    {
        GLImageView* view = m_panel->getViewerWidget()->getGLImgView();
        // Tries each position of the view, row by row, until one maps to the wanted pixel. This
        // keeps the tests independent of zoom, centring and widget size; the first hit is the
        // topmost matching position.
        for (int y = 0; y < view->height(); ++y) {
            for (int x = 0; x < view->width(); ++x) {
                if (view->getTransformedPos(QPoint(x, y)) == target) {
                    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                    // The signal is emitted on the read-out widget, which takes the place of a
                    // real mouse event and needs no window focus or cursor.
                    emit m_panel->getMousePositionWidget()->mouseMove(&move);
                    return true;
                }
            }
        }
        return false;
    }

    QStringList readout() const
    {
        MousePositionWidget* w = m_panel->getMousePositionWidget();
        // The order is fixed, and the expected lists depend on it: x, y, red, green, blue, alpha.
        return {w->lineEditXCoord->text(), w->lineEditYCoord->text(), w->lineEditRVal->text(),
                w->lineEditGVal->text(), w->lineEditBVal->text(), w->lineEditAVal->text()};
    }

    static QStringList items(const QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the panel goes before the configuration it was
    // given, and the directory behind HOME goes last.
    QTemporaryDir m_home;
    std::shared_ptr<ConfigData> m_config;
    std::unique_ptr<CentralDisplay> m_panel;
};

} // namespace

TEST_F(Panel, NamesOfViewTypesAndChannels)
{
    const char* views[] = {"", "All Channel", "Single Channel", "Horizontal Line Plot", "Vertical Line Plot",
                           "Histogram"};
    // The two conversions must be inverse for 0 to 5, with the empty text standing for type 0.
    // Both a misspelt text and an unknown number fall back to that pair, as the checks after the
    // loop show.
    for (int type = 0; type <= 5; ++type) {
        EXPECT_EQ(CentralDisplay::viewTypeString(static_cast<ViewType>(type)), views[type]);
        EXPECT_EQ(CentralDisplay::stringToViewType(views[type]), type);
    }
    EXPECT_EQ(CentralDisplay::stringToViewType("histogram"), 0);
    EXPECT_EQ(CentralDisplay::viewTypeString(static_cast<ViewType>(9)), "");
    // These names match in lower case only, and what does not match gives 0: "Blue" gives 0 where
    // "blue" gives 2.
    EXPECT_EQ(CentralDisplay::stringToSelChan("blue"), 2);
    EXPECT_EQ(CentralDisplay::stringToSelChan("Blue"), 0);
    EXPECT_EQ(CentralDisplay::stringToSelChan("alpha"), 0);
    EXPECT_EQ(CentralDisplay::selChanString(CHANNEL_GREEN), "green");
    EXPECT_EQ(CentralDisplay::selChanString(static_cast<ChannelType>(3)), "");

    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // Unlike the two conversions above, this one ignores case: "GREY", "Red" and "green" are all
    // found. The spelling "gray" is not accepted and gives 0, the same as an empty text.
    const std::pair<const char*, int> channels[] = {{"GREY", 1}, {"gray", 0}, {"Red", 2}, {"green", 3},
                                                    {"BLUE", 4}, {"Alpha", 5}, {"", 0}};
    for (const auto& [text, type] : channels) {
        EXPECT_EQ(panel->stringToSingleChannelType(text), type) << text;
    }
}

TEST_F(Panel, IdsAreNeverReused)
{
    auto first = std::make_unique<CentralDisplay>(m_config, kStreams, "Stream0D1", VIEW_TYPE_ALL_CHANNEL, nullptr,
                                                  QString(), "s");
    // The literal ids 0 and 1 count on no panel having been built earlier in this process, since
    // an id is not given back when its panel goes.
    EXPECT_EQ(first->getId(), 0u);
    // The first panel is destroyed before the second is built. An id taken from the number of
    // living panels would be 0 again here.
    first.reset();
    CentralDisplay* second = make(VIEW_TYPE_ALL_CHANNEL);
    EXPECT_EQ(second->getId(), 1u);
    EXPECT_EQ(second->getDevSerialNumberr(), "VS21000001");
}

TEST_F(Panel, ConstructionOfAnImagePanel)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL, QString(), "Stream1D1");
    EXPECT_EQ(panel->objectName(), "centralDisplay");
    // The list keeps the order it was given, and the panel's own stream is selected in it though
    // it is the second entry.
    EXPECT_EQ(items(panel->cb_source), kStreams);
    EXPECT_EQ(panel->cb_source->currentText(), "Stream1D1");
    EXPECT_EQ(panel->cb_viewType->currentText(), "All Channel");
    EXPECT_EQ(panel->getCurrentViewTypeStr(), "All Channel");
    EXPECT_EQ(panel->getCurrentSelChan(), CHANNEL_RED);
    EXPECT_EQ(panel->getTabPosIndex(), 0);

    ASSERT_NE(qobject_cast<ImageViewScrolled*>(panel->getViewerWidget()), nullptr);
    const QList<QMdiSubWindow*> windows = panel->mdiArea->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->widget(), panel->getViewerWidget());
    EXPECT_TRUE(windows[0]->isMaximized());
    EXPECT_EQ(windows[0]->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->getViewerWidget()->isVisible());

    // The casts give the list one element type; the members have different widget classes, and a
    // braced list cannot deduce a common base.
    for (QWidget* hidden : {static_cast<QWidget*>(panel->label_3), static_cast<QWidget*>(panel->line_2),
                            static_cast<QWidget*>(panel->pb_zoomWindow), static_cast<QWidget*>(panel->pb_options),
                            static_cast<QWidget*>(panel->pb_enableCalc), static_cast<QWidget*>(panel->cb_selectChannel),
                            static_cast<QWidget*>(panel->networkInfosContainer)}) {
        // isHidden is true only for a widget that was itself hidden, whereas isVisible would also
        // be false because of a hidden parent. So this checks the panel's own choice for each
        // widget.
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    }
    EXPECT_FALSE(panel->cb_selectChannel->isEnabled());
    EXPECT_TRUE(panel->scrollArea->isVisible());
    EXPECT_TRUE(panel->getMousePositionWidget()->isVisible());
    // The pixel read-out stands in the image row, the spacer behind it.
    const int at = panel->imageInfoStatusBar->indexOf(panel->getMousePositionWidget());
    ASSERT_GE(at, 0);
    // Last but one: with n items in the row the read-out is at n - 2 and the spacer at n - 1. The
    // spacer has to stay behind it, or the fields would be spread over the row.
    EXPECT_EQ(at, panel->imageInfoStatusBar->count() - 2);
    EXPECT_NE(panel->imageInfoStatusBar->itemAt(at + 1)->spacerItem(), nullptr);

    for (QLineEdit* field : {panel->lineEditTxSpeed, panel->lineEditAcquiredPckts, panel->lineEditLostPckts,
                             panel->lineEditDrawnImgs, panel->lineEditDroppedImgs}) {
        EXPECT_EQ(field->text(), "N/A");
    }
    EXPECT_EQ(panel->actions().size(), 3);
    EXPECT_EQ(panel->actionSave_Image->shortcut(), QKeySequence("Ctrl+S"));
    // Saving starts out locked and is released by the end of grabbing, which is called below
    // without a start before it.
    EXPECT_FALSE(panel->actionSave_Image->isEnabled());
    EXPECT_FALSE(panel->saveImage_btn->isEnabled());

    // The grabbing hooks lock source, view type and saving.
    panel->onGrabbingStop();
    EXPECT_TRUE(panel->actionSave_Image->isEnabled());
    EXPECT_TRUE(panel->saveImage_btn->isEnabled());
    panel->onGrabbingStart();
    EXPECT_FALSE(panel->saveImage_btn->isEnabled());
    EXPECT_FALSE(panel->cb_source->isEnabled());
    EXPECT_FALSE(panel->cb_viewType->isEnabled());
    EXPECT_EQ(panel->lineEditFPS->text(), "0.0(0.0)");

    // The options button opens the panel's image options.
    ASSERT_NE(panel->getImageOptions(), nullptr);
    // The options have no parent object, so Qt's parent-child deletion does not cover them, and
    // they open as a window of their own.
    EXPECT_EQ(panel->getImageOptions()->parent(), nullptr);
    panel->pb_imageOptions->click();
    EXPECT_TRUE(panel->getImageOptions()->isVisible());
}

TEST_F(Panel, SingleChannelSelectorVisibility)
{
    CentralDisplay* panel = make(VIEW_TYPE_SINGLE_CHANNEL);
    // A panel built without a channel name shows the selector alone. With a name, as in the second
    // panel below, the separator line is shown too, but the label still is not.
    EXPECT_FALSE(panel->cb_selectChannel->isHidden());
    EXPECT_TRUE(panel->label_3->isHidden());
    EXPECT_TRUE(panel->line_2->isHidden());

    make(VIEW_TYPE_SINGLE_CHANNEL, "Red");
    panel = m_panel.get();
    EXPECT_FALSE(panel->line_2->isHidden());
    EXPECT_TRUE(panel->label_3->isHidden());

    // Setting the combo box text emits the same change signals as a pick by the user, so this goes
    // through the panel's normal handler.
    panel->cb_viewType->setCurrentText("All Channel");
    EXPECT_TRUE(panel->cb_selectChannel->isHidden());
    EXPECT_TRUE(panel->line_2->isHidden());
    panel->cb_viewType->setCurrentText("Single Channel");
    EXPECT_FALSE(panel->cb_selectChannel->isHidden());
    EXPECT_TRUE(panel->cb_selectChannel->isEnabled());
    // After a switch by the combo box all three widgets are shown. The result therefore differs
    // from both ways of building the panel directly, and each of the three paths has its own
    // checks.
    EXPECT_FALSE(panel->label_3->isHidden());
    EXPECT_FALSE(panel->line_2->isHidden());
}

TEST_F(Panel, ViewTypePicksRebuildTheViewerOnlyOnChange)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    QSignalSpy viewTypes(panel, &CentralDisplay::viewTypeChanged);
    // A QPointer turns null when its object is deleted, so the test can tell a replaced viewer
    // from a deleted one without touching freed memory.
    QPointer<CentralViewer> first = panel->getViewerWidget();

    QMetaObject::invokeMethod(panel, "onViewTypeChanged", Qt::DirectConnection, Q_ARG(QString, "All Channel"));
    // The type in force keeps its viewer object, yet the signal is still sent once. Listeners must
    // therefore accept a report that changes nothing.
    EXPECT_EQ(panel->getViewerWidget(), first.data());
    ASSERT_EQ(viewTypes.count(), 1);
    EXPECT_EQ(viewTypes.at(0).at(0).toString(), "All Channel");

    panel->cb_viewType->setCurrentText("Single Channel");
    // The old viewer is deleted later and not at once; without this call the check for null would
    // come too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(qobject_cast<ImageViewScrolled*>(panel->getViewerWidget()), nullptr);
    // The old sub-window must go with its viewer. One left behind would make the count 2 and stay
    // in the area under the new one.
    EXPECT_EQ(panel->mdiArea->subWindowList().size(), 1);
    EXPECT_EQ(panel->getCurrentViewTypeStr(), "Single Channel");
    EXPECT_EQ(viewTypes.last().at(0).toString(), "Single Channel");
    // The read-out is in the row once.
    int readouts = 0;
    for (int i = 0; i < panel->imageInfoStatusBar->count(); ++i) {
        // The comparison adds 1 for the item that holds the read-out and 0 for the others, spacer
        // items included, whose widget is null. A rebuild that inserts the read-out again would
        // give 2.
        readouts += panel->imageInfoStatusBar->itemAt(i)->widget() == panel->getMousePositionWidget();
    }
    EXPECT_EQ(readouts, 1);
}

TEST_F(Panel, ViewTypesWithoutAViewer)
{
    ViewTest::LogCapture log;
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    CentralViewer* viewer = panel->getViewerWidget();
    // A text from outside that names no view type keeps the viewer.
    QMetaObject::invokeMethod(panel, "onViewTypeChanged", Qt::DirectConnection, Q_ARG(QString, "all channel"));
    // The match is exact, so "all channel" in lower case is unknown. The panel must log it and
    // keep working with the viewer it has.
    EXPECT_TRUE(log.has("error", "Unknown View Type!"));
    EXPECT_EQ(panel->getViewerWidget(), viewer);
}

TEST_F(Panel, PlotViewTypes)
{
    for (ViewType type : {VIEW_TYPE_HORIZONTAL_LINE_PLOT, VIEW_TYPE_VERTICAL_LINE_PLOT, VIEW_TYPE_HISTOGRAM}) {
        CentralDisplay* panel = make(type);
        EXPECT_EQ(panel->cb_viewType->currentText(), CentralDisplay::viewTypeString(type));
        // Plots have no use for the image row, so the panel hides the whole read-out area as well
        // as the pixel read-out.
        EXPECT_TRUE(panel->scrollArea->isHidden());
        EXPECT_TRUE(panel->getMousePositionWidget()->isHidden());
        ASSERT_NE(dynamic_cast<Plot*>(panel->getViewerWidget()), nullptr);
        ASSERT_EQ(panel->mdiArea->subWindowList().size(), 1);
        EXPECT_EQ(panel->mdiArea->subWindowList().at(0)->widget(), panel->getViewerWidget());
    }

    // To the image view: read-out area and pixel read-out come back.
    CentralDisplay* panel = m_panel.get();
    QSignalSpy resized(panel, &CentralDisplay::resized);
    panel->cb_viewType->setCurrentText("All Channel");
    ASSERT_NE(qobject_cast<ImageViewScrolled*>(panel->getViewerWidget()), nullptr);
    EXPECT_EQ(panel->mdiArea->subWindowList().size(), 1);
    EXPECT_TRUE(panel->scrollArea->isVisible());
    EXPECT_TRUE(panel->getMousePositionWidget()->isVisible());
    const int at = panel->imageInfoStatusBar->indexOf(panel->getMousePositionWidget());
    ASSERT_GE(at, 0);
    // The spacer must again follow the read-out after the way back from a plot, as in a panel that
    // was built with an image view.
    EXPECT_NE(panel->imageInfoStatusBar->itemAt(at + 1)->spacerItem(), nullptr);
    panel->resize(1700, 500);
    QCoreApplication::processEvents();
    // At least one, not exactly one: the resize may reach the panel in more than one step, and the
    // number of steps depends on the platform.
    EXPECT_GE(resized.count(), 1);
}

TEST_F(Panel, NewTabResetsALinePlotWithAnImageAndIsShown)
{
    for (ViewType type : {VIEW_TYPE_HORIZONTAL_LINE_PLOT, VIEW_TYPE_HISTOGRAM}) {
        // The tab widget lives on the stack and becomes the parent of the panel and of the added
        // page, so both are deleted with it. That is why neither is deleted by hand and the
        // fixture's own panel is not used.
        CustomTabWidget tabs(nullptr);
        // The request adds a tab, as the main window does.
        QWidget* added = nullptr;
        QObject::connect(&tabs, &CustomTabWidget::tabAddRequested, [&] {
            added = new QWidget;
            tabs.addTab(added, "new");
        });
        CentralDisplay* panel =
            new CentralDisplay(m_config, kStreams, "Stream0D1", type, &tabs, QString(), "VS21000001");
        tabs.addTab(panel, "plot");
        tabs.resize(1600, 700);
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        auto* plot = dynamic_cast<Plot*>(panel->getViewerWidget());
        ASSERT_NE(plot, nullptr);
        plot->onNewImageData(ViewTest::makeFrame(Bytes(16 * 8, 40), 16, 8, 16, 1, Mono8), true);
        // The plot may get its picture some time after the call, so this waits in steps of 20 ms,
        // 100 at most, which makes 2 seconds. The grab in each round draws whatever has arrived by
        // then.
        for (int i = 0; i < 100 && !plot->getGLImgView()->hasCurrentImage(); ++i) {
            QTest::qWait(20);
            plot->getGLImgView()->grabFramebuffer();
        }
        ASSERT_TRUE(plot->getGLImgView()->hasCurrentImage());
        plot->setROISelectionRect(QRect(2, 2, 4, 4));
        // Makes sure that there is a selection to lose; without it the check after the click would
        // pass for a line plot that was never reset.
        ASSERT_FALSE(plot->getROIWindow()->getSelectionRect().isEmpty());
        tabs.addTabButton()->click();
        // The plot that was current is reset: a line plot is, a histogram
        // keeps its selection. Then the new tab is shown.
        EXPECT_EQ(plot->getROIWindow()->getSelectionRect().isEmpty(), type == VIEW_TYPE_HORIZONTAL_LINE_PLOT);
        ASSERT_NE(added, nullptr);
        // The request handler only adds the page and does not select it, so the tab widget itself
        // has to make it current.
        EXPECT_EQ(tabs.currentWidget(), added);
    }
}

TEST_F(Panel, SourceListAndPicks)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    QSignalSpy changed(panel, &CentralDisplay::dataStreamChanged);
    panel->updateSourceList();
    // The second call must not append the streams again; the list below still has two entries.
    panel->updateSourceList();
    EXPECT_EQ(items(panel->cb_source), kStreams);
    EXPECT_EQ(changed.count(), 0);
    panel->addDataStreamToList("Stream2D1");
    panel->remDataStreamFromList("Stream0D1");
    // Removing a name that is not in the list must do nothing, and removing the selected one, as
    // in the line above, must not count as a pick.
    panel->remDataStreamFromList("nothing");
    EXPECT_EQ(items(panel->cb_source), QStringList({"Stream1D1", "Stream2D1"}));
    EXPECT_EQ(changed.count(), 0);
    // Two entries are left, so index 1 is "Stream2D1". The selection moves there from "Stream1D1",
    // which is a real change and sends exactly one signal.
    panel->cb_source->setCurrentIndex(1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "Stream2D1");
    EXPECT_EQ(panel->getCurrentDataStreamName(), "Stream0D1"); // the main window decides
}

TEST_F(Panel, ReadoutAreaHeightAndNetworkRow)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // Calls the handler for a changed scroll range with made-up limits and returns the height it
    // allows. No real scroll bar has to appear for that.
    const auto range = [panel](int min, int max) {
        EXPECT_TRUE(QMetaObject::invokeMethod(panel, "onScrollbarRangeChanged", Qt::DirectConnection,
                                              Q_ARG(int, min), Q_ARG(int, max)));
        return panel->scrollArea->maximumHeight();
    };
    EXPECT_EQ(range(0, 0), 20);
    // A range with room to scroll, 0 to 35, means that the bar is shown and needs 20 pixels of its
    // own: 20 + 20 = 40. An empty range, 0 to 0, leaves the 20 of the image row.
    EXPECT_EQ(range(0, 35), 40);
    panel->pushButton_3->click();
    EXPECT_TRUE(panel->networkInfosContainer->isVisible());
    // Opening the network row adds another 20. Whether the real bar is shown at this moment
    // depends on the fonts, so both heights are allowed: 40 without it and 60 with it.
    EXPECT_EQ(panel->scrollArea->maximumHeight(), panel->scrollArea->horizontalScrollBar()->isVisible() ? 60 : 40);
    EXPECT_EQ(range(0, 35), 60);
    EXPECT_EQ(range(0, 0), 40);
    panel->pushButton_3->click();
    EXPECT_FALSE(panel->networkInfosContainer->isVisible());
    EXPECT_EQ(range(0, 0), 20);
}

TEST_F(Panel, FrameReadoutsAndRate)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    panel->onGrabbingStart();
    const KYR::kyrImageInfo image{4096, 1000, 4096, 1, 0x01080001};
    info(image, 3, 1234, 10.0);
    EXPECT_EQ(panel->lineEditImageSize->text(), "4096 x 1000");
    EXPECT_EQ(panel->lineEditFrameID->text(), "3");
    EXPECT_EQ(panel->lineEditFrameTime->text(), "1234");
    // The first number is the measured rate and the one in brackets the rate reported with the
    // frame. One frame does not yet complete a measuring window, so the measured rate is still
    // 0.0.
    EXPECT_EQ(panel->lineEditFPS->text(), "0.0 (10.0)");
    EXPECT_EQ(panel->lineEditFrameNr->text(), "1");

    // The first frame after a second: frames of the window per elapsed time.
    panel->measuringWindow().setStart(std::chrono::steady_clock::now() - std::chrono::milliseconds(2000));
    info(image, 4, 1235, 10.0);
    const double rate = *panel->getFPSData();
    // Two frames over slightly more than 2 seconds give just under 1.0. The lower limit leaves
    // time for a slow machine: 0.9 is reached only after about 2.2 seconds.
    EXPECT_GT(rate, 0.9);
    EXPECT_LE(rate, 1.0);
    EXPECT_EQ(panel->lineEditFPS->text(), QString::number(rate, 'f', 1) + " (10.0)");

    // Updates neither count nor measure.
    info(image, 9, 1300, 5.0, "onUpdateImageInfoData");
    // The update changed the frame id to 9 but left the count at 2, so only new frames may advance
    // the counter.
    EXPECT_EQ(panel->lineEditFrameNr->text(), "2");
    EXPECT_EQ(panel->lineEditFrameID->text(), "9");

    panel->updateFrameCounter(0);
    EXPECT_EQ(panel->lineEditFrameNr->text(), "0");
    // Counting goes on from the value that was set, not from the frame id: 0 becomes 1 although
    // the id is 10.
    info(image, 10, 1301, 5.0);
    EXPECT_EQ(panel->lineEditFrameNr->text(), "1");
}

TEST_F(Panel, NetworkReadouts)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // Sets the frame size for the speed below: 8192 bytes x 1000 lines x 8 bits x 10 frames/s is
    // 0.65536 GBit/s, shown as "0.66". The rate is written straight into the panel, because a
    // measured one would vary.
    info({8192, 1000, 8192, 1, 0x01080001}, 1, 1, 1.0, "onUpdateImageInfoData");
    *panel->getFPSData() = 10.0;

    // Folded row: nothing is kept, also after opening it.
    panel->onNewAcquisitionStats(stats(7, 1, 2));
    EXPECT_EQ(panel->lineEditTxSpeed->text(), "N/A");
    panel->pushButton_3->click();
    // Opening the row does not bring up the record that came while it was folded; the fields stay
    // at "N/A" until the next one.
    EXPECT_EQ(panel->lineEditTxSpeed->text(), "N/A");

    panel->onNewAcquisitionStats(stats(7, 1, 2, 9));
    EXPECT_EQ(panel->lineEditTxSpeed->text(), "0.66");
    EXPECT_EQ(panel->lineEditAcquiredPckts->text(), "7");
    EXPECT_EQ(panel->lineEditLostPckts->text(), "1");
    EXPECT_EQ(panel->lineEditDroppedImgs->text(), "2");
    EXPECT_EQ(panel->lineEditDrawnImgs->text(), "9");

    // Counters the producer does not report take their groups away.
    panel->onNewAcquisitionStats(stats(-1, -1, 3));
    for (QWidget* w : {static_cast<QWidget*>(panel->line_11), static_cast<QWidget*>(panel->labelAcquiredPckts),
                       static_cast<QWidget*>(panel->lineEditAcquiredPckts), static_cast<QWidget*>(panel->line_12),
                       static_cast<QWidget*>(panel->labelLostPckts), static_cast<QWidget*>(panel->lineEditLostPckts)}) {
        // Line, label and field of a counter form one group and must go together, otherwise a
        // label would be left without its value.
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(panel->lineEditDroppedImgs->isHidden());
    panel->onNewAcquisitionStats(stats(0, 0, -1));
    // 0 is a reported value and brings the group back; only a negative counter means that the
    // producer does not supply it.
    EXPECT_FALSE(panel->lineEditAcquiredPckts->isHidden());
    EXPECT_EQ(panel->lineEditLostPckts->text(), "0");
    EXPECT_TRUE(panel->line_14->isHidden());
    // Neither frame loss nor underruns are given in this record, so the group for dropped images
    // has nothing to show.
    EXPECT_TRUE(panel->labelDroppedImgs->isHidden());

    // Frames beyond 4 GiB: 16384 RGB8 pixels by 100,000 lines at 10 frames/s
    // are 10 x 4,915,200,000 x 8 / 10^9 GBit/s.
    info({16384, 100000, 3 * 16384, 3, RGB8}, 2, 2, 1.0, "onUpdateImageInfoData");
    *panel->getFPSData() = 10.0;
    panel->onNewAcquisitionStats(stats(7, 1, 2, 9));
    // The frame has 4,915,200,000 bytes, more than 32 bits can hold. A 32-bit product would wrap
    // to 620,232,704 and show 49.62 instead of 393.22.
    EXPECT_EQ(panel->lineEditTxSpeed->text(), "393.22");
}

// "Dropped Images": the producer's "FrameLoss" where it reports one, else
// the underruns that every producer counts; hidden when it counts neither.
TEST_F(Panel, DroppedImagesShowFrameLossOrElseTheUnderruns)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    panel->pushButton_3->click();
    struct Row {
        int64_t frameLoss;
        int64_t underruns;
        const char* shown; // null: hidden
    };
    // In order: a reported loss wins over the underruns, and so does a loss of 0, since 0 is an
    // answer. Without a loss the underruns are shown, also when they are 0. With neither the group
    // is hidden, and the last row has a loss without underruns.
    const Row rows[] = {
        {2, 7, "2"}, {0, 7, "0"}, {-1, 7, "7"}, {-1, 0, "0"}, {-1, -1, nullptr}, {5, -1, "5"},
    };
    for (const Row& row : rows) {
        // The packet counters are left out in all rows, so that the dropped images group is tested
        // apart from the others.
        panel->onNewAcquisitionStats(stats(-1, -1, row.frameLoss, 9, row.underruns));
        const std::string trace = std::to_string(row.frameLoss) + " / " + std::to_string(row.underruns);
        for (QWidget* w : {static_cast<QWidget*>(panel->line_14), static_cast<QWidget*>(panel->labelDroppedImgs),
                           static_cast<QWidget*>(panel->lineEditDroppedImgs)}) {
            // Each row must also undo the hiding of the row before: the fifth hides the group and
            // the sixth has to show it again.
            EXPECT_EQ(w->isHidden(), row.shown == nullptr) << trace << " " << w->objectName().toStdString();
        }
        if (row.shown != nullptr) {
            EXPECT_EQ(panel->lineEditDroppedImgs->text(), row.shown) << trace;
        }
        // The record keeps what the producer reported.
        EXPECT_EQ(panel->transferStats().frameLoss, row.frameLoss) << trace;
        EXPECT_EQ(panel->transferStats().numUnderrun, row.underruns) << trace;
    }
}

// However narrow the panel, every shown counter of the network row is in
// view without scrolling, in the order of the form: the row goes on in
// further lines, and the read-out area grows by a line for each.
TEST_F(Panel, NetworkRowGoesOnInFurtherLinesWhereItsViewIsTooNarrow)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    panel->pushButton_3->click();
    struct Case {
        int width;
        bool packets; // the packet counters reported, as by a network camera
    };
    // Wide enough for one line; as wide as the default layout leaves a
    // panel on a laptop screen; narrower than the image row, which then
    // scrolls and makes the area wider than its view.
    const Case cases[] = {{1800, true}, {1800, false}, {950, true}, {950, false}, {600, true}, {600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.packets ? " with packets" : ""));
        panel->resize(c.width, 600);
        panel->onNewAcquisitionStats(c.packets ? stats(7, 1, 2) : stats(-1, -1, 2));
        // One layout pass can post requests for the next: a new line count changes the height of
        // the area, and this in turn the room for the row. Three rounds let the sizes settle
        // before they are measured.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        const QStringList problems = readouttest::networkFieldsOutOfView(*panel);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        const int lines = panel->networkStatusBar->lineCount();
        const bool bar = panel->scrollArea->horizontalScrollBar()->isVisible();
        // 20 for the image row, 20 for the scroll bar if there is one, and 20 for each line of the
        // network row. Two lines with a bar give 20 + 20 + 40 = 80.
        EXPECT_EQ(panel->scrollArea->height(), 20 + (bar ? 20 : 0) + 20 * lines);
        // Only the two extreme widths have a fixed outcome. At 950 the number of lines depends on
        // the fonts, so there the height formula and the visibility of the fields are the whole
        // test.
        if (c.width == 1800) {
            EXPECT_EQ(lines, 1);
        } else if (c.width == 600) {
            EXPECT_TRUE(bar);
            EXPECT_GT(lines, 1);
        }
    }
}

// At the stop the panel reads the stream's statistics once more: the
// statistics thread's last record may be up to a second old, and the one
// it sent just before the stop arrives after it.
TEST_F(Panel, StopShowsTheFinalStatisticsAndNoRecordSentBeforeIt)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    panel->pushButton_3->click();
    info({8192, 1000, 8192, 1, Mono8}, 1, 1, 1.0, "onUpdateImageInfoData");
    // Stands for the counters in the camera. They are ahead of the late record used below, so a
    // wrong overwrite by that record would show up as smaller numbers.
    KYR::kyrAcquistionStatistics camera = stats(-1, -1, -1, 388623, 2136646);
    bool readable = true;
    int reads = 0;
    // The reader fills the record even when it returns false. This way the test can tell whether
    // the panel respects the result or just takes the numbers.
    panel->setStatisticsReader([&](KYR::kyrAcquistionStatistics& read) {
        ++reads;
        read = camera;
        return readable;
    });
    const auto shown = [panel] {
        return QStringList{panel->lineEditDrawnImgs->text(), panel->lineEditDroppedImgs->text(),
                           panel->lineEditTxSpeed->text()};
    };

    panel->onGrabbingStart();
    *panel->getFPSData() = 10.0;
    const KYR::kyrAcquistionStatistics late = stats(-1, -1, -1, 378288, 2126203);
    panel->onNewAcquisitionStats(late);
    EXPECT_EQ(shown(), QStringList({"378288", "2126203", "0.66"}));
    // While grabbing runs the panel relies on the records sent to it; the reader is reserved for
    // the stop.
    EXPECT_EQ(reads, 0);
    panel->onGrabbingStop();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(shown(), QStringList({"388623", "2136646", "0.66"}));
    panel->onNewAcquisitionStats(late);
    // The late record comes after the stop and must not replace the final numbers: 388623 stays
    // and does not fall back to 378288.
    EXPECT_EQ(shown(), QStringList({"388623", "2136646", "0.66"}));

    // The next acquisition's records are shown again.
    panel->onGrabbingStart();
    panel->onNewAcquisitionStats(stats(-1, -1, -1, 12, 0));
    // The smaller count of a new acquisition has to be accepted, so the lock from the stop must
    // end at the next start. A rule that only lets counters grow would fail here.
    EXPECT_EQ(panel->lineEditDrawnImgs->text(), "12");

    // Statistics that cannot be read at the stop change nothing, and the
    // records that follow are shown.
    readable = false;
    camera = stats(-1, -1, -1, 99, 0);
    panel->onGrabbingStop();
    // The failed read had put 99 into the record; it must not appear.
    EXPECT_EQ(panel->lineEditDrawnImgs->text(), "12");
    panel->onNewAcquisitionStats(stats(-1, -1, -1, 20, 0));
    // After a failed read there are no final numbers to protect, so the lock must not be set and a
    // record that follows the stop is still shown.
    EXPECT_EQ(panel->lineEditDrawnImgs->text(), "20");
}

// The speed is that of the frames as delivered: a Bayer frame of 2048 x 16
// one-byte pixels is 32 KiB on the wire, though it is shown as 96 KiB of RGB.
TEST_F(Panel, TransferSpeedOfABayerStreamCountsTheRawFrame)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    panel->pushButton_3->click();
    QLV::ImageProcessing::PixelFormatConversionProcessor processor;
    ASSERT_TRUE(processor.initPool(2, 2048 * 16));
    BaseImageContainerPtr raw = ViewTest::makeFrame(std::vector<uint8_t>(2048 * 16, 80), 2048, 16, 2048, 1,
                                                    BayerRG8, 7);
    // Converts in the calling thread, so the output frame can be fetched on the next line without
    // waiting.
    processor.processItemSync(raw.get());
    BaseImageContainerPtr converted = processor.getOutputFrame();
    ASSERT_NE(converted, nullptr);
    // Makes sure that the conversion really took place: 2048 pixels with 3 bytes each are 6144
    // bytes per line, three times the raw line.
    ASSERT_EQ(converted->imageInfo().bytesPerLine, 3u * 2048);
    panel->getViewerWidget()->onNewImageData(converted, false);
    *panel->getFPSData() = 12385.0;
    panel->onNewAcquisitionStats(stats(-1, -1, -1, 9, 0));
    // 12,385 x 32,768 x 8 / 10^9.
    EXPECT_EQ(panel->lineEditTxSpeed->text(), "3.25");
    panel->refreshFrameInfos();
    EXPECT_EQ(panel->lineEditImageSize->text(), "2048 x 16");

    // A single channel of it is measured by the delivered frame too.
    panel->cb_viewType->setCurrentText("Single Channel");
    // The switch has built a new viewer, so it must be fetched again and given the frame once more
    // before the speed can be computed from it.
    panel->getViewerWidget()->onNewImageData(converted, false);
    *panel->getFPSData() = 12385.0;
    panel->onNewAcquisitionStats(stats(-1, -1, -1, 9, 0));
    EXPECT_EQ(panel->lineEditTxSpeed->text(), "3.25");
}

TEST_F(Panel, ReadoutFieldsShowTheirLongestTextsWhole)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // The network row opened in a panel as wide as a laptop screen leaves
    // it (its fields were squeezed there).
    panel->resize(950, 600);
    panel->pushButton_3->click();
    QCoreApplication::processEvents();
    MousePositionWidget* pixel = panel->getMousePositionWidget();
    // Each field gets a text as wide as its values can become, for instance the smallest 32-bit
    // integer for the frame id, the largest unsigned 64-bit number for the time and the largest
    // 16-bit sample for a pixel value.
    const std::pair<QLineEdit*, QString> cases[] = {
        {panel->lineEditFrameID, "-2147483648"}, // the frame id as the view reports it
        {panel->lineEditDrawnImgs, "999999999999"},
        {panel->lineEditDroppedImgs, "999999999999"},
        {panel->lineEditTxSpeed, "99999.99"},
        {panel->lineEditFrameNr, "2147483647"}, // the largest count it shows
        {panel->lineEditFrameTime, "18446744073709551615"},
        {panel->lineEditFPS, "9999.9 (9999.9)"},
        {panel->lineEditImageSize, "999999 x 999999"},
        {panel->lineEditZoom, "99999.9%"},
        {pixel->lineEditXCoord, "99999"},
        {pixel->lineEditRVal, "65535"},
    };
    for (const auto& [field, text] : cases) {
        field->setText(text);
        // The room a line edit leaves its text: its contents without the
        // text margins and 2 pixels on either side.
        const QMargins margins = field->textMargins();
        const int room = field->contentsRect().width() - margins.left() - margins.right() - 4;
        // Measured with the field's own font, so the check follows the platform's font instead of
        // a fixed pixel width.
        EXPECT_GE(room, field->fontMetrics().horizontalAdvance(text)) << field->objectName().toStdString();
    }
}

TEST_F(Panel, FramesReportedOnAFrameThreadAreCountedThereAndShownOnTheTimer)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    panel->onGrabbingStart();
    auto* viewer = qobject_cast<ImageViewScrolled*>(panel->getViewerWidget());
    ASSERT_NE(viewer, nullptr);
    const KYR::kyrImageInfo image{640, 8, 640, 1, Mono8};
    const QString shownBefore = panel->lineEditFrameNr->text();
    // The signal is emitted in a thread without an event loop, as a frame source would do it. The
    // captured references stay valid because the thread is joined before they go out of scope.
    std::thread frames([&] {
        for (int i = 1; i <= 5000; ++i) {
            emit viewer->newImageInfo(image, i, 100 + i, 25.0);
        }
    });
    // The GUI thread stands still in join and handles no events. A count made by queued calls
    // would still be 0 after this line, and calls that wait for the GUI thread would never return.
    frames.join();
    // Counted on the frame thread: no call per frame waits for the GUI thread.
    EXPECT_EQ(panel->frameCounter(), 5000);
    EXPECT_EQ(panel->frameInfo().frameId, 5000);
    EXPECT_EQ(panel->lineEditFrameNr->text(), shownBefore); // shown at the next tick only
    // The tick has to take over the newest report, not the first: frame 5000 with time 100 + 5000
    // = 5100.
    ASSERT_TRUE(devtest::waitFor([&] { return panel->lineEditFrameNr->text() == "5000"; }));
    EXPECT_EQ(panel->lineEditFrameID->text(), "5000");
    EXPECT_EQ(panel->lineEditFrameTime->text(), "5100");
    EXPECT_EQ(panel->lineEditImageSize->text(), "640 x 8");
    // The measured rate depends on how fast the thread ran; the drawing rate
    // is the one reported.
    EXPECT_TRUE(panel->lineEditFPS->text().endsWith(" (25.0)")) << panel->lineEditFPS->text().toStdString();

    // The counter set on the GUI thread replaces the count, and the end of
    // grabbing shows the last report at once.
    panel->updateFrameCounter(0);
    std::thread last([&] { emit viewer->newImageInfo(image, 6000, 1, 25.0); });
    last.join();
    panel->onGrabbingStop();
    // The count was set to 0 and one frame followed, so 1 is right; the 5000 from before must not
    // come back. No event is handled between the join and this check, so the stop itself has to
    // write the fields.
    EXPECT_EQ(panel->lineEditFrameNr->text(), "1");
    EXPECT_EQ(panel->lineEditFrameID->text(), "6000");
}

// While no frame comes, the panel's read-out timer rests; the next frame
// wakes it, from whatever thread it is reported on.
TEST_F(Panel, ReadoutTimerRunsOnlyWhileFramesCome)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    auto* viewer = qobject_cast<ImageViewScrolled*>(panel->getViewerWidget());
    ASSERT_NE(viewer, nullptr);
    // Handles what building and showing the panel has posted, so that the check below sees the
    // panel at rest.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->readoutTimerActive());
    const KYR::kyrImageInfo image{640, 8, 640, 1, Mono8};
    // The second round is the important one: it starts with a timer that has already stopped and
    // must be woken again by a frame from another thread.
    for (int frame = 1; frame <= 2; ++frame) {
        std::thread([&] { emit viewer->newImageInfo(image, frame, 100 + frame, 25.0); }).join();
        ASSERT_TRUE(devtest::waitFor([&] { return panel->lineEditFrameID->text() == QString::number(frame); }));
        // A tick that finds nothing new stops the timer.
        ASSERT_TRUE(devtest::waitFor([&] { return !panel->readoutTimerActive(); })) << frame;
    }
}

TEST_F(Panel, ResetClearsTheReadoutsOfAllChannelPanelsOnly)
{
    for (ViewType type : {VIEW_TYPE_SINGLE_CHANNEL, VIEW_TYPE_ALL_CHANNEL}) {
        CentralDisplay* panel = make(type);
        panel->pushButton_3->click();
        info({64, 8, 64, 1, 0x01080001}, 5, 77, 3.0);
        // Packet counters and frame loss are not reported here, so their groups are hidden before
        // the reset. The reset has to bring them back, as the last check of the loop body shows.
        panel->onNewAcquisitionStats(stats(-1, -1, -1, 4));
        panel->lineEditZoom->setText("50.0%");
        QPointer<CentralViewer> old = panel->getViewerWidget();
        panel->resetCentralViewer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The viewer is replaced for both view types; only the treatment of the read-outs differs.
        EXPECT_TRUE(old.isNull());
        EXPECT_NE(panel->getViewerWidget(), nullptr);
        if (type == VIEW_TYPE_SINGLE_CHANNEL) {
            // A single channel panel keeps the texts of its last frame, while an all channel panel
            // goes on to the checks for cleared fields.
            EXPECT_EQ(panel->lineEditImageSize->text(), "64 x 8");
            EXPECT_EQ(panel->lineEditZoom->text(), "50.0%");
            continue;
        }
        EXPECT_EQ(panel->lineEditFrameID->text(), "0");
        EXPECT_EQ(panel->lineEditImageSize->text(), "0 x 0");
        EXPECT_EQ(panel->lineEditFrameTime->text(), "0");
        EXPECT_EQ(panel->lineEditFPS->text(), "0.0 (0.0)");
        EXPECT_EQ(panel->lineEditTxSpeed->text(), "0.00");
        EXPECT_EQ(panel->lineEditFrameNr->text(), "1"); // the counter keeps its value
        // The zoom is emptied and not set to a number, because the new viewer has no image yet
        // that a zoom could refer to.
        EXPECT_TRUE(panel->lineEditZoom->text().isEmpty());
        for (QLineEdit* f : {panel->lineEditAcquiredPckts, panel->lineEditLostPckts, panel->lineEditDroppedImgs,
                             panel->lineEditDrawnImgs}) {
            EXPECT_EQ(f->text(), "0");
            EXPECT_FALSE(f->isHidden());
        }
    }
}

TEST_F(Panel, MousePositionRounding)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // Halves are rounded up, towards the larger number, also below zero: 10.5 gives 11, 7.5 gives
    // 8 and -2.5 gives -2. Anything beyond the half goes to the nearest number, so -2.6 gives -3.
    const std::pair<QPointF, QPoint> cases[] = {{{10.5, 3.49}, {11, 3}}, {{-2.5, 0}, {-2, 0}}, {{-2.6, 7.5}, {-3, 8}}};
    for (const auto& [in, out] : cases) {
        QMouseEvent move(QEvent::MouseMove, in, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        panel->setPositionOnMouseMove(&move);
        EXPECT_EQ(panel->getMousePosition(), out);
    }
}

TEST_F(Panel, PixelReadoutOfEightBitImages)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    Bytes mono(8 * 4, 0);
    mono[2 * 8 + 5] = 17;
    showFrame(mono, 8, 4, 1, Mono8);
    // The view's report of the frame reaches the image row (queued).
    for (int i = 0; i < 100 && panel->lineEditImageSize->text().isEmpty(); ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(panel->lineEditImageSize->text(), "8 x 4");
    ASSERT_TRUE(pointAt({5, 2}));
    // A grey pixel is shown with the same value in red, green and blue and with full alpha, 255.
    EXPECT_EQ(readout(), QStringList({"5", "2", "17", "17", "17", "255"}));
    EXPECT_EQ(panel->getCurrentCoordinate(), QPoint(5, 2));

    // Off the image: cleared; the coordinate is then (0, 0).
    panel->setPositionOnMouseMove(nullptr);
    // A position far outside the view cannot map to a pixel, whatever the zoom is.
    QMouseEvent away(QEvent::MouseMove, QPointF(-5000, -5000), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    emit panel->getMousePositionWidget()->mouseMove(&away);
    EXPECT_EQ(readout(), QStringList({"", "", "", "", "", ""}));
    // Empty fields and the coordinate (0, 0) belong together here. The coordinate alone cannot
    // tell the first pixel from a position outside the image.
    EXPECT_EQ(panel->getCurrentCoordinate(), QPoint(0, 0));

    Bytes rgb(4 * 2 * 3, 0);
    // Pixel (3, 1) in a line of 4 pixels is number 1 x 4 + 3 = 7, and with 3 bytes per pixel it
    // starts at byte 21. Three different values reveal swapped channels.
    rgb[(1 * 4 + 3) * 3 + 0] = 10;
    rgb[(1 * 4 + 3) * 3 + 1] = 20;
    rgb[(1 * 4 + 3) * 3 + 2] = 30;
    showFrame(rgb, 4, 2, 3, RGB8);
    ASSERT_TRUE(pointAt({3, 1}));
    EXPECT_EQ(readout(), QStringList({"3", "1", "10", "20", "30", "255"}));
}

TEST_F(Panel, PixelReadoutOfWideImages)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // Mono12 with rows far beyond the first 64 KiB: a pixel that the view
    // shows near its bottom edge.
    const uint32_t width = 64, height = 1200;
    Bytes mono12(width * height * 2, 0);
    showFrame(mono12, width, height, 1, Mono12);
    GLImageView* view = panel->getViewerWidget()->getGLImgView();
    ASSERT_EQ(view->getCurrentImage().format(), QImage::Format_Grayscale16);
    QPoint target;
    for (int y = view->height() - 1; y >= 0 && target.y() <= 600; --y) {
        const QPoint p = view->getTransformedPos(QPoint(view->width() / 2, y));
        if (p.y() > 600 && p.y() < static_cast<int>(height) && p.x() >= 0 && p.x() < static_cast<int>(width)) {
            target = p;
        }
    }
    ASSERT_GT(target.y(), 600);
    // Widened to size_t before the multiplication and doubled at the end because a sample takes
    // two bytes.
    const size_t at = (static_cast<size_t>(target.y()) * width + target.x()) * 2;
    mono12[at] = 0x34;
    // The low byte comes first, so 0x34 and 0x0A are read as 0x0A34, which is 2612. Swapped bytes
    // would give 0x340A, 13322.
    mono12[at + 1] = 0x0A;
    showFrame(mono12, width, height, 1, Mono12);
    ASSERT_TRUE(pointAt(target));
    EXPECT_EQ(readout().mid(0, 3),
              QStringList({QString::number(target.x()), QString::number(target.y()), QString::number(0x0A34)}));

    // 16-bit colour samples in memory order.
    const auto words = [](std::initializer_list<uint16_t> values, int pixels) {
        Bytes bytes;
        for (int p = 0; p < pixels; ++p) {
            for (uint16_t v : values) {
                // Writes the low byte before the high byte whatever the machine's own order is:
                // 300 becomes 0x2C, 0x01.
                bytes.push_back(static_cast<uint8_t>(v & 0xFF));
                bytes.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
        return bytes;
    };
    struct Case {
        uint32_t format;
        uint32_t channels;
        Bytes pixels;
        QStringList values;
    };
    // 8 pixels of one colour fill the 4 x 2 image, so it does not matter which pixel is found.
    // Formats with three channels leave the alpha field empty, unlike the 255 of 8-bit images.
    const Case cases[] = {
        {RGBa12, 4, words({100, 200, 300, 4000}, 8), {"100", "200", "300", "4000"}},
        {RGB10, 3, words({1, 2, 1023}, 8), {"1", "2", "1023", ""}},
        {RGB12, 3, words({4095, 5, 6}, 8), {"4095", "5", "6", ""}},
    };
    for (const Case& c : cases) {
        // Overwrites the fields before each case, so the values checked below must come from this
        // case's frame and not from the last one.
        panel->getMousePositionWidget()->setDisplayedValuesFromPixel(Pixel(0, 0));
        showFrame(c.pixels, 4, 2, c.channels, c.format);
        ASSERT_TRUE(pointAt({2, 1})) << std::hex << c.format;
        EXPECT_EQ(readout(), QStringList({"2", "1"}) + c.values) << std::hex << c.format;
        EXPECT_TRUE(panel->isNon8BitsColorImage(view->getCurrentImageInfo()));
        // Outside, also left of the image: cleared.
        panel->setTransformedMousePositionForNon8BitsColorImage({-1, 0}, view->getCurrentImageInfo());
        EXPECT_EQ(readout().at(0), "");
        // The image is 4 pixels wide, so its columns run from 0 to 3 and x = 4 is the first one
        // outside on the right. The -1 above tests the other edge.
        panel->setTransformedMousePositionForNon8BitsColorImage({4, 0}, view->getCurrentImageInfo());
        EXPECT_EQ(readout().at(2), "");
    }
    // Neither 8-bit grey nor 8-bit colour counts; for such images the read-out takes the path with
    // 8-bit values.
    EXPECT_FALSE(panel->isNon8BitsColorImage({1, 1, 1, 1, Mono8}));
    EXPECT_FALSE(panel->isNon8BitsColorImage({1, 1, 3, 3, RGB8}));
}

TEST_F(Panel, StillImages)
{
    CentralDisplay* panel = make(VIEW_TYPE_ALL_CHANNEL);
    // QImage pads its lines to multiples of 4 bytes, so 6 grey pixels take 8 bytes. The width
    // reported below must still be 6.
    QImage image(6, 3, QImage::Format_Grayscale8);
    image.fill(99);
    ASSERT_TRUE(panel->cb_source->isEnabled());
    panel->displayStaticImage(image);
    EXPECT_FALSE(panel->cb_source->isEnabled());
    panel->getViewerWidget()->getGLImgView()->grabFramebuffer();
    EXPECT_EQ(panel->getViewerWidget()->getGLImgView()->getCurrentImageInfo().width, 6u);

    // The overload for frame containers; its other width, 10, proves that the new image has
    // replaced the first.
    panel->displayStaticImage(ViewTest::makeFrame(Bytes(10 * 2, 1), 10, 2, 10, 1, Mono8));
    panel->getViewerWidget()->getGLImgView()->grabFramebuffer();
    EXPECT_EQ(panel->getViewerWidget()->getGLImgView()->getCurrentImageInfo().width, 10u);

    ViewTest::LogCapture log;
    panel->setCentralViewer(nullptr);
    // The source list was locked by the calls above. Releasing it by hand makes visible that the
    // next call locks it again even without a viewer.
    panel->cb_source->setEnabled(true);
    panel->displayStaticImage(image);
    EXPECT_FALSE(panel->cb_source->isEnabled());
    EXPECT_TRUE(log.has("error", "Central Viewer cannot be empty!"));
    panel->displayStaticImage(BaseImageContainerPtr()); // logs the same, and does not crash
}

TEST_F(Panel, ChannelListFromTheChannelCount)
{
    ViewTest::LogCapture log;
    CentralDisplay* panel = make(VIEW_TYPE_SINGLE_CHANNEL);
    auto* viewer = qobject_cast<ImageViewScrolled*>(panel->getViewerWidget());
    ASSERT_NE(viewer, nullptr);
    QSignalSpy picks(panel, &CentralDisplay::selChannelChanged);
    QSignalSpy views(panel, &CentralDisplay::viewTypeChanged);

    panel->fillChannelTypes(4);
    EXPECT_EQ(items(panel->cb_selectChannel), QStringList({"Red", "Green", "Blue", "Alpha"}));
    panel->cb_selectChannel->setCurrentText("Blue"); // the user's pick
    EXPECT_EQ(viewer->getCurrentChannelTypeString(), "Blue");
    ASSERT_EQ(views.count(), 1);
    // The signal for view types carries the name of the channel here, "Blue", and not "Single
    // Channel". Listeners have to expect both kinds of text.
    EXPECT_EQ(views.at(0).at(0).toString(), "Blue");
    // Both spies are emptied after the user's pick, so that the zeros at the end count the refills
    // alone.
    picks.clear();
    views.clear();

    panel->fillChannelTypes(3);
    // Blue exists in the shorter list too, so the refill keeps the selection and does not go back
    // to the first entry.
    EXPECT_EQ(panel->cb_selectChannel->currentText(), "Blue");
    viewer->setSingleChannelType(SINGLE_CHANNEL_ALPHA);
    panel->fillChannelTypes(4);
    panel->fillChannelTypes(3);
    // Alpha is missing from a list of three, so the box shows its first entry. The viewer itself
    // is left on Alpha: a refill alone does not change the channel that is drawn.
    EXPECT_EQ(panel->cb_selectChannel->currentText(), "Red");
    EXPECT_EQ(viewer->getCurrentChannelTypeString(), "Alpha");
    panel->fillChannelTypes(1);
    EXPECT_EQ(items(panel->cb_selectChannel), QStringList({"Grey"}));
    panel->fillChannelTypes(2);
    // A count without a list of its own empties the box and is logged; the entry for grey from the
    // call before must not remain.
    EXPECT_EQ(panel->cb_selectChannel->count(), 0);
    EXPECT_TRUE(log.has("error", "Number of channels 2 are not supported!"));
    // None of the refills may look like a pick by the user, or a mere change of the list would
    // switch the view.
    EXPECT_EQ(picks.count(), 0);
    EXPECT_EQ(views.count(), 0);

    // The view's channel-count report refills the list (queued).
    emit viewer->numberOfChannelsChanged(3);
    // Still empty right after the signal, which shows that the refill is queued; it happens when
    // the events are handled on the next line.
    EXPECT_EQ(panel->cb_selectChannel->count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->cb_selectChannel->count(), 3);
}

TEST_F(Panel, ChannelListFromTheCamerasPixelFormat)
{
    ViewTest::LogCapture log;
    devtest::Rig rig;
    auto camera = rig.openCamera();
    const KYR::kyrHandle handle = camera->KYR::Camera::nativeHandle();
    // The stream name ends in the device handle. The panel finds the camera through this number,
    // so the name has to be built from the handle that was really opened.
    const QString stream = QString("Stream0D%1").arg(handle);
    struct Case {
        const char* format;
        QStringList channels;
    };
    const Case cases[] = {{"Mono8", {"Grey"}}, {"Mono12", {"Grey"}}, {"RGB8", {"Red", "Green", "Blue"}},
                          {"BayerRG8", {}}};
    for (const Case& c : cases) {
        ASSERT_EQ(KYR::kyrSetFeatureString(handle, "PixelFormat", c.format, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS)
            << c.format;
        // The pixel format is looked up while the panel is built, so each format needs a new panel
        // after the feature has been set.
        CentralDisplay* panel = make(VIEW_TYPE_SINGLE_CHANNEL, QString(), stream, {stream});
        EXPECT_EQ(panel->getDeviceHandle(), handle);
        // For the Bayer format no channels are known: the list stays empty, and the error is
        // checked after the loop.
        EXPECT_EQ(items(panel->cb_selectChannel), c.channels) << c.format;
        if (!c.channels.isEmpty()) {
            // The first item takes effect at once.
            auto* viewer = qobject_cast<ImageViewScrolled*>(panel->getViewerWidget());
            EXPECT_EQ(viewer->getCurrentChannelTypeString(), c.channels.first());
        }
    }
    EXPECT_TRUE(log.has("error", "Can not parse pixel format: BayerRG8"));

    // A stream name that names no camera: the SDK finds no such feature.
    make(VIEW_TYPE_SINGLE_CHANNEL, QString(), "Stream0D999999", {"Stream0D999999"});
    // A camera that cannot be asked gives the full list of four colours, whereas a format that was
    // read but not understood gives none.
    EXPECT_EQ(items(m_panel->cb_selectChannel), QStringList({"Red", "Green", "Blue", "Alpha"}));

    // A lookup of the main window's own wins.
    ASSERT_EQ(KYR::kyrSetFeatureString(handle, "PixelFormat", "Mono8", KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    CentralDisplay::setDeviceHandleLookup([handle](const CentralDisplay&) { return handle; });
    make(VIEW_TYPE_SINGLE_CHANNEL, QString(), "elsewhere", {"elsewhere"});
    // The stream is called "elsewhere" and contains no handle, so the single grey entry can only
    // come from the lookup that was installed.
    EXPECT_EQ(items(m_panel->cb_selectChannel), QStringList({"Grey"}));
    // The lookup is shared by all panels and outlives the test. Left in place it would hand this
    // camera's handle to panels of later tests, after the camera has been closed.
    CentralDisplay::setDeviceHandleLookup({});
    // The rig and the camera are local to the test body and go before TearDown runs, so the panel
    // that refers to the camera is destroyed here first.
    m_panel.reset();
}
