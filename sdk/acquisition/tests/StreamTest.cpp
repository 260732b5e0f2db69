// Data streams of a device: names, opening with buffers, closing, and
// re-creating the buffers after the payload size changed.

#include "SimRig.h"

#include "acquisition/StreamOperations.h"

#include "gentl/TLBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include <stdlib.h>
#include <unistd.h>

using namespace KYR;
using acqtest::SimRig;

// Two calls name the same streams in two ways: one gives the producer's plain name, the other adds
// a suffix made from the device handle.
TEST(AcqStreams, NamesTheDeviceStreams)
{
    // The extra JSON gives the device two streams, so index 1 is the last valid one and index 2
    // the first past the end.
    SimRig rig(acqtest::config(1, ",\"streams\":2"));
    const kyrHandle dev = rig.open();

    uint32_t count = 0;
    // The device handle is good here, so the refusal comes from the null output pointer.
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrGetNumberOfDataStreams(dev, nullptr));
    ASSERT_EQ(KYR_SUCCESS, kyrGetNumberOfDataStreams(dev, &count));
    EXPECT_EQ(2u, count);

    kyrDataStreamInfo info;
    ASSERT_EQ(KYR_SUCCESS, kyrGetDataStreamInfo(dev, 1, &info));
    EXPECT_STREQ("Stream1", info.streamId);
    EXPECT_STREQ("Stream1", info.streamName);
    EXPECT_EQ(1u, info.index);

    ASSERT_EQ(KYR_SUCCESS, kyrGetDeviceDataStreamInfo(dev, 0, &info));
    // The suffix is "D" and the device handle in decimal: for handle 7 the expected text is
    // "Stream0D7".
    const std::string suffixed = "Stream0D" + std::to_string(dev);
    EXPECT_EQ(suffixed, info.streamId);
    EXPECT_EQ(suffixed, info.streamName);

    // An index at the number of streams: not found, and the record is cleared.
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrGetDataStreamInfo(dev, 2, &info));
    // The 0x5A fill would leave a non-zero byte here and a non-zero index below if the failing
    // call did not clear the record.
    EXPECT_EQ(0, info.streamId[0]);
    EXPECT_EQ(0u, info.index);

    // A handle that is not a device.
    kyrHandle stream = 0;
    // A stream handle is in the handle map but of the wrong kind, so the lookups below fail by
    // type and not because the handle is unknown.
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 1, 0));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrGetNumberOfDataStreams(stream, &count));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrGetDataStreamInfo(stream, 0, &info));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrGetDataStreamInfo(dev, 0, nullptr));
}

// Checks the buffers from both sides: the stream's own counts, then the objects registered under
// the stream in the handle map with the event record each one carries.
TEST(AcqStreams, CreatesAnnouncedQueuedBuffersOfThePayloadSize)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    const int64_t payload = rig.getInt(dev, "PayloadSize");
    ASSERT_GT(payload, 0);

    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrCreateDataStream(dev, 0, nullptr, 4, 0));
    kyrHandle stream = 0;
    // The last argument 0 asks for buffers of the current payload size, which is why the payload
    // was read before.
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 5, 0));
    auto s = SimRig::stream(stream);
    ASSERT_TRUE(s);
    EXPECT_EQ(5u, s->getNumAnnounced());
    EXPECT_EQ(5u, s->getNumQueued());

    std::vector<std::shared_ptr<GenTLCpp::Buffer>> buffers;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getAllObjs(stream, buffers));
    ASSERT_EQ(5u, buffers.size());
    // A set drops duplicates, so five entries at the end prove that no two buffers share a record.
    std::set<kyrNewBufferEventData*> records;
    for (const auto& b : buffers) {
        EXPECT_EQ(static_cast<uint64_t>(payload), b->getSize());
        auto* record = static_cast<kyrNewBufferEventData*>(b->getUserData());
        ASSERT_NE(nullptr, record);
        // The record must name the handle of the very buffer that carries it, as it is the
        // record's way back to that buffer.
        EXPECT_EQ(HandleMap::getInstance()->findHandleOf(b.get()), record->bufferHandle);
        records.insert(record);
    }
    EXPECT_EQ(5u, records.size());
}

// A count of zero is a valid request: the stream opens, and both reallocation and close must cope
// with an empty buffer list.
TEST(AcqStreams, ZeroBuffersOpenTheStreamAndCloseCleanly)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    kyrHandle stream = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 0, 0));
    EXPECT_EQ(0u, SimRig::stream(stream)->getNumAnnounced());
    // Nothing to re-create, nothing to remove.
    EXPECT_EQ(KYR_SUCCESS, kyrCheckAndReallocBuffers(dev));
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(stream));
    // Success from the close is not enough; the handle must also have left the map.
    EXPECT_FALSE(HandleMap::getInstance()->findHandle(stream));
}

TEST(AcqStreams, UnreadablePayloadSizeFailsBufferCreationButKeepsTheStream)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    rig.getInt(dev, "Width"); // the camera's description is in
    // Set after the read of Width, so that the fault hits the read of the payload size and not the
    // loading of the description.
    rig.setFault("GCReadPort", GenTL::GC_ERR_IO);
    kyrHandle stream = 0;
    const kyrErr err = kyrCreateDataStream(dev, 0, &stream, 3, 0);
    // The fault stays until it is set to 0. It is cleared before the checks, so the close below
    // runs without it.
    rig.setFault("GCReadPort", 0);
    EXPECT_NE(KYR_SUCCESS, err);
    // The handle is handed out although the call failed, so the caller still has a stream to
    // close.
    ASSERT_NE(0u, stream);
    EXPECT_EQ(0u, SimRig::stream(stream)->getNumAnnounced());
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(stream));
}

TEST(AcqStreams, BuffersBeyondTheMachinesMemoryAreRefusedBeforeAllocating)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    // The cast comes before the multiplication, so the product of pages and page size is formed in
    // 64 bits.
    const uint64_t memory = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    ASSERT_GT(memory, 0u);
    struct Case {
        uint32_t count;
        size_t size; // 0: the payload size
    };
    // In the second row the bytes alone come to just under 4 GiB, which many machines have, yet
    // the request must be refused. In the last row, with 16 GiB of memory, each buffer takes 8 GiB
    // + 1 byte and would fit alone, but the two exceed the memory by 2 bytes.
    const Case cases[] = {
        {4294967295u, 0},                          // the count of a bad settings file
        {4294967295u, 1},                          // small buffers, too many of them
        {2, SIZE_MAX},                             // count x size overflows
        {1, static_cast<size_t>(memory) + 1},      // one buffer larger than the machine
        {2, static_cast<size_t>(memory / 2) + 1},  // together larger than the machine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size));
        kyrHandle stream = 0;
        EXPECT_EQ(KYR_ERR_OUT_OF_MEMORY, kyrCreateDataStream(dev, 0, &stream, c.count, c.size));
        // The stream is open, without any buffer; the caller closes it.
        ASSERT_NE(0u, stream);
        EXPECT_EQ(0u, SimRig::stream(stream)->getNumAnnounced());
        EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(stream));
    }
    // A sane request on the same device still works.
    kyrHandle stream = 0;
    EXPECT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 3, 0));
    EXPECT_EQ(3u, SimRig::stream(stream)->getNumAnnounced());
}

TEST(AcqStreams, CloseRemovesBuffersAndKeepsRecordsReadable)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 3, 4096);
    std::vector<kyrHandle> buffers;
    // The handles are collected before the close, since afterwards the map can no longer list
    // them.
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getAllObjHandles(g.stream, HandleObj_Buffer, buffers));
    ASSERT_EQ(3u, buffers.size());
    std::shared_ptr<GenTLCpp::Buffer> first;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getObj(buffers[0], first));
    auto* record = static_cast<kyrNewBufferEventData*>(first->getUserData());
    // Gives up the test's own reference, so that it does not keep the buffer alive through the
    // close; just the raw record pointer is kept.
    first.reset();

    // Handle 0 is refused as a parameter, unlike the event handle further down, which gets as far
    // as the lookup.
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrCloseDataStream(0));
    EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(g.stream));
    for (kyrHandle b : buffers) {
        EXPECT_FALSE(HandleMap::getInstance()->findHandle(b));
    }
    std::shared_ptr<GenTLCpp::BaseModule> gone;
    EXPECT_EQ(KYR_ERR_NOT_FOUND, HandleMap::getInstance()->getObj(g.event, gone)); // went with its stream
    EXPECT_EQ(buffers[0], record->bufferHandle); // the record outlives its stream
    // Exactly one producer close: the refused call with handle 0 did not cause another.
    EXPECT_EQ(1u, rig.callCount("DSClose"));

    // Closing what is not a stream reports the lookup and drops the handle.
    kyrHandle other = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &other, 1, 0));
    kyrHandle event = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrRegisterEvent(dev, KYR_EVT_ERROR, &event, KYR_REMOTE_DEVICE_MODULE));
    // The error does not mean that nothing happened: the event's handle is gone afterwards.
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrCloseDataStream(event));
    EXPECT_FALSE(HandleMap::getInstance()->findHandle(event));
}

TEST(AcqStreams, ReallocationFollowsThePayloadAndReusesTheRecords)
{
    // The second camera is needed for the last check, where a device without streams is asked.
    SimRig rig(acqtest::config(2));
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 4);
    // Returns the set of record pointers and the size of the first buffer, or 0 without buffers.
    // The shared pointers end with the call, so no buffer is held across the reallocation.
    auto recordsOf = [&] {
        std::vector<std::shared_ptr<GenTLCpp::Buffer>> buffers;
        HandleMap::getInstance()->getAllObjs(g.stream, buffers);
        std::set<kyrNewBufferEventData*> records;
        for (const auto& b : buffers) {
            records.insert(static_cast<kyrNewBufferEventData*>(b->getUserData()));
        }
        return std::make_pair(records, buffers.empty() ? 0 : buffers.front()->getSize());
    };
    const auto before = recordsOf();

    // Unchanged payload: nothing happens.
    const uint64_t revokes = rig.callCount("DSRevokeBuffer");
    EXPECT_EQ(KYR_SUCCESS, kyrCheckAndReallocBuffers(dev));
    // An unchanged revoke count shows that the buffers were left in place, not replaced by others
    // of equal size.
    EXPECT_EQ(revokes, rig.callCount("DSRevokeBuffer"));

    rig.setInt(dev, "Height", rig.getInt(dev, "Height") * 2);
    const uint64_t payload = static_cast<uint64_t>(rig.getInt(dev, "PayloadSize"));
    // Guards the test itself: if the new height left the payload as it was, the checks below would
    // prove nothing.
    ASSERT_NE(before.second, payload);
    EXPECT_EQ(KYR_SUCCESS, kyrCheckAndReallocBuffers(dev));
    const auto after = recordsOf();
    EXPECT_EQ(payload, after.second);
    // The same pointers before and after: the new buffers took over the old records, so a record
    // pointer kept by a caller still belongs to a buffer of the stream.
    EXPECT_EQ(before.first, after.first);
    EXPECT_EQ(4u, SimRig::stream(g.stream)->getNumQueued());

    // A device without streams: the handle map's answer.
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrCheckAndReallocBuffers(rig.open(1)));
}

TEST(AcqStreams, BuffersThatCannotBeRevokedStayAndAreNotRecreated)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 3);
    std::vector<kyrHandle> before;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getAllObjHandles(g.stream, HandleObj_Buffer, before));
    // The larger height makes the existing buffers the wrong size, which gives the check a reason
    // to revoke them.
    rig.setInt(dev, "Height", rig.getInt(dev, "Height") + 16);

    // No buffer could be given up: none is made anew, the old ones keep their
    // handles.
    const uint64_t announces = rig.callCount("DSAllocAndAnnounceBuffer");
    rig.setFault("DSRevokeBuffer", GenTL::GC_ERR_BUSY);
    const kyrErr err = kyrCheckAndReallocBuffers(dev);
    // The result is saved and the fault cleared first, so that a failing check cannot be caused by
    // the fault still being set.
    rig.setFault("DSRevokeBuffer", 0);
    // Success does not tell the caller that the buffers were replaced; here not one was.
    EXPECT_EQ(KYR_SUCCESS, err);
    EXPECT_EQ(announces, rig.callCount("DSAllocAndAnnounceBuffer"));
    std::vector<kyrHandle> kept;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getAllObjHandles(g.stream, HandleObj_Buffer, kept));
    // Compares the handles and their order, so a buffer made anew under another handle would show.
    EXPECT_EQ(before, kept);

    // The next check picks them up.
    ASSERT_EQ(KYR_SUCCESS, kyrCheckAndReallocBuffers(dev));
    std::vector<std::shared_ptr<GenTLCpp::Buffer>> buffers;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getAllObjs(g.stream, buffers));
    ASSERT_EQ(3u, buffers.size());
    // The sizes still differed after the failed attempt, so the same call, now without the fault,
    // replaces the buffers.
    EXPECT_EQ(static_cast<uint64_t>(rig.getInt(dev, "PayloadSize")), buffers.front()->getSize());
    EXPECT_EQ(3u, SimRig::stream(g.stream)->getNumQueued());
}

TEST(AcqStreams, StreamHooksRunAlsoWithoutBuffers)
{
    // A camera whose serial asks for the stream settings file, on the Sensor
    // to Image producer, whose buffer hook sets the packet size.
    char folder[] = "/tmp/kyr_acq_hooks_XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the folder is a writable
    // array.
    ASSERT_NE(nullptr, mkdtemp(folder));
    // The settings file is written under a relative name, so the working directory has to change
    // before it is created.
    ASSERT_EQ(0, chdir(folder));
    // The temporary stream closes the file at the end of the statement, so it is complete before
    // the camera is opened.
    std::ofstream("kyrconfig.json") << R"({"KYR":{"DataStream":{"EnableFilterDriver":false}}})";
    SimRig rig(R"({"tl":{"id":"gevtls2i.cti"},"interfaces":[{"devices":[{"serial":"41140001"}]}]})");
    const kyrHandle dev = rig.openSerial("41140001");

    // Marks the end of the log so far: just the writes made while creating the stream count for
    // the search below.
    const size_t before = rig.writeLogOf("41140001").size();
    kyrHandle stream = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 0, 0));
    // Starts as true, so that false can only come from the value read.
    bool filter = true;
    ASSERT_EQ(KYR_SUCCESS, kyrGetFeatureBool(stream, "EnableFilterDriver", &filter, KYR_STREAM_MODULE));
    EXPECT_FALSE(filter);
    EXPECT_NE(std::string::npos, rig.writeLogOf("41140001").substr(before).find("FindMaxPacketSize"));
    // The file goes first, as rmdir removes nothing but an empty directory.
    std::remove("kyrconfig.json");
    rmdir(folder);
}
