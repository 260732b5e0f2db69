// The plot viewers on a real OpenGL context: image intake through the worker
// thread, refresh, axis ranges, region of interest, statistics, options,
// histogram, exports and the worker's life.
#include "plots/HistogramPlot.h"
#include "plots/HistogramPlotWorker.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/PlotOptions.h"
#include "plots/PlotWorker.h"
#include "plots/VerticalLinePlot.h"
#include "ui_Plot.h"
#include "ui_PlotOptions.h"
#include "views/GLImageView.h"
#include "views/ImageViewScrolled.h"
#include "views/PixelFormats.h"
#include "views/ROIWindow.h"
#include "views/ScrollArea.h"

#include "device/ConfigData.h"

#include "../../views/tests/ViewTestSupport.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <thread>

using namespace QLV::PixelFormats;

namespace {

// A viewer that counts the worker's hand-overs and answers file dialogs.
template <class Base>
class Probe : public Base {
public:
    Probe() : Base(std::make_shared<ConfigData>(), nullptr) {}
    // The worker has to end while this object is still a Probe. Its hand-overs go through the
    // overrides below and touch the counter, which is gone once this destructor has finished.
    ~Probe() override { this->stopPlotWorker(); }

    // Overrides the line plots' hand-over. The base stores the data first and the counter rises
    // after that, so a test that sees a higher count can read the new curves.
    void setGraphData(const QVector<double>& x, const QMap<int, QVector<double>>& s) override
    {
        Base::setGraphData(x, s);
        ++handovers;
    }
    // The same hook for the histogram's bars. Both hooks raise one counter, so the fixture waits
    // in the same way whichever plot it holds.
    void setBarData(const QVector<double>& x, const QMap<int, QVector<double>>& s) override
    {
        Base::setBarData(x, s);
        ++handovers;
    }
    // Tells whether a hand-over still waits to be drawn. The flag can stay set long after the
    // hand-over itself, for instance while the view is hidden.
    bool pending() const { return this->newDataAvailable.load(); }
    // The worker hands its data over under this lock, also while passes
    // for frames given earlier still run.
    QMutex& dataMutex() const { return this->plotMutex; }

    // Atomic because the worker's thread raises it while the GUI thread polls it.
    std::atomic<int> handovers{0};
    // Counts the requests for a file name. Tests use it to show that an export without data gives
    // up before it asks.
    int dialogs = 0;
    // The path that the replaced file dialog returns. An empty string plays a dialog that the user
    // cancelled.
    QString answer;

protected:
    // Stands in for the modal file dialog, which would otherwise block the test until somebody
    // answered it.
    QString askSaveFileName(const QString&, const QString&, const QString&) override
    {
        ++dialogs;
        return answer;
    }
};

using HLine = Probe<HorizontalLinePlot>;
using VLine = Probe<VerticalLinePlot>;
using Histo = Probe<HistogramPlot>;

// Every pixel is (x + 2 * y) % 256, so a test can work out each expected mean from the formula: x
// = 200, y = 40 gives 280 % 256 = 24. The different weights of x and y make swapped axes show up.
QImage greyRamp(int w, int h)
{
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each row is addressed through scanLine because QImage pads rows to four bytes: a
            // 30-pixel row takes 32 bytes.
            image.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 256);
        }
    }
    return image;
}

// A Mono8 frame of a grey image (a one-channel source, unlike an image
// handed in directly, whose channel count is unknown).
BaseImageContainerPtr monoFrame(const QImage& grey)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < grey.height(); ++y) {
        // Copies only width() bytes of each row and so drops QImage's padding. That is why the
        // frame below can state its width as its bytes per line.
        bytes.insert(bytes.end(), grey.constScanLine(y), grey.constScanLine(y) + grey.width());
    }
    return ViewTest::makeFrame(bytes, grey.width(), grey.height(), grey.width(), 1, Mono8);
}

// Returns the curve's y values in key order. Keys count from 1, so index i holds the value for
// position i + 1.
QVector<double> values(const QCPGraph* graph)
{
    QVector<double> v;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        v.append(it->value);
    }
    return v;
}

// The counterpart for bars. The index is the bin: two samples of value 40 show up as a 2 at index
// 40.
QVector<double> values(const QCPBars* bars)
{
    QVector<double> v;
    for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it) {
        v.append(it->value);
    }
    return v;
}

// The start value 0.0 makes the addition run in double; an int 0 would cut every partial sum to a
// whole number. An empty series gives 0.
double sum(const QVector<double>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0);
}

// Splits at each newline, so a file that ends with one gives an empty last entry. An ASSERT cannot
// be used here because the function returns a value, hence the EXPECT; an unopened file then
// yields a single empty line.
QStringList readLines(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    return QString::fromUtf8(file.readAll()).split('\n');
}

// Collects Qt's warning and debug messages while it lives.
class QtMessages {
public:
    // Clears what an earlier collector left before the handler goes in, so has() sees only
    // messages from this object's lifetime.
    QtMessages() { s_messages.clear(), m_old = qInstallMessageHandler(&QtMessages::handler); }
    // Puts the previous handler back, so later messages take their usual way again.
    ~QtMessages() { qInstallMessageHandler(m_old); }
    bool has(const QString& part) const
    {
        for (const QString& m : s_messages) {
            if (m.contains(part)) {
                return true;
            }
        }
        return false;
    }

private:
    // Keeps the text alone; the message type and the place it came from are dropped, so has()
    // cannot tell a warning from a debug message.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages << message; }
    // Static because Qt takes a plain function pointer as its handler, with no way to pass an
    // object along. All collectors therefore share this one list.
    static QStringList s_messages;
    QtMessageHandler m_old;
};
QStringList QtMessages::s_messages;

// Gives each test its own visible viewer and a temporary folder. The usual path is feed(), which
// hands over an image, and waitForPass(), which runs the event loop until the worker has delivered
// and the plot has been drawn; after that the test reads curves, boxes and labels.
template <class Viewer>
class PlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget, so this comes before the viewer
        // is made.
        ViewTest::app();
        // Exports take their separators from the default locale. A fixed one keeps the expected
        // CSV lines the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(m_dir.isValid());
        m_plot = std::make_unique<Viewer>();
        m_plot->resize(900, 500);
        m_plot->show();
        // Drawing needs an exposed window. Without this wait the first feed() could sit out its
        // whole timeout.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_plot.get()));
    }
    void TearDown() override
    {
        // The viewer goes first, while the default locale and the temporary folder it may use are
        // still in place.
        m_plot.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Hands `image` over and waits until the worker's pass has been drawn.
    void feed(const QImage& image)
    {
        // The count is read before the hand-over. Read afterwards, it could already include a
        // quick pass, and the wait would then look for one that does not come.
        const int before = m_plot->handovers.load();
        // The flag is true for a still image and false for live frames. It matters for zooming,
        // which asks for a new pass only with a still image.
        m_plot->onNewImageData(image, true);
        waitForPass(before);
    }
    // Taking the pointer by value keeps the frame alive until the pass is over. The plot holds
    // frames only weakly, so a temporary frame would otherwise be gone when the worker gets to it.
    void feed(BaseImageContainerPtr frame)
    {
        const int before = m_plot->handovers.load();
        m_plot->onNewImageData(frame, false);
        waitForPass(before);
    }
    // Expects the hand-over count from before the action that starts the pass. The limit is ten
    // seconds; a failed ASSERT leaves only this helper, and the calling test goes on.
    void waitForPass(int before)
    {
        // Both halves are needed: a higher count means the worker has delivered, a cleared flag
        // means the GUI thread has drawn the data. qWaitFor keeps the event loop running, so the
        // refresh timer can do its work meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_plot->handovers.load() > before && !m_plot->pending(); }, 10000));
        // setStatistics follows the hand-over: let the worker finish its pass.
        QTest::qWait(30);
        // Brings the labels up to date at once, since the statistics may have arrived only after
        // the last refresh.
        m_plot->updateUiStatistics();
    }
    Ui_Plot* ui() const { return m_plot->form(); }

    QTemporaryDir m_dir;
    std::unique_ptr<Viewer> m_plot;
};

using LinePlot = PlotTest<HLine>;
using ColumnPlot = PlotTest<VLine>;
using HistogramTest = PlotTest<Histo>;

} // namespace

// ---- line profiles, ranges and refresh

TEST_F(LinePlot, GreyImageSetsRangesProfileAndGreyCurves)
{
    feed(monoFrame(greyRamp(640, 480)));
    EXPECT_EQ(m_plot->getPlotTitle(), "Horizontal Line Plot");
    // The upper boxes begin at 1 and the lower ones at 0, which leaves room for a span of one. X
    // reaches 640 for the 640 columns, y reaches 255 for eight bits.
    const struct {
        QSpinBox* box;
        int min, max, value;
    } boxes[] = {{ui()->sb_xMax, 1, 640, 640}, {ui()->sb_xMin, 0, 640, 0}, {ui()->sb_yMax, 1, 255, 255},
                 {ui()->sb_yMin, 0, 255, 0}};
    for (const auto& b : boxes) {
        EXPECT_EQ(b.box->minimum(), b.min) << b.box->objectName().toStdString();
        EXPECT_EQ(b.box->maximum(), b.max) << b.box->objectName().toStdString();
        EXPECT_EQ(b.box->value(), b.value) << b.box->objectName().toStdString();
    }
    EXPECT_EQ(m_plot->getViewRangeX(), QCPRange(0, 640));
    EXPECT_EQ(m_plot->getViewRangeY(), QCPRange(0, 255));

    const auto& graphs = m_plot->getGraphData();
    ASSERT_EQ(graphs.keys(), (QList<int>{0, 1, 2, 3}));
    const QVector<double> red = values(graphs[Plot::RED]);
    ASSERT_EQ(red.size(), 640);
    double column7 = 0;
    for (int y = 0; y < 480; ++y) {
        // Adds up column 7 over all rows with the ramp's formula. Dividing by 480 gives the mean
        // that the profile has to show at index 7.
        column7 += (7 + 2 * y) % 256;
    }
    EXPECT_DOUBLE_EQ(red[7], column7 / 480);
    EXPECT_EQ(graphs[Plot::RED]->data()->at(7)->key, 8.0); // positions count from 1
    // A one-channel source adds nothing to green. Alpha goes further and has no points at all,
    // which is also why it counts as not available.
    EXPECT_EQ(sum(values(graphs[Plot::GREEN])), 0.0);
    EXPECT_EQ(graphs[Plot::ALPHA]->dataCount(), 0);
    EXPECT_FALSE(m_plot->isAlphaChannelAvailable());
    for (int channel : graphs.keys()) {
        EXPECT_EQ(graphs[channel]->pen().color(), QColor(Qt::gray)) << channel;
    }
    // The picture of the plot is in the view.
    EXPECT_FALSE(ui()->l_meanValue->text().isEmpty());
    // The picture reaches the view with a later drawing, so its size has to be waited for. It has
    // three channels even though the source has one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_plot->getGLImgView()->getCurrentImageInfo().width > 0; }, 5000));
    EXPECT_EQ(m_plot->getGLImgView()->getCurrentImageInfo().channels, 3u);
}

TEST_F(LinePlot, ColourImageColoursTheCurvesAndBackToGrey)
{
    QImage colour(50, 20, QImage::Format_RGB888);
    // A uniform colour makes every column mean equal to the channel value, so green is expected as
    // 50 points of exactly 100.
    colour.fill(QColor(200, 100, 50));
    feed(colour);
    const auto& graphs = m_plot->getGraphData();
    EXPECT_EQ(graphs[Plot::RED]->pen().color(), QColor(Qt::red));
    EXPECT_EQ(graphs[Plot::BLUE]->pen().color(), QColor(Qt::blue));
    EXPECT_EQ(values(graphs[Plot::GREEN]), QVector<double>(50, 100.0));
    feed(greyRamp(50, 20));
    EXPECT_EQ(graphs[Plot::RED]->pen().color(), QColor(Qt::gray));
}

TEST_F(HistogramTest, NewDataWaitUntilTheViewHasDrawnThePreviousPicture)
{
    feed(monoFrame(greyRamp(64, 32)));
    GLImageView* view = m_plot->getGLImgView();
    // A hidden view draws nothing: a picture handed to it stays in its slot.
    m_plot->hide();
    view->onNewImageData(monoFrame(greyRamp(8, 8)));
    // The precondition for the rest: the view's slot is taken, so a new plot picture would have to
    // wait behind the 8 x 8 one.
    ASSERT_TRUE(view->isSourceImageAvailable());
    const int before = m_plot->handovers.load();
    m_plot->onNewImageData(monoFrame(greyRamp(64, 32)), false);
    // Only the count is awaited here, not waitForPass(). The worker delivers also for a hidden
    // plot, but the pending flag cannot clear until the view draws again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_plot->handovers.load() > before; }, 10000));
    QTest::qWait(100); // ten ticks of the refresh timer
    EXPECT_TRUE(m_plot->pending());
    // While the earlier picture waits in the view no refresh is due, although new data are there.
    // This keeps pictures from piling up or replacing one that has not been drawn.
    EXPECT_FALSE(m_plot->isRefreshDue());
    EXPECT_TRUE(view->isSourceImageAvailable());

    // Shown again, the view draws the waiting picture and a later tick
    // renders the new data.
    m_plot->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_plot.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_plot->pending(); }, 10000));
}

TEST_F(LinePlot, FramesAtFullRateLeaveTheGuiThreadsQueueShort)
{
    // A stream thread hands over frames as fast as it can while the GUI
    // thread refreshes the plot: the events waiting ahead of one posted now
    // stay few, however many frames come, and the plot keeps refreshing.
    feed(monoFrame(greyRamp(64, 32)));
    // Built once and kept here for the whole run. The stream then spends its time on hand-overs
    // alone, and the plot's weak hold on the frames stays valid.
    const BaseImageContainerPtr frames[] = {monoFrame(greyRamp(640, 480)), monoFrame(greyRamp(640, 240))};
    std::atomic<bool> running{true};
    std::atomic<int> handed{0};
    std::thread stream([&] {
        while (running.load()) {
            // The counter also picks the frame: even numbers send the 480-row image, odd ones the
            // 240-row image.
            m_plot->onNewImageData(frames[handed.fetch_add(1) % 2], false);
        }
    });
    // Measures from the GUI thread how many events stand ahead of one posted now.
    ViewTest::QueueProbe probe;
    int mostEventsAhead = 0;
    const int before = m_plot->handovers.load();
    // Ten rounds of 200 ms give the stream about two seconds. The worst value of all rounds
    // counts, so one short queue at the end cannot hide a long one before.
    for (int round = 0; round < 10; ++round) {
        QTest::qWait(200);
        const int ahead = probe.eventsAhead();
        ASSERT_GE(ahead, 0) << "the GUI thread no longer answers";
        mostEventsAhead = std::max(mostEventsAhead, ahead);
    }
    // The flag has to fall before the join, since the stream's loop ends only on it.
    running.store(false);
    stream.join();
    // Shows that the load was real. More than 1000 frames in about two seconds stand against the
    // 200 events allowed below, so a queue that kept one event per frame would not pass unnoticed.
    EXPECT_GT(handed.load(), 1000);
    EXPECT_GT(m_plot->handovers.load(), before + 2);
    EXPECT_LE(mostEventsAhead, 200) << "the GUI thread's queue grows with the frame rate";
}

TEST_F(LinePlot, SpinBoxesKeepTheLowerBoundBelowTheUpper)
{
    feed(greyRamp(640, 480));
    // The spin box cuts 700 to its maximum of 640. The upper bound already stands there, so the
    // range becomes empty at (640, 640) instead of turning over.
    ui()->sb_xMin->setValue(700);
    EXPECT_EQ(m_plot->getViewRangeX(), QCPRange(640, 640));
    m_plot->resetPlotWindow();
    EXPECT_EQ(m_plot->getViewRangeX(), QCPRange(0, 640));
    ui()->sb_xMin->setValue(150);
    // The bound changed last wins. An upper value of 100 under the lower 150 pulls the lower one
    // down to 100 - 1 = 99.
    ui()->sb_xMax->setValue(100);
    EXPECT_EQ(ui()->sb_xMin->value(), 99);
    EXPECT_EQ(m_plot->getViewRangeX(), QCPRange(99, 100));
    ui()->sb_yMax->setValue(10);
    // The same rule from the other side: a lower value of 20 above the upper 10 pushes the upper
    // one to 20 + 1 = 21.
    ui()->sb_yMin->setValue(20);
    EXPECT_EQ(m_plot->getViewRangeY(), QCPRange(20, 21));
}

TEST_F(LinePlot, RegionOfInterestProfilesOnlyTheRectangle)
{
    const QImage image = greyRamp(640, 480);
    feed(image);
    const int before = m_plot->handovers.load();
    // Setting the rectangle asks for a pass by itself; no new image is handed over. The count
    // therefore has to be read before this line.
    m_plot->setROISelectionRect(QRect(100, 40, 10, 5));
    waitForPass(before);
    const QVector<double> red = values(m_plot->getGraphData()[Plot::RED]);
    ASSERT_EQ(red.size(), 10);
    double column = 0;
    for (int y = 40; y < 45; ++y) {
        // Index 3 of the selection is column 100 + 3 of the image. Rows 40 to 44 give 183, 185,
        // 187, 189 and 191, a mean of 187.
        column += (103 + 2 * y) % 256;
    }
    EXPECT_DOUBLE_EQ(red[3], column / 5);
    // The point count changed: ranges follow, the whole image stays default.
    EXPECT_EQ(ui()->sb_xMax->maximum(), 10);
    EXPECT_EQ(ui()->sb_xMax->value(), 10);
    EXPECT_EQ(m_plot->getViewRangeX(), QCPRange(0, 10));
    EXPECT_EQ(m_plot->getDefaultImage().size(), QSize(640, 480));

    // Beyond the edge: outside pixels count as 0.
    const int next = m_plot->handovers.load();
    // Columns 638 to 641 of an image that ends at 639: the first two points lie inside, the last
    // two outside.
    m_plot->setROISelectionRect(QRect(638, 0, 4, 2));
    waitForPass(next);
    const QVector<double> edge = values(m_plot->getGraphData()[Plot::RED]);
    ASSERT_EQ(edge.size(), 4);
    // Column 638 holds 638 % 256 = 126 in row 0 and 128 in row 1, so the mean is 127.
    EXPECT_DOUBLE_EQ(edge[0], ((638 % 256) + (640 % 256)) / 2.0);
    EXPECT_EQ(edge[2], 0.0);
    EXPECT_EQ(edge[3], 0.0);

    // Reset ends the selection and evaluates the whole image again.
    const int third = m_plot->handovers.load();
    m_plot->resetPlotWindow();
    waitForPass(third);
    EXPECT_EQ(values(m_plot->getGraphData()[Plot::RED]).size(), 640);
    EXPECT_FALSE(m_plot->getROIWindow()->getSelectionRect().isValid());
}

TEST_F(ColumnPlot, VerticalProfileHasOnePointPerRow)
{
    // Width and height differ, so a profile along the wrong axis would show 30 points instead of
    // 12.
    const QImage image = greyRamp(30, 12);
    feed(image);
    EXPECT_EQ(m_plot->getPlotTitle(), "Vertical Line Plot");
    const QVector<double> red = values(m_plot->getGraphData()[Plot::RED]);
    ASSERT_EQ(red.size(), 12);
    double row5 = 0;
    for (int x = 0; x < 30; ++x) {
        // Row 5 adds 2 * 5 = 10 to every column. The values run from 10 to 39, a mean of 24.5.
        row5 += (x + 10) % 256;
    }
    EXPECT_DOUBLE_EQ(red[5], row5 / 30);
    EXPECT_EQ(ui()->sb_xMax->maximum(), 12);
}

TEST_F(LinePlot, FourChannelFramesFillAlphaAndShowItsBox)
{
    // Two pixels in one row of eight bytes. The fourth byte of each is alpha, so the alpha curve
    // is 40, 80; with a single row the column mean is the value itself.
    const std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    feed(ViewTest::makeFrame(rgba, 2, 1, 8, 4, RGBa8));
    EXPECT_EQ(values(m_plot->getGraphData()[Plot::ALPHA]), (QVector<double>{40, 80}));
    EXPECT_TRUE(m_plot->isAlphaChannelAvailable());
    EXPECT_EQ(m_plot->getGraphData()[Plot::ALPHA]->pen().color(), QColor(Qt::darkGray));
    PlotOptions* options = m_plot->getPlotOptions();
    options->makeActive();
    EXPECT_FALSE(options->form()->cb_alphaChannel->isHidden());
    // A line plot has no total curve, so that box stays hidden even with all four channels
    // present.
    EXPECT_TRUE(options->form()->cb_totalChannel->isHidden());
    options->hide();

    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    feed(ViewTest::makeFrame(rgb, 2, 1, 6, 3, RGB8));
    EXPECT_EQ(m_plot->getGraphData()[Plot::ALPHA]->dataCount(), 0);
    EXPECT_FALSE(m_plot->isAlphaChannelAvailable());
    // Brings the boxes in line with the new frame, which has no alpha any more.
    options->updateView();
    EXPECT_TRUE(options->form()->cb_alphaChannel->isHidden());
    EXPECT_TRUE(options->isOptionEnabled(PlotOptions::ALPHA_OPTION)); // hidden keeps its bit
}

TEST_F(LinePlot, TwelveBitFramesGiveTheirRange)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4; ++i) {
        for (uint16_t v : {uint16_t(4000), uint16_t(1000), uint16_t(300)}) {
            // Low byte first: 4000 is 0x0FA0 and goes in as A0, 0F. Each pixel takes three
            // channels of two bytes, so a row of two pixels has the 12 bytes stated below.
            pixels.push_back(static_cast<uint8_t>(v & 0xFF));
            pixels.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    feed(ViewTest::makeFrame(pixels, 2, 2, 12, 3, RGB12));
    // Twelve bits reach 2^12 - 1 = 4095. The y range comes from the frame's format, not from its
    // largest value, 4000.
    EXPECT_EQ(ui()->sb_yMax->maximum(), 4095);
    EXPECT_EQ(values(m_plot->getGraphData()[Plot::RED]), (QVector<double>{4000, 4000}));
}

// The options window opened from a plot inside a modal window (a
// flat-field wizard) is that window's dialog, shown in front of it below
// the gear, and its box names the plot.
TEST(PlotOptionsWindow, BelongsToThePlotsWindowAndOpensBelowItsButton)
{
    ViewTest::app();
    // Functions instead of finished plots, because each round needs a new plot for its own wizard.
    const std::pair<std::function<Plot*()>, QString> kinds[] = {
        {[] { return new HLine(); }, "Horizontal Line Plot options"},
        {[] { return new Histo(); }, "Histogram Plot options"},
    };
    for (const auto& [make, title] : kinds) {
        QDialog wizard;
        auto* layout = new QVBoxLayout(&wizard);
        Plot* plot = make();
        // The layout hands the plot to the wizard as its child. The wizard deletes it at the end
        // of each round, so there is no delete here.
        layout->addWidget(plot);
        // Qt applies a window's modality when it is shown, so this has to come before show().
        wizard.setWindowModality(Qt::ApplicationModal);
        wizard.resize(900, 500);
        wizard.move(100, 80);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));

        QPushButton* gear = plot->form()->pb_option;
        gear->click();
        PlotOptions* options = plot->getPlotOptions();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
        EXPECT_TRUE(options->isWindow());
        EXPECT_EQ(options->windowType(), Qt::Dialog);
        ASSERT_NE(options->parentWidget(), nullptr);
        EXPECT_EQ(options->parentWidget()->window(), &wizard);
        ASSERT_NE(options->windowHandle(), nullptr);
        // The transient parent is what tells the window system to keep the options in front of the
        // wizard.
        EXPECT_EQ(options->windowHandle()->transientParent(), wizard.windowHandle());
        EXPECT_EQ(options->form()->gb_plotOptions->title(), title);
        EXPECT_EQ(options->windowTitle(), "Select an option");
        // Right-aligned below the gear.
        const QRect button(gear->mapToGlobal(QPoint(0, 0)), gear->size());
        // QRect::bottom() is the last row inside the button, so the first free row below it is
        // bottom() + 1.
        EXPECT_EQ(options->geometry().top(), button.bottom() + 1);
        EXPECT_EQ(options->geometry().right(), button.right());
        // The modal wizard lets it be used (a window of its own would be
        // blocked): a click through the window system unchecks Red.
        QCheckBox* red = options->form()->cb_redChannel;
        // The click goes to the native window rather than to the check box, since a click sent
        // straight to the widget would not meet the modal block. The position is therefore in the
        // window's coordinates.
        QTest::mouseClick(options->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          red->mapTo(options, red->rect().center()));
        EXPECT_FALSE(options->isOptionEnabled(PlotOptions::RED_OPTION));
        options->hide();
    }
}

TEST_F(LinePlot, OptionsClicksMaskAndHideCurves)
{
    feed(greyRamp(20, 10));
    PlotOptions* options = m_plot->getPlotOptions();
    // 15 is four set bits, one for each channel of a line plot. The histogram starts with 31, one
    // bit more for its total.
    EXPECT_EQ(options->options(), 15u);
    options->makeActive();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    QTest::mouseClick(options->form()->cb_greenChannel, Qt::LeftButton);
    EXPECT_FALSE(options->isOptionEnabled(PlotOptions::GREEN_OPTION));
    EXPECT_FALSE(m_plot->getGraphData()[Plot::GREEN]->visible());
    EXPECT_EQ(m_plot->getGraphData()[Plot::GREEN]->dataCount(), 20); // data stay
    EXPECT_TRUE(m_plot->getGraphData()[Plot::RED]->visible());
    // A programmatic change is not a click.
    options->form()->cb_redChannel->setChecked(false);
    EXPECT_TRUE(options->isOptionEnabled(PlotOptions::RED_OPTION));
    options->close();
    options->makeActive();
    // Opening the window again fills the boxes from the stored bits, so green is still off after
    // the close.
    EXPECT_FALSE(options->form()->cb_greenChannel->isChecked());
    options->hide();
}

TEST_F(LinePlot, NullImageAndEmptyFrameChangeNothing)
{
    ViewTest::LogCapture log;
    m_plot->onNewImageData(QImage(), true);
    m_plot->onNewImageData(BaseImageContainerPtr(), true);
    EXPECT_TRUE(log.has("warning", "An image for a plot is empty!"));
    // Gives a pass that should not have started the time to show up in the counter.
    QTest::qWait(50);
    EXPECT_EQ(m_plot->handovers.load(), 0);
    EXPECT_TRUE(m_plot->getDefaultImage().isNull());
    // Reset before any image only warns.
    m_plot->resetPlotWindow();
    // The y range the plot begins with, which a reset without an image leaves as it is.
    EXPECT_EQ(m_plot->getViewRangeY(), QCPRange(0, 255));
    // Select ROI without an image unchecks the button again.
    ui()->pb_selectROI->click();
    EXPECT_FALSE(ui()->pb_selectROI->isChecked());
    EXPECT_TRUE(m_plot->getROIWindow()->getImageViewScrolled()->isHidden());
}

TEST_F(LinePlot, MouseReadOutShowsPlotCoordinates)
{
    feed(greyRamp(640, 480));
    QCustomPlot* plot = m_plot->getPlotView();
    // The axes as the last rendering laid them out.
    const double px = plot->xAxis->coordToPixel(100.5);
    const double py = plot->yAxis->coordToPixel(50.5);
    ScrollArea* area = ui()->scrollArea;
    // The scroll area's offset has to be added to each plot pixel, because the handler expects
    // positions as the area reports them.
    const QPoint v = area->virtualPos();
    QMouseEvent inside(QEvent::MouseMove, QPointF(qRound(px) + v.x(), qRound(py) + v.y()), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
    m_plot->onMouseMove(&inside);
    EXPECT_EQ(ui()->l_xValue->text(), "100");
    EXPECT_EQ(ui()->l_yValue->text(), "50");
    // x = -5 lies left of the axis, while y is still in range. One coordinate outside is enough to
    // clear both labels.
    QMouseEvent left(QEvent::MouseMove, QPointF(v.x() + plot->xAxis->coordToPixel(-5), qRound(py) + v.y()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    m_plot->onMouseMove(&left);
    EXPECT_TRUE(ui()->l_xValue->text().isEmpty());
    EXPECT_TRUE(ui()->l_yValue->text().isEmpty());
}

TEST_F(LinePlot, CloseEndsTheWorkerForGood)
{
    feed(greyRamp(20, 10));
    QSignalSpy closed(m_plot.get(), &Plot::closed);
    m_plot->close();
    EXPECT_EQ(closed.count(), 1);
    // Closing has already ended the thread by the time close() returns; nothing has to be awaited
    // here.
    EXPECT_FALSE(m_plot->getPlotWorker()->isRunning());
    const int before = m_plot->handovers.load();
    // A hand-over after the close must not start the thread again, so the count stays where it
    // was.
    m_plot->onNewImageData(greyRamp(30, 10), true);
    QTest::qWait(50);
    EXPECT_EQ(m_plot->handovers.load(), before);
}

// ---- statistics

TEST_F(LinePlot, StatisticsPerChannelAndTheirLabels)
{
    // The deviation divides by the number of values, not by one less: the squares 2.25, 0.25, 0.25
    // and 2.25 add up to 5, and 5 / 4 = 1.25.
    const Plot::Statistics one = m_plot->createPlotStatistics({{Plot::RED, {1, 2, 3, 4}}});
    EXPECT_EQ(one.mean, std::vector<double>{2.5});
    EXPECT_EQ(one.min, std::vector<double>{1});
    EXPECT_EQ(one.max, std::vector<double>{4});
    EXPECT_NEAR(one.stdDev[0], std::sqrt(1.25), 1e-12);

    const Plot::Statistics empty = m_plot->createPlotStatistics({{Plot::RED, {}}, {Plot::BLUE, {-3, -1}}});
    EXPECT_EQ(empty.channels, (std::vector<int>{Plot::RED, Plot::BLUE}));
    // An empty series keeps the start values, 255 for the minimum and 0 for the maximum. Blue
    // moves its minimum to -3, but -1 does not exceed the 0 that its maximum starts from.
    EXPECT_EQ(empty.min, (std::vector<double>{255, -3}));
    EXPECT_EQ(empty.max, (std::vector<double>{0, 0})); // the maximum starts from 0
    EXPECT_EQ(m_plot->createPlotStatistics({}).channels.size(), 0u);

    // Labels show the average over the channels, tooltips every channel.
    QImage colour(4, 4, QImage::Format_RGB888);
    colour.fill(Qt::darkCyan);
    // The default image decides whether the labels count green and blue, so it has to be set
    // before they are updated.
    m_plot->setDefaultImage(colour);
    m_plot->setStatistics(
        m_plot->createPlotStatistics({{Plot::RED, {10, 20}}, {Plot::GREEN, {30, 50}}, {Plot::BLUE, {0, 0}}}));
    m_plot->updateUiStatistics();
    // The channel means are 15, 40 and 0, together 55, and 55 / 3 = 18.3333. The minimum label
    // works the same way: (10 + 30 + 0) / 3 = 13.3333.
    EXPECT_EQ(ui()->l_meanValue->text(), "18.3333");
    EXPECT_EQ(ui()->l_meanValue->toolTip(), "RED: 15\nGREEN: 40\nBLUE: 0");
    EXPECT_EQ(ui()->l_minValue->text(), "13.3333");
    EXPECT_EQ(ui()->l_maxValue->toolTip(), "RED: 20\nGREEN: 50\nBLUE: 0");

    // A grey image has no green and blue: its (zero) series are left out of
    // the labels, not of the tooltips.
    m_plot->setDefaultImage(greyRamp(4, 4));
    m_plot->setStatistics(
        m_plot->createPlotStatistics({{Plot::RED, {0, 255}}, {Plot::GREEN, {0, 0}}, {Plot::BLUE, {0, 0}}}));
    m_plot->updateUiStatistics();
    // Red alone gives 127.5. With the two zero channels in the average the label would show 42.5.
    EXPECT_EQ(ui()->l_meanValue->text(), "127.5");
    EXPECT_EQ(ui()->l_maxValue->text(), "255");
    EXPECT_EQ(ui()->l_meanValue->toolTip(), "RED: 127.5\nGREEN: 0\nBLUE: 0");

    m_plot->setStatistics(m_plot->createPlotStatistics({{Plot::TOTAL, {1234567.8}}}));
    m_plot->updateUiStatistics();
    // Labels show six significant digits, so large values change to exponent form. A single value
    // has a deviation of 0.
    EXPECT_EQ(ui()->l_meanValue->text(), "1.23457e+06");
    EXPECT_EQ(ui()->l_stdDevValue->toolTip(), "TOTAL: 0");
    // Statistics without channels must not lead to a division by zero: the label shows 0 and the
    // tooltip is empty.
    m_plot->setStatistics(Plot::Statistics());
    m_plot->updateUiStatistics();
    EXPECT_EQ(ui()->l_meanValue->text(), "0");
    EXPECT_TRUE(ui()->l_meanValue->toolTip().isEmpty());
}

// ---- histogram

TEST_F(HistogramTest, GreyImageCountsAndStatistics)
{
    EXPECT_EQ(m_plot->getPlotTitle(), "Histogram Plot");
    // All five channels start enabled: the four bits of a line plot and one for the total.
    EXPECT_EQ(m_plot->getPlotOptions()->options(), 31u);
    EXPECT_TRUE(ui()->l_xValue->isHidden());
    feed(monoFrame(greyRamp(640, 480)));
    const auto& bars = m_plot->getBarData();
    ASSERT_EQ(bars.keys(), (QList<int>{0, 1, 2, 3, 4}));
    // 640 x 480 = 307200: every pixel is counted exactly once. With no other channel filled, the
    // total repeats red bin by bin.
    EXPECT_EQ(sum(values(bars[Plot::RED])), 307200.0);
    EXPECT_EQ(values(bars[Plot::RED]), values(bars[Plot::TOTAL]));
    EXPECT_EQ(sum(values(bars[Plot::GREEN])), 0.0);
    EXPECT_EQ(bars[Plot::ALPHA]->dataCount(), 0);
    EXPECT_EQ(bars[Plot::RED]->brush().color(), QColor(Qt::gray));
    EXPECT_EQ(ui()->sb_xMax->maximum(), 255);
    EXPECT_EQ(ui()->sb_yMax->maximum(), m_plot->getPlotWorker()->getYPlotLength());
    const Plot::Statistics s = m_plot->getStatistics();
    // Alpha has no bins and is left out, so index 1 below is green and index 3 would be the total.
    EXPECT_EQ(s.channels, (std::vector<int>{Plot::RED, Plot::GREEN, Plot::BLUE, Plot::TOTAL}));
    // Green has bins but no counts. Its minimum then stays above its maximum, 255 against 0, which
    // marks a channel without samples.
    EXPECT_EQ(s.min[1], 255.0);
    EXPECT_EQ(s.max[1], 0.0);
    EXPECT_EQ(s.min[0], 0.0);
    EXPECT_EQ(s.max[0], 255.0);
    m_plot->getPlotOptions()->updateView();
    EXPECT_FALSE(m_plot->getPlotOptions()->form()->cb_totalChannel->isHidden());
}

TEST_F(HistogramTest, AlphaComesAndGoesWithFourChannelFrames)
{
    // Two equal pixels, so each channel has a single bin with a count of 2. The total adds all
    // four channels: 4 x 2 = 8.
    const std::vector<uint8_t> rgba = {10, 20, 30, 40, 10, 20, 30, 40};
    feed(ViewTest::makeFrame(rgba, 2, 1, 8, 4, RGBa8));
    const auto& bars = m_plot->getBarData();
    EXPECT_EQ(values(bars[Plot::ALPHA])[40], 2.0);
    EXPECT_EQ(sum(values(bars[Plot::TOTAL])), 8.0);
    EXPECT_TRUE(m_plot->isAlphaChannelAvailable());
    EXPECT_EQ(bars[Plot::RED]->brush().color(), QColor(255, 51, 0, 155));
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    feed(ViewTest::makeFrame(rgb, 2, 1, 6, 3, RGB8));
    EXPECT_EQ(bars[Plot::ALPHA]->dataCount(), 0);
    EXPECT_FALSE(m_plot->isAlphaChannelAvailable());
}

// A 2048 x 16 ramp (value = column) in a grey or colour format of eight or
// twelve bits, as a line-scan camera sends it.
BaseImageContainerPtr rampFrame(uint32_t format)
{
    const uint32_t w = 2048, h = 16;
    std::vector<uint8_t> bytes;
    const uint32_t channels = format == Mono8 ? 1 : 3;
    // The twelve-bit format stores each sample in two bytes, the eight-bit ones in one.
    const uint32_t sampleBytes = format == RGB12 ? 2 : 1;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                // With one byte per sample the ramp wraps every 256 columns. 2048 / 256 = 8
                // repeats over 16 rows give 128 per bin and channel, or 384 in the total of three.
                // With twelve bits each value fills one column: 16 per channel, 48 in total.
                bytes.push_back(static_cast<uint8_t>(x & 0xFFu));
                if (sampleBytes == 2) {
                    bytes.push_back(static_cast<uint8_t>(x >> 8));
                }
            }
        }
    }
    return ViewTest::makeFrame(bytes, w, h, w * channels * sampleBytes, channels, format);
}

// The y range the plot starts with holds its histogram, also when the frame
// before (the still frame of the stream's previous pixel format) counted far
// less per bin.
TEST_F(HistogramTest, FirstRangeHoldsTheFirstHistogram)
{
    const std::vector<std::vector<uint32_t>> sequences = {
        {RGB8},        // 384 per bin
        {RGB12, RGB8}, // 48 per bin, then 384
        {Mono8, RGB8}, // 128 per bin, then 384
        {RGB8, RGB12}, // fewer per bin: also started over
    };
    for (const auto& formats : sequences) {
        // The first range belongs to a viewer's start, so every sequence needs a viewer of its own
        // in place of the one from SetUp().
        m_plot = std::make_unique<Histo>();
        m_plot->resize(900, 500);
        m_plot->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_plot.get()));
        std::vector<BaseImageContainerPtr> frames; // the plot holds frames only weakly
        for (uint32_t format : formats) {
            frames.push_back(rampFrame(format));
            feed(frames.back());
        }
        QTest::qWait(50); // the refresh after the hand-over
        double largest = 0.0;
        // Looks through all channels. For colour frames the largest bin is in the total, which
        // adds up the three equal channels.
        for (const QCPBars* bars : m_plot->getBarData()) {
            for (double v : values(bars)) {
                largest = std::max(largest, v);
            }
        }
        const std::string trace = "last format " + std::to_string(formats.back()) + " after " +
                                  std::to_string(formats.size() - 1) + " other(s)";
        EXPECT_GT(largest, 0.0) << trace;
        // The range has to fit the last format exactly. For RGB12 followed by RGB8 that means 384,
        // not the 48 of the first frame.
        EXPECT_EQ(ui()->sb_yMax->maximum(), static_cast<int>(largest)) << trace;
        EXPECT_EQ(ui()->sb_yMax->value(), static_cast<int>(largest)) << trace;
        EXPECT_EQ(m_plot->getPlotView()->yAxis->range().upper, largest) << trace;
        // The bins follow the format too: 0 to 4095 for twelve bits, 0 to 255 for eight.
        EXPECT_EQ(ui()->sb_xMax->maximum(), formats.back() == RGB12 ? 4095 : 255) << trace;
    }
}

TEST_F(HistogramTest, StatisticsOfBins)
{
    QVector<double> a(256, 0.0), b(256, 0.0);
    // The index is the sample value and the content its count: two samples of 10 and two of 20
    // give a mean of 15 and a deviation of 5.
    a[10] = 2, a[20] = 2;
    b[1] = 1, b[2] = 1;
    const Plot::Statistics s = m_plot->createPlotStatistics({{Plot::RED, a}, {Plot::GREEN, b}, {Plot::BLUE, QVector<double>(256, 0.0)}});
    // A histogram's mean is cut to a whole bin. Green has one sample of 1 and one of 2, so 1.5
    // becomes 1. The deviation is taken around that 1: (0 + 1) / 2 = 0.5 under the root.
    EXPECT_EQ(s.mean, (std::vector<double>{15, 1, 0}));
    EXPECT_EQ(s.min, (std::vector<double>{10, 1, 255}));
    EXPECT_EQ(s.max, (std::vector<double>{20, 2, 0}));
    EXPECT_DOUBLE_EQ(s.stdDev[0], 5.0);
    EXPECT_NEAR(s.stdDev[1], std::sqrt(0.5), 1e-12);
    EXPECT_EQ(s.stdDev[2], 0.0);
    QVector<double> high(4096, 0.0);
    // With 4096 bins the search for the minimum must start above 255; otherwise that start value
    // would win over bin 1000.
    high[1000] = 3, high[1200] = 1;
    EXPECT_EQ(m_plot->createPlotStatistics({{Plot::RED, high}}).min[0], 1000.0);
}

// ---- export

TEST_F(LinePlot, CsvBeforeAnyImageWritesNothing)
{
    ViewTest::LogCapture log;
    m_plot->answer = m_dir.filePath("never.csv");
    // An empty path means that the plot asks for one. Here it fails with 2 before asking, as the
    // dialog count of 0 shows.
    EXPECT_EQ(m_plot->exportToCSV(QString()), 2);
    EXPECT_EQ(m_plot->dialogs, 0);
    EXPECT_TRUE(log.has("warning", "A plot image is empty"));
    EXPECT_FALSE(QFile::exists(m_plot->answer));
}

TEST_F(LinePlot, CsvFollowsTheLocaleWithoutSplittingValues)
{
    std::vector<uint8_t> pixels;
    // Two pixels of three channels: red is 1234 and then 4000, green 5 and blue 7 in both.
    for (uint16_t v : {uint16_t(1234), uint16_t(5), uint16_t(7), uint16_t(4000), uint16_t(5), uint16_t(7)}) {
        pixels.push_back(static_cast<uint8_t>(v & 0xFF));
        pixels.push_back(static_cast<uint8_t>(v >> 8));
    }
    feed(ViewTest::makeFrame(pixels, 2, 1, 12, 3, RGB12));
    const QString path = m_dir.filePath("english.csv");
    m_plot->answer = path;
    EXPECT_EQ(m_plot->exportToCSV(QString()), 0);
    EXPECT_EQ(m_plot->dialogs, 1);
    QStringList lines = readLines(path);
    // Five header lines and an empty one come first, so the channels begin at index 6. 1234.000
    // must come without a group separator: "1,234.000" would split into two fields. Alpha has no
    // values but keeps its line.
    EXPECT_EQ(lines.mid(0, 11), (QStringList{"Title,Horizontal Line Plot", "Start x,0", "Start y,0", "Width,2",
                                             "Height,1", "", "RED,1234.000,4000.000,", "GREEN,5.000,5.000,",
                                             "BLUE,7.000,7.000,", "ALPHA,", ""}));

    // German uses the comma for decimals, so the fields have to be separated by semicolons
    // instead.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const int before = m_plot->handovers.load();
    // A rectangle made from two corner points includes both of them: 100 to 109 is 10 wide and 40
    // to 44 is 5 high.
    m_plot->setROISelectionRect(QRect(QPoint(100, 40), QPoint(109, 44)));
    waitForPass(before);
    const QString german = m_dir.filePath("german.csv");
    EXPECT_EQ(m_plot->exportToCSV(german), 0);
    lines = readLines(german);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"Title;Horizontal Line Plot", "Start x;100", "Start y;40", "Width;10",
                                            "Height;5"}));
    // The selection lies outside this tiny image: its pass profiles zeros.
    EXPECT_TRUE(lines[6].startsWith("RED;0,000;")) << lines[6].toStdString();
}

TEST_F(LinePlot, CsvToAnUnwritableFileFails)
{
    feed(greyRamp(8, 8));
    QtMessages messages;
    // The folder does not exist, so the file cannot be created. The result is 2, the same as for a
    // missing image or a cancelled dialog.
    EXPECT_EQ(m_plot->exportToCSV(m_dir.filePath("missing/folder/x.csv")), 2);
    EXPECT_TRUE(messages.has("couldn't write to file!"));
    m_plot->answer.clear();
    EXPECT_EQ(m_plot->exportToCSV(QString()), 2); // dialog cancelled
}

TEST_F(HistogramTest, CsvKeepsCDecimalsAndWholeCounts)
{
    QImage image(1024, 1024, QImage::Format_RGB888);
    image.fill(QColor(3, 3, 3));
    feed(image);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString path = m_dir.filePath("histogram.csv");
    EXPECT_EQ(m_plot->exportToCSV(path), 0);
    const QStringList lines = readLines(path);
    EXPECT_EQ(lines[0], "Title;Histogram Plot");
    EXPECT_EQ(lines[3], "Width;1024");
    // The sampled grey image counts 262144 per channel, 786432 in total.
    ASSERT_GE(lines.size(), 11);
    // The first three fields after the name are bins 0 to 2, so the count for value 3 is the
    // fourth. 262144 is a quarter of the 1024 x 1024 pixels, and three channels add up to 786432.
    EXPECT_TRUE(lines[6].startsWith("RED;0;0;0;262144;0;")) << lines[6].toStdString();
    EXPECT_TRUE(lines[9].startsWith("ALPHA;")) << lines[9].toStdString();
    EXPECT_EQ(lines[9], "ALPHA;");
    EXPECT_TRUE(lines[10].startsWith("TOTAL;0;0;0;786432;0;")) << lines[10].toStdString();
    QtMessages messages;
    // A new viewer that has had no image: the export fails although the path is valid and the file
    // is already there.
    m_plot.reset(new Histo);
    EXPECT_EQ(m_plot->exportToCSV(path), 2);
    EXPECT_TRUE(messages.has("Plot::exportToCSV"));
}

TEST_F(LinePlot, SaveToImageWritesByTheSuffix)
{
    QtMessages messages;
    m_plot->saveToImage();
    EXPECT_TRUE(messages.has("A plot image is empty"));
    EXPECT_EQ(m_plot->dialogs, 0);
    feed(greyRamp(64, 32));
    m_plot->answer = m_dir.filePath("plot.png");
    m_plot->saveToImage();
    // Reads the file back, which shows that it is a complete image and has the size of the plot
    // widget.
    QImage written(m_plot->answer);
    EXPECT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), m_plot->getPlotView()->size());
    // The format follows from the suffix, so an unknown one makes the export fail with a message.
    m_plot->answer = m_dir.filePath("plot.nosuchformat");
    m_plot->saveToImage();
    EXPECT_TRUE(messages.has("Couldn't export a plot to the current image format!"));
}

// ---- ROI window

TEST_F(LinePlot, RoiWindowShowsImagesAndTurnsReleasesIntoSelections)
{
    ROIWindow* roi = m_plot->getROIWindow();
    ImageViewScrolled* view = roi->getImageViewScrolled();
    GLImageView* gl = view->getGLImgView();
    EXPECT_EQ(view->windowTitle(), "Image view");
    QRubberBand* band = roi->getRubberBand();

    // Without a plot image a release only warns.
    {
        ViewTest::LogCapture log;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        roi->mouseRelease(&release);
        EXPECT_TRUE(log.has("warning", "The current image for a plot is empty!"));
    }

    feed(greyRamp(400, 300));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // The view takes the image over when it draws, so the later mapping from widget to image
    // positions has to wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl->getCurrentImageInfo().width == 400; }, 5000));
    EXPECT_EQ(gl->getCurrentImageInfo().channels, 3u); // grey is shown as RGB888
    roi->updateTitle();
    EXPECT_EQ(view->windowTitle(), "Image view size: 400 x 300");

    // A right click without moving: empty band, the release clears.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 40), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    roi->mousePress(&press);
    EXPECT_TRUE(band->isVisible());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 40), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    roi->mouseRelease(&release);
    EXPECT_FALSE(band->isVisible());
    // An empty band yields a null rectangle, which stands for no selection.
    EXPECT_EQ(roi->getSelectionRect(), QRect());

    // A band of 100 x 40 widget pixels at 50 %: 200 x 80 image pixels from
    // the smaller of the press and release image points.
    roi->mousePress(&press);
    // At 50 % one widget pixel covers two image pixels, so the band's 100 x 40 becomes 200 x 80.
    roi->onZoomValueChanged(50.0f);
    // Sets the band directly in place of mouse moves, so its size does not depend on how the
    // window is laid out.
    band->setGeometry(QRect(50, 40, 100, 40));
    QMouseEvent drop(QEvent::MouseButtonRelease, QPointF(150, 80), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    const int before = m_plot->handovers.load();
    roi->mouseRelease(&drop);
    const QPoint a = gl->getTransformedPos(QPoint(50, 40));
    const QPoint b = gl->getTransformedPos(QPoint(150, 80));
    // The selection is cut to the 400 x 300 image, so part of the 200 x 80 is lost where the band
    // reaches over an edge.
    const QRect expected = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QSize(200, 80)) &
                           QRect(0, 0, 400, 300);
    EXPECT_EQ(roi->getSelectionRect(), expected);
    // A rectangle alone does not make the selection active; the checked button is needed as well.
    EXPECT_FALSE(m_plot->isSelectionActive());
    ui()->pb_selectROI->setChecked(true);
    EXPECT_TRUE(m_plot->isSelectionActive());
    waitForPass(before);
    EXPECT_EQ(values(m_plot->getGraphData()[Plot::RED]).size(), expected.width());
    EXPECT_TRUE(view->windowTitle().contains(QString("( ROI size: %1 x %2 )").arg(expected.width()).arg(expected.height())));

    // A left press is ignored.
    QMouseEvent leftPress(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    roi->mousePress(&leftPress);
    // The band still has the geometry from the drag before, so the left press neither moved nor
    // restarted it.
    EXPECT_EQ(band->geometry(), QRect(50, 40, 100, 40));

    // Closing the window unchecks "Select ROI"; the selection stays.
    view->close();
    EXPECT_FALSE(ui()->pb_selectROI->isChecked());
    EXPECT_EQ(roi->getSelectionRect(), expected);
}

TEST_F(LinePlot, RoiWindowKeepsRgbaAndConvertsEverythingElse)
{
    ROIWindow* roi = m_plot->getROIWindow();
    ImageViewScrolled* view = roi->getImageViewScrolled();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    GLImageView* gl = view->getGLImgView();
    QImage rgba(6, 5, QImage::Format_RGBA8888);
    rgba.fill(Qt::red);
    roi->updateDisplayedImage(rgba);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl->getCurrentImageInfo().width == 6; }, 5000));
    EXPECT_EQ(gl->getCurrentImageInfo().channels, 4u);
    // The second image is 7 wide instead of 6, so the wait below cannot be satisfied by the
    // picture still on show.
    QImage indexed = greyRamp(7, 5).convertToFormat(QImage::Format_Indexed8);
    roi->updateDisplayedImage(indexed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl->getCurrentImageInfo().width == 7; }, 5000));
    EXPECT_EQ(gl->getCurrentImageInfo().channels, 3u);
}

// ---- the worker's life

TEST_F(LinePlot, FramesFromAnotherThreadAndDestructionMidPass)
{
    // Live frames stream in from a second thread while the GUI refreshes;
    // the plot is then destroyed while passes may still run.
    std::atomic<bool> stop{false};
    // The thread works with a plain pointer and is joined before m_plot is reset, so it does not
    // outlive the plot.
    Plot* plot = m_plot.get();
    std::thread producer([&] {
        std::vector<uint8_t> pixels(256 * 128);
        for (int i = 0; !stop.load(); ++i) {
            std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(i));
            // The frame is a temporary and may be gone before the worker comes to it, so the
            // passes also meet frames that were already released.
            plot->onNewImageData(ViewTest::makeFrame(pixels, 256, 128, 256, 1, Mono8), false);
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_plot->handovers.load() > 5; }, 10000));
    QTest::qWait(50);
    stop = true;
    producer.join();
    {
        // Passes may still run after the join, since the worker is a thread of its own. The curves
        // are therefore read under the lock it uses for its hand-over.
        QMutexLocker lock(&m_plot->dataMutex());
        EXPECT_EQ(values(m_plot->getGraphData()[Plot::RED]).size(), 256);
    }
    // No wait for an idle worker comes before this: the destructor itself has to end a pass that
    // is under way.
    m_plot.reset();
}

TEST(PlotWorkerLife, ReleasedFramesAndPendingFramesWinOverImages)
{
    ViewTest::app();
    HLine plot;
    PlotWorker* worker = plot.getPlotWorker();
    // A released frame is not evaluated: the earlier image is.
    worker->setImageData(greyRamp(12, 3));
    {
        // The only strong pointer lives in this block. At the closing brace the frame is released
        // while the worker still has it noted as pending.
        auto frame = ViewTest::makeFrame(std::vector<uint8_t>(5 * 2, 9), 5, 2, 5, 1, Mono8);
        worker->setImageData(frame);
    }
    int before = plot.handovers.load();
    // setImageData() only stores the source; render() starts the pass.
    worker->render();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plot.handovers.load() > before; }, 10000));
    // The width tells which source was used: 12 is the image, 5 would be the frame.
    EXPECT_EQ(plot.getDefaultImage().width(), 12);
    EXPECT_EQ(worker->getDataRangeAccordingToBitsPerChannel(), 256);

    // A pending frame that still exists wins over an image handed in later.
    auto frame = ViewTest::makeFrame(std::vector<uint8_t>(5 * 2, 9), 5, 2, 5, 1, Mono8);
    worker->setImageData(frame);
    worker->setImageData(greyRamp(12, 3));
    before = plot.handovers.load();
    worker->render();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plot.handovers.load() > before; }, 10000));
    EXPECT_EQ(plot.getDefaultImage().width(), 5);

    // After an abort a render starts a thread that ends at once.
    worker->abort();
    ASSERT_TRUE(worker->wait(5000));
    before = plot.handovers.load();
    // The abort is lasting: the thread may start, but it ends without a pass, so the wait succeeds
    // and the count stays the same.
    worker->render();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_EQ(plot.handovers.load(), before);
}

TEST(PlotWorkerLife, UnconvertibleFramesEndTheThreadUntilTheNextOne)
{
    ViewTest::app();
    HLine plot;
    PlotWorker* worker = plot.getPlotWorker();
    auto mono16 = ViewTest::makeFrame(std::vector<uint8_t>(8, 1), 2, 2, 4, 1, Mono16);
    worker->setImageData(mono16);
    worker->render();
    // No abort is sent. The wait succeeds only because the thread ends by itself at a frame it
    // cannot convert.
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_EQ(plot.handovers.load(), 0);
    auto good = ViewTest::makeFrame(std::vector<uint8_t>(4, 1), 2, 2, 2, 1, Mono8);
    // The ended thread does not block the plot: the next good frame starts it again, and exactly
    // one hand-over follows.
    plot.onNewImageData(good, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plot.handovers.load() == 1; }, 10000));
}

TEST_F(LinePlot, WheelZoomStopsAtFiveThousandPixelsAndZoomAsksForPasses)
{
    feed(greyRamp(64, 32));
    GLImageView* gl = m_plot->getGLImgView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl->getCurrentImageInfo().width > 0; }, 5000));
    const auto wheel = [&](int delta) {
        // The vertical angle is what counts for zooming; 120 is one notch of a usual mouse wheel.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        m_plot->onMouseWheel(&event);
    };
    // The redraws of a still image settle: no endless passes.
    QTest::qWait(300);
    int before = m_plot->handovers.load();
    QTest::qWait(300);
    // The second 300 ms must bring no hand-over. It also keeps `before` valid as the starting
    // count for the zoom step below.
    EXPECT_EQ(m_plot->handovers.load(), before);

    // A still image: every zoom step asks for a pass over the last source.
    const float scale = gl->viewrect()->scale();
    wheel(120);
    EXPECT_GT(gl->viewrect()->scale(), scale);
    waitForPass(before);

    // Makes the plot widget wider than the 5000 pixel limit without many zoom steps. Zooming in is
    // then refused, while zooming out still works.
    m_plot->getPlotView()->setGeometry(0, 0, 5200, 300);
    const float zoomed = gl->viewrect()->scale();
    wheel(120);
    EXPECT_EQ(gl->viewrect()->scale(), zoomed);
    wheel(-120);
    EXPECT_LT(gl->viewrect()->scale(), zoomed);

    // Live frames: zooming asks for no pass of its own.
    feed(monoFrame(greyRamp(64, 32)));
    before = m_plot->handovers.load();
    wheel(-120);
    QTest::qWait(100);
    // With live frames the next one brings its own pass, so the zoom step leaves the count alone.
    EXPECT_EQ(m_plot->handovers.load(), before);
}

TEST_F(LinePlot, RoiWindowDragWithTheRightButtonSelects)
{
    ROIWindow* roi = m_plot->getROIWindow();
    ImageViewScrolled* view = roi->getImageViewScrolled();
    GLImageView* gl = view->getGLImgView();
    feed(greyRamp(400, 300));
    view->resize(400, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl->getCurrentImageInfo().width == 400; }, 5000));
    QTest::qWait(50);

    // Both points lie the same distance from the centre, 40 and 30 pixels away, which keeps the
    // drag inside the view.
    const QPoint from = gl->rect().center() - QPoint(40, 30);
    const QPoint to = gl->rect().center() + QPoint(40, 30);
    // Through the window, so that the application's button state follows.
    QWindow* window = view->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, gl->mapTo(view, from));
    EXPECT_TRUE(roi->getRubberBand()->isVisible());
    QTest::mouseMove(window, gl->mapTo(view, to));
    // The band includes both corner pixels, so 80 pixels of movement make it 81 wide.
    EXPECT_EQ(roi->getRubberBand()->geometry(), QRect(from, to).normalized());
    const int before = m_plot->handovers.load();
    QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, gl->mapTo(view, to));
    const QRect selection = roi->getSelectionRect();
    ASSERT_TRUE(selection.isValid());
    EXPECT_EQ(selection.topLeft(), gl->getTransformedPos(from));
    const double zoom = roi->zoomPercentage();
    // The band's width is converted to image pixels and cut, not rounded: at a zoom of 70 %, 81 *
    // 100 / 70 = 115.7 would become 115.
    EXPECT_EQ(selection.width(), static_cast<int>(std::trunc(81 * 100.0 / zoom)));
    waitForPass(before);
    EXPECT_EQ(values(m_plot->getGraphData()[Plot::RED]).size(), selection.width());

    // With the middle button the band keeps its size and follows the cursor.
    const QSize size = roi->getRubberBand()->size();
    const QPoint hover = gl->rect().center();
    // Moves the cursor away from the drag's end point before the press, so the band has to jump to
    // it.
    QTest::mouseMove(window, gl->mapTo(view, hover));
    QTest::mousePress(window, Qt::MiddleButton, Qt::NoModifier, gl->mapTo(view, hover));
    QTest::mouseMove(window, gl->mapTo(view, hover + QPoint(15, 10)));
    // The band's top left corner sits at the cursor itself, not at the offset where the press took
    // hold of it.
    EXPECT_EQ(roi->getRubberBand()->geometry(), QRect(hover + QPoint(15, 10), size));
    QTest::mouseRelease(window, Qt::MiddleButton, Qt::NoModifier, gl->mapTo(view, hover + QPoint(15, 10)));
}
