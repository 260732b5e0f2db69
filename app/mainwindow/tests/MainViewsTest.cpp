// The main window's view handling on the simulated camera: the data-stream
// list, viewer panels made, switched and closed with their list entries,
// tab positions and streams, the stream listeners handing frames to the
// panels (with and without frame synchronisation), the stream snapshots,
// and still images from files.
#include "mainwindow/QLVMainWindow.h"

#include "DeviceRig.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "device/DataStreamSynchronizer.h"
#include "dialogs/discoveryMetaTypes.h"
#include "display/CentralDisplay.h"
#include "display/CentralViewer.h"
#include "display/ConfigureCentralDisplay.h"
#include "display/CustomSplitter.h"
#include "display/CustomTabWidget.h"
#include "views/ImgFileUtil.h"

#include "core/Log.h"
#include "kyrFeatures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QTabBar>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Reaches the window's private view state for the checks.
struct MainViewsTestAccess {
    static size_t listenerCount(const QLVMainWindow& w) { return w.m_streamListeners.size(); }
    // The stream pointer serves only as a key and is not dereferenced here, so the question can
    // also be put for a stream that has just been closed.
    static bool hasListener(const QLVMainWindow& w, DataStreamQt* s) { return w.m_streamListeners.count(s) == 1; }
    static DataStreamSynchronizer* synchronizer(const QLVMainWindow& w) { return w.m_frameSynchronizer; }
    static void triggerSync(QLVMainWindow& w, bool on) { w.onFrameSynchronizationTriggered(on); }
    static void syncedReport(QLVMainWindow& w, bool allInSync) { w.onSyncedImageData(allInSync); }
    static bool showLocalImage(QLVMainWindow& w, const QString& path) { return w.showLocalImage(path); }
    // Emits the signal that QTabWidget sends when a tab's close button is clicked, so a test
    // closes a panel through the window's own handling instead of deleting the widget behind its
    // back. The index is the position at the time of the call and shifts for later tabs once one
    // is gone.
    static void closeTab(CustomTabWidget* t, int index) { emit t->tabCloseRequested(index); }
    static bool hasSnapshot(QLVMainWindow& w, const QString& name)
    {
        // The snapshots are read under the registry's mutex because the stream threads may be
        // handing on frames at the same moment. The lock is taken in here, so callers need not
        // hold it.
        std::lock_guard<StreamPanelRegistry::Mutex> lock(w.m_streamPanels.mutex());
        return w.m_imageSnapshots.count(name) == 1;
    }
    // Returns a copy of the counters as they are now. A test has to ask again after events have
    // run, since an earlier copy does not move on.
    static StreamSnapshots::Requests snapshotRequests(const QLVMainWindow& w) { return w.m_imageSnapshots.requests(); }
    // Held, it keeps the listeners from handing on frames.
    static StreamPanelRegistry::Mutex& panelMutex(QLVMainWindow& w) { return w.m_streamPanels.mutex(); }
};

namespace {

using devtest::waitFor;

// A connection to a lambda that counts into a test's locals, undone when the
// test's scope ends: the window's teardown closes the panels and emits again.
class ScopedConnection {
public:
    explicit ScopedConnection(QMetaObject::Connection connection) : m_connection(std::move(connection)) {}
    ~ScopedConnection() { QObject::disconnect(m_connection); }
    // Needed because a std::vector of these objects moves its elements when it grows. The move
    // empties the source's connection, so the destructor of the moved-from object disconnects
    // nothing and the connection lives on in the new one.
    ScopedConnection(ScopedConnection&& other) noexcept : m_connection(std::move(other.m_connection)) {}
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

private:
    QMetaObject::Connection m_connection;
};

// ---------------------------------------------------------------- the log
class LogCapture : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Creates the sink on the first call and returns that same one afterwards, so the process
    // logger gets it once however many tests ask. Its records pile up over all the tests of a run:
    // take a count before the action and compare the difference, rather than expecting a total
    // that starts at zero.
    static std::shared_ptr<LogCapture> install()
    {
        static std::shared_ptr<LogCapture> sink = [] {
            auto s = std::make_shared<LogCapture>();
            // Without a process logger the sink is still created and returned, but hangs on
            // nothing, so its counts stay at zero. The static initialiser runs once and does not
            // try again later.
            if (auto logger = KYR::Logger::processLogger()) {
                logger->sinks().push_back(s);
            }
            return s;
        }();
        return sink;
    }
    // Counts the records that have exactly this level, not this level and above, and whose text
    // contains the part, with upper and lower case kept apart. A part that fits a whole family of
    // messages therefore counts them together.
    int count(spdlog::level::level_enum level, const std::string& part)
    {
        // The base class holds its own mutex while it calls sink_it_, but count() does not go
        // through the base class. This second mutex is what keeps a test's reading apart from
        // another thread's logging.
        std::lock_guard<std::mutex> lock(m_records);
        int n = 0;
        for (const auto& r : m_list) {
            n += r.first == level && r.second.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::lock_guard<std::mutex> lock(m_records);
        // The payload is only a view into the memory of the logging call, so the text is copied
        // before that call returns.
        m_list.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::mutex m_records;
    std::vector<std::pair<spdlog::level::level_enum, std::string>> m_list;
};

// ---------------------------------------------------------------- a viewer that records
// Every live frame a viewer was handed, known weakly: outlives the viewer.
class FramesSeen {
public:
    // Runs on the thread that delivers the frame while a test may be reading the counts, hence the
    // mutex. The shared pointer turns into a weak one on being stored, so noting a frame does not
    // keep its buffer from going back.
    void add(const BaseImageContainerPtr& frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(frame);
    }
    // Counts each frame handed over since the start, also those released long ago, so it can only
    // grow. That lets tests use it as a progress mark: remember it, then wait for it to rise.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    // How many of them someone still holds.
    size_t held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        // An expired entry is a frame whose last owner has let go. With ten frames noted, of which
        // the viewer and the snapshot still hold one each, the result is 2; if both hold the same
        // frame, it is 1.
        for (const auto& frame : m_frames) {
            n += frame.expired() ? 0 : 1;
        }
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<KYR::Frame>> m_frames;
};

// Keeps only the last live frame, so that the stream's buffers go back as
// they would from a real viewer; notes every live frame in `seen`, if given.
class SpyViewer : public CentralViewer {
public:
    // The address is kept only to compare whether two panels got the same object. The frame may be
    // gone by then, so it must not be dereferenced; that is why the number is copied out on
    // arrival, with -1 standing for a null frame.
    struct Seen {
        const KYR::Frame* frame;
        int64_t number;
    };

    // The viewer shares the record with the test, which can therefore still ask for held frames
    // after the window has destroyed the viewer.
    SpyViewer(const std::shared_ptr<ConfigData>& config, QWidget* parent, std::shared_ptr<FramesSeen> seen = nullptr)
        : CentralViewer(config, parent), m_seen(std::move(seen))
    {
    }

    GLImageView* getGLImgView() const override { return nullptr; }
    void onNewImageData(const QImage&, bool) override {}
    void onNewImageData(BaseImageContainerPtr frame, bool still) override
    {
        // Frames can come from a stream's thread while the test reads on the GUI thread, so the
        // lists and the last frame are touched only under this mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Still frames are all kept with strong pointers and leave early: they count neither as
        // live frames nor in the shared record, and do not replace the last live frame. The live
        // counts thus stay free of snapshots that a test sends in between.
        if (still) {
            m_still.push_back(frame);
            return;
        }
        m_live.push_back({frame.get(), frame ? frame->number() : -1});
        if (m_seen) {
            m_seen->add(frame);
        }
        // Replacing the pointer gives up the frame before it, so this viewer ties up at most one
        // of the stream's buffers.
        m_last = frame;
        // A widget's thread() is the GUI thread here. The flag stays set once one live frame has
        // come from elsewhere, so a false reading means that every live frame so far arrived on
        // the GUI thread.
        if (QThread::currentThread() != thread()) {
            m_offGuiThread = true;
        }
    }
    void onUpdateImageData(BaseImageContainerPtr, bool) override {}

    // Returns a copy, so a test can walk through it without the lock while more frames come in.
    std::vector<Seen> live()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live;
    }
    BaseImageContainerPtr last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    // Gives up the viewer's own hold on a frame. After it, FramesSeen::held() shows only what
    // others still keep, such as the window's snapshot.
    void dropLast()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last.reset();
    }
    std::vector<BaseImageContainerPtr> still()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_still;
    }
    size_t liveCount() { return live().size(); }
    bool offGuiThread() const { return m_offGuiThread; }

private:
    std::mutex m_mutex;
    std::shared_ptr<FramesSeen> m_seen;
    std::vector<Seen> m_live;
    BaseImageContainerPtr m_last;
    std::vector<BaseImageContainerPtr> m_still;
    std::atomic<bool> m_offGuiThread{false};
};

// Sleeps, running no events, until `seen` has `more` frames more.
bool waitWithoutEvents(FramesSeen& seen, size_t more)
{
    // The target is set from the count at the call, so frames seen earlier do not help. With 7
    // seen and 3 more wanted, it returns true at 10, or false once ten seconds have passed.
    const size_t target = seen.count() + more;
    QElapsedTimer timer;
    timer.start();
    while (seen.count() < target) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        // A plain sleep instead of an event loop is the point: whatever has been posted to the GUI
        // thread stays waiting, so a test can look at a request that has not run yet.
        QThread::msleep(1);
    }
    return true;
}

// The same image: number, size and bytes.
void expectSameImage(const KYR::Frame& copy, const KYR::Frame& frame)
{
    EXPECT_EQ(copy.number(), frame.number());
    // A fatal check, because memcmp below reads the copy's length from both images. It leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(copy.dataSizeBytes(), frame.dataSizeBytes());
    ASSERT_GT(copy.dataSizeBytes(), 0u);
    EXPECT_EQ(std::memcmp(copy.data(), frame.data(), copy.dataSizeBytes()), 0);
}

// The spy is created as a child of the panel and then put in as its viewer, so the test does not
// delete it. The returned pointer is borrowed and good only as long as the panel keeps this
// viewer.
SpyViewer* spyOn(CentralDisplay* panel, const std::shared_ptr<ConfigData>& config)
{
    auto* spy = new SpyViewer(config, panel);
    panel->setCentralViewer(spy);
    return spy;
}

// Each list item carries its stream's description under Qt::UserRole, and the panels that show the
// stream under the role after it, which panelsOf() reads.
KYR::kyrDataStreamInfo infoOf(QListWidgetItem* item)
{
    return item->data(Qt::UserRole).value<KYR::kyrDataStreamInfo>();
}

// An item without stored panels gives an empty list here, just like an item that stores an empty
// one. Tests that must tell these apart ask the raw data with isValid().
QList<CentralDisplay*> panelsOf(QListWidgetItem* item)
{
    return item->data(Qt::UserRole + 1).value<QList<CentralDisplay*>>();
}

// ---------------------------------------------------------------- the fixture
class MainViews : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::install(); }
    void TearDown() override
    {
        // The order matters: first the acquisitions stop, then the window closes and is destroyed,
        // and the rig goes last because the window's devices come from its simulator. A test that
        // failed early may have left any of these steps undone, or may have no window at all.
        if (window) {
            for (const auto& entry : window->deviceManager().getDevicesMap()) {
                if (entry.second->isOpen()) {
                    // A stop that throws is swallowed, so that the remaining devices, the window
                    // and the rig are still taken down and the next test starts afresh.
                    try {
                        entry.second->stopAcquisition();
                    } catch (...) {
                    }
                }
            }
            window->close();
            window.reset();
        }
        rig.reset();
    }

    // Starts the simulator with `json` and a window, and opens its devices
    // under the given ids.
    void start(const std::string& json, const std::vector<unsigned long>& ids)
    {
        rig = std::make_unique<devtest::Rig>(json);
        window = std::make_unique<QLVMainWindow>();
        window->show();
        for (size_t i = 0; i < ids.size(); ++i) {
            // The position in `ids` chooses the simulated device and the value is the id that the
            // window knows it by. With {12, 3}, simulated device 0 becomes 12 and simulated device
            // 1 becomes 3, so serial numbers go by position, not by id.
            window->openDevice(static_cast<int>(ids[i]), rig->sim.device(static_cast<int>(i)),
                               KYR::KYR_ACCESS_CONTROL, 2000);
            ASSERT_NE(window->deviceManager().getDevice(ids[i]), nullptr);
        }
    }

    QListWidget* list() const { return window->findChild<QListWidget*>("streamsListWidget"); }
    QLV::IDevice* device(unsigned long id) const { return window->deviceManager().getDevice(id); }
    // QList::value(0) gives a null pointer on an empty list instead of failing, so this may be
    // asked when no tab widget exists; the caller has to check.
    CustomTabWidget* firstTabs() const { return window->centralSplitter()->getViewTabWidgets().value(0); }
    std::shared_ptr<ConfigData> config() const { return window->getConfigDataPtr(); }
    QTabWidget* featureTabs() const { return window->findChild<QTabWidget*>("featureTreeTabWidget"); }
    // Counts the tabs by their title, so it tells how many data streams have a feature tree but
    // not which ones.
    int dataStreamTabs() const
    {
        int n = 0;
        for (int i = 0; i < featureTabs()->count(); ++i) {
            n += featureTabs()->tabText(i) == "Data Stream" ? 1 : 0;
        }
        return n;
    }

    // Declared before the window, so that it is destroyed after it even if the members are taken
    // down without TearDown having emptied them.
    std::unique_ptr<devtest::Rig> rig;
    std::unique_ptr<QLVMainWindow> window;
};

// ---------------------------------------------------------------- data-stream list

TEST_F(MainViews, OneStreamDeviceGetsOneCheckedHiddenItemAndTheDefaultPanel)
{
    start(devtest::config(1, 1), {0});
    ASSERT_EQ(list()->count(), 1);
    QListWidgetItem* item = list()->item(0);
    EXPECT_EQ(item->text(), "Data stream #0 Device ID #0");
    EXPECT_EQ(item->checkState(), Qt::Checked);
    EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list()->isHidden());

    const std::vector<CentralDisplay*> panels = window->getAllCentralDisplays();
    ASSERT_EQ(panels.size(), 1u);
    CentralDisplay* panel = panels.front();
    EXPECT_EQ(window->getActiveCentralDisplay(), panel);
    EXPECT_EQ(panelsOf(item), QList<CentralDisplay*>{panel});
    EXPECT_EQ(panel->getCurrentDataStreamName(), QString(infoOf(item).streamName));
    ASSERT_NE(firstTabs(), nullptr);
    // A newly made panel has a title with a bare hyphen. After a change of stream or view type the
    // title is set anew with spaces around the hyphen, so the tests compare two different
    // spellings on purpose.
    EXPECT_EQ(firstTabs()->tabText(0), "SN:" + QString::fromStdString(objtest::serialOf(0)) + "-All Channel");
    EXPECT_EQ(panel->getTabPosIndex(), 0);
    DataStreamQt* stream = device(0)->getDataStream(0);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_TRUE(MainViewsTestAccess::hasListener(*window, stream));
    EXPECT_EQ(dataStreamTabs(), 1);

    // Opening an open stream again adds no second tab.
    EXPECT_EQ(window->getDataStreamOpened(device(0), infoOf(item), stream), 0);
    EXPECT_EQ(dataStreamTabs(), 1);
    // Without a device the call reports -1 although this stream is already open, which the call
    // before it answered with 0.
    EXPECT_EQ(window->getDataStreamOpened(nullptr, infoOf(item), stream), -1);
}

TEST_F(MainViews, TwoDevicesAreListedAndLookedUpByTheirIds)
{
    // The ids are given in falling order so that the two orders can be told apart: the list
    // follows the order of opening, device 12 and then 3, while getAllDataStreams() follows the
    // ids.
    start(devtest::config(2, 3), {12, 3});
    ASSERT_EQ(list()->count(), 6);
    EXPECT_FALSE(list()->isHidden());
    EXPECT_EQ(list()->item(0)->text(), "Data stream #0 Device ID #12");
    EXPECT_EQ(list()->item(3)->text(), "Data stream #0 Device ID #3");
    EXPECT_EQ(list()->item(4)->text(), "Data stream #1 Device ID #3");
    for (int i = 0; i < 6; ++i) {
        // Each device brings three items, so i % 3 is 0 for items 0 and 3: the first stream of
        // each device is checked and the other four are not.
        EXPECT_EQ(list()->item(i)->checkState(), i % 3 == 0 ? Qt::Checked : Qt::Unchecked) << i;
    }

    // Streams in ascending device id: device 3's first.
    const QList<DataStreamQt*> streams = window->getAllDataStreams();
    ASSERT_EQ(streams.size(), 6);
    EXPECT_EQ(streams.front(), device(3)->getDataStream(0));
    EXPECT_EQ(streams.back(), device(12)->getDataStream(2));

    const KYR::kyrDataStreamInfo second12 = infoOf(list()->item(1));
    EXPECT_EQ(window->getDeviceByStreamName(second12.streamName), device(12));
    EXPECT_EQ(window->getDeviceByStreamInfo(second12), device(12));
    EXPECT_EQ(window->findDataStreamListWidgetItem(QString(second12.streamName)), list()->item(1));
    EXPECT_EQ(window->findDataStreamListWidgetItem(second12), list()->item(1));
    EXPECT_EQ(window->getAllDataStreamNames(device(12)).value(1), QString(second12.streamName));
    EXPECT_TRUE(window->getAllDataStreamNames(nullptr).isEmpty());

    // Starts as true so that the check below proves the call itself has cleared it.
    bool found = true;
    const KYR::kyrDataStreamInfo none = window->getDataStreamInfoFromListWidget("no such stream", found);
    EXPECT_FALSE(found);
    EXPECT_EQ(none.streamId[0], '\0');
    EXPECT_EQ(none.streamName[0], '\0');
    EXPECT_EQ(none.index, 0u);
    EXPECT_EQ(window->getDeviceByStreamName("no such stream"), nullptr);

    // Checking a stream of device 3 makes its panel for device 3.
    list()->item(4)->setCheckState(Qt::Checked);
    const QList<CentralDisplay*> made = panelsOf(list()->item(4));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.front()->getDevSerialNumberr(), QString::fromStdString(objtest::serialOf(1)));
    EXPECT_TRUE(device(3)->getDataStream(1)->isOpen());
    // The stream with the same index on the other device stays closed, which shows that the panel
    // was made by device and index together and not by the index alone.
    EXPECT_FALSE(device(12)->getDataStream(1)->isOpen());

    // Removing device 12's items leaves device 3's in place.
    window->clearDeviceStreamList(device(12));
    // Six items less device 12's three leave three. What was item 4 is now item 1, and it must
    // still carry the panel list made above.
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text(), "Data stream #0 Device ID #3");
    EXPECT_EQ(panelsOf(list()->item(1)), made);
}

TEST_F(MainViews, RecordingProducerChecksFourStreamsAndConfiguresTheirBuffers)
{
    start(devtest::config(1, 4, "selvane_producer.cti"), {0});
    ASSERT_EQ(list()->count(), 4);
    // With this producer file all four streams start checked, whereas the default one in the test
    // above checks just the first stream of each device.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list()->item(i)->checkState(), Qt::Checked) << i;
    }
    const KYR::kyrDataStreamInfo third = infoOf(list()->item(2));
    // Being checked in the list has not yet given the stream a buffer count. Opening it through
    // getDataStreamOpened() stores one, 64 here, under the stream's id.
    EXPECT_FALSE(config()->hasNumImageBuffers(third.streamId));
    EXPECT_EQ(window->getDataStreamOpened(device(0), third, device(0)->getDataStream(2)), 0);
    EXPECT_TRUE(config()->hasNumImageBuffers(third.streamId));
    EXPECT_EQ(config()->getNumImageBuffers(third.streamId), 64u);
}

// ---------------------------------------------------------------- panels

TEST_F(MainViews, ClosingPanelsUpdatesTabPositionsListsAndStreams)
{
    start(devtest::config(1, 2), {0});
    CustomTabWidget* tabs = firstTabs();
    QListWidgetItem* first = list()->item(0);
    const KYR::kyrDataStreamInfo info = infoOf(first);
    CentralDisplay* a = window->getAllCentralDisplays().front();
    // Two more panels for the same stream. The last argument selects the view type; 5 yields the
    // panel whose title ends in Histogram below.
    CentralDisplay* b = window->createCentralDisplayWidget(device(0), tabs, info, 1);
    CentralDisplay* c = window->createCentralDisplayWidget(device(0), tabs, info, 5);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // The panel made last becomes the active one, while the item's list keeps them in the order
    // they were made.
    EXPECT_EQ(window->getActiveCentralDisplay(), c);
    EXPECT_EQ(tabs->tabText(2), "SN:" + QString::fromStdString(objtest::serialOf(0)) + "-Histogram");
    EXPECT_EQ(c->getTabPosIndex(), 2);
    EXPECT_EQ(panelsOf(first), (QList<CentralDisplay*>{a, b, c}));
    EXPECT_FALSE(window->isAllDataStreamWidgetClosed(info));

    int closeSignals = 0;
    const ScopedConnection counting(QObject::connect(b, &CentralDisplay::closeDataStream, [&] { ++closeSignals; }));
    MainViewsTestAccess::closeTab(tabs, 1); // the middle one
    EXPECT_EQ(closeSignals, 1);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(a->getTabPosIndex(), 0);
    // Closing tab 1 moves the tab behind it from 2 to 1, and the panel's own stored position has
    // to follow. A stale 2 would point past the end of the two tabs left.
    EXPECT_EQ(c->getTabPosIndex(), 1);
    EXPECT_EQ(panelsOf(first), (QList<CentralDisplay*>{a, c}));
    EXPECT_EQ(window->getActiveCentralDisplay(), a);
    // The stream has two panels left, so closing one may neither close the stream nor uncheck its
    // item; only the last panel takes those with it.
    DataStreamQt* stream = device(0)->getDataStream(0);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(first->checkState(), Qt::Checked);

    // Taking a panel out that is not listed stores the list back unchanged.
    window->resetDataStreamListItemUserData(info, true, b);
    EXPECT_EQ(panelsOf(first), (QList<CentralDisplay*>{a, c}));

    // Unchecking the stream closes both remaining panels, the stream, its
    // feature-tree tab and its listener.
    ASSERT_EQ(dataStreamTabs(), 1);
    first->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(window->getAllCentralDisplays().empty());
    // The panel list is removed from the item altogether, not replaced by an empty list, so the
    // test asks the raw data instead of panelsOf().
    EXPECT_FALSE(first->data(Qt::UserRole + 1).isValid());
    EXPECT_EQ(first->checkState(), Qt::Unchecked);
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(MainViewsTestAccess::hasListener(*window, stream));
    EXPECT_EQ(dataStreamTabs(), 0);
    EXPECT_TRUE(window->isAllDataStreamWidgetClosed(info));
    EXPECT_EQ(window->getActiveCentralDisplay(), nullptr);

    // The device is still open: the last tab widget shows the placeholder;
    // checking the stream again gives a panel in it.
    ASSERT_EQ(window->centralSplitter()->getViewTabWidgets().size(), 1);
    EXPECT_NE(tabs->findChild<QWidget*>("AddTabIcon"), nullptr);
    first->setCheckState(Qt::Checked);
    ASSERT_EQ(panelsOf(first).size(), 1);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_TRUE(MainViewsTestAccess::hasListener(*window, stream));
}

TEST_F(MainViews, SwitchingAPanelsStreamMovesItBetweenTheItems)
{
    start(devtest::config(1, 2), {0});
    CentralDisplay* panel = window->getAllCentralDisplays().front();
    QListWidgetItem* a = list()->item(0);
    QListWidgetItem* b = list()->item(1);
    DataStreamQt* streamA = device(0)->getDataStream(0);
    DataStreamQt* streamB = device(0)->getDataStream(1);
    ASSERT_EQ(b->checkState(), Qt::Unchecked);

    int closeSignals = 0;
    const ScopedConnection counting(QObject::connect(panel, &CentralDisplay::closeDataStream, [&] { ++closeSignals; }));
    // Stands for the user picking another entry: the change of text sets off the panel's own
    // handling. The name has to match an entry, since a box that cannot be edited ignores an
    // unknown text.
    panel->cb_source->setCurrentText(streamB->displayName());
    // The panel reports the old stream as closed once, yet it is the same panel object that turns
    // up in the second item's list below.
    EXPECT_EQ(closeSignals, 1);
    EXPECT_EQ(panel->getCurrentDataStreamName(), streamB->displayName());
    EXPECT_FALSE(a->data(Qt::UserRole + 1).isValid());
    EXPECT_EQ(a->checkState(), Qt::Unchecked);
    EXPECT_EQ(panelsOf(b), QList<CentralDisplay*>{panel});
    EXPECT_EQ(b->checkState(), Qt::Checked);
    // This panel was the only one on the first stream, so that stream closes and loses its
    // listener as the second one opens and gains one.
    EXPECT_FALSE(streamA->isOpen());
    EXPECT_TRUE(streamB->isOpen());
    EXPECT_FALSE(MainViewsTestAccess::hasListener(*window, streamA));
    EXPECT_TRUE(MainViewsTestAccess::hasListener(*window, streamB));
    EXPECT_EQ(firstTabs()->tabText(0), "SN:" + QString::fromStdString(objtest::serialOf(0)) + " - All Channel");
}

TEST_F(MainViews, ClosingAllViewsClosesEveryPanelOnceAndLeavesOneEmptyTabWidget)
{
    start(devtest::config(1, 2), {0});
    list()->item(1)->setCheckState(Qt::Checked);
    ASSERT_EQ(window->getAllCentralDisplays().size(), 2u);
    // The split takes the current tab with it, so the second panel has to be in front before the
    // request.
    firstTabs()->setCurrentIndex(1);
    emit firstTabs()->newHorizontalSplitViewRequested(); // a second tab widget with the second panel
    ASSERT_EQ(window->centralSplitter()->getViewTabWidgets().size(), 2);

    std::map<CentralDisplay*, int> closeSignals;
    // Declared after the map that the lambdas count into, so the connections are undone before the
    // map goes.
    std::vector<ScopedConnection> counting;
    for (CentralDisplay* panel : window->getAllCentralDisplays()) {
        // The panel is captured by value, since the loop variable changes on each turn. The size
        // of the map then shows how many panels reported, and each value how often.
        counting.emplace_back(QObject::connect(panel, &CentralDisplay::closeDataStream,
                                               [&closeSignals, panel] { ++closeSignals[panel]; }));
    }
    // Called by name through the meta-object system. Window and test share a thread, so the call
    // runs at once and has returned before the next line; the events processed there cover what it
    // has posted.
    QMetaObject::invokeMethod(window.get(), "closeAllCentralTabWidgets");
    QCoreApplication::processEvents();
    EXPECT_EQ(closeSignals.size(), 2u);
    for (const auto& entry : closeSignals) {
        EXPECT_EQ(entry.second, 1);
    }
    EXPECT_TRUE(window->getAllCentralDisplays().empty());
    ASSERT_EQ(window->centralSplitter()->getViewTabWidgets().size(), 1);
    EXPECT_EQ(firstTabs()->count(), 0);
    // This empty tab widget has no placeholder, unlike the one left when the last panel is closed
    // alone while its device is open.
    EXPECT_EQ(firstTabs()->findChild<QWidget*>("AddTabIcon"), nullptr);
    EXPECT_FALSE(device(0)->getDataStream(0)->isOpen());
    EXPECT_FALSE(device(0)->getDataStream(1)->isOpen());
    EXPECT_EQ(MainViewsTestAccess::listenerCount(*window), 0u);
}

TEST_F(MainViews, SwitchingTabsSetsTheActivePanel)
{
    start(devtest::config(1, 2), {0});
    list()->item(1)->setCheckState(Qt::Checked);
    CustomTabWidget* tabs = firstTabs();
    ASSERT_EQ(tabs->count(), 2);
    ASSERT_EQ(tabs->currentIndex(), 0);
    // Created after the window is set up, so that it counts just the two switches made here. The
    // signal's first argument is the index of the new tab.
    QSignalSpy changed(window.get(), &QLVMainWindow::activeCentralDisplayChanged);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(window->getActiveCentralDisplay(), tabs->widget(1));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.front().front().toInt(), 1);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(window->getActiveCentralDisplay(), tabs->widget(0));
    EXPECT_EQ(changed.size(), 2);
}

// ---------------------------------------------------------------- listeners

TEST_F(MainViews, EveryFrameOfAStreamReachesAllItsPanelsOnTheStreamsThread)
{
    start(devtest::config(1, 1), {0});
    const KYR::kyrDataStreamInfo info = infoOf(list()->item(0));
    CentralDisplay* a = window->getAllCentralDisplays().front();
    CentralDisplay* b = window->createCentralDisplayWidget(device(0), firstTabs(), info, 1);
    ASSERT_NE(b, nullptr);
    SpyViewer* spyA = spyOn(a, config());
    SpyViewer* spyB = spyOn(b, config());
    const QString name = info.streamName;
    EXPECT_FALSE(MainViewsTestAccess::hasSnapshot(*window, name));

    // A snapshot sent before any frame does nothing.
    window->sendImageDataSnapshot(a);
    EXPECT_TRUE(spyA->still().empty());

    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    // Waits for both panels to have five frames, so that the comparison below does not pass on two
    // empty lists.
    ASSERT_TRUE(waitFor([&] { return spyA->liveCount() >= 5 && spyB->liveCount() >= 5; }));
    device(0)->stopAcquisition();

    const auto framesA = spyA->live();
    const auto framesB = spyB->live();
    // Compared only after the stop, when no frame can have reached one panel and not yet the
    // other. The lists must match in length, since the loop below uses one index for both.
    ASSERT_EQ(framesA.size(), framesB.size());
    std::set<int64_t> numbers;
    for (size_t i = 0; i < framesA.size(); ++i) {
        // One frame per buffer, the same for both panels.
        EXPECT_EQ(framesA[i].frame, framesB[i].frame) << i;
        EXPECT_EQ(framesA[i].number, framesB[i].number) << i;
        numbers.insert(framesA[i].number);
    }
    // A set drops repeats, so equal sizes mean that no frame number came twice.
    EXPECT_EQ(numbers.size(), framesA.size());
    EXPECT_TRUE(spyA->offGuiThread());

    // The snapshot is a copy of the last frame, sent as a still frame.
    EXPECT_TRUE(MainViewsTestAccess::hasSnapshot(*window, name));
    window->sendImageDataSnapshot(b);
    ASSERT_EQ(spyB->still().size(), 1u);
    const BaseImageContainerPtr last = spyB->last();
    const BaseImageContainerPtr copy = spyB->still().front();
    ASSERT_TRUE(last);
    // Another object with the same number and bytes is what makes it a copy. Holding the camera's
    // own frame would keep one of the stream's buffers.
    EXPECT_NE(copy.get(), last.get());
    EXPECT_EQ(copy->number(), last->number());
    ASSERT_EQ(copy->dataSizeBytes(), last->dataSizeBytes());
    EXPECT_EQ(std::memcmp(copy->data(), last->data(), copy->dataSizeBytes()), 0);

    window->clearImageSnapshot();
    window->sendImageDataSnapshot(b);
    // Still one: after the clearing there is nothing to send, and the call passes over it without
    // handing out an empty frame.
    EXPECT_EQ(spyB->still().size(), 1u);

    // A second listener for the same stream adds nothing.
    window->createDatastreamListener(device(0)->getDataStream(0));
    EXPECT_EQ(MainViewsTestAccess::listenerCount(*window), 1u);

    // The image buffer takes each frame once, however many panels show it
    // (the stream then delivers on the GUI thread).
    DataStreamQt* stream = device(0)->getDataStream(0);
    std::atomic<int> buffered{0};
    // The lambda has no receiver object, so it runs on whichever thread emits the signal. That is
    // why the counter is atomic.
    const ScopedConnection counting(
        QObject::connect(stream, &DataStreamQt::sendImageDataToBuffer, [&](KYR::Frame*) { ++buffered; }));
    stream->sendImageDataToBufferEnabled(true);
    const size_t before = spyA->liveCount();
    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return spyA->liveCount() >= before + 5; }));
    device(0)->stopAcquisition();
    // In this mode the frames are delivered on the GUI thread, so some may still be queued after
    // the stop. They have to be worked off before the counts are compared.
    QCoreApplication::processEvents();
    stream->sendImageDataToBufferEnabled(false);
    // For n frames the buffer signal comes n times and not 2n, although two panels show the
    // stream. The frames from the first grab are taken off through `before`.
    EXPECT_EQ(static_cast<size_t>(buffered.load()), spyA->liveCount() - before);
    EXPECT_EQ(spyA->liveCount(), spyB->liveCount());
}

TEST_F(MainViews, TheSnapshotIsCopiedOnTheGuiThreadAndHoldsNoBufferPastAStopOrAClose)
{
    start(devtest::config(1, 1), {0});
    CentralDisplay* panel = window->getAllCentralDisplays().front();
    auto seen = std::make_shared<FramesSeen>();
    auto* viewer = new SpyViewer(config(), panel, seen);
    panel->setCentralViewer(viewer);
    const QString name = panel->getCurrentDataStreamName();
    // The later waits are multiples of this number. Four times as many frames as there are buffers
    // can arrive only if buffers keep going back to the stream; a snapshot that held on to its
    // frames would bring it to a standstill.
    const uint64_t buffers = device(0)->getDataStream(0)->getNumBuffers();
    ASSERT_GT(buffers, 1u);

    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return seen->count() >= 3; }));

    // While the GUI thread runs no events, frame after frame reaches the
    // panel: one copy request waits for the GUI thread, and the snapshot
    // holds no more than the newest frame (the viewer holds one as well).
    ASSERT_TRUE(waitWithoutEvents(*seen, 4 * buffers));
    StreamSnapshots::Requests requests = MainViewsTestAccess::snapshotRequests(*window);
    // Many frames have come in by now, but the difference between posted and finished requests is
    // 1: while one request waits, later frames do not post another.
    EXPECT_EQ(requests.posted - requests.run, 1u);
    // Two is the limit because snapshot and viewer are updated one after the other. In between,
    // the viewer can hold frame 20 while the snapshot already has 21; otherwise both hold the same
    // one.
    EXPECT_LE(seen->held(), 2u);

    // Sent while grabbing, the snapshot is a copy of the newest frame handed
    // to the panels (the listeners wait meanwhile).
    BaseImageContainerPtr first;
    std::vector<uint8_t> firstBytes;
    {
        // With the mutex held no listener can hand on a frame, so the viewer's last frame and the
        // one behind the snapshot are certain to be the same. Without it a newer frame could slip
        // in between the two calls.
        std::lock_guard<StreamPanelRegistry::Mutex> lock(MainViewsTestAccess::panelMutex(*window));
        const BaseImageContainerPtr newest = viewer->last();
        ASSERT_TRUE(newest);
        window->sendImageDataSnapshot(panel);
        ASSERT_EQ(viewer->still().size(), 1u);
        first = viewer->still().front();
        EXPECT_NE(first.get(), newest.get());
        // The pixel memory has to differ as well, not just the frame object, or the still image
        // would change when the camera fills that buffer again.
        EXPECT_NE(first->data(), newest->data());
        expectSameImage(*first, *newest);
        // The bytes are put aside so that the check after many more frames can show that the copy
        // already sent has not been written over.
        firstBytes.assign(first->data(), first->data() + first->dataSizeBytes());
    }
    // Later copies, made on the GUI thread, leave a sent one alone; the next
    // one sent is the newest frame again.
    const size_t sent = seen->count();
    ASSERT_TRUE(waitFor([&] { return seen->count() >= sent + 4 * buffers; }));
    {
        std::lock_guard<StreamPanelRegistry::Mutex> lock(MainViewsTestAccess::panelMutex(*window));
        const BaseImageContainerPtr newest = viewer->last();
        ASSERT_TRUE(newest);
        window->sendImageDataSnapshot(panel);
        ASSERT_EQ(viewer->still().size(), 2u);
        // Makes sure the second still image is a later frame and not the first one sent again.
        EXPECT_GT(newest->number(), first->number());
        expectSameImage(*viewer->still().back(), *newest);
    }
    EXPECT_EQ(std::vector<uint8_t>(first->data(), first->data() + first->dataSizeBytes()), firstBytes);

    // A stop with a copy request still waiting: the snapshot lets go of its
    // frame at once and keeps the newest frame's copy.
    ASSERT_TRUE(waitWithoutEvents(*seen, 3));
    requests = MainViewsTestAccess::snapshotRequests(*window);
    // A condition for the case to mean something: a copy must still be waiting at the moment of
    // the stop. If it had run already, the stop would have nothing to settle.
    ASSERT_EQ(requests.posted - requests.run, 1u);
    device(0)->stopAcquisition();
    int64_t newestNumber = -1;
    std::vector<uint8_t> newestBytes;
    {
        const BaseImageContainerPtr newest = viewer->last();
        ASSERT_TRUE(newest);
        // Number and bytes are copied out and the strong pointer ends with this block. If it lived
        // on, the test itself would keep the frame and the count of held frames below could not
        // fall to 0.
        newestNumber = newest->number();
        newestBytes.assign(newest->data(), newest->data() + newest->dataSizeBytes());
    }
    viewer->dropLast();
    // The viewer has just let go of its frame, so zero means that the snapshot, too, has given up
    // the camera's frame and lives on its copy.
    EXPECT_EQ(seen->held(), 0u);
    KYRSimBufferCounters counters = rig->sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u);
    EXPECT_LE(counters.handedOut - counters.requeued, buffers); // only those flushed at the stop
    window->sendImageDataSnapshot(panel);
    // The third still image, after the two sent while grabbing. No event has run since the stop,
    // so the copy must have been made by the stop itself, not by the waiting request.
    ASSERT_EQ(viewer->still().size(), 3u);
    const BaseImageContainerPtr last = viewer->still().back();
    EXPECT_EQ(last->number(), newestNumber);
    EXPECT_EQ(std::vector<uint8_t>(last->data(), last->data() + last->dataSizeBytes()), newestBytes);

    // The device closes while grabbing, with a copy request waiting: no
    // frame of its stream is held afterwards, and the snapshot stays.
    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    const size_t restarted = seen->count();
    ASSERT_TRUE(waitFor([&] { return seen->count() >= restarted + 2 * buffers; }));
    ASSERT_TRUE(waitWithoutEvents(*seen, 3));
    requests = MainViewsTestAccess::snapshotRequests(*window);
    ASSERT_EQ(requests.posted - requests.run, 1u);
    window->closeDevice(0);
    // From here on the test asks the shared record and the window, not the viewer pointer, because
    // the closing may have taken the panel and its viewer along.
    EXPECT_EQ(device(0), nullptr);
    EXPECT_EQ(seen->held(), 0u);
    EXPECT_TRUE(MainViewsTestAccess::hasSnapshot(*window, name));
    EXPECT_EQ(rig->sim.counters(0).refusedQueues, 0u);

    EXPECT_TRUE(waitFor([&] {
        // The request left waiting by the close must still be finished. The lambda writes to the
        // outer variable, so the check after the wait sees the final counters, with never more
        // than one request pending in the whole test.
        requests = MainViewsTestAccess::snapshotRequests(*window);
        return requests.posted == requests.run;
    }));
    EXPECT_EQ(requests.mostPending, 1u);
}

TEST_F(MainViews, SynchronisedFramesArriveInRoundsOnTheGuiThread)
{
    start(devtest::config(1, 2), {0});
    list()->item(1)->setCheckState(Qt::Checked);
    const std::vector<CentralDisplay*> panels = window->getAllCentralDisplays();
    ASSERT_EQ(panels.size(), 2u);
    SpyViewer* spy0 = spyOn(panels[0], config());
    SpyViewer* spy1 = spyOn(panels[1], config());
    ASSERT_EQ(MainViewsTestAccess::listenerCount(*window), 2u);

    // Synchronising swaps the way of delivery: the listeners on the single streams go and one
    // synchroniser takes their place, so a frame cannot reach a panel by both ways.
    MainViewsTestAccess::triggerSync(*window, true);
    EXPECT_EQ(MainViewsTestAccess::listenerCount(*window), 0u);
    ASSERT_NE(MainViewsTestAccess::synchronizer(*window), nullptr);

    // Both streams fill all their buffers while the GUI thread is busy, and
    // only one report finds them in step: the views still go on.
    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    QElapsedTimer busy;
    busy.start();
    // Waits in sleeps, so no report is handled meanwhile, until both streams have filled at least
    // five buffers or five seconds have gone by.
    while ((rig->sim.counters(0).filled < 5 || rig->sim.counters(1).filled < 5) && busy.elapsed() < 5000) {
        QThread::msleep(5);
    }
    QThread::msleep(50);
    // Throws away the reports queued for the window. The one sent by hand next is then the only
    // one known to it, and the frames that follow must all grow out of that single report.
    QCoreApplication::removePostedEvents(window.get(), QEvent::MetaCall);
    MainViewsTestAccess::syncedReport(*window, true);
    ASSERT_TRUE(waitFor([&] { return spy0->liveCount() >= 8 && spy1->liveCount() >= 8; }));
    device(0)->stopAcquisition();
    QCoreApplication::processEvents();
    EXPECT_FALSE(spy0->offGuiThread());
    EXPECT_FALSE(spy1->offGuiThread());
    // Frames go out newest first and never twice.
    for (SpyViewer* spy : {spy0, spy1}) {
        const auto seen = spy->live();
        for (size_t i = 1; i < seen.size(); ++i) {
            // Greater, not just different: numbers may be skipped, as in 3, 7, 8, because older
            // frames are passed over, but going back or repeating one fails.
            EXPECT_GT(seen[i].number, seen[i - 1].number) << i;
        }
    }

    // A report that not every stream is in step is ignored.
    const size_t before = spy0->liveCount();
    MainViewsTestAccess::syncedReport(*window, false);
    EXPECT_EQ(spy0->liveCount(), before);

    // Off again: one listener per open stream, frames from the streams' threads.
    MainViewsTestAccess::triggerSync(*window, false);
    EXPECT_EQ(MainViewsTestAccess::synchronizer(*window), nullptr);
    EXPECT_EQ(MainViewsTestAccess::listenerCount(*window), 2u);
    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    // The flag for frames from another thread was checked as false before this, so its being set
    // below must come from the streams' threads in this second grab.
    ASSERT_TRUE(waitFor([&] { return spy0->liveCount() >= before + 3; }));
    device(0)->stopAcquisition();
    EXPECT_TRUE(spy0->offGuiThread());
}

TEST_F(MainViews, ConvertedFramesReachTheViewsWithTheLastFrameShownAfterTheStop)
{
    start(devtest::config(1, 1), {0});
    auto* camera = dynamic_cast<CameraQt*>(device(0));
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(KYR::kyrSetFeatureString(camera->KYR::Camera::nativeHandle(), "PixelFormat", "BayerRG8",
                                       KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    DataStreamQt* stream = camera->getDataStream(0);
    std::atomic<int64_t> lastReceived{-1};
    // Set before the start, so that the thread for this stream notes the number of the last frame
    // it received. That gives the test a reference that does not depend on the views.
    stream->setThreadFactory(devtest::recordingLastFrame(stream, lastReceived));
    const std::vector<CentralDisplay*> panels = window->getAllCentralDisplays();
    ASSERT_EQ(panels.size(), 1u);
    SpyViewer* spy = spyOn(panels[0], config());

    // Through the stream's listener, then through synchronised reports.
    for (bool synchronised : {false, true}) {
        MainViewsTestAccess::triggerSync(*window, synchronised);
        const size_t before = spy->liveCount();
        device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
        // Fifty more than before, because the same spy and its list serve both rounds.
        ASSERT_TRUE(waitFor([&] { return spy->liveCount() >= before + 50; })) << synchronised;
        device(0)->stopAcquisition();
        QCoreApplication::processEvents(); // reports still on their way
        const BaseImageContainerPtr shown = spy->last();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->imageInfo().pixelFormat, 0x02180014u);
        // The number has to match exactly: one less would mean that the last frame got lost
        // between being received, converted and shown when the acquisition stopped.
        EXPECT_EQ(shown->number(), lastReceived.load()) << synchronised;
        // The viewer gives up its frame before the next round, and the local pointer ends with
        // this one, so the second start finds no buffer held by the test.
        spy->dropLast();
    }
    MainViewsTestAccess::triggerSync(*window, false);
    EXPECT_EQ(rig->sim.counters(0).refusedQueues, 0u);
}

// Small frames as fast as the camera makes them, in colour (converted) and
// in grey: after the stop the network row shows the stream's final counts,
// also when a record of the statistics thread sent before the stop comes
// after it.
TEST_F(MainViews, TheNetworkRowShowsTheStreamsFinalCountsAfterTheStop)
{
    start(devtest::config(1, 1), {0});
    auto* camera = dynamic_cast<CameraQt*>(device(0));
    ASSERT_NE(camera, nullptr);
    const KYR::kyrHandle handle = camera->KYR::Camera::nativeHandle();
    DataStreamQt* stream = camera->getDataStream(0);
    ASSERT_NE(stream, nullptr);
    const std::vector<CentralDisplay*> panels = window->getAllCentralDisplays();
    ASSERT_EQ(panels.size(), 1u);
    CentralDisplay* panel = panels[0];
    panel->pushButton_3->click();
    ASSERT_TRUE(panel->networkInfosContainer->isVisible());
    for (const char* format : {"BayerRG8", "Mono8"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(KYR::kyrSetFeatureString(handle, "PixelFormat", format, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS);
        ASSERT_EQ(KYR::kyrSetFeatureInt(handle, "Height", 2, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
        // Any text that a record cannot write will do as a mark. Setting it again in each round
        // keeps the final count of the first format from passing for the first record of the
        // second.
        panel->lineEditDrawnImgs->setText("N/A");
        device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
        // Two records of the statistics thread: the second is a second old.
        ASSERT_TRUE(waitFor([&] { return panel->lineEditDrawnImgs->text() != "N/A"; }));
        const QString first = panel->lineEditDrawnImgs->text();
        ASSERT_TRUE(waitFor([&] { return panel->lineEditDrawnImgs->text() != first; }));
        device(0)->stopAcquisition();
        // The condition is never true, so this simply runs for the full 300 milliseconds and
        // ignores the result. Late records get their chance to overwrite the final counts, which
        // is what the test must rule out.
        waitFor([] { return false; }, 300); // records still on their way

        KYR::kyrAcquistionStatistics sdk{};
        ASSERT_EQ(KYR::kyrGetAcquisitionStatistics(stream->KYR::DataStream::nativeHandle(), &sdk), KYR::KYR_SUCCESS);
        // A loss count that reads as negative once taken as signed is not used as a number, and
        // the underruns count instead. A frameLoss of 3 gives 3; one with all 64 bits set reads as
        // -1, so numUnderrun is taken.
        const auto lost = static_cast<int64_t>(sdk.frameLoss) >= 0 ? static_cast<int64_t>(sdk.frameLoss)
                                                                   : static_cast<int64_t>(sdk.numUnderrun);
        EXPECT_EQ(panel->lineEditDrawnImgs->text(), QString::number(sdk.numDelivered));
        EXPECT_EQ(panel->lineEditDroppedImgs->text(), QString::number(lost));
        // The final count must have gone past the first record, otherwise a row that had stopped
        // updating could still pass.
        EXPECT_GT(sdk.numDelivered, first.toULongLong());
    }
}

// ---------------------------------------------------------------- the frame counter

// The clock of the simulated camera's frame generators: frozen at `ns` until
// the next call; a negative `ns` gives them the steady clock again.
bool setCameraClock(int64_t ns)
{
    const char* folder = std::getenv("GENICAM_GENTL64_PATH");
    const std::string path = std::string(folder != nullptr ? folder : ".") + "/KYRSim.cti";
    // RTLD_NOLOAD only finds a library that is already loaded and returns null otherwise. So this
    // reaches the very simulator that the window is using, and fails rather than setting the clock
    // of a fresh one.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto set = library != nullptr ? reinterpret_cast<int (*)(int64_t)>(dlsym(library, "KYRSim_SetClock")) : nullptr;
    return set != nullptr && set(ns) == 0;
}

// Every "Start Grabbing" loads the panel's frame counter from the camera's
// "FrameCount" (the frames sent since the acquisition started), so that two
// grabs in a row each count their own frames. A paced camera on a frozen
// clock makes one frame at the start and one each time the clock moves on by
// a frame time; the start's frame has reached the panel before the counter is
// loaded, so that the camera's count covers it. Frames flow from the moment
// the camera has started, before the device reports the start: the start's
// frame may have been counted already when the report comes.
TEST_F(MainViews, EveryStartLoadsThePanelsFrameCounterFromTheCamera)
{
    start(devtest::config(1, 1), {0});
    auto* camera = dynamic_cast<CameraQt*>(device(0));
    ASSERT_NE(camera, nullptr);
    const KYR::kyrHandle handle = camera->KYR::Camera::nativeHandle();
    constexpr double kLineRate = 1000.0;
    constexpr int64_t kLines = 2;
    // Two lines at 1000 lines a second: 2 * 1000000000 / 1000 = 2000000 ns, or 2 ms for a frame.
    // The divisor repeats kLineRate and must be changed together with it.
    constexpr int64_t kFrameNs = kLines * 1000000000 / 1000;
    ASSERT_EQ(KYR::kyrSetFeatureInt(handle, "Height", kLines, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
    ASSERT_EQ(KYR::kyrSetFeatureFloat(handle, "AcquisitionLineRate", kLineRate, KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    ASSERT_EQ(KYR::kyrSetFeatureBool(handle, "AcquisitionLineRateEnable", true, KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    int64_t now = 1000000000;
    ASSERT_TRUE(setCameraClock(now));
    // Gives the generators their steady clock back on every way out, including a failed ASSERT
    // that returns early. Otherwise the tests that follow would wait for frames from a frozen
    // camera.
    struct SteadyClockAgain {
        ~SteadyClockAgain() { setCameraClock(-1); }
    } steadyClockAgain;

    const std::vector<CentralDisplay*> panels = window->getAllCentralDisplays();
    ASSERT_EQ(panels.size(), 1u);
    CentralDisplay* panel = panels[0];
    EXPECT_EQ(panel->frameCounter(), 0);
    QAction* startGrabbing = window->findChild<QAction*>("actionStart_grabbing");
    ASSERT_NE(startGrabbing, nullptr);
    // What the panel counts once the start's frame has reached it.
    int64_t withStartFrame = 0;
    bool startFrameCounted = false;
    // Holds up the report of the start until the start's frame has been counted, so that the
    // counter is loaded from a camera count that includes it. After 20 seconds it gives up, and
    // the flag stays false.
    const ScopedConnection started(QObject::connect(device(0), &QLV::IDevice::onGrabStart, [&] {
        QElapsedTimer timer;
        timer.start();
        while (panel->frameCounter() < withStartFrame && timer.elapsed() < 20000) {
            QThread::msleep(1);
        }
        startFrameCounted = panel->frameCounter() == withStartFrame;
    }));

    // Grabs of 3 and then 2 frames: the start's frame and one per move.
    for (int frames : {3, 2}) {
        SCOPED_TRACE(frames);
        // The counter still holds the total of the grab before. In the first grab that is 0, so 1
        // is awaited; after three frames it is 3, so 4 is awaited, and the loading then brings it
        // back to 1.
        withStartFrame = panel->frameCounter() + 1;
        startFrameCounted = false;
        startGrabbing->trigger();
        ASSERT_TRUE(startFrameCounted);
        EXPECT_EQ(panel->frameCounter(), 1);
        for (int frame = 2; frame <= frames; ++frame) {
            now += kFrameNs;
            // Half a frame time is added so that the clock stands between two frames and not on an
            // edge. Starting from 1000000000 it is set to 1003000000 and 1005000000, which is 1.5
            // and 2.5 frame times on, so each move is due one more frame.
            ASSERT_TRUE(setCameraClock(now + kFrameNs / 2));
            ASSERT_TRUE(waitFor([&] { return panel->frameCounter() == frame; })) << panel->frameCounter();
        }
        device(0)->stopAcquisition();
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->frameCounter(), frames);
        EXPECT_EQ(panel->lineEditFrameNr->text(), QString::number(frames));
        int64_t sent = -1;
        EXPECT_EQ(KYR::kyrGetFeatureInt(handle, "FrameCount", &sent, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
        EXPECT_EQ(sent, frames);
    }
}

// ---------------------------------------------------------------- still images

TEST_F(MainViews, StillImagesOpenInAStaticPanelAndBadFilesInNone)
{
    start(devtest::config(1, 1), {0});
    QTemporaryDir dir;
    const QString png = dir.filePath("picture.png");
    // The odd width of 9 is found again at the end of the test, where it shows that the image sent
    // anew is the one from this file.
    QImage image(9, 4, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));
    const QString bad = dir.filePath("bad.png");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no image");
    }

    auto log = LogCapture::install();
    const int errorsBefore = log->count(spdlog::level::err, "Created image container is empty.");
    const size_t panelsBefore = window->getAllCentralDisplays().size();
    EXPECT_FALSE(MainViewsTestAccess::showLocalImage(*window, bad));
    EXPECT_FALSE(MainViewsTestAccess::showLocalImage(*window, dir.filePath("missing.tif")));
    // Two more than before: the file without an image and the missing one end in the same message.
    EXPECT_EQ(log->count(spdlog::level::err, "Created image container is empty."), errorsBefore + 2);
    EXPECT_EQ(window->getAllCentralDisplays().size(), panelsBefore);

    ASSERT_TRUE(MainViewsTestAccess::showLocalImage(*window, png));
    CustomTabWidget* tabs = firstTabs();
    const int index = tabs->count() - 1;
    // Position 0 belongs to the camera's panel, so the new one must lie behind it.
    ASSERT_GT(index, 0);
    auto* panel = qobject_cast<CentralDisplay*>(tabs->widget(index));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(tabs->currentWidget(), panel); // shown, not opened behind the camera's panel
    EXPECT_EQ(tabs->tabText(index), "Static Image - All Channel");
    EXPECT_EQ(panel->getCurrentDataStreamName(), "Static Image");
    EXPECT_EQ(panel->getTabPosIndex(), index);
    for (int i = 0; i < list()->count(); ++i) {
        EXPECT_FALSE(panelsOf(list()->item(i)).contains(panel));
    }

    // A new view type renames the tab and shows the same image again.
    panel->cb_viewType->setCurrentText("Histogram");
    EXPECT_EQ(tabs->tabText(tabs->indexOf(panel)), "Static Image - Histogram");
    SpyViewer* spy = spyOn(panel, config());
    // The box already says Histogram, so choosing it once more would change nothing and signal
    // nothing. The signal is sent by hand to see what the spy, now in place, is given.
    emit panel->viewTypeChanged("Histogram");
    ASSERT_EQ(spy->still().size(), 1u);
    EXPECT_EQ(spy->still().front()->imageInfo().width, 9u);
}

} // namespace

// ---------------------------------------------------------------- new views through the dialog

// Answers the next display configuration dialog: records its channel list
// and picks `stream` and `viewType` (accepts), or cancels with an empty
// stream.
class DialogAnswer : public QObject {
public:
    // Has to be created before the dialog is asked for. The dialog blocks the test in its own
    // event loop, and only this timer, which fires inside that loop, can fill it in and close it.
    DialogAnswer(const QString& stream, const QString& viewType) : m_stream(stream), m_viewType(viewType)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }
    bool shown = false;
    QStringList channels;

private:
    void answer()
    {
        // Until a dialog of this kind is the active modal widget the cast gives null and the timer
        // tries again 5 ms later. If none appears, `shown` stays false and the polling ends with
        // the object.
        auto* dialog = qobject_cast<ConfigureCentralDisplay*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Stopped before answering, so that one object answers one dialog and a later one is left
        // alone.
        m_timer.stop();
        shown = true;
        for (int i = 0; i < dialog->cb_selChannel->count(); ++i) {
            channels << dialog->cb_selChannel->itemText(i);
        }
        if (m_stream.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->cb_source->setCurrentText(m_stream);
        dialog->cb_viewType->setCurrentText(m_viewType);
        dialog->accept();
    }

    QString m_stream;
    QString m_viewType;
    QTimer m_timer;
};

TEST_F(MainViews, TheAddTabButtonAsksForANewViewWithTheCamerasChannels)
{
    start(devtest::config(1, 2), {0});
    CustomTabWidget* tabs = firstTabs();
    const QString second = device(0)->getDataStream(1)->displayName();
    auto log = LogCapture::install();
    const KYR::kyrHandle handle = device(0)->nativeHandle();

    struct Case {
        const char* pixelFormat;
        QStringList channels;
    };
    const std::vector<Case> cases{
        {"Mono8", {"Grey"}}, {"RGB8", {"Red", "Green", "Blue"}}, {"BayerRG8", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        ASSERT_EQ(KYR::kyrSetFeatureString(handle, "PixelFormat", c.pixelFormat, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS);
        const int parseErrors = log->count(spdlog::level::err, std::string("Can not parse pixel format: ") + c.pixelFormat);
        DialogAnswer cancel("", "");
        emit tabs->tabAddRequested();
        EXPECT_TRUE(cancel.shown);
        EXPECT_EQ(cancel.channels, c.channels);
        // A format without channels must add exactly one parse error and the others none. The
        // expected rise is taken from the table's empty list, so a new row needs no further change
        // here.
        EXPECT_EQ(log->count(spdlog::level::err, std::string("Can not parse pixel format: ") + c.pixelFormat),
                  parseErrors + (c.channels.isEmpty() ? 1 : 0));
        EXPECT_EQ(tabs->count(), 1); // cancelled: nothing made
    }

    // The button makes the new view and shows it.
    DialogAnswer create(second, "Vertical Line Plot");
    // Goes through the real button this time, where the loop above sent the tab widget's signal
    // directly.
    tabs->addTabButton()->click();
    ASSERT_TRUE(create.shown);
    ASSERT_EQ(tabs->count(), 2);
    auto* panel = qobject_cast<CentralDisplay*>(tabs->widget(1));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(tabs->currentWidget(), panel);
    EXPECT_EQ(panel->getCurrentDataStreamName(), second);
    EXPECT_EQ(panel->getCurrentViewTypeStr(), "Vertical Line Plot");
    EXPECT_EQ(panelsOf(list()->item(1)), QList<CentralDisplay*>{panel});
    EXPECT_EQ(list()->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(device(0)->getDataStream(1)->isOpen());
}

TEST_F(MainViews, AViewAddedWhileGrabbingLocksSourceAndViewTypeLikeTheOthers)
{
    start(devtest::config(1, 1), {0});
    CustomTabWidget* tabs = firstTabs();
    CentralDisplay* first = window->getAllCentralDisplays().front();
    const QString stream = first->getCurrentDataStreamName();
    const auto locked = [](CentralDisplay* panel) {
        return !panel->cb_source->isEnabled() && !panel->cb_viewType->isEnabled() &&
               !panel->actionSave_Image->isEnabled();
    };
    // Not simply the opposite of `locked`: each asks for all three controls to agree, so a panel
    // with only some of them switched fails both.
    const auto unlocked = [](CentralDisplay* panel) {
        return panel->cb_source->isEnabled() && panel->cb_viewType->isEnabled() &&
               panel->actionSave_Image->isEnabled();
    };

    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(device(0)->acquisitionRunning());
    EXPECT_TRUE(locked(first));
    DialogAnswer create(stream, "Histogram");
    emit tabs->tabAddRequested();
    ASSERT_TRUE(create.shown);
    ASSERT_EQ(tabs->count(), 2);
    auto* added = qobject_cast<CentralDisplay*>(tabs->widget(1));
    ASSERT_NE(added, nullptr);
    // This panel did not exist when the acquisition started, so it cannot have been locked by that
    // event; it must take over the running state when it is made.
    EXPECT_TRUE(locked(added));

    device(0)->stopAcquisition();
    QCoreApplication::processEvents();
    EXPECT_TRUE(unlocked(first));
    EXPECT_TRUE(unlocked(added));

    // Made while the device is idle, a panel is free until grabbing starts.
    DialogAnswer idle(stream, "All Channel");
    emit tabs->tabAddRequested();
    ASSERT_EQ(tabs->count(), 3);
    auto* third = qobject_cast<CentralDisplay*>(tabs->widget(2));
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->cb_source->isEnabled());
    EXPECT_TRUE(third->cb_viewType->isEnabled());
}

TEST_F(MainViews, ThePlaceholderGivesWayToTheNewViewAndNoDeviceMeansNoDialog)
{
    start(devtest::config(1, 1), {0});
    CustomTabWidget* tabs = firstTabs();
    MainViewsTestAccess::closeTab(tabs, 0);
    ASSERT_NE(tabs->findChild<QWidget*>("AddTabIcon"), nullptr);
    // The placeholder itself takes up a tab, so the count is 1 both here and after the new view
    // has replaced it. The cast below is what tells the two apart.
    ASSERT_EQ(tabs->count(), 1);

    DialogAnswer create(device(0)->getDataStream(0)->displayName(), "All Channel");
    emit tabs->tabAddRequested(); // as the placeholder's button does
    ASSERT_TRUE(create.shown);
    QCoreApplication::processEvents();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_NE(qobject_cast<CentralDisplay*>(tabs->widget(0)), nullptr);
    EXPECT_EQ(tabs->findChild<QWidget*>("AddTabIcon"), nullptr);
    EXPECT_FALSE(tabs->tabBar()->isHidden());

    // Without a device there is no stream to offer: no dialog.
    window->deviceManager().setCurrentDevice(99);
    DialogAnswer none("x", "All Channel");
    emit tabs->tabAddRequested();
    QCoreApplication::processEvents();
    EXPECT_FALSE(none.shown);
    EXPECT_EQ(tabs->count(), 1);
}

// A viewer that stays a while in every live frame and tells whether it was
// destroyed meanwhile.
class SlowViewer : public CentralViewer {
public:
    SlowViewer(const std::shared_ptr<ConfigData>& config, QWidget* parent) : CentralViewer(config, parent) {}
    // Runs on the thread that deletes the viewer. If the flag is still set, another thread is in
    // the middle of onNewImageData(), and the finding goes into a static that outlasts the object.
    ~SlowViewer() override
    {
        if (m_inside) {
            destroyedWhileShowing = true;
        }
    }
    GLImageView* getGLImgView() const override { return nullptr; }
    void onNewImageData(const QImage&, bool) override {}
    void onNewImageData(BaseImageContainerPtr, bool) override
    {
        m_inside = true;
        entered = true;
        // The 100 ms make the window wide enough: the test reacts within a millisecond or so, and
        // the viewer is then still busy with the frame when it is to be replaced.
        QThread::msleep(100);
        m_inside = false;
    }
    void onUpdateImageData(BaseImageContainerPtr, bool) override {}

    static std::atomic<bool> entered;
    static std::atomic<bool> destroyedWhileShowing;

private:
    std::atomic<bool> m_inside{false};
};
std::atomic<bool> SlowViewer::entered{false};
std::atomic<bool> SlowViewer::destroyedWhileShowing{false};

TEST_F(MainViews, AViewerIsNotReplacedWhileItTakesAFrame)
{
    start(devtest::config(1, 1), {0});
    CentralDisplay* panel = window->getAllCentralDisplays().front();
    panel->setCentralViewer(new SlowViewer(config(), panel));
    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    QElapsedTimer timer;
    timer.start();
    // Sleeps instead of running events and leaves as soon as the stream's thread has entered the
    // viewer, so that the change of view type falls into that call.
    while (!SlowViewer::entered && timer.elapsed() < 10000) {
        QThread::msleep(1);
    }
    ASSERT_TRUE(SlowViewer::entered);
    // The new view type replaces the viewer while the stream's thread is in it.
    panel->cb_viewType->setCurrentText("Histogram");
    EXPECT_FALSE(SlowViewer::destroyedWhileShowing);
    EXPECT_EQ(firstTabs()->tabText(0), "SN:" + QString::fromStdString(objtest::serialOf(0)) + " - Histogram");

    // The acquisition is still running: the panel has to go on handing frames to whatever viewer
    // it has after the replacement.
    SpyViewer* spy = spyOn(panel, config());
    EXPECT_TRUE(waitFor([&] { return spy->liveCount() >= 3; }));
    device(0)->stopAcquisition();
}

// ---------------------------------------------------------------- images through the window's actions

// Answers the next file dialog: selects `path` and accepts, or cancels when
// `path` is empty.
class FileDialogAnswer : public QObject {
public:
    explicit FileDialogAnswer(const QString& path) : m_path(path)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }
    bool shown = false;
    QString title;
    QStringList filters;

private:
    void answer()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        m_timer.stop();
        shown = true;
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        if (m_path.isEmpty()) {
            dialog->reject();
            return;
        }
        // The dialog's selectFile() leaves the file name field as it is while that field has the
        // focus, so the focus is taken away first. Otherwise accepting would go ahead without the
        // wanted path.
        if (QWidget* focused = dialog->focusWidget()) {
            focused->clearFocus();
        }
        dialog->selectFile(m_path);
        // QFileDialog::accept() is protected, but the same function is public in QDialog. Being
        // virtual, the call still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    }

    QString m_path;
    QTimer m_timer;
};

TEST_F(MainViews, LoadImageAsksForAFileAndOpensItEvenWithoutAnyView)
{
    // Does without start(), because that also opens devices and each of them brings a view. Here
    // the image must find a window with no tab widget at all.
    rig = std::make_unique<devtest::Rig>(devtest::config(1, 1));
    window = std::make_unique<QLVMainWindow>();
    window->show();
    ASSERT_TRUE(window->centralSplitter()->getViewTabWidgets().isEmpty());
    QAction* load = window->findChild<QAction*>("actionLoad_Image");
    ASSERT_NE(load, nullptr);

    QTemporaryDir dir;
    // The ending is in capitals although the dialog's filters list it in small letters, so loading
    // has to work regardless of case.
    const QString tif = dir.filePath("frame.TIF");
    std::vector<unsigned char> pixels(12 * 3, 77);
    const KYR::kyrImageInfo info{12, 3, 12, 1, 0x01080001};
    ASSERT_EQ(ImgFileUtil::saveAsTIFF(pixels.data(), info, tif, true), 0);

    {
        // The block ends this answerer before the next one is made. Had no dialog come up, its
        // timer would otherwise still be running and could cancel the second dialog.
        FileDialogAnswer cancel("");
        load->trigger();
        EXPECT_TRUE(cancel.shown);
        EXPECT_EQ(cancel.title, "Load and Display Image");
        EXPECT_EQ(cancel.filters, (QStringList{"All Image Files (*.bmp *.tiff *.tif *.jpg *.png)", "BMP Files (*.bmp)",
                                               "TIFF Files (*.tiff *.tif)", "JPG Files (*.jpg)", "PNG Files (*.png)"}));
        EXPECT_TRUE(window->centralSplitter()->getViewTabWidgets().isEmpty());
    }
    FileDialogAnswer open(tif);
    load->trigger();
    ASSERT_TRUE(open.shown);
    ASSERT_EQ(window->centralSplitter()->getViewTabWidgets().size(), 1);
    CustomTabWidget* tabs = firstTabs();
    ASSERT_EQ(tabs->count(), 1);
    auto* panel = qobject_cast<CentralDisplay*>(tabs->widget(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(tabs->tabText(0), "Static Image - All Channel");

    // The save action triggers the save of the current panel of the active window.
    QSignalSpy saved(panel->actionSave_Image, &QAction::triggered);
    QApplication::setActiveWindow(window.get());
    // Saving looks for the panel in the active window, and activation may arrive only with later
    // events, so the test waits for it before calling the slot.
    ASSERT_TRUE(waitFor([&] { return tabs->isActiveWindow(); }, 5000));
    FileDialogAnswer saveAs(""); // the viewer asks for the file name
    QMetaObject::invokeMethod(window.get(), "saveCurrentImage");
    EXPECT_EQ(saved.size(), 1);
    EXPECT_TRUE(saveAs.shown);
    EXPECT_EQ(saveAs.title, "Save Image File");
}

TEST_F(MainViews, TheImageViewActionFollowsTheViewTabsVisibility)
{
    start(devtest::config(1, 1), {0});
    QAction* imageView = window->findChild<QAction*>("actionImage_View");
    ASSERT_NE(imageView, nullptr);
    ASSERT_TRUE(imageView->isChecked());
    QSignalSpy toggled(imageView, &QAction::toggled);
    // Hiding the tabs must change the action's check mark without its toggled signal, as the spy
    // confirms at the end. With the signal, a change that merely mirrors the view would come back
    // as a command.
    firstTabs()->hide();
    EXPECT_FALSE(imageView->isChecked());
    firstTabs()->show();
    EXPECT_TRUE(imageView->isChecked());
    EXPECT_EQ(toggled.size(), 0); // its own handling does not run
}

TEST_F(MainViews, AStreamThatDoesNotOpenGetsNoPanel)
{
    start(devtest::config(1, 2), {0});
    auto log = LogCapture::install();
    const int failures = log->count(spdlog::level::err, "Failed to create central display widget!");
    QListWidgetItem* second = list()->item(1);
    DataStreamQt* stream = device(0)->getDataStream(1);

    // The fault is on only for the one attempt, so neither the device opened before nor the retry
    // further down is touched by it.
    rig->sim.setFault("DevOpenDataStream", -1010); // GC_ERR_IO
    second->setCheckState(Qt::Checked);
    rig->sim.setFault("DevOpenDataStream", 0);
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(second->data(Qt::UserRole + 1).isValid());
    EXPECT_EQ(second->checkState(), Qt::Checked); // wanted, without panels
    // Only the panel of the first stream, made when the device was opened, is there; the failed
    // attempt leaves no half-made one behind.
    EXPECT_EQ(window->getAllCentralDisplays().size(), 1u);
    EXPECT_FALSE(MainViewsTestAccess::hasListener(*window, stream));
    EXPECT_EQ(log->count(spdlog::level::critical, "Failed to close data stream! Error: "), 1);
    EXPECT_EQ(log->count(spdlog::level::err, "Failed to create central display widget!"), failures + 1);

    // Asked again, it opens.
    second->setCheckState(Qt::Unchecked);
    // The item stayed checked after the failure, so checking it again would change nothing. It has
    // to be unchecked first for the window to notice a change and try once more.
    second->setCheckState(Qt::Checked);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(panelsOf(second).size(), 1);
}

TEST_F(MainViews, AStreamThatDoesNotOpenIsExplainedInOneWindowThatWaitsForNobody)
{
    start(devtest::config(1, 3), {0});
    struct Case {
        const char* what;
        int item;
        // Each case carries its own pair: one function brings the failure about, the other takes
        // its cause away, and both get the stream so that a setting can be stored under its id.
        std::function<void(DataStreamQt*)> breakIt, mendIt;
        const char* explanation;
    };
    const std::vector<Case> cases = {
        {"more buffers than the machine can hold", 1,
         [&](DataStreamQt* s) { window->getConfigDataPtr()->setNumImageBuffers(s->identifier().c_str(), 4294967295u); },
         [&](DataStreamQt* s) { window->getConfigDataPtr()->setNumImageBuffers(s->identifier().c_str(), 4); },
         "Its 4294967295 image buffers do not fit into this computer's memory."},
        {"a producer that refuses the stream", 2, [&](DataStreamQt*) { rig->sim.setFault("DevOpenDataStream", -1010); },
         [&](DataStreamQt*) { rig->sim.setFault("DevOpenDataStream", 0); }, "Code: [-118]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QListWidgetItem* item = list()->item(c.item);
        DataStreamQt* stream = device(0)->getDataStream(static_cast<unsigned>(c.item));
        c.breakIt(stream);
        item->setCheckState(Qt::Checked);
        // Mended right after the attempt and before the checks, so that a failing check cannot
        // leave the fault switched on.
        c.mendIt(stream);
        EXPECT_FALSE(stream->isOpen());
        // Shown without blocking: this code runs on, and so does the test.
        const auto boxes = window->findChildren<QMessageBox*>(QStringLiteral("streamOpenFailureBox"));
        ASSERT_EQ(boxes.size(), 1); // later failures join the first one's window
        EXPECT_TRUE(boxes.front()->isVisible());
        EXPECT_FALSE(boxes.front()->isModal());
        // In the second round the box found is the one from the first, with its text extended. The
        // checks therefore ask whether the text contains this case's stream and reason, not
        // whether it equals them.
        const QString text = boxes.front()->text();
        EXPECT_TRUE(text.contains(QStringLiteral("The data stream ") + QString(infoOf(item).streamName) + " could not be opened."))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.explanation))) << text.toStdString();
        // Mended, it opens.
        item->setCheckState(Qt::Unchecked);
        item->setCheckState(Qt::Checked);
        EXPECT_TRUE(stream->isOpen());
    }
}

TEST_F(MainViews, AListedStreamWithoutPanelsTakesItsFramesAndDropsThem)
{
    start(devtest::config(1, 2), {0});
    QListWidgetItem* second = list()->item(1);
    DataStreamQt* stream = device(0)->getDataStream(1);
    ASSERT_EQ(window->getDataStreamOpened(device(0), infoOf(second), stream), 0);
    // Opening the stream and adding the listener by hand, instead of checking the item, gives a
    // stream that delivers frames while its item has no panels to hand them to.
    window->createDatastreamListener(stream);
    ASSERT_FALSE(second->data(Qt::UserRole + 1).isValid());

    device(0)->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    // More frames than the stream has buffers: each went back.
    EXPECT_TRUE(waitFor([&] { return rig->sim.counters(1).filled >= 20; }));
    device(0)->stopAcquisition();
    // Frames that reach no panel leave no snapshot either, so nothing holds on to the last one
    // after the stop.
    EXPECT_FALSE(MainViewsTestAccess::hasSnapshot(*window, stream->displayName()));
}
