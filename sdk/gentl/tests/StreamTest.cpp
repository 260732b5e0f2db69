// Data streams, buffers and events against the fixture producer.

#include "TestSupport.h"

#include "gentl/GenTLException.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLEvent.h"
#include "gentl/TLInterface.h"
#include "gentl/TLNewBufferEvent.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace GenTLCpp;

namespace {

// Opens one branch of the module tree, from system through interface "IF0" and device "DEV0" to
// the stream at index 0. The base class is built first, so the producer is loaded and its counters
// are reset before the first open. Members are destroyed in reverse order: stream, device,
// interface, system and then the base with the producer, so children let go before their parents.
struct StreamFixture : gentltest::LoadedFixture {
    StreamFixture()
    {
        tl = producer->openTransportLayer();
        iface = tl->getInterface("IF0")->open();
        device = iface->getDevice("DEV0")->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        stream = device->openDataStream(0u);
    }
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<TLInterface> iface;
    std::shared_ptr<Device> device;
    std::shared_ptr<DataStream> stream;
};

// Returns the message of the ClosedException that the call throws, so a test can compare exact
// texts. A call that throws nothing yields the fixed text, which makes the comparison fail
// readably. An exception of another type passes through to the test framework.
std::string closedText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ClosedException& e) {
        return e.what();
    }
    return "no ClosedException";
}

} // namespace

TEST(GentlStream, AnnouncesQueuesStartsDeliversAndCloses)
{
    StreamFixture f;
    auto event = f.stream->registerNewBufferEvent();
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(GenTL::EVENT_NEW_BUFFER, event->getEventType());
    EXPECT_EQ(ModuleType_Event, event->type());
    EXPECT_TRUE(event->isMonitoring());

    std::vector<uint8_t> memory(64);
    // The addresses of these elements serve as the user pointers. The test compares pointers, so
    // the array has to outlive the last comparison.
    int tags[3] = {0, 1, 2};
    auto own = f.stream->announceBuffer(memory.data(), memory.size(), &tags[0]);
    auto alloc1 = f.stream->allocAndAnnounceBuffer(64, &tags[1]);
    auto alloc2 = f.stream->allocAndAnnounceBuffer(64, &tags[2]);
    EXPECT_EQ(ModuleType_Buffer, own->type());
    EXPECT_EQ(&tags[1], alloc1->getUserData());
    EXPECT_EQ(f.stream, own->getParent());
    EXPECT_EQ(3u, f.stream->getNumAnnounced());
    // Index 0 belongs to the buffer announced first, the one in the caller's own memory.
    EXPECT_EQ(own->getHandle(), f.stream->DSGetBufferID(0));

    // Queueing in announce order matters further down: the first event read is expected to belong
    // to own.
    for (auto& b : {own, alloc1, alloc2}) {
        EXPECT_EQ(0, f.stream->queueBuffer(b, false));
    }
    EXPECT_EQ(3u, f.stream->getNumQueued());
    EXPECT_TRUE(own->isQueued());
    // Queueing twice: the producer's code comes back unchecked.
    EXPECT_EQ(GenTL::GC_ERR_RESOURCE_IN_USE, f.stream->queueBuffer(own, false));

    EXPECT_FALSE(f.stream->isGrabbing());
    EXPECT_EQ(0, f.stream->startAcquisition(GenTL::ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    EXPECT_TRUE(f.stream->isGrabbing());
    // Checked right after the start with no wait in between, so the test relies on the fixture
    // having delivered the three queued buffers before the start call returns.
    EXPECT_EQ(3, f.stream->getNumDelivered());
    EXPECT_EQ(1, f.stream->getNumStarted());
    EXPECT_EQ(3u, event->getNumInQueue());
    EXPECT_EQ(3u, event->getNumFired());

    // Takes the oldest of the three pending events. It names the buffer by handle and carries the
    // user pointer given at announcement, here the address of tags[0].
    auto [handle, user] = event->getData(1000);
    EXPECT_EQ(own->getHandle(), handle);
    EXPECT_EQ(&tags[0], user);
    EXPECT_EQ(1u, own->getFrameID());
    EXPECT_EQ(1u + 5, memory[5]);  // the producer wrote into the announced memory
    EXPECT_TRUE(own->hasNewData());
    // Delivery takes the buffer out of the queue, which is why it can be queued again later in
    // this test.
    EXPECT_FALSE(own->isQueued());
    EXPECT_FALSE(own->isIncomplete());
    EXPECT_FALSE(own->isAcquiring());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()), own->getBase());
    EXPECT_EQ(64u, own->getSize());
    // A buffer's base and size do not change while it is announced: the
    // producer is asked once.
    const auto asked = f.hooks.count("DSGetBufferInfo");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()), own->getBase());
    EXPECT_EQ(64u, own->getSize());
    // The two reads above must come from values kept by the buffer object since the first reads,
    // so the call counter stays where it was.
    EXPECT_EQ(asked, f.hooks.count("DSGetBufferInfo"));
    EXPECT_EQ(64u, own->getSizeFilled());
    EXPECT_EQ(64u, own->getDataSize());
    // The sizes agree with each other: 8 columns by 8 rows fill the 64 bytes announced, at one
    // byte per pixel.
    EXPECT_EQ(8u, own->getWidth());
    EXPECT_EQ(8u, own->getHeight());
    EXPECT_EQ(0x01080001u, own->getPixelFormat());
    EXPECT_EQ(1000u, own->getTimeStamp());
    // The nanosecond time is checked as its own value: the 1000 units reported above correspond to
    // 1000000 ns here.
    EXPECT_EQ(1000000u, own->getTimeStampNs());
    EXPECT_EQ(0u, own->getXOffset());
    EXPECT_EQ(0u, own->getImageOffset());
    EXPECT_EQ(static_cast<uint64_t>(GenTL::PAYLOAD_TYPE_IMAGE), own->getPayloadType());
    EXPECT_EQ("GEV", own->getTransportLayerType());
    // getData split the event into handle and user pointer, while getDataNumID works on the raw
    // event bytes, so the record is put together again. The ID that comes back, 1, equals the
    // buffer's frame ID.
    GenTL::EVENT_NEW_BUFFER_DATA record{handle, user};
    EXPECT_EQ(1u, event->getDataNumID(&record, sizeof(record)));

    // One part starting at the buffer's base.
    EXPECT_EQ(1u, own->getNumBufferParts());
    EXPECT_EQ(0u, own->getPartDataOffset(0));
    EXPECT_EQ(64u, own->getPartDataSize(0));
    EXPECT_EQ(static_cast<uint64_t>(GenTL::PART_DATATYPE_2D_IMAGE), own->getPartDataType(0));
    EXPECT_EQ(0x01080001u, own->getPartDataFormat(0));
    EXPECT_EQ(8u, own->getPartWidth(0));
    EXPECT_EQ(8u, own->getPartHeight(0));
    EXPECT_EQ(7u, own->getPartSourceID(0));
    EXPECT_EQ(8u, own->getPartDeliveredImageHeight(0));
    // With a single part, 0 is the last valid index, and index 1 has to raise the typed exception
    // instead of giving a default value.
    EXPECT_THROW(own->getPartWidth(1), InvalidIndexException);

    // Both totals add up over calls and are kept apart: 64 + 64 gives 128 delivered, while the 3
    // lost bytes do not lower that sum.
    own->accumulateDeliveredDataSize(64);
    own->accumulateDeliveredDataSize(64);
    own->accumulateLostDataSize(3);
    EXPECT_EQ(128u, own->getTotalDataSizeDeliveredSinceStart());
    EXPECT_EQ(3u, own->getTotalLostDataSizeSinceStart());

    // Re-queued while acquiring: delivered again at once.
    EXPECT_EQ(0, f.stream->queueBuffer(own, false));
    // The three deliveries from the start plus this one.
    EXPECT_EQ(4, f.stream->getNumDelivered());

    EXPECT_EQ(0, f.stream->stopAcquisition(GenTL::ACQ_STOP_FLAGS_DEFAULT));
    EXPECT_EQ(0, f.stream->flushQueue(GenTL::ACQ_QUEUE_ALL_DISCARD));
    // Four buffers were delivered and one event was read, yet after the stop and the discarding
    // flush no event may be left pending.
    EXPECT_EQ(0u, event->getNumInQueue());
    // A timeout of 0 does not wait, so an empty event queue shows up at once as a
    // TimeoutException.
    EXPECT_THROW(event->getData(0), TimeoutException);

    // Revoking hands back the user pointer from the announcement, both through the buffer object
    // and through the raw handle. Of three buffers one remains, alloc2, which the checks after the
    // close need.
    EXPECT_EQ(&tags[0], f.stream->revokeBuffer(own));
    EXPECT_EQ(&tags[1], f.stream->DSRevokeProducerAllocatedBuffer(alloc1->getHandle()));
    EXPECT_EQ(1u, f.stream->getNumAnnounced());

    event->unregister();
    // The second call must be a no-op: the producer may see a single GCUnregisterEvent.
    event->unregister();
    EXPECT_EQ(1u, f.hooks.count("GCUnregisterEvent"));
    EXPECT_TRUE(event->isUnregistered());
    EXPECT_FALSE(event->isMonitoring());

    // Reads the base while the stream is open so that the buffer already knows it. The last check
    // of this test depends on this earlier read.
    EXPECT_NE(0u, alloc2->getBase());
    // The copy holds the same bound function pointers, so it reads the same counters as f.hooks.
    auto hooks = f.hooks;
    f.stream->close();
    f.stream->close();
    // Two closes on the stream object reach the producer as one DSClose.
    EXPECT_EQ(1u, hooks.count("DSClose"));
    EXPECT_TRUE(f.stream->isClosed());
    EXPECT_EQ("Data stream is closed, cannot return handle (ID: -10002)", closedText([&] { f.stream->getHandle(); }));
    // The buffer answers with the stream's message, because its handle is usable only while the
    // stream is open.
    EXPECT_EQ("Data stream is closed, cannot return handle (ID: -10002)", closedText([&] { alloc2->getHandle(); }));
    // A base known from before is not handed out once the stream is closed.
    EXPECT_EQ("Data stream is closed, cannot return handle (ID: -10002)", closedText([&] { alloc2->getBase(); }));
}

TEST(GentlStream, StreamInformation)
{
    StreamFixture f;
    EXPECT_EQ("Stream0", f.stream->getID());
    // Nothing has been queued or started in this test, so the delivery counters must still be
    // zero.
    EXPECT_EQ(0, f.stream->getNumDelivered());
    EXPECT_EQ(0u, f.stream->getNumAwaitingDelivery());
    EXPECT_EQ(64u, f.stream->getPayloadSize());
    EXPECT_TRUE(f.stream->definesPayloadSize());
    EXPECT_EQ("GEV", f.stream->getTransportLayerType());
    EXPECT_EQ(0u, f.stream->getNumChunksMax());
    EXPECT_EQ(1u, f.stream->getBufferAnnounceMin());
    EXPECT_EQ(8u, f.stream->getBufferAlignment());
    // The fixture reports an underrun count beyond the signed range.
    try {
        // The reported count is 2^64 - 1, while the getter returns a signed 64-bit number whose
        // maximum is 2^63 - 1. The conversion has to throw instead of wrapping to -1.
        f.stream->getNumUnderrun();
        // FAIL records a failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Value 18446744073709551615 exceeds max (9223372036854775807)", e.what());
    }
    f.hooks.setFault("DSGetInfo", -1006);
    // The same getter answered "Stream0" above, so this also shows that the ID is asked from the
    // producer again and that its error code becomes a typed exception.
    EXPECT_THROW(f.stream->getID(), InvalidHandleException);
}

TEST(GentlStream, KillWakesAWaiterAndTimeoutsAreTyped)
{
    StreamFixture f;
    auto event = f.stream->registerNewBufferEvent();
    EXPECT_THROW(event->getData(0), TimeoutException);

    // An exception leaving a thread function would end the process, so the waiter stores it here.
    // The main thread reads it after the join, which also makes the write visible to it.
    std::exception_ptr caught;
    std::thread waiter([&] {
        try {
            event->getData(GENTL_INFINITE);
        } catch (...) {
            caught = std::current_exception();
        }
    });
    // The waiter may or may not be blocked yet; a kill before the wait is
    // remembered by the producer, so the outcome is the same.
    event->kill();
    waiter.join();
    // Has to be a fatal check, because rethrowing an empty exception_ptr is undefined.
    ASSERT_TRUE(caught);
    EXPECT_THROW(std::rethrow_exception(caught), AbortException);

    // Stopping with kill releases a waiter the same way.
    auto buffer = f.stream->allocAndAnnounceBuffer(16, nullptr);
    // The buffer is announced but never queued, so there is no frame to deliver and the infinite
    // wait below can end only through the kill.
    ASSERT_EQ(0, f.stream->startAcquisition(GenTL::ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    std::thread waiter2([&] {
        try {
            event->getData(GENTL_INFINITE);
        } catch (...) {
            caught = std::current_exception();
        }
    });
    EXPECT_EQ(0, f.stream->stopAcquisition(GenTL::ACQ_STOP_FLAGS_KILL));
    waiter2.join();
    EXPECT_THROW(std::rethrow_exception(caught), AbortException);
}

TEST(GentlStream, QueueWithClearZeroesTheBuffer)
{
    StreamFixture f;
    // The non-zero filler makes the clearing visible; fresh vector elements would be zero already.
    std::vector<uint8_t> memory(32, 0xEE);
    auto buffer = f.stream->announceBuffer(memory.data(), memory.size(), nullptr);
    // Capture starts just before the call and ends with GetCapturedStdout, so the comparison
    // covers exactly what queueBuffer prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, f.stream->queueBuffer(buffer, true));
    EXPECT_EQ("clearing buffer\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::vector<uint8_t>(32, 0), memory);

    // Filled again, since the memory is already zero and clear() on its own would otherwise prove
    // nothing.
    std::fill(memory.begin(), memory.end(), 0x11);
    buffer->clear();
    EXPECT_EQ(std::vector<uint8_t>(32, 0), memory);

    // A failing base read leaves the buffer unqueued and reaches the caller.
    f.hooks.setFault("DSGetBufferInfo", -1006);
    EXPECT_THROW(f.stream->queueBuffer(buffer, true), InvalidHandleException);
}

TEST(GentlStream, ErrorAndModuleEventsCarryTheirData)
{
    StreamFixture f;
    auto deviceEvent = f.device->registerEvent(GenTL::EVENT_ERROR);
    auto tlEvent = f.tl->registerEvent(GenTL::EVENT_MODULE);
    auto ifEvent = f.iface->registerEvent(GenTL::EVENT_ERROR);
    // The first argument selects the module that the event is raised on: 2 reaches the device, 0
    // the system and, further down, 1 the interface.
    ASSERT_EQ(0, f.hooks.fireEvent(2, GenTL::EVENT_ERROR, 42, "overheated"));
    ASSERT_EQ(0, f.hooks.fireEvent(0, GenTL::EVENT_MODULE, 7, "interface added"));

    // Sized by the device event's maximum and then reused for the other two events.
    std::vector<uint8_t> data(deviceEvent->getSizeMax());
    // The size goes both ways: capacity on the way in, bytes written on the way out. It is
    // therefore set back to the full capacity before every further getData, or the next event
    // would see a shortened buffer.
    size_t size = data.size();
    deviceEvent->getData(data.data(), &size, 100);
    EXPECT_EQ(42u, deviceEvent->getDataNumID(data.data(), size));
    EXPECT_EQ("overheated", deviceEvent->getDataValue(data.data(), size));
    EXPECT_EQ(64u, deviceEvent->getInfoDataSizeMax());
    EXPECT_EQ(1u, deviceEvent->getNumFired());

    size = data.size();
    tlEvent->getData(data.data(), &size, 100);
    EXPECT_EQ(7u, tlEvent->getDataNumID(data.data(), size));
    EXPECT_EQ(f.tl, tlEvent->getParentModule());

    ASSERT_EQ(0, f.hooks.fireEvent(1, GenTL::EVENT_ERROR, 1, "x"));
    // Drops the event that was just fired, so the following read with timeout 0 finds nothing and
    // times out.
    ifEvent->flush();
    EXPECT_EQ(0u, ifEvent->getNumInQueue());
    size = data.size();
    EXPECT_THROW(ifEvent->getData(data.data(), &size, 0), TimeoutException);

    // Registering the same event twice is refused by the producer.
    EXPECT_THROW(f.device->registerEvent(GenTL::EVENT_ERROR), ResourceInUseException);

    // Events on a closed module: the closed check of getData, no unregistering.
    auto hooks = f.hooks;
    f.device->close();
    // Closing the device marks its event as unregistered without a call to unregister().
    EXPECT_TRUE(deviceEvent->isUnregistered());
    size = data.size();
    EXPECT_EQ("Module is closed, cannot get data (ID: -10002)",
              closedText([&] { deviceEvent->getData(data.data(), &size, 0); }));
    // Destroying an event of a closed module must not call the producer, so the counter stays at
    // 0.
    deviceEvent.reset();
    EXPECT_EQ(0u, hooks.count("GCUnregisterEvent"));
    // The destructor unregisters an event whose module is still open.
    tlEvent.reset();
    // Exactly one, from the system event. The interface event is still alive here and adds nothing
    // yet.
    EXPECT_EQ(1u, hooks.count("GCUnregisterEvent"));
}

TEST(GentlStream, ClosedDeviceClosesTheStreamChain)
{
    StreamFixture f;
    auto buffer = f.stream->allocAndAnnounceBuffer(16, nullptr);
    auto event = f.stream->registerNewBufferEvent();
    auto hooks = f.hooks;
    // Only the device is closed explicitly; the stream and buffer checks that follow depend on the
    // closed state reaching them from above.
    f.device->close();
    EXPECT_TRUE(f.stream->isClosed());
    EXPECT_FALSE(f.stream->isOpen());
    // The message names the device, not the stream, so a caller can tell which module was closed.
    // Stream and buffer give the same text.
    EXPECT_EQ("Device is closed, cannot access DataStream (ID: -10002)", closedText([&] { f.stream->getHandle(); }));
    EXPECT_EQ("Device is closed, cannot access DataStream (ID: -10002)", closedText([&] { buffer->getHandle(); }));
    // A new-buffer wait does not check its module: the producer answers.
    EXPECT_THROW(std::static_pointer_cast<NewBufferEvent>(event)->getData(0), TimeoutException);
    // The stream, its event and its buffer are released while the producer is still loaded. Their
    // destructors must not send a DSClose after the device has gone, and the counter confirms that
    // none was sent.
    f.stream.reset();
    event.reset();
    buffer.reset();
    EXPECT_EQ(0u, hooks.count("DSClose"));
}

TEST(GentlStream, BuffersAndEventsHaveNoNodeMapOrChildEvents)
{
    StreamFixture f;
    auto buffer = f.stream->allocAndAnnounceBuffer(16, nullptr);
    // For buffers these requests answer with null instead of throwing, so callers have to test the
    // result.
    EXPECT_EQ(nullptr, buffer->createNodeMap());
    EXPECT_EQ(nullptr, buffer->registerEvent(GenTL::EVENT_ERROR));
    EXPECT_EQ(nullptr, buffer->createFeatureList(NodeMapRef()));
    EXPECT_TRUE(buffer->checkValid());
    EXPECT_FALSE(buffer->isClosed());
    auto event = f.stream->registerEvent(GenTL::EVENT_ERROR);
    // An event is a module too, yet it cannot be the source of further events and answers null.
    EXPECT_EQ(nullptr, event->registerEvent(GenTL::EVENT_ERROR));
    // Both objects report the library handle of the producer they came from.
    EXPECT_EQ(f.producer->getNativeProducerHandle(), event->getNativeProducerHandle());
    EXPECT_EQ(f.producer->getNativeProducerHandle(), buffer->getNativeProducerHandle());
}
