// Closing while other threads work: a camera closed while another thread
// streams on it, or while its stream makes buffers, or while something still
// holds it; a data stream closed while another thread starts and stops it.
// Every run is a bounded number of rounds; nothing here waits on a clock.

#include "SimRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace KYR;
using acqtest::SimRig;

namespace {

const std::string kDeviceId = "KYRSimDev_" + acqtest::serialOf(0);

kyrErr openCamera(kyrHandle& device)
{
    return kyrOpenDevice(kDeviceId.c_str(), "KYRSimIF0", &device, 1000, KYR_ACCESS_EXCLUSIVE);
}

// One host's streaming round on a camera that another thread may close at
// any moment: stream, event, start, one image, stop, unregister, close. A
// step that fails ends the round; a create that fails is not closed, as a
// host that trusts its result would do.
void streamOnce(kyrHandle device)
{
    kyrHandle stream = KYR_EMPTY_HANDLE;
    if (kyrCreateDataStream(device, 0, &stream, 3, 0) != KYR_SUCCESS) {
        return;
    }
    kyrHandle event = KYR_EMPTY_HANDLE;
    if (kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_STREAM_MODULE) == KYR_SUCCESS) {
        if (kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS) == KYR_SUCCESS) {
            kyrNewBufferEventData* image = nullptr;
            if (kyrGetNextImage(event, &image, 1000) == KYR_SUCCESS) {
                kyrReleaseImage(stream, image);
            }
            kyrStopAcquisition(device);
        }
        kyrUnregisterEvent(event);
    }
    kyrCloseDataStream(stream);
}

// The camera streams: a new stream of it delivers an image.
void expectAnImage(kyrHandle device)
{
    acqtest::Grab grab = acqtest::openGrab(device, 3);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS));
    kyrNewBufferEventData* image = nullptr;
    EXPECT_EQ(KYR_SUCCESS, kyrGetNextImage(grab.event, &image, 5000));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(device));
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(grab.stream));
}

// A thread that streams on whatever camera handle is published, round after
// round, and says when it is between rounds (holding nothing of the SDK's).
class Streamer {
public:
    Streamer() : thread_([this] { run(); }) {}
    ~Streamer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            device_ = KYR_EMPTY_HANDLE;
        }
        changed_.notify_all();
        thread_.join();
    }

    void publish(kyrHandle device)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            device_ = device;
        }
        changed_.notify_all();
    }

    // Takes the handle back and waits until the round on it has ended.
    void withdrawAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        device_ = KYR_EMPTY_HANDLE;
        changed_.wait(lock, [this] { return !streaming_; });
    }

    int rounds() const { return rounds_.load(); }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            changed_.wait(lock, [this] { return done_ || device_ != KYR_EMPTY_HANDLE; });
            if (done_) {
                break;
            }
            const kyrHandle device = device_;
            streaming_ = true;
            lock.unlock();
            streamOnce(device);
            ++rounds_;
            lock.lock();
            streaming_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    kyrHandle device_ = KYR_EMPTY_HANDLE;
    bool streaming_ = false;
    bool done_ = false;
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

} // namespace

// The main thread opens the camera, lets the other thread stream on it for a
// few milliseconds and closes it, round after round. An open after a
// returned close succeeds; at most, when the other thread lets go of the
// closed camera at the same moment, it may fail with -104 once, and then
// succeeds as soon as that thread is between rounds. The camera can be
// opened once the other thread has ended.
TEST(CloseRace, CameraClosedWhileAnotherThreadStreamsOpensAgain)
{
    SimRig rig;
    int racedOpens = 0;
    {
        Streamer streamer;
        for (int round = 0; round < 60; ++round) {
            kyrHandle device = KYR_EMPTY_HANDLE;
            kyrErr opened = openCamera(device);
            if (opened == KYR_ERR_NOT_FOUND) {
                ++racedOpens;
                streamer.withdrawAndWait();
                opened = openCamera(device);
            }
            ASSERT_EQ(KYR_SUCCESS, opened) << "round " << round;
            streamer.publish(device);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 6));
            ASSERT_EQ(KYR_SUCCESS, kyrCloseDevice(device)) << "round " << round;
        }
        streamer.withdrawAndWait();
        EXPECT_GT(streamer.rounds(), 0);
    }
    kyrHandle device = KYR_EMPTY_HANDLE;
    ASSERT_EQ(KYR_SUCCESS, openCamera(device)) << "the camera stays unreachable after the other thread ended";
    expectAnImage(device);
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDevice(device));
    RecordProperty("racedOpens", racedOpens);
}

// Something else still holds the closed camera's modules (as a thread does
// that was using it when it was closed): the producer still has the
// camera's interface open, and the next open uses that interface instead of
// failing.
TEST(CloseRace, CameraHeldElsewhereAfterItsCloseOpensAgainAtOnce)
{
    SimRig rig;
    kyrHandle device = rig.open();
    acqtest::Grab grab = acqtest::openGrab(device, 2);
    const std::shared_ptr<GenTLCpp::DataStream> held = SimRig::stream(grab.stream);
    ASSERT_EQ(KYR_SUCCESS, kyrCloseDevice(device));
    EXPECT_TRUE(held->isClosed());

    kyrHandle again = KYR_EMPTY_HANDLE;
    ASSERT_EQ(KYR_SUCCESS, openCamera(again));
    expectAnImage(again);
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDevice(again));
}

// The camera is closed while its new stream makes its buffers (each buffer
// takes the producer a while here). The create fails and leaves nothing: no
// handle to close, and nothing that keeps the closed camera alive, so the
// camera's interface goes with it.
TEST(CloseRace, CameraClosedWhileItsStreamMakesBuffersLeavesNothingBehind)
{
    SimRig rig;
    const kyrHandle device = rig.open();
    const std::weak_ptr<GenTLCpp::Device> closed = SimRig::device(device);
    const uint64_t before = rig.callCount("DSAllocAndAnnounceBuffer");
    rig.setDelay("DSAllocAndAnnounceBuffer", 200);
    kyrHandle stream = KYR_EMPTY_HANDLE;
    auto create = std::async(std::launch::async, [&] { return kyrCreateDataStream(device, 0, &stream, 3, 0); });
    while (rig.callCount("DSAllocAndAnnounceBuffer") == before) {
        std::this_thread::yield();
    }
    ASSERT_EQ(KYR_SUCCESS, kyrCloseDevice(device));
    const kyrErr created = create.get();
    rig.setDelay("DSAllocAndAnnounceBuffer", 0);
    if (created == KYR_SUCCESS) {
        // The close came after the last buffer: the stream is the host's.
        EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(stream));
    } else {
        EXPECT_EQ(KYR_EMPTY_HANDLE, stream);
        EXPECT_TRUE(HandleMap::getInstance()->getAllObjsByType<GenTLCpp::DataStream>().empty());
    }
    EXPECT_TRUE(closed.expired()) << "something still holds the closed camera";
    kyrHandle again = KYR_EMPTY_HANDLE;
    EXPECT_EQ(KYR_SUCCESS, openCamera(again));
}

// One thread creates a stream, starts and stops the camera and closes the
// stream, round after round; another closes whatever stream the first one
// published, at any point of that. The process survives every order; a start
// that finds its stream closing fails, and the camera streams afterwards.
TEST(CloseRace, StreamClosedWhileAnotherThreadStartsItSurvives)
{
    SimRig rig;
    const kyrHandle device = rig.open();
    std::atomic<kyrHandle> published{KYR_EMPTY_HANDLE};
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done.load()) {
            const kyrHandle stream = published.exchange(KYR_EMPTY_HANDLE);
            if (stream != KYR_EMPTY_HANDLE) {
                kyrCloseDataStream(stream);
            } else {
                std::this_thread::yield();
            }
        }
    });
    int started = 0;
    for (int round = 0; round < 300; ++round) {
        kyrHandle stream = KYR_EMPTY_HANDLE;
        if (kyrCreateDataStream(device, 0, &stream, 2, 0) != KYR_SUCCESS) {
            if (stream != KYR_EMPTY_HANDLE) {
                kyrCloseDataStream(stream);
            }
            continue;
        }
        published.store(stream);
        if (kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS) == KYR_SUCCESS) {
            ++started;
        }
        kyrStopAcquisition(device);
        if (published.exchange(KYR_EMPTY_HANDLE) == stream) {
            kyrCloseDataStream(stream);
        }
    }
    done.store(true);
    closer.join();
    EXPECT_GT(started, 0);
    expectAnImage(device);
}
