// Image delivery end to end: full acquisition cycles on one and two
// cameras, buffer accounting in the simulator, record contents, releasing,
// events other than new buffers, killing a wait.

#include "SimRig.h"

#include "acquisition/StreamOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KYR;
using acqtest::SimRig;

namespace {

// Waits for `frames` images, checks each and releases it. Returns the number
// of checked images.
int grabFrames(const acqtest::Grab& g, int frames, uint64_t payload)
{
    // Counts only frames whose pixels hold the ramp. A wrong header field fails the test on its
    // own but does not lower the count.
    int good = 0;
    // Starting from 0 makes the first id at least 1. Ids must grow strictly but may skip: 1, 2, 5
    // passes, while 2, 2 fails.
    uint64_t lastFrame = 0;
    for (int i = 0; i < frames; ++i) {
        kyrNewBufferEventData* d = nullptr;
        const kyrErr err = kyrGetNextImage(g.event, &d, 5000);
        // The ASSERT macros need a function returning void, so a failed wait is recorded here and
        // then left by hand, without a release, since no image was delivered.
        EXPECT_EQ(KYR_SUCCESS, err);
        if (err != KYR_SUCCESS) {
            return good;
        }
        EXPECT_EQ(KYR_EVT_NEWIMAGEDATA, d->eventType);
        EXPECT_EQ(g.stream, d->moduleHandle);
        EXPECT_EQ(KYR_STREAM_MODULE, d->moduleLevel);
        EXPECT_EQ(16u, d->eventDataSize);
        EXPECT_EQ(d->eventData, d->newBufferData);
        EXPECT_EQ(payload, d->imageDataSize);
        EXPECT_EQ(d->timestampNs / 1000000u, d->timestampMs);
        EXPECT_GT(d->frameId, lastFrame);
        lastFrame = d->frameId;
        EXPECT_EQ(0x01080001u, d->imageInfo.pixelFormat);
        EXPECT_EQ(1u, d->imageInfo.channels);
        EXPECT_EQ(d->imageInfo.width, d->imageInfo.bytesPerLine);
        // The simulator's ramp starts at the low byte of the frame id, so frame 257 begins with 1.
        // This ties the pixels to their own record and exposes a header paired with another
        // frame's buffer.
        if (acqtest::isRamp(*d, static_cast<uint8_t>(d->frameId))) {
            ++good;
        }
        // Released only after the last read, since the producer may refill the buffer from here
        // on. The release is also what lets a caller ask for more frames than it has buffers.
        EXPECT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
    }
    return good;
}

} // namespace

// Two runs on the same stream show that a stop leaves it ready to start again. Each run takes 25
// frames from four buffers, which works only if the buffers are requeued.
TEST(AcqDelivery, FullCycleDeliversRampFramesAndLosesNoBuffer)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    const uint64_t payload = static_cast<uint64_t>(rig.getInt(dev, "PayloadSize"));
    acqtest::Grab g = acqtest::openGrab(dev, 4);

    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
        EXPECT_EQ(1, rig.getInt(dev, "TLParamsLocked"));
        EXPECT_EQ(25, grabFrames(g, 25, payload));
        EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
        EXPECT_EQ(0, rig.getInt(dev, "TLParamsLocked"));
        EXPECT_EQ(4u, SimRig::stream(g.stream)->getNumQueued()); // all back in the input queue
    }

    const KYRSimBufferCounters c = rig.bufferCounters(0);
    // The simulator counts across both runs: 2 x 25 = 50. Equal counts mean that each buffer
    // handed out came back, and a refusal would reveal a double release.
    EXPECT_EQ(50u, c.handedOut);
    EXPECT_EQ(c.handedOut, c.requeued);
    EXPECT_EQ(0u, c.refusedQueues);

    kyrAcquistionStatistics stats;
    ASSERT_EQ(KYR_SUCCESS, kyrGetAcquisitionStatistics(g.stream, &stats));
    EXPECT_GE(stats.numDelivered, 50u);
    EXPECT_EQ(0u, stats.numUnderrun);
    EXPECT_EQ(~0ull, stats.frameLoss); // not a Kithara producer
    EXPECT_EQ(~0ull, stats.paketsReceived);
    EXPECT_EQ(~0ull, stats.paketLoss);

    EXPECT_EQ(KYR_SUCCESS, kyrUnregisterEvent(g.event));
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(g.stream));
}

TEST(AcqDelivery, TwoCamerasDeliverAtOnce)
{
    SimRig rig(acqtest::config(2));
    const kyrHandle devs[2] = {rig.open(0), rig.open(1)};
    const uint64_t payload = static_cast<uint64_t>(rig.getInt(devs[0], "PayloadSize"));
    acqtest::Grab grabs[2] = {acqtest::openGrab(devs[0], 3), acqtest::openGrab(devs[1], 3)};
    for (kyrHandle d : devs) {
        ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(d, KYR_ACQUISITION_CONTINUOUS));
    }
    int good[2] = {0, 0};
    // Each thread writes its own array element, so no lock is needed; the join comes before either
    // result is read. No assertion that returns early stands between start and join, because
    // destroying a joinable std::thread ends the process.
    std::thread other([&] { good[1] = grabFrames(grabs[1], 30, payload); });
    good[0] = grabFrames(grabs[0], 30, payload);
    other.join();
    EXPECT_EQ(30, good[0]);
    EXPECT_EQ(30, good[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(devs[i]));
        const KYRSimBufferCounters c = rig.bufferCounters(i);
        EXPECT_EQ(30u, c.handedOut);
        EXPECT_EQ(30u, c.requeued);
        EXPECT_EQ(0u, c.refusedQueues);
    }
}

TEST(AcqDelivery, ClosedCameraDoesNotStopAnotherCamerasDelivery)
{
    SimRig rig(acqtest::config(2));
    const kyrHandle a = rig.open(0);
    const kyrHandle b = rig.open(1);
    const uint64_t payload = static_cast<uint64_t>(rig.getInt(b, "PayloadSize"));
    acqtest::Grab ga = acqtest::openGrab(a, 3);
    acqtest::Grab gb = acqtest::openGrab(b, 3);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(a, KYR_ACQUISITION_CONTINUOUS));
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(b, KYR_ACQUISITION_CONTINUOUS));
    EXPECT_EQ(2, grabFrames(ga, 2, payload));

    // Camera A goes while its stream is still open; its buffers stay listed.
    rig.close(a);
    // Twenty frames from three buffers need B's requeueing to go on working, not just the frames
    // already filled.
    EXPECT_EQ(20, grabFrames(gb, 20, payload));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(b));
    const KYRSimBufferCounters c = rig.bufferCounters(1);
    EXPECT_EQ(c.handedOut, c.requeued);
}

TEST(AcqDelivery, CopiesOfARecordOwnTheirBytes)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 2);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    kyrNewBufferEventData* d = nullptr;
    ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));
    kyrNewBufferEventData copy(*d);
    // Taken while d still describes the copied frame; the waits below change what d points to.
    const uint8_t start = static_cast<uint8_t>(d->frameId);
    ASSERT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
    // The buffers are filled again meanwhile.
    for (int i = 0; i < 4; ++i) {
        // Four frames pass through only two buffers, so a copy that merely shared the pointer
        // could see its bytes overwritten.
        ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));
        ASSERT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
    }
    EXPECT_NE(d->imageData, copy.imageData);
    EXPECT_EQ(copy.eventData, copy.newBufferData);
    EXPECT_NE(d->eventData, copy.eventData);
    EXPECT_TRUE(acqtest::isRamp(copy, start));
    kyrNewBufferEventData moved(std::move(copy));
    // A move takes the bytes along and nulls the source, so that a single record owns them.
    EXPECT_EQ(nullptr, copy.imageData);
    EXPECT_TRUE(acqtest::isRamp(moved, start));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
}

TEST(AcqDelivery, ReleaseReportsWhatDidNotGoBack)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 3);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    kyrNewBufferEventData* d = nullptr;
    ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));

    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrReleaseImage(g.stream, nullptr));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrReleaseImage(0, d));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrReleaseImage(dev, d)); // not a stream
    kyrNewBufferEventData stranger;
    // The event handle is known to the SDK but names no buffer, so this checks the kind of the
    // handle and not just its existence.
    stranger.bufferHandle = g.event;
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrReleaseImage(g.stream, &stranger)); // not a buffer

    EXPECT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
    // The second release is refused by the producer, and said so.
    EXPECT_EQ(KYR_ERR_RESOURCE_IN_USE, kyrReleaseImage(g.stream, d));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    const KYRSimBufferCounters c = rig.bufferCounters(0);
    // Of all the releases above, only the repeated one got as far as the producer; the other
    // failures came from the SDK's own checks. A refused queue does not count as requeued, so the
    // two totals still agree.
    EXPECT_EQ(1u, c.refusedQueues);
    EXPECT_EQ(c.handedOut, c.requeued);
}

TEST(AcqDelivery, WaitsTimeOutRememberTheFirstTimeOutAndEndOnKill)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 2);

    // Nothing is acquired: the waits time out and leave the pointer alone.
    kyrEventData* sentinel = reinterpret_cast<kyrEventData*>(0x1);
    kyrEventData* out = sentinel;
    EXPECT_EQ(KYR_ERR_TIMEOUT, kyrWaitForEvent(g.event, 10, &out));
    EXPECT_EQ(sentinel, out);
    EXPECT_EQ(KYR_ERR_TIMEOUT, kyrWaitForEvent(g.event, 20, &out));
    {
        std::lock_guard<std::mutex> lock(mapMutex);
        // The first wait stored 10 and the second, with 20, did not replace it. The map is shared
        // with the SDK, so it is read under its mutex.
        EXPECT_EQ(10u, newBufferEventTimeOut.at(g.event));
    }

    // 1 stands for still waiting, so the loop below runs until the waiter stores the real return
    // code. It is atomic because both threads use it.
    std::atomic<int> result{1};
    std::thread waiter([&] {
        kyrEventData* data = nullptr;
        result = kyrWaitForEvent(g.event, GENTL_INFINITE, &data);
    });
    // Kill until the waiter has left: a kill before it waits is consumed by
    // its wait as well.
    while (result.load() == 1) {
        EXPECT_EQ(KYR_SUCCESS, kyrEventKill(g.event));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(KYR_ERR_ABORTED, result.load());

    EXPECT_EQ(KYR_SUCCESS, kyrUnregisterEvent(g.event));
    {
        std::lock_guard<std::mutex> lock(mapMutex);
        // Unregistering also drops the remembered time-out, so no entry outlives its event.
        EXPECT_EQ(0u, newBufferEventTimeOut.count(g.event));
    }
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrWaitForEvent(g.event, 10, &out));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrEventKill(g.event));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrEventKill(0));
    // The event is already gone, yet the null pointer is what gets reported: arguments are checked
    // before the handle is looked up.
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrWaitForEvent(g.event, 10, nullptr));
}

TEST(AcqDelivery, ModuleEventsCarryIdAndText)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    kyrHandle event = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrRegisterEvent(dev, KYR_EVT_MODULE, &event, KYR_REMOTE_DEVICE_MODULE));
    // The level number 2 reaches the remote device registration made above; the transport layer
    // event in the next test is fired with 0.
    ASSERT_EQ(0, rig.fireEvent(acqtest::serialOf(0).c_str(), 2, GenTL::EVENT_MODULE, 0x4711, "hello"));

    kyrEventData* data = nullptr;
    ASSERT_EQ(KYR_SUCCESS, kyrWaitForEvent(event, 5000, &data));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(KYR_EVT_MODULE, data->eventType);
    EXPECT_EQ(KYR_REMOTE_DEVICE_MODULE, data->moduleLevel);
    EXPECT_EQ(dev, data->moduleHandle);
    EXPECT_EQ(0x4711u, data->eventId);
    ASSERT_NE(nullptr, data->valueText);
    EXPECT_STREQ("hello", data->valueText);
    EXPECT_EQ(5u, data->valueTextLength);

    // A shorter text after a longer one.
    ASSERT_EQ(0, rig.fireEvent(acqtest::serialOf(0).c_str(), 2, GenTL::EVENT_MODULE, 7, "hi"));
    ASSERT_EQ(KYR_SUCCESS, kyrWaitForEvent(event, 5000, &data));
    // With the old tail kept, "hi" over "hello" would read "hillo"; the length must shrink along
    // with the text.
    EXPECT_STREQ("hi", data->valueText);
    EXPECT_EQ(2u, data->valueTextLength);
    EXPECT_EQ(7u, data->eventId);

    // No image on a module event: refused, the pointer left null.
    kyrNewBufferEventData* image = reinterpret_cast<kyrNewBufferEventData*>(0x1);
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrGetNextImage(event, &image, 10));
    EXPECT_EQ(nullptr, image);
    // A wait that times out keeps the record.
    EXPECT_EQ(KYR_ERR_TIMEOUT, kyrWaitForEvent(event, 10, &data));
    EXPECT_STREQ("hi", data->valueText);
    EXPECT_EQ(KYR_SUCCESS, kyrUnregisterEvent(event));
    EXPECT_FALSE(HandleMap::getInstance()->findHandle(event));
}

TEST(AcqDelivery, RegistrationChecksKindAndLevel)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    kyrHandle stream = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 1, 0));
    kyrHandle event = 0;

    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrRegisterEvent(0, KYR_EVT_ERROR, &event, KYR_TL_MODULE));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrRegisterEvent(dev, KYR_EVT_ERROR, nullptr, KYR_TL_MODULE));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrRegisterEvent(987654, KYR_EVT_ERROR, &event, KYR_TL_MODULE));
    // New buffers come from streams only; other kinds are not registered here.
    EXPECT_EQ(KYR_ERR_UNKNOWN, kyrRegisterEvent(dev, KYR_EVT_NEWIMAGEDATA, &event, KYR_STREAM_MODULE));
    for (kyrEventType type : {KYR_EVT_FEATURE_INVALIDATE, KYR_EVT_FEATURE_CHANGE, KYR_EVT_REMOTE_DEVICE}) {
        EXPECT_EQ(KYR_ERR_UNKNOWN, kyrRegisterEvent(dev, type, &event, KYR_REMOTE_DEVICE_MODULE));
    }
    // A level above the module is reached by walking up; one below is not.
    EXPECT_EQ(KYR_ERR_UNKNOWN, kyrRegisterEvent(dev, KYR_EVT_ERROR, &event, KYR_STREAM_MODULE));
    // None of the refused calls wrote a handle, so the output is still zero.
    EXPECT_EQ(0u, event);

    // The stream's new-buffer event ignores the level.
    ASSERT_EQ(KYR_SUCCESS, kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_REMOTE_DEVICE_MODULE));
    std::vector<kyrHandle> children;
    HandleMap::getInstance()->getAllObjHandles(stream, HandleObj_Event, children);
    EXPECT_EQ(std::vector<kyrHandle>{event}, children);

    // An error event on the transport layer, registered through the device.
    kyrHandle tlEvent = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrRegisterEvent(dev, KYR_EVT_ERROR, &tlEvent, KYR_TL_MODULE));
    children.clear();
    HandleMap::getInstance()->getAllObjHandles(dev, HandleObj_Event, children);
    // Although the transport layer raises the event, it is listed below the device handle used to
    // register it.
    EXPECT_EQ(std::vector<kyrHandle>{tlEvent}, children);
    ASSERT_EQ(0, rig.fireEvent(acqtest::serialOf(0).c_str(), 0, GenTL::EVENT_ERROR, 3, "tl"));
    kyrEventData* data = nullptr;
    ASSERT_EQ(KYR_SUCCESS, kyrWaitForEvent(tlEvent, 5000, &data));
    EXPECT_EQ(KYR_EVT_ERROR, data->eventType);
    EXPECT_EQ(KYR_TL_MODULE, data->moduleLevel);
    EXPECT_STREQ("tl", data->valueText);
}

TEST(AcqDelivery, UnreadableBufferGoesBackToTheProducer)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    const uint64_t payload = static_cast<uint64_t>(rig.getInt(dev, "PayloadSize"));
    acqtest::Grab g = acqtest::openGrab(dev, 3);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));

    // Each call of this producer function fails from here until the fault is set back to 0.
    rig.setFault("DSGetBufferInfo", GenTL::GC_ERR_IO);
    for (int i = 0; i < 5; ++i) {
        kyrNewBufferEventData* d = nullptr;
        // The caller gets no record and so has nothing to release; the wait itself must requeue
        // the buffer. With three buffers, a wait that kept them would find none left at the fourth
        // round.
        EXPECT_EQ(KYR_ERR_INVALID_BUFFER, kyrGetNextImage(g.event, &d, 5000));
        EXPECT_EQ(nullptr, d);
    }
    rig.setFault("DSGetBufferInfo", 0);
    // More waits than buffers: none was lost.
    EXPECT_EQ(6, grabFrames(g, 6, payload));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    const KYRSimBufferCounters c = rig.bufferCounters(0);
    // Five unreadable buffers plus six good frames make 11.
    EXPECT_EQ(11u, c.handedOut);
    EXPECT_EQ(11u, c.requeued);
}

TEST(AcqDelivery, IncompleteFramesAreDeliveredLikeAnyOther)
{
    // The third argument fills the configuration's faults section; here it makes each second frame
    // incomplete.
    SimRig rig(acqtest::config(1, "", "\"incompleteEvery\":2"));
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 3);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    for (int i = 0; i < 6; ++i) {
        kyrNewBufferEventData* d = nullptr;
        ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));
        ASSERT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
    }
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    // Six fetched frames at one in two give at least 3; the simulator may have produced more by
    // the time of the stop.
    EXPECT_GE(rig.bufferCounters(0).incomplete, 3u);
}

TEST(AcqDelivery, ImageDescriptionFollowsThePixelFormat)
{
    struct Case {
        const char* format;
        uint32_t code;
        uint32_t bytesPerPixel;
        uint32_t channels;
    };
    // In these codes the second byte from the top is the size of a pixel in bits: 0x10 in Mono12
    // is 16 bits or 2 bytes, 0x18 in RGB8 is 24 bits or 3 bytes.
    const Case cases[] = {
        {"Mono12", 0x01100005, 2, 1},    {"BayerRG8", 0x01080009, 1, 1}, {"BayerGB12", 0x01100012, 2, 1},
        {"RGB8", 0x02180014, 3, 3},      {"Mono16", 0x01100007, 2, 1},
    };
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        rig.setEnum(dev, "PixelFormat", c.format);
        // A new format can change the payload, RGB8 needing three times the bytes of Mono8, so the
        // buffers are fitted between the format change and the start. The stop at the end of each
        // round comes before the next change.
        ASSERT_EQ(KYR_SUCCESS, kyrCheckAndReallocBuffers(dev));
        ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
        kyrNewBufferEventData* d = nullptr;
        ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));
        EXPECT_EQ(c.code, d->imageInfo.pixelFormat);
        EXPECT_EQ(c.channels, d->imageInfo.channels);
        EXPECT_EQ(d->imageInfo.width * c.bytesPerPixel, d->imageInfo.bytesPerLine);
        EXPECT_EQ(uint64_t(d->imageInfo.bytesPerLine) * d->imageInfo.height, d->imageDataSize);
        ASSERT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
        ASSERT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    }
}
