// Live view on the simulated camera at its highest frame rate, with the
// other cores kept busy: the GUI thread's queue stays short and memory
// level, Stop takes effect, every buffer goes back once, and a converted
// frame that a consumer holds keeps its pixels until it lets go.
#include "display/CentralDisplay.h"
#include "pluginhost/CallbackMapper.h"
#include "views/GLImageView.h"

#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "device/tests/BusyCores.h"
#include "device/tests/DeviceRig.h"

#include "ViewerExtensionInterface.h"
#include "kyrFeatures.h"

#include "../../views/tests/ViewTestSupport.h"

#include <QEventLoop>
#include <QReadWriteLock>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

using devtest::waitFor;

namespace {

constexpr uint32_t kBuffers = 5; // the stream's default buffer count

// Reads the second number of statm, the resident pages, and counts 4096 bytes for each. If the
// file cannot be read the result is 0.
uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

// Runs a nested event loop for the given time. A plain sleep would block the GUI thread, and
// nothing would be painted or counted meanwhile.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window's stream listener: takes each frame the stream offers and
// hands it to the viewers of its panels under the panels' lock.
class PanelFeed {
public:
    // The panels get the mutex before the listener is registered, so no frame can arrive while
    // they are still without it. The feed keeps plain pointers: the stream and the panels have to
    // outlive it.
    PanelFeed(DataStreamQt* stream, std::vector<CentralDisplay*> panels) : m_stream(stream), m_panels(std::move(panels))
    {
        for (CentralDisplay* panel : m_panels) {
            panel->setViewerMutex(&m_mutex);
        }
        m_listener = std::make_shared<KYR::EventListenerWrapper>(
            [this](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) { onFrame(); },
            stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
        m_listener->doRegister();
    }
    ~PanelFeed()
    {
        // Unregistering comes first, because the callback uses this object, its mutex and the
        // panels. Only then do the panels lose the mutex, which is destroyed with the feed.
        m_listener->doUnregister();
        for (CentralDisplay* panel : m_panels) {
            panel->setViewerMutex(nullptr);
        }
    }

    // Counts the frames taken from the stream, not its events: an event without a frame is left
    // out.
    int frames() const { return m_frames.load(); }
    // Called with every frame after the viewers had it (on the frame thread).
    std::function<void(const BaseImageContainerPtr&)> alsoSee;

private:
    void onFrame()
    {
        // The event itself carries no image, so the newest one is fetched here and may be null.
        BaseImageContainerPtr frame = m_stream->getLastImageData();
        if (!frame) {
            return;
        }
        ++m_frames;
        // This is the same mutex the panels were given. It covers the whole round, so a panel that
        // takes it cannot change its viewer between the lookup and the call.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (CentralDisplay* panel : m_panels) {
            if (CentralViewer* viewer = panel->getViewerWidget()) {
                viewer->onNewImageData(frame, false);
            }
        }
        // Still under the lock and after all viewers, so a change the viewers made to the pixels
        // would already be in the frame.
        if (alsoSee) {
            alsoSee(frame);
        }
    }

    DataStreamQt* m_stream;
    std::vector<CentralDisplay*> m_panels;
    std::recursive_mutex m_mutex;
    std::shared_ptr<KYR::EventListenerWrapper> m_listener;
    std::atomic<int> m_frames{0};
};

// Holds one frame in every 50 for the next 50 and checks, before letting it
// go, that its pixels are still those it had when it was taken.
class FrameHolder {
public:
    void see(const BaseImageContainerPtr& frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Frames 1 to 49 pass by and frame 50 is taken. Frame 100 checks it and takes its place,
        // so the first check needs 100 frames.
        if (++m_count % 50 != 0) {
            return;
        }
        if (m_held) {
            ++m_checked;
            // The size is compared before the bytes, so memcmp never reads past the end of a frame
            // that has become smaller.
            if (m_held->isNull() || m_held->data() == nullptr || m_held->dataSizeBytes() != m_pixels.size() ||
                std::memcmp(m_held->data(), m_pixels.data(), m_pixels.size()) != 0) {
                ++m_changed;
            }
        }
        // The shared pointer keeps the frame itself alive, while the copy of its bytes is the
        // independent record it is compared with later.
        m_held = frame;
        m_pixels.assign(frame->data(), frame->data() + frame->dataSizeBytes());
    }
    // Lets the last frame go without checking it. The test calls this while the camera and the
    // stream still exist.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.reset();
    }
    int checked() const { return m_checked.load(); }
    int changed() const { return m_changed.load(); }

private:
    std::mutex m_mutex;
    uint64_t m_count = 0;
    BaseImageContainerPtr m_held;
    std::vector<uint8_t> m_pixels;
    std::atomic<int> m_checked{0};
    std::atomic<int> m_changed{0};
};

// A plug-in that asks for display images and counts them.
class DisplayImageClient : public StreamingInterface {
public:
    void OnNewStreamFrame(const QString&, KYR::Frame&, QReadWriteLock&) override {}
    void OnNewDisplayImage(const QString&, const QPixmap& image, QReadWriteLock&) override
    {
        // Only real pictures count, so an event with an empty pixmap does not pass as a delivered
        // display image.
        if (!image.isNull()) {
            ++images;
        }
    }
    // Every stream counts as selected, so no display image is held back for lack of a selection.
    bool IsStreamSelected(const QString&) const override { return true; }
    int images = 0;
};

// Describes a simulated system with one interface and one camera that has a single stream. The
// sensor width is open, because a case may need a wider image than the usual one.
std::string cameraConfig(int sensorWidth)
{
    return "{\"tl\":{\"id\":\"KYRSim.cti\"},\"interfaces\":[{\"devices\":[{\"serial\":\"" + objtest::serialOf(0) +
        "\",\"model\":\"VLS-Test\",\"streams\":1,\"sensorWidth\":" + std::to_string(sensorWidth) + "}]}]}";
}

// One camera setting to run. withPlotAndPlugin adds a histogram panel and a registered client for
// display images, so that more consumers share each frame.
struct Case {
    uint32_t width;
    uint32_t height;
    const char* pixelFormat;
    bool withPlotAndPlugin;
};

class LiveView : public ::testing::Test {
protected:
    void SetUp() override { ViewTest::app(); }

    // Sets up camera, stream and panels, grabs under load, stops, and takes everything down in
    // order before reading the buffer counters. The nested scopes matter: the load ends before the
    // final checks, and the feed ends before the panels it points to.
    void run(const Case& c)
    {
        // The sensor is at least 1024 pixels wide and grows with the case: a width of 2048 asks
        // for a sensor of 2048, so that the Width feature can be set.
        devtest::Rig rig(cameraConfig(static_cast<int>(std::max(c.width, 1024u))));
        auto camera = rig.openCamera();
        const KYR::kyrHandle handle = camera->KYR::Camera::nativeHandle();
        // Width, height and pixel format decide how large a frame is, so they are set before the
        // stream is opened.
        ASSERT_EQ(KYR::kyrSetFeatureInt(handle, "Width", c.width, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
        ASSERT_EQ(KYR::kyrSetFeatureInt(handle, "Height", c.height, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
        ASSERT_EQ(KYR::kyrSetFeatureString(handle, "PixelFormat", c.pixelFormat, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS);
        DataStreamQt* stream = camera->getDataStream(0);
        ASSERT_NE(stream, nullptr);
        stream->setSupportedDisplayFormats({0x01080001, 0x02180014});
        stream->open();

        const QStringList names = {stream->displayName()};
        std::vector<std::unique_ptr<CentralDisplay>> panels;
        panels.push_back(std::make_unique<CentralDisplay>(rig.settings, names, names.front(), VIEW_TYPE_ALL_CHANNEL,
                                                          nullptr, QString(), "VS21000001"));
        if (c.withPlotAndPlugin) {
            panels.push_back(std::make_unique<CentralDisplay>(rig.settings, names, names.front(), VIEW_TYPE_HISTOGRAM,
                                                              nullptr, QString(), "VS21000001"));
        }
        // Plain pointers for the feed. The panels stay owned by the vector above and are destroyed
        // only after the feed.
        std::vector<CentralDisplay*> shown;
        for (auto& panel : panels) {
            panel->resize(1200, 600);
            panel->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
            shown.push_back(panel.get());
        }
        GLImageView* view = panels.front()->getViewerWidget()->getGLImgView();
        // Counts the paints of the first panel's view. It is normally lower than the number of
        // frames, so it is only required to be above zero.
        QSignalSpy painted(view, &GLImageView::imagePainted);
        DisplayImageClient client;
        std::shared_ptr<CallbackMapper> mapper;
        if (c.withPlotAndPlugin) {
            mapper = CallbackMapper::create(&client, false);
            stream->moduleInterface()->registerCallback(KYR_EVT_NEWDISPLAYIMAGE, mapper, nullptr);
        }
        // Declared outside the feed's scope, because the feed calls it for every frame and must be
        // gone before it.
        FrameHolder holder;
        {
            PanelFeed feed(stream, shown);
            feed.alsoSee = [&holder](const BaseImageContainerPtr& frame) { holder.see(frame); };
            ViewTest::QueueProbe probe;
            int mostEventsAhead = 0;
            uint64_t warm = 0;
            uint64_t highest = 0;
            {
                // The load covers the warm-up, the measurement and the stop, so Stop also has to
                // get through while the cores are busy.
                BusyCores load;
                for (auto& panel : panels) {
                    panel->onGrabbingStart();
                }
                camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
                ASSERT_TRUE(camera->acquisitionRunning());
                runEventLoopFor(500); // warm-up
                // The baseline is taken after the first frames, so that one-time allocations do
                // not count as growth.
                warm = residentBytes();
                // Ten rounds of 250 ms. Each one samples the queue and the memory, and only the
                // worst value is kept, so a short peak between good samples still counts.
                for (int round = 0; round < 10; ++round) {
                    runEventLoopFor(250);
                    const int ahead = probe.eventsAhead();
                    // A negative value means that the probe got no answer. It ends the run here,
                    // as the later figures would say nothing.
                    ASSERT_GE(ahead, 0) << "the GUI thread no longer answers";
                    mostEventsAhead = std::max(mostEventsAhead, ahead);
                    highest = std::max(highest, residentBytes());
                }
                // Stop, as the window's button does: a call on the GUI thread.
                bool stopped = false;
                // The stop is queued like a click and has to wait for its turn behind the events
                // already there. The camera stops first, then the panels are told.
                QTimer::singleShot(0, camera.get(), [&] {
                    camera->stopAcquisition();
                    for (auto& panel : panels) {
                        panel->onGrabbingStop();
                    }
                    stopped = true;
                });
                // The limit of 60 seconds is wide on purpose: the check is that the stop arrives
                // at all under load. `stopped` lives in this block, so the wait must end before
                // the block does.
                ASSERT_TRUE(waitFor([&] { return stopped; }, 60000));
            }
            EXPECT_FALSE(camera->acquisitionRunning());
            // A null grab thread shows that the stop ended the thread and did not just pause it.
            EXPECT_EQ(stream->getGrabThread(), nullptr);
            const int framesAtStop = feed.frames();
            // Gives late events time to arrive before the frame count is compared again.
            runEventLoopFor(200);
            EXPECT_EQ(feed.frames(), framesAtStop); // nothing comes after the stop

            std::cout << "frames " << framesAtStop << ", painted " << painted.count() << ", most events ahead "
                      << mostEventsAhead << ", memory growth " << (highest - warm) / 1024 << " KiB" << std::endl;
            // More than 100 frames also guarantees that the holder has finished at least one
            // check.
            EXPECT_GT(framesAtStop, 100);
            EXPECT_GT(painted.count(), 0);
            // The limit is a fixed number and does not depend on how many frames came. One queued
            // event per frame would exceed it whenever the GUI thread falls behind.
            EXPECT_LE(mostEventsAhead, 200) << "the GUI thread's queue grows with the frame rate";
            // Allows 32 MiB above the warm state. A leak of whole frames passes this quickly: at
            // 256 KiB each, 128 frames are enough.
            EXPECT_LE(highest, warm + 32ull * 1024 * 1024) << "memory grows while grabbing";
            if (c.withPlotAndPlugin) {
                EXPECT_GT(client.images, 0);
                // A frame gives at most one display image. Some frames may give none.
                EXPECT_LE(client.images, framesAtStop);
            }
            // The image row shows what the panel counted.
            EXPECT_EQ(panels.front()->lineEditFrameNr->text().toLongLong(), panels.front()->frameCounter());
            EXPECT_GT(panels.front()->frameCounter(), 0);
        }
        EXPECT_GT(holder.checked(), 0);
        EXPECT_EQ(holder.changed(), 0) << "a frame was changed while a consumer held it";
        // Done before the panels and the stream go, so that the test itself is not the one still
        // holding a frame.
        holder.release();
        if (mapper) {
            // The mapper was created with a plain pointer to the client, so it is detached and
            // unregistered while both the client and the stream still exist.
            mapper->detach();
            stream->moduleInterface()->unregisterCallback(KYR_EVT_NEWDISPLAYIMAGE, mapper);
        }
        panels.clear();
        // No event loop runs at this point, so deletions requested with deleteLater() are carried
        // out by hand before the counters are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // With 1000 buffers handed out and 996 given back, the difference of 4 is within the limit
        // of 5. A larger gap would mean that buffers were lost while grabbing.
        const KYRSimBufferCounters counters = rig.sim.counters(0);
        EXPECT_EQ(counters.refusedQueues, 0u);                     // never given back twice
        EXPECT_LE(counters.requeued, counters.handedOut);          // never more than were handed out
        EXPECT_LE(counters.handedOut - counters.requeued, kBuffers); // only those flushed at the stop
        EXPECT_GT(counters.handedOut, 100u);
    }
};

} // namespace

// Only 1024 * 16 = 16,384 bytes per frame, so the cost per frame weighs more than the copying of
// pixels.
TEST_F(LiveView, ThinMono8Lines)
{
    run({1024, 16, "Mono8", false});
}

// The width of 2048 also widens the simulated sensor. This case covers frames that are converted,
// where the held pixels must not be overwritten by a later conversion.
TEST_F(LiveView, ThinBayerLinesConvertedToRgb)
{
    run({2048, 16, "BayerRG8", false});
}

TEST_F(LiveView, DefaultMono8Frames)
{
    run({1024, 256, "Mono8", false});
}

// The same frames as in the case before, so a difference between the two comes from the histogram
// panel and the client.
TEST_F(LiveView, DefaultMono8FramesWithAHistogramAndAPluginDisplayImage)
{
    run({1024, 256, "Mono8", true});
}
