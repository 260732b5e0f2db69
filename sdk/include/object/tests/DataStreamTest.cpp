// Data-stream objects over the simulated camera: open and close, and the
// road of delivered buffers through the frame queue and the listeners back
// to the producer, each buffer given back exactly once per delivery.
#include "ObjectRig.h"

#include <chrono>
#include <condition_variable>

using namespace KYR;
using objtest::GrabStream;
using objtest::OpenCamera;

namespace {

using StreamObject = OpenCamera;

} // namespace

TEST_F(StreamObject, OpensOnceAndClosesEvenWhenTheSdkRefuses)
{
    auto* stream = static_cast<GrabStream*>(camera->createDataStream(1));
    EXPECT_FALSE(stream->isOpen());
    EXPECT_EQ(stream->type(), KYR_STREAM_MODULE);
    EXPECT_EQ(stream->identifier(), "Stream1D" + std::to_string(camera->nativeHandle()));
    EXPECT_EQ(stream->deviceHandle(), camera->nativeHandle());

    stream->open();
    ASSERT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->numBuffersAsked, 1);
    EXPECT_FALSE(stream->getFeatureManager()->getFeatures().empty()); // the stream's own features
    stream->open(); // already open: nothing
    EXPECT_EQ(stream->numBuffersAsked, 1);

    stream->close();
    EXPECT_FALSE(stream->isOpen());
    EXPECT_TRUE(stream->getFeatureManager()->getFeatures().empty());
    stream->close(); // already closed: nothing

    stream->open();
    ASSERT_TRUE(stream->isOpen());
    // The SDK stream goes behind the object's back (as with kyrReset): the
    // object's close fails, and the object counts as closed all the same.
    ASSERT_EQ(kyrCloseDataStream(stream->nativeHandle()), KYR_SUCCESS);
    EXPECT_THROW(stream->close(), GenericException);
    EXPECT_FALSE(stream->isOpen()); // closed for the object all the same

    EXPECT_THROW(camera->createDataStream(7), RuntimeError);
}

TEST_F(StreamObject, AStreamWhoseBuffersCannotBeMadeIsClosedAgain)
{
    const kyrDataStreamInfo info = camera->getDataStreamInfos().front();
    // More buffers than the machine can hold: the SDK refuses them before
    // allocating, and the stream it opened for them must not stay behind.
    GrabStream tooMany(info, camera->nativeHandle(), 4294967295u);
    try {
        tooMany.open();
        FAIL() << "opened";
    } catch (const GenericException& e) {
        EXPECT_EQ(e.code(), KYR_ERR_OUT_OF_MEMORY);
    }
    EXPECT_FALSE(tooMany.isOpen());
    // The same stream opens with a sane count.
    GrabStream sane(info, camera->nativeHandle(), 2);
    sane.open();
    EXPECT_TRUE(sane.isOpen());
    sane.close();
}

TEST_F(StreamObject, EveryDeliveredBufferGoesBackExactlyOnce)
{
    GrabStream& stream = openStream(0);
    constexpr int kFrames = 12;

    std::mutex mutex;
    std::condition_variable enough;
    int taken = 0;
    int64_t lastNumber = -1;
    std::unique_ptr<Frame> kept; // an owning copy, kept past the acquisition
    int64_t keptNumber = -1;
    std::vector<uint8_t> keptBytes;
    auto listener = std::make_shared<EventListenerWrapper>(
        [&](kyrEventType type, ModuleInterface* origin, CallbackUserData*) {
            EXPECT_EQ(type, KYR_EVT_NEWIMAGEDATA);
            EXPECT_EQ(origin, &stream);
            BaseImageContainerPtr frame = stream.getLastImageData();
            if (!frame) {
                return;
            }
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_GT(frame->number(), lastNumber); // in delivery order
            lastNumber = frame->number();
            EXPECT_FALSE(frame->isNull());
            if (++taken == 3) {
                kept.reset(frame->copy());
                keptNumber = frame->number();
                keptBytes.assign(frame->data(), frame->data() + frame->dataSizeBytes());
            }
            enough.notify_all();
        },
        &stream);
    listener->doRegister();

    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    ASSERT_TRUE(camera->acquisitionRunning());
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A safety net against a hang, not a speed requirement.
        ASSERT_TRUE(enough.wait_for(lock, std::chrono::seconds(30), [&] { return taken >= kFrames; }));
    }
    camera->stopAcquisition();
    listener->doUnregister();
    EXPECT_FALSE(camera->acquisitionRunning());

    // Every delivered buffer went back once: as many hand-backs as
    // deliveries, none refused by the producer.
    const KYRSimBufferCounters counters = sim->counters(0);
    int releases = 0;
    for (const auto& entry : stream.releaseCounts()) {
        releases += entry.second;
    }
    EXPECT_EQ(releases, stream.delivered.load());
    EXPECT_EQ(counters.handedOut, static_cast<uint64_t>(stream.delivered.load()));
    EXPECT_EQ(counters.requeued, counters.handedOut);
    EXPECT_EQ(counters.refusedQueues, 0u);
    EXPECT_EQ(stream.getLastImageData(), nullptr);

    // The copy still shows the frame it was made from.
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->number(), keptNumber);
    ASSERT_EQ(kept->dataSizeBytes(), keptBytes.size());
    EXPECT_EQ(std::memcmp(kept->data(), keptBytes.data(), keptBytes.size()), 0);

    // A second acquisition on the same objects works the same way.
    const int before = stream.delivered;
    int takenBefore = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        takenBefore = taken;
    }
    listener->doRegister();
    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(enough.wait_for(lock, std::chrono::seconds(30), [&] { return taken >= takenBefore + kFrames; }));
    }
    camera->stopAcquisition();
    listener->doUnregister();
    EXPECT_GT(stream.delivered.load(), before);
    const KYRSimBufferCounters after = sim->counters(0);
    EXPECT_EQ(after.requeued, after.handedOut);
    EXPECT_EQ(after.refusedQueues, 0u);
}

TEST_F(StreamObject, UntakenFramesGoBackWhenTheQueueIsCleared)
{
    GrabStream& stream = openStream(0);
    std::mutex mutex;
    std::condition_variable arrived;
    // Nobody takes the frames: they wait in the queue, holding their buffers.
    auto listener = std::make_shared<EventListenerWrapper>(
        [&](kyrEventType, ModuleInterface*, CallbackUserData*) {
            std::lock_guard<std::mutex> lock(mutex);
            arrived.notify_all();
        },
        &stream);
    listener->doRegister();
    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return stream.delivered >= 4; }));
    }
    camera->stopAcquisition(); // the stream's stop clears its queue
    listener->doUnregister();

    const KYRSimBufferCounters counters = sim->counters(0);
    EXPECT_EQ(counters.handedOut, static_cast<uint64_t>(stream.delivered.load()));
    EXPECT_EQ(counters.requeued, counters.handedOut);
    EXPECT_EQ(counters.refusedQueues, 0u);
}
