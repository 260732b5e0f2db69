// Stream callbacks of the plug-ins on real data streams of the simulated
// camera: frames on the stream's event thread with the call's own lock,
// display images on the GUI thread, registering and unregistering while
// frames flow, clients that throw or unregister from within their call, two
// devices, and a host that goes with registrations left.
#include "PluginHostTestSupport.h"

#include "DeviceRig.h"

#include "pluginhost/DeviceWindowMapper.h"
#include "pluginhost/PluginHost.h"

#include "ViewerExtensionInterface.h"

#include "object/Module.h"

#include <gtest/gtest.h>

#include <QReadWriteLock>

#include <atomic>
#include <mutex>
#include <set>

using namespace hosttest;
using devtest::Rig;

namespace {

// The single format that openDevice lists as supported for display on each stream it opens.
constexpr KYR::kyrPixelFormat kMono8 = 0x01080001;

// A plug-in's stream client that records its calls from any thread.
class Client : public StreamingInterface {
public:
    // The in-call count rises before anything else and falls last, so a count of zero means that
    // no frame call is running. The tests that check inCall() give their client a hook that
    // returns normally or none at all.
    void OnNewStreamFrame(const QString& streamId, KYR::Frame& frame, QReadWriteLock& lock) override
    {
        ++m_inCall;
        record(streamId, lock, m_frameThreads);
        m_lastFrameNumber = frame.number();
        // Counted after the call is recorded but before the hook runs: a test that sees the new
        // count also finds the thread, lock state and frame number of that call, and a hook that
        // throws or unregisters still counts as a call.
        ++m_frames;
        if (onFrame) {
            onFrame();
        }
        --m_inCall;
    }
    // Display calls leave the in-call count alone. They are expected on the GUI thread, where the
    // test bodies run too, so they cannot overlap a test's own statements.
    void OnNewDisplayImage(const QString& streamId, const QPixmap& image, QReadWriteLock& lock) override
    {
        record(streamId, lock, m_displayThreads);
        m_lastImageEmpty = image.isNull();
        ++m_images;
        if (onImage) {
            onImage();
        }
    }
    bool IsStreamSelected(const QString&) const override { return true; }

    int frames() const { return m_frames.load(); }
    int images() const { return m_images.load(); }
    int inCall() const { return m_inCall.load(); }
    bool lastImageEmpty() const { return m_lastImageEmpty.load(); }
    int64_t lastFrameNumber() const { return m_lastFrameNumber.load(); }
    // Returns a copy made under the mutex, so a test can compare it while the stream's thread
    // keeps inserting. The pointers serve as identities and are not dereferenced.
    std::set<QThread*> frameThreads() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_frameThreads;
    }
    std::set<QThread*> displayThreads() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_displayThreads;
    }
    std::set<bool> lockStates() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lockWasFree;
    }
    std::set<QString> streams() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_streams;
    }

    // The hooks are read without a lock on whichever thread makes the call, so a test must set
    // them before it registers the client.
    std::function<void()> onFrame;
    std::function<void()> onImage;

private:
    // Probes the lock from inside the call: the attempt to read fails while the lock is held for
    // writing, even by the calling thread itself. Since the answers go into a set, {false} means
    // held in each call, {true} means free in each call, and both values together mean a mixture.
    void record(const QString& streamId, QReadWriteLock& lock, std::set<QThread*>& threads)
    {
        const bool free = lock.tryLockForRead();
        // Given back at once, so that the probe leaves the lock as it found it.
        if (free) {
            lock.unlock();
        }
        // The parameter refers to one of the guarded sets, so it may be touched only from here on.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lockWasFree.insert(free);
        m_streams.insert(streamId);
        threads.insert(QThread::currentThread());
    }

    mutable std::mutex m_mutex;
    std::set<QThread*> m_frameThreads;
    std::set<QThread*> m_displayThreads;
    std::set<bool> m_lockWasFree;
    std::set<QString> m_streams;
    std::atomic<int> m_frames{0};
    std::atomic<int> m_images{0};
    std::atomic<int> m_inCall{0};
    // Starts as true, and the frame number below as -1, so the checks for a real image and a valid
    // frame number cannot pass unless a call has set them.
    std::atomic<bool> m_lastImageEmpty{true};
    std::atomic<int64_t> m_lastFrameNumber{-1};
};

// Counts the stream's frames and keeps its queue short, as the main window's
// consumer does, without taking the frame that a plug-in is about to get.
// Its count lives on with a call that is still running when it goes.
class StreamWatch {
public:
    explicit StreamWatch(DataStreamQt* stream) : m_events(std::make_shared<std::atomic<int>>(0))
    {
        std::shared_ptr<std::atomic<int>> events = m_events;
        m_listener = std::make_shared<KYR::EventListenerWrapper>(
            [events, stream](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) {
                ++*events;
                // With one or two frames queued nothing is taken, which leaves them to the
                // plug-in's callback; from three on, each event fetches one so that the queue does
                // not keep growing when no client takes frames.
                if (stream->queuedFrameCount() > 2) {
                    stream->getLastImageData();
                }
            },
            stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
        m_listener->doRegister();
    }
    ~StreamWatch() { m_listener->doUnregister(); }

    int events() const { return m_events->load(); }
    // Waits until `count` more frames have arrived.
    bool waitForMore(int count) const
    {
        // The target is fixed at the time of the call: with 7 events so far and a count of 10 it
        // waits for the 17th. Tests use this to prove that the stream kept running while a client
        // had to stay silent.
        const int target = events() + count;
        return waitFor([&] { return events() >= target; });
    }

private:
    std::shared_ptr<std::atomic<int>> m_events;
    std::shared_ptr<KYR::EventListenerWrapper> m_listener;
};

class StreamCallbacks : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::clear(); }
    // Runs after the test's locals are gone but before the fixture's members are. It stops streams
    // that a test left running on purpose, or because a failed ASSERT returned early.
    void TearDown() override
    {
        for (auto& entry : window.devices.getDevicesMap()) {
            if (entry.second->acquisitionRunning()) {
                entry.second->stopAcquisition();
            }
        }
    }

    // Opens device `index` as id `id` with its first stream open.
    CameraQt* openDevice(unsigned long id, int index)
    {
        std::unique_ptr<QLV::IDevice> device = rig.openCamera(index);
        // The device's ownership moves into addDevice, so tests only borrow the returned pointer.
        // The cast is unchecked and relies on the rig handing out CameraQt objects.
        auto* camera = static_cast<CameraQt*>(window.devices.addDevice(id, std::move(device)));
        camera->getDataStream(0)->setSupportedDisplayFormats({kMono8});
        camera->getDataStream(0)->open();
        return camera;
    }

    // The id ties the host to one device and must be one given to openDevice. Tests declare their
    // clients before the host, so the host and its registrations go first when the test ends.
    std::unique_ptr<PluginHost> makeHost(unsigned long id)
    {
        return std::make_unique<PluginHost>(std::make_shared<DeviceWindowMapper>(&window, id));
    }

    // Declared before the window and therefore destroyed after it, so the opened devices go before
    // the rig they came from.
    Rig rig{devtest::config(2, 1)};
    TestWindow window;
};

TEST_F(StreamCallbacks, FramesArriveOnTheStreamsThreadAndDisplayImagesOnTheGuiThread)
{
    CameraQt* camera = openDevice(1, 0);
    StreamWatch watch(camera->getDataStream(0));
    Client locked;
    Client unlocked;
    auto host = makeHost(1);
    // The flag decides about the lock: with false the call comes with the lock held for writing,
    // with true the lock is left free. The lock states checked below show the difference.
    host->RegisterFrameReceivedCallback(&locked, false);
    host->RegisterDisplayImageCallback(&locked, false);
    host->RegisterDisplayImageCallback(&unlocked, true);

    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return locked.frames() >= 10 && locked.images() >= 5 && unlocked.images() >= 5; }));
    camera->stopAcquisition();

    const std::set<QThread*> frameThreads = locked.frameThreads();
    EXPECT_EQ(frameThreads.count(QThread::currentThread()), 0u);
    // Comparing whole sets requires that each display call came on this thread; a single stray
    // call from another one would add an element and fail the test.
    EXPECT_EQ(locked.displayThreads(), std::set<QThread*>{QThread::currentThread()});
    EXPECT_EQ(unlocked.displayThreads(), std::set<QThread*>{QThread::currentThread()});
    EXPECT_EQ(locked.lockStates(), std::set<bool>{false}); // held for writing during the call
    EXPECT_EQ(unlocked.lockStates(), std::set<bool>{true});
    EXPECT_EQ(locked.streams(),
              std::set<QString>{QString::fromStdString(camera->getDataStream(0)->KYR::DataStream::identifier())});
    EXPECT_FALSE(locked.lastImageEmpty());
    EXPECT_GE(locked.lastFrameNumber(), 0);
    // This client registered for display images only, so no frame may reach it.
    EXPECT_EQ(unlocked.frames(), 0);
}

TEST_F(StreamCallbacks, RegistrationsComeAndGoWhileFramesFlowAndNoCallFollowsAnUnregistration)
{
    CameraQt* camera = openDevice(1, 0);
    StreamWatch watch(camera->getDataStream(0));
    Client client;
    // The pause of 200 microseconds makes it likely that an unregistration meets a call in
    // progress, which is the case the in-call check below is for.
    client.onFrame = [] { QThread::usleep(200); }; // calls overlap the unregistrations
    auto host = makeHost(1);
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(watch.waitForMore(5));

    for (int round = 0; round < 10; ++round) {
        // The client's counts run on over all ten rounds, so each round takes its own starting
        // point and asks for three more calls of both kinds.
        const int frames = client.frames();
        const int images = client.images();
        host->RegisterFrameReceivedCallback(&client, false);
        host->RegisterDisplayImageCallback(&client, false);
        ASSERT_TRUE(waitFor([&] { return client.frames() >= frames + 3 && client.images() >= images + 3; }))
            << "round " << round;

        host->UnregisterFrameReceivedCallback(&client);
        host->UnregisterDisplayImageCallback(&client);
        // Unregistering must wait for a running call to end: once it has returned, a plug-in may
        // destroy its client.
        EXPECT_EQ(client.inCall(), 0) << "round " << round;
        const int framesAfter = client.frames();
        const int imagesAfter = client.images();
        ASSERT_TRUE(watch.waitForMore(10));
        // Delivers display events still queued for this thread; without it, a late image call
        // would go unnoticed by the comparison below.
        QCoreApplication::processEvents();
        EXPECT_EQ(client.frames(), framesAfter) << "round " << round;
        EXPECT_EQ(client.images(), imagesAfter) << "round " << round;
    }
}

TEST_F(StreamCallbacks, ClientsThatThrowOrUnregisterInTheirCallDoNotStopTheStream)
{
    CameraQt* camera = openDevice(1, 0);
    StreamWatch watch(camera->getDataStream(0));
    Client thrower;
    thrower.onFrame = [] { throw std::runtime_error("frame boom"); };
    thrower.onImage = [] { throw std::runtime_error("image boom"); };
    Client leaver;
    auto host = makeHost(1);
    // Unregisters from inside the client's own frame call, on the stream's thread. An
    // unregistration that waited for that same call to end would never return, and no further
    // frames would arrive.
    leaver.onFrame = [&] { host->UnregisterFrameReceivedCallback(&leaver); };
    host->RegisterFrameReceivedCallback(&thrower, false);
    host->RegisterDisplayImageCallback(&thrower, false);
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    // Five calls of each kind show that an exception ends neither the registration nor the stream.
    ASSERT_TRUE(waitFor([&] { return thrower.frames() >= 5 && thrower.images() >= 5; }));

    // Each frame goes to one frame client only: the leaver comes alone.
    host->UnregisterFrameReceivedCallback(&thrower);
    host->RegisterFrameReceivedCallback(&leaver, true);
    ASSERT_TRUE(waitFor([&] { return leaver.frames() >= 1; }));
    // Ten more frames give a registration that had survived the chance to show itself as a second
    // call.
    ASSERT_TRUE(watch.waitForMore(10));
    QCoreApplication::processEvents();

    EXPECT_EQ(leaver.frames(), 1);
    EXPECT_FALSE(host->isRegistered(&leaver, CustomEventNewFrame));
    const std::string id = camera->getDataStream(0)->KYR::DataStream::identifier();
    // The thrower counts a call before it throws, so five counted calls lead to at least five log
    // lines. The text has to match the host's message exactly, including the stream's id and the
    // exception's own text.
    EXPECT_GE(LogCapture::count(spdlog::level::err,
                                "Frame callback of a plugin failed for stream with ID: " + id + " Error: frame boom"),
              5);
    EXPECT_GE(LogCapture::count(spdlog::level::err,
                                "Display image callback of a plugin failed for stream with ID: " + id +
                                    " Error: image boom"),
              5);
}

TEST_F(StreamCallbacks, AHostRegistersOnlyOnTheStreamsOfItsOwnDevice)
{
    CameraQt* first = openDevice(1, 0);
    CameraQt* second = openDevice(2, 1);
    StreamWatch firstWatch(first->getDataStream(0));
    StreamWatch secondWatch(second->getDataStream(0));
    Client client;
    auto host = makeHost(2);

    // Both devices are open, but the host belongs to device 2: exactly one error is expected, and
    // it must name the stream of the first device.
    host->RegisterFrameReceivedCallback(&client, false);
    // The other device's stream is not among this device's streams.
    EXPECT_EQ(LogCapture::countContaining(spdlog::level::err, "Failed to register callback"), 1);
    EXPECT_EQ(LogCapture::count(spdlog::level::err,
                                "Failed to register callback for stream with ID: " +
                                    first->getDataStream(0)->KYR::DataStream::identifier() +
                                    " Error: The requested data stream cannot be found in the list of available data "
                                    "streams"),
              1);

    // The devices run one after the other, so the source of a frame is certain: 20 frames of the
    // first must leave the client at zero, and the later ones can come only from the second.
    first->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(firstWatch.waitForMore(20));
    EXPECT_EQ(client.frames(), 0);
    first->stopAcquisition();

    second->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return client.frames() >= 5; }));
    second->stopAcquisition();
}

TEST_F(StreamCallbacks, AHostThatGoesLeavesNoRegistrationBehind)
{
    CameraQt* camera = openDevice(1, 0);
    StreamWatch watch(camera->getDataStream(0));
    Client client;
    auto host = makeHost(1);
    host->RegisterFrameReceivedCallback(&client, false);
    host->RegisterDisplayImageCallback(&client, false);
    camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(waitFor([&] { return client.frames() >= 3 && client.images() >= 3; }));

    // Destroys the host with both registrations in place and frames still flowing. The client and
    // the stream live on, so a call that was still running or came later would show in the counts
    // below.
    host.reset();
    EXPECT_EQ(client.inCall(), 0);
    const int frames = client.frames();
    const int images = client.images();
    ASSERT_TRUE(watch.waitForMore(10));
    QCoreApplication::processEvents();
    EXPECT_EQ(client.frames(), frames);
    EXPECT_EQ(client.images(), images);
}

} // namespace
