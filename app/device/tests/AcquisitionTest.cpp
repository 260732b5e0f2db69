// The device model on the simulated camera: opening, data streams, grabbing
// with every buffer given back once, the threads' scheduling policy, Bayer
// conversion, snaps, statistics, buffer-count changes and the recording
// producer's error events.
#include "DeviceRig.h"

#include "device/DataStreamSynchronizer.h"
#include "device/FeatureManagerQt.h"
#include "device/FrameContainers.h"
#include "device/GrabThread.h"
#include "device/PixelFormatConversionProcessor.h"

#include "kyrFeatures.h"

#include <QSignalSpy>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using devtest::Rig;
using devtest::waitFor;

namespace {

constexpr KYR::kyrPixelFormat kMono8 = 0x01080001;

// A listener that takes every frame the stream offers, as the main window's
// does, and records what it saw.
class Consumer {
public:
    explicit Consumer(DataStreamQt* stream, bool keepLast = false)
        : m_stream(stream), m_keepLast(keepLast)
    {
        m_listener = std::make_shared<KYR::EventListenerWrapper>(
            [this](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) { onFrame(); },
            stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
        m_listener->doRegister();
    }
    ~Consumer() { m_listener->doUnregister(); }

    int frames() const { return m_frames.load(); }
    BaseImageContainerPtr last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    void dropLast()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last.reset();
    }

private:
    void onFrame()
    {
        BaseImageContainerPtr frame = m_stream->getLastImageData();
        if (!frame) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keepLast) {
            m_last = frame;
        }
        ++m_frames;
    }

    DataStreamQt* m_stream;
    bool m_keepLast;
    std::shared_ptr<KYR::EventListenerWrapper> m_listener;
    std::mutex m_mutex;
    BaseImageContainerPtr m_last;
    std::atomic<int> m_frames{0};
};

TEST(CameraModel, OpenBuildsWrappersAndOneStreamPerIndex)
{
    Rig rig(devtest::config(1, 3));
    auto camera = rig.openCamera();
    const QList<DataStreamQt*> streams = camera->getAllDataStreams();
    ASSERT_EQ(streams.size(), 3);
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_NE(camera->getDataStream(i), nullptr);
        EXPECT_EQ(camera->getDataStream(i)->index(), i);
        EXPECT_FALSE(camera->getDataStream(i)->isOpen());
        EXPECT_EQ(camera->getDataStream(i)->getNumBuffers(), 5u); // the global count
    }
    EXPECT_EQ(camera->getDataStream(3), nullptr);

    InterfaceQt* interface = camera->getInterface();
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(camera->parentModule(), interface);
    ASSERT_NE(interface->parentModule(), nullptr);
    EXPECT_EQ(interface->parentModule()->parentModule(), nullptr);
    EXPECT_EQ(interface->parentModule()->displayName(), "System");
    EXPECT_EQ(camera->getLocalDevice()->nativeHandle(), camera->KYR::Camera::nativeHandle());
    EXPECT_EQ(camera->getLocalDevice()->parentModule(), camera.get());
    EXPECT_THROW(camera->getLocalDevice()->identifier(), std::logic_error);
    EXPECT_EQ(camera->getBufferSizeBytes(4), 0u); // not the recording producer

    // Each call gives a new feature manager over the module's features.
    std::unique_ptr<FeatureManagerQt> a(static_cast<ModuleQt*>(camera.get())->getFeatureManager());
    std::unique_ptr<FeatureManagerQt> b(static_cast<ModuleQt*>(camera.get())->getFeatureManager());
    EXPECT_NE(a.get(), b.get());
    kyrFeatureData width;
    EXPECT_TRUE(a->GetData("Width", width));
    EXPECT_EQ(width.value.toLongLong(), 256);

    // Closing: signals in order, no wrappers left; a second close does nothing.
    const KYR::kyrHandle handle = camera->KYR::Camera::nativeHandle();
    std::vector<std::string> order;
    QObject::connect(camera.get(), &ModuleQt::onClosing, [&] { order.push_back("closing"); });
    QObject::connect(camera.get(), &QLV::IDevice::onCameraClosed, [&](KYR::kyrHandle h) {
        EXPECT_EQ(h, handle);
        order.push_back("closed");
    });
    QObject::connect(camera.get(), &QLV::IDevice::onOpenStateChange,
                     [&](bool open) { order.push_back(open ? "open" : "notopen"); });
    camera->close();
    EXPECT_EQ(order, (std::vector<std::string>{"closing", "closed", "notopen"}));
    EXPECT_TRUE(camera->getAllDataStreams().isEmpty());
    EXPECT_EQ(camera->getInterface(), nullptr);
    EXPECT_EQ(camera->getLocalDevice()->nativeHandle(), 0u);
    camera->close();
    EXPECT_EQ(order.size(), 3u);
    EXPECT_FALSE(camera->isFilterDriverEnabled());
    EXPECT_TRUE(camera->getFilterDriverVersion().empty());
    camera->setFilterDriverEnabled(true);
}

TEST(CameraModel, GrabbingGivesEveryBufferBackExactlyOnce)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->open();
    std::atomic<int> statistics{0};
    QObject::connect(stream, &DataStreamQt::newAcquisitionStatistics,
                     [&](KYR::kyrAcquistionStatistics) { ++statistics; });
    {
        Consumer consumer(stream, true);
        camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
        ASSERT_TRUE(camera->acquisitionRunning());
        ASSERT_NE(stream->getGrabThread(), nullptr);
        ASSERT_TRUE(waitFor([&] { return consumer.frames() >= 30 && statistics.load() >= 1; }));
        BaseImageContainerPtr last = consumer.last();
        ASSERT_NE(last, nullptr);
        EXPECT_NE(dynamic_cast<AutoFreeImageData*>(last.get()), nullptr);
        EXPECT_EQ(last->imageInfo().pixelFormat, kMono8);
        EXPECT_EQ(last->imageInfo().width, 256u);
        consumer.dropLast();
        camera->stopAcquisition();
    }
    EXPECT_FALSE(camera->acquisitionRunning());
    EXPECT_EQ(stream->getGrabThread(), nullptr);
    EXPECT_EQ(stream->getStatisticsThread(), nullptr);
    const KYRSimBufferCounters counters = rig.sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u);               // never given back twice
    EXPECT_LE(counters.requeued, counters.handedOut);    // never more than were handed out
    EXPECT_LE(counters.handedOut - counters.requeued, 5u); // only those flushed at the stop
    EXPECT_GE(counters.handedOut, 30u);
}

// A thread's scheduling policy (0: the calling thread), or -1 when it has gone.
int policyOf(pid_t thread)
{
    const int policy = sched_getscheduler(thread);
    return policy < 0 ? -1 : policy & ~SCHED_RESET_ON_FORK;
}

// The threads of this process whose scheduling policy is not the normal
// one, by name.
std::vector<std::string> threadsOffTheNormalPolicy()
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const int policy = policyOf(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        if (policy < 0 || policy == SCHED_OTHER) {
            continue; // gone meanwhile, or normal
        }
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found.push_back(name + " (policy " + std::to_string(policy) + ")");
    }
    return found;
}

// Every thread of the acquisition keeps the normal scheduling policy while
// grabbing, also where the host would grant a real-time one (as root): the
// thread that hands frames on runs the listeners' and plug-ins' code, and
// none of them, the simulated camera's paced worker included, may hold a
// processor against the rest of the desktop.
TEST(CameraModel, GrabbingThreadsKeepTheNormalSchedulingPolicy)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    const KYR::kyrHandle device = camera->KYR::Camera::nativeHandle();
    ASSERT_EQ(KYR::kyrSetFeatureBool(device, "AcquisitionLineRateEnable", true, KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    ASSERT_EQ(KYR::kyrSetFeatureFloat(device, "AcquisitionLineRate", 100000.0, KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->open();
    std::atomic<int> frames{0};
    std::atomic<int> deliveringPolicy{-1};
    std::atomic<int> statisticsPolicy{-1};
    auto listener = std::make_shared<KYR::EventListenerWrapper>(
        [&](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) {
            stream->getLastImageData(); // taken and let go of: the buffer goes back
            if (frames.fetch_add(1) == 0) {
                deliveringPolicy = policyOf(0);
            }
        },
        stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    listener->doRegister();
    QObject::connect(stream, &DataStreamQt::newAcquisitionStatistics,
                     [&](KYR::kyrAcquistionStatistics) { statisticsPolicy = policyOf(0); });
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    const bool grabbing = waitFor([&] { return frames.load() >= 20 && statisticsPolicy.load() >= 0; });
    const std::vector<std::string> offNormal = threadsOffTheNormalPolicy(); // while grabbing
    camera->stopAcquisition();
    listener->doUnregister();
    ASSERT_TRUE(grabbing);
    EXPECT_EQ(deliveringPolicy.load(), SCHED_OTHER);
    EXPECT_EQ(statisticsPolicy.load(), SCHED_OTHER);
    std::string names;
    for (const std::string& name : offNormal) {
        names += " " + name;
    }
    EXPECT_TRUE(offNormal.empty()) << "threads off the normal policy:" << names;
}

TEST(CameraModel, FramesTheViewsCannotDrawArriveAsImagesWithTheBufferBack)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->open(); // no drawable formats
    Consumer consumer(stream, true);
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return consumer.frames() >= 3; }));
    camera->stopAcquisition();
    BaseImageContainerPtr last = consumer.last();
    auto* image = dynamic_cast<QImageContainer*>(last.get());
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(image->image().isNull());
    EXPECT_EQ(image->image().format(), QImage::Format_RGB32);
    // Pixel j of the simulated ramp is (frame id + j) mod 256, grey.
    const int id = static_cast<int>(image->number());
    EXPECT_EQ(image->image().pixel(10, 0), qRgb((id + 10) % 256, (id + 10) % 256, (id + 10) % 256));
    const KYRSimBufferCounters counters = rig.sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u);
    EXPECT_LE(counters.handedOut - counters.requeued, 1u);
}


// The camera's first stream, opened for frames of `format`.
DataStreamQt* openStreamFor(CameraQt& camera, const char* format)
{
    EXPECT_EQ(KYR::kyrSetFeatureString(camera.KYR::Camera::nativeHandle(), "PixelFormat", format,
                                       KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    DataStreamQt* stream = camera.getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8, 0x02180014});
    stream->open();
    return stream;
}

TEST(CameraModel, BayerStreamIsConvertedToRgb)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = openStreamFor(*camera, "BayerRG8");
    std::atomic<int64_t> lastReceived{-1};
    stream->setThreadFactory(devtest::recordingLastFrame(stream, lastReceived));
    {
        Consumer consumer(stream, true);
        camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
        ASSERT_TRUE(waitFor([&] { return consumer.frames() >= 5; }));
        EXPECT_TRUE(stream->isInputPipelineInUse());
        BaseImageContainerPtr last = consumer.last();
        ASSERT_NE(last, nullptr);
        EXPECT_NE(dynamic_cast<QLV::ImageProcessing::ProcessedFrameProxy*>(last.get()), nullptr);
        const KYR::kyrImageInfo info = last->imageInfo();
        EXPECT_EQ(info.pixelFormat, 0x02180014u);
        EXPECT_EQ(info.width, 256u);
        EXPECT_EQ(info.bytesPerLine, 3u * 256u);
        camera->stopAcquisition();
        // Everything received was converted up to the newest frame, and the
        // listeners were called once per received frame.
        const DataStreamQt::ConversionCounts counts = stream->conversionCounts();
        EXPECT_EQ(counts.received, static_cast<uint64_t>(consumer.frames()));
        EXPECT_EQ(counts.converted + counts.notConverted, counts.received);
        ASSERT_NE(consumer.last(), nullptr);
        EXPECT_EQ(consumer.last()->number(), lastReceived.load());
        consumer.dropLast();
    }
    const KYRSimBufferCounters counters = rig.sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u);
    // Raw buffers go back at once: the SDK's flush at the stop can only
    // have taken the frame being converted, the pending one and the one it
    // was just replaced by.
    EXPECT_LE(counters.handedOut - counters.requeued, 3u);
}

// Bayer frames of any size wait with their buffers as the one pending frame
// until the converting thread copies the newest and hands its buffer back;
// the grab thread hands every replaced frame's buffer back at once.
struct BayerHandBack {
    const char* name;
    int64_t width;
    int64_t height;
    // Buffers out while the conversion's listeners are busy: at the most,
    // and between the deliveries.
    uint64_t mostHeld;
    uint64_t leastHeld;
};

class BayerFramesGoBack : public ::testing::TestWithParam<BayerHandBack> {};

TEST_P(BayerFramesGoBack, WhileTheConversionsListenersAreBusy)
{
    const BayerHandBack& param = GetParam();
    std::string json = devtest::config(1, 1);
    json.replace(json.find("\"sensorWidth\":256"), 17, "\"sensorWidth\":16384");
    Rig rig(json);
    auto camera = rig.openCamera();
    const KYR::kyrHandle device = camera->KYR::Camera::nativeHandle();
    ASSERT_EQ(KYR::kyrSetFeatureInt(device, "Width", param.width, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
    ASSERT_EQ(KYR::kyrSetFeatureInt(device, "Height", param.height, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS);
    // 2,000 frames/s: the grab thread has long waits between the frames, on
    // a loaded machine too.
    ASSERT_EQ(KYR::kyrSetFeatureBool(device, "AcquisitionLineRateEnable", true, KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    ASSERT_EQ(KYR::kyrSetFeatureFloat(device, "AcquisitionLineRate", 2000.0 * static_cast<double>(param.height),
                                      KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    DataStreamQt* stream = openStreamFor(*camera, "BayerGB12");
    std::atomic<int> calls{0};
    std::atomic<uint64_t> mostHeld{0};
    std::atomic<uint64_t> leastHeld{~uint64_t(0)};
    // The first call waits until the stream has received 50 more frames: the
    // grab thread must go on receiving and handing buffers back meanwhile.
    auto listener = std::make_shared<KYR::EventListenerWrapper>(
        [&](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) {
            if (calls++ == 0) {
                const uint64_t first = stream->conversionCounts().received;
                QElapsedTimer timer;
                timer.start();
                while (stream->conversionCounts().received < first + 50 && timer.elapsed() < 20000) {
                    const KYRSimBufferCounters counters = rig.sim.counters(0);
                    const uint64_t held = counters.handedOut - counters.requeued;
                    mostHeld = std::max<uint64_t>(mostHeld.load(), held);
                    if (stream->conversionCounts().received > first) { // a frame waits since
                        leastHeld = std::min<uint64_t>(leastHeld.load(), held);
                    }
                    QThread::usleep(100);
                }
            }
            stream->getLastImageData();
        },
        stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    listener->doRegister();
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return calls.load() > 100; }));
    camera->stopAcquisition();
    listener->doUnregister();

    const DataStreamQt::ConversionCounts counts = stream->conversionCounts();
    EXPECT_GE(counts.received, 50u);
    EXPECT_LE(mostHeld.load(), param.mostHeld);
    EXPECT_LE(leastHeld.load(), param.leastHeld);
    EXPECT_GT(counts.notConverted, 0u);
    EXPECT_EQ(static_cast<uint64_t>(calls.load()), counts.received);
    const KYRSimBufferCounters counters = rig.sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u); // each buffer back exactly once
    EXPECT_LE(counters.handedOut - counters.requeued, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    CameraModel, BayerFramesGoBack,
    ::testing::Values(
        // The pending frame, and a newer one about to replace it.
        BayerHandBack{"Small", 256, 32, 2, 1}, // 16 KiB
        BayerHandBack{"Large", 16384, 16, 2, 1}), // 512 KiB
    [](const ::testing::TestParamInfo<BayerHandBack>& info) { return std::string(info.param.name); });

TEST(CameraModel, SnapTakesOneImageAndStops)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->open();
    Consumer consumer(stream, true);
    camera->snapImage();
    EXPECT_EQ(camera->snapListenerCount(), 1u);
    ASSERT_TRUE(waitFor([&] { return !camera->acquisitionRunning(); }));
    EXPECT_EQ(camera->snapListenerCount(), 0u); // the after-stop hook unregistered them
    EXPECT_EQ(consumer.frames(), 1);
    BaseImageContainerPtr frame = consumer.last();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isNull());
    EXPECT_EQ(frame->imageInfo().width, 256u);
    frame.reset();
    consumer.dropLast();
    // The next snap works the same way.
    camera->snapImage();
    ASSERT_TRUE(waitFor([&] { return !camera->acquisitionRunning() && consumer.frames() == 2; }));
    EXPECT_EQ(rig.sim.counters(0).refusedQueues, 0u);
}

TEST(CameraModel, SnapWaitsForEveryOpenStream)
{
    Rig rig(devtest::config(1, 2));
    auto camera = rig.openCamera();
    DataStreamQt* first = camera->getDataStream(0);
    DataStreamQt* second = camera->getDataStream(1);
    first->open();
    second->open();
    std::atomic<int> stops{0};
    QObject::connect(camera.get(), &QLV::IDevice::requestAcquisitionStop, [&] { ++stops; });
    camera->snapImage();
    ASSERT_EQ(camera->snapListenerCount(), 2u);
    // The simulated camera's single frame may reach one stream or, when
    // both fill at once, both. A stop is requested only once every stream
    // has delivered: a request read before the queues implies that both
    // frames were there.
    ASSERT_TRUE(waitFor([&] { return first->queuedFrameCount() + second->queuedFrameCount() >= 1; }));
    const int requested = stops.load();
    const bool both = first->queuedFrameCount() > 0 && second->queuedFrameCount() > 0;
    if (!both) {
        EXPECT_EQ(requested, 0);
        (first->queuedFrameCount() > 0 ? second : first)->callListeners(); // the other stream's frame
    }
    EXPECT_TRUE(waitFor([&] { return stops.load() >= 1; }));
    ASSERT_TRUE(waitFor([&] { return !camera->acquisitionRunning(); }));
    camera->close();
}

TEST(CameraModel, ChangedBufferCountReopensTheStreamQuietly)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->open();
    const KYR::kyrHandle before = stream->KYR::DataStream::nativeHandle();
    QSignalSpy opening(stream, &ModuleQt::onOpening);
    QSignalSpy closing(stream, &ModuleQt::onClosing);
    rig.settings->setNumImageBuffers(stream->KYR::DataStream::identifier().c_str(), 3);
    EXPECT_EQ(stream->getNumBuffers(), 3u);
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_NE(stream->KYR::DataStream::nativeHandle(), before);
    EXPECT_EQ(opening.count(), 0);
    EXPECT_EQ(closing.count(), 0);
    camera->stopAcquisition();

    // Reopened by hand, the stream follows the camera's acquisitions once.
    stream->close();
    stream->open();
    QSignalSpy started(stream, &DataStreamQt::grabThreadStarted);
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    EXPECT_EQ(started.count(), 1);
    camera->stopAcquisition();
}


TEST(CameraModel, FramesDeliveredWhileAStreamClosesReachTheStream)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    std::atomic<int> handed{0};
    std::atomic<int> received{0};
    stream->setThreadFactory(new devtest::HookedGrabThreads(stream, [&handed](KYR::Frame*) { ++handed; }));
    QObject::connect(stream, &DataStreamQt::newImageData, [&](KYR::Frame*) { ++received; });
    // The stream is closed while the camera still sends at full rate (as
    // when the program quits while grabbing): every frame the grab thread
    // hands on until it has ended still reaches the stream, none is lost
    // (with its frame object) in a signal that nobody receives any more.
    for (int round = 1; round <= 5; ++round) {
        stream->open();
        Consumer consumer(stream);
        camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
        ASSERT_TRUE(waitFor([&] { return consumer.frames() >= 20; }));
        stream->close();
        ASSERT_EQ(stream->getGrabThread(), nullptr);
        EXPECT_EQ(received.load(), handed.load()) << "round " << round;
        camera->stopAcquisition();
    }
}

// Counts the queued calls that reach an object.
class QueuedCallCounter : public QObject {
public:
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        calls += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

TEST(CameraModel, FramesForTheBurstBufferAreHandledOnTheGuiThreadAndNoQueuedCallHoldsOne)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->sendImageDataToBufferEnabled(true);
    stream->open();
    std::atomic<int> frames{0};
    std::atomic<int> elsewhere{0};
    auto listener = std::make_shared<KYR::EventListenerWrapper>(
        [&](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) {
            elsewhere += QThread::currentThread() != QCoreApplication::instance()->thread() ? 1 : 0;
            frames += stream->getLastImageData() ? 1 : 0;
        },
        stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    listener->doRegister();
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return frames.load() >= 30; }));
    EXPECT_EQ(elsewhere.load(), 0);

    // Frames wait while the GUI thread is busy, then the stream closes: what
    // waited goes back with the stream, and at most one queued call (which
    // finds nothing) is left over, not one per frame.
    QThread::msleep(200);
    QueuedCallCounter counter;
    stream->installEventFilter(&counter);
    stream->close();
    const int framesAtClose = frames.load();
    QCoreApplication::sendPostedEvents();
    stream->removeEventFilter(&counter);
    EXPECT_LE(counter.calls, 1);
    EXPECT_EQ(frames.load(), framesAtClose);
    listener->doUnregister();
    camera->stopAcquisition();
    const KYRSimBufferCounters counters = rig.sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u);
    EXPECT_LE(counters.handedOut - counters.requeued, 5u);
}

TEST(CameraModel, TimeoutEndsTheGrabThreadWhenStopsOnErrorIsSet)
{
    Rig rig(devtest::config(1, 1));
    rig.settings->setImageWaitTimeoutMilliseconds(20);
    rig.settings->setStopsOnError(true);
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->open();
    stream->onStartGrabbing(false); // the grab thread waits, the camera sends nothing
    GrabThread* thread = stream->getGrabThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(waitFor([&] { return thread->isFinished(); }));
    EXPECT_FALSE(thread->keepRunning());
    stream->onStopGrabbing();
    EXPECT_EQ(stream->getGrabThread(), nullptr);
}

TEST(CameraModel, SynchroniserSignalsWhenEveryStreamDelivered)
{
    Rig rig(devtest::config(1, 2));
    auto camera = rig.openCamera();
    DataStreamQt* a = camera->getDataStream(0);
    DataStreamQt* b = camera->getDataStream(1);
    DataStreamSynchronizer sync;
    std::vector<bool> seen;
    QObject::connect(&sync, &DataStreamSynchronizer::newSyncedImageData, [&](bool inSync) { seen.push_back(inSync); });
    sync.createSyncedDataStreamListener(a);
    sync.createSyncedDataStreamListener(b);
    sync.createSyncedDataStreamListener(a); // logged, counted once
    a->callListeners();
    a->callListeners();
    b->callListeners();
    a->callListeners();
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false}));
    sync.cleanup();
    b->callListeners();
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(sync.isDataStreamInSync());
}

TEST(RecordingProducer, ErrorEventsStopTheAcquisition)
{
    Rig rig(devtest::config(1, 4, "selvane_producer.cti"));
    auto camera = rig.openCamera();
    ASSERT_TRUE(camera->isSelvaneTL());
    int64_t payload = 0;
    ASSERT_EQ(KYR::kyrGetFeatureInt(camera->KYR::Camera::nativeHandle(), "PayloadSize", &payload,
                                    KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    EXPECT_EQ(camera->getBufferSizeBytes(4), static_cast<uint64_t>(payload) * 2);
    EXPECT_EQ(camera->getBufferSizeBytes(3), 0u);
    ASSERT_TRUE(camera->getInterface()->parentModule()->hasEventRegisteredQt(KYR::KYR_EVT_ERROR));

    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->open();
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(camera->acquisitionRunning());
    // Another identifier changes nothing.
    ASSERT_EQ(rig.fireEvent(0, 0, 1, "SOMETHING_ELSE"), 0);
    ASSERT_EQ(rig.fireEvent(0, 0, 2, "SELVANE_ERROR_EVENT_ID_CRITICAL"), 0);
    ASSERT_TRUE(waitFor([&] { return !camera->acquisitionRunning(); }));

    camera->close();
    // Closing unregistered the event: no one listens any more.
    EXPECT_NE(rig.fireEvent(0, 0, 3, "SELVANE_ERROR_EVENT_ID_FAILURE"), 0);
}

} // namespace

namespace {

TEST(CameraModel, LegacySnapModeKeepsCopiesAndGivesEachBufferBackOnce)
{
    Rig rig(devtest::config(1, 1));
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->setSupportedDisplayFormats({kMono8});
    stream->open();
    Consumer consumer(stream, true);
    stream->onStartGrabbing(true); // snap flag: legacy snap mode on the grab thread
    GrabThread* grab = stream->getGrabThread();
    ASSERT_NE(grab, nullptr);
    ASSERT_TRUE(waitFor([&] { return grab->hasFetcher(); }));
    const KYR::kyrHandle device = camera->KYR::Camera::nativeHandle();
    ASSERT_EQ(KYR::kyrStartAcquisition(device, KYR::KYR_ACQUISITION_CONTINUOUS), KYR::KYR_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return grab->queuedFrameCount() >= 2; }));
    stream->beginAcquisitionStop();
    KYR::kyrStopAcquisition(device);
    stream->endAcquisitionStop();
    stream->onStopGrabbing(); // the snap flag keeps the threads
    ASSERT_EQ(stream->getGrabThread(), grab);
    EXPECT_LE(grab->queuedFrameCount(), 5u); // never more copies than buffers

    // Every frame reached the stream as a snap container of its own.
    BaseImageContainerPtr last = consumer.last();
    ASSERT_NE(last, nullptr);
    EXPECT_NE(dynamic_cast<SnapImageContainer*>(last.get()), nullptr);

    // Queued copies are handed on one by one, in arrival order.
    const int before = consumer.frames();
    int64_t previous = -1;
    while (grab->dequeueFrame()) {
        const int64_t number = consumer.last()->number();
        EXPECT_GT(number, previous);
        previous = number;
    }
    EXPECT_GT(consumer.frames(), before);
    EXPECT_EQ(grab->queuedFrameCount(), 0u);
    EXPECT_FALSE(grab->dequeueFrame());
    consumer.dropLast();

    const KYRSimBufferCounters counters = rig.sim.counters(0);
    EXPECT_EQ(counters.refusedQueues, 0u);
    stream->close();
    EXPECT_EQ(stream->getGrabThread(), nullptr);
}

} // namespace
