// Acquisition control: the start order and its failure, the stop's wait for
// the camera and its abort fall-back, statistics.

#include "SimRig.h"

#include "acquisition/StreamOperations.h"

#include <gtest/gtest.h>

#include <set>

using namespace KYR;
using acqtest::SimRig;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Remembers `timeoutMs` for the stream's event by one wait, releasing
// whatever arrives.
void waitOnce(const acqtest::Grab& g, uint64_t timeoutMs)
{
    // A time-out is not a failure here: the wait itself is what makes the SDK remember timeoutMs,
    // with or without an image.
    kyrNewBufferEventData* d = nullptr;
    if (kyrGetNextImage(g.event, &d, timeoutMs) == KYR_SUCCESS) {
        EXPECT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
    }
}

} // namespace

TEST(AcqControl, NoStreamsMeansNothingHappens)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrStopAcquisition(dev));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrAbortAcquisition(dev));
    // Searching for the common prefix covers the start, stop and abort commands at once. Together
    // with the next check it shows that the calls fail before they write to the camera.
    EXPECT_FALSE(contains(rig.writeLog(0), "Acquisition"));
    EXPECT_FALSE(contains(rig.writeLog(0), "TLParamsLocked"));
}

TEST(AcqControl, AFailedStartLeavesNothingRunning)
{
    // Stream 1 has no buffers, so the producer refuses to start it.
    SimRig rig(acqtest::config(1, ",\"streams\":2"));
    const kyrHandle dev = rig.open();
    acqtest::Grab first = acqtest::openGrab(dev, 3);
    kyrHandle second = 0;
    // The count of 0 creates the stream without buffers, which is what makes the start below fail.
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 1, &second, 0, 0));

    const kyrErr err = kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS);
    EXPECT_EQ(KYR_ERR_INVALID_BUFFER, err);
    EXPECT_FALSE(SimRig::stream(first.stream)->isGrabbing());
    // The first stream could have started on its own, so these checks show that the failure of the
    // second leaves it idle with all three buffers queued, the transport parameters unlocked and
    // no start command sent.
    EXPECT_EQ(3u, SimRig::stream(first.stream)->getNumQueued());
    EXPECT_EQ(0, rig.getInt(dev, "TLParamsLocked"));
    EXPECT_FALSE(contains(rig.writeLog(0), "AcquisitionStart"));

    // Once the stream can start, so can the device.
    ASSERT_EQ(KYR_SUCCESS, kyrCloseDataStream(second));
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, 5));
    EXPECT_TRUE(SimRig::stream(first.stream)->isGrabbing());
    EXPECT_TRUE(contains(rig.writeLog(0), "AcquisitionStart"));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));

    // A camera that cannot be started leaves no stream running either.
    rig.setFault("GCWritePort", GenTL::GC_ERR_IO);
    const kyrErr refused = kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS);
    // The fault is lifted right after the start, so the reads below and the teardown work normally
    // again.
    rig.setFault("GCWritePort", 0);
    EXPECT_NE(KYR_SUCCESS, refused);
    EXPECT_FALSE(SimRig::stream(first.stream)->isGrabbing());
    EXPECT_EQ(3u, SimRig::stream(first.stream)->getNumQueued());
    EXPECT_EQ(0, rig.getInt(dev, "TLParamsLocked"));
}

TEST(AcqControl, FrameCountLimitsTheStream)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 8);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, 3));
    for (int i = 0; i < 3; ++i) {
        waitOnce(g, 5000);
    }
    kyrNewBufferEventData* d = nullptr;
    // Eight buffers were announced and the three delivered images were released, so this time-out
    // comes from the frame limit of 3 and not from a lack of buffers.
    EXPECT_EQ(KYR_ERR_TIMEOUT, kyrGetNextImage(g.event, &d, 50));
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    EXPECT_EQ(3u, rig.bufferCounters(0).handedOut);
}

TEST(AcqControl, StopBeforeTheFirstWaitDoesNotWaitForTheCamera)
{
    // The stop register never clears here, so a stop that polled it would run into its time-out
    // and abort.
    SimRig rig(acqtest::config(1, "", "\"stopNeverClears\":true"));
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 4);
    kyrHandle errorEvent = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrRegisterEvent(g.stream, KYR_EVT_ERROR, &errorEvent, KYR_STREAM_MODULE));
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    // No event was waited with, so there is no remembered time-out and the stop skips the polling.
    // The missing abort in the log proves it.
    EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    const std::string log = rig.writeLog(0);
    EXPECT_TRUE(contains(log, "AcquisitionStop"));
    EXPECT_FALSE(contains(log, "AcquisitionAbort"));
    EXPECT_FALSE(SimRig::stream(g.stream)->isGrabbing());
}

// Busy reads of the stop register after "AcquisitionStop", and whether a stop
// gives up and aborts. A remembered time-out of 25 ms allows three reads.
TEST(AcqControl, StopWaitsForTheRegisterAndAbortsWhenItStaysBusy)
{
    struct StopCase {
        int busyReads;
        bool neverClears;
        uint64_t timeoutMs;
        bool aborts;
    };
    // With 25 ms and its three reads, two busy reads leave the third to see the register clear,
    // while three busy reads use up the limit and cause the abort. A time-out of 0 aborts even
    // though the register would never read busy, and 1000 ms is enough for 50 busy reads.
    const StopCase cases[] = {
        {0, false, 25, false}, {2, false, 25, false}, {3, false, 25, true},
        {0, true, 25, true},   {0, false, 0, true},   {50, false, 1000, false},
        {3, false, GENTL_INFINITE, false}, // no limit: polls until the register clears
    };
    SimRig rig;
    const kyrHandle dev = rig.open();
    kyrHandle stream = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(dev, 0, &stream, 4, 0));
    for (const StopCase& c : cases) {
        SCOPED_TRACE("busy reads " + std::to_string(c.busyReads) + ", time-out " + std::to_string(c.timeoutMs));
        acqtest::Grab g{stream, 0};
        // Time-outs are remembered by event handle and only the first one counts, so each case
        // registers its own event on the shared stream and unregisters it at the end.
        ASSERT_EQ(KYR_SUCCESS, kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &g.event, KYR_STREAM_MODULE));
        rig.setSwitch("stopBusyReads", c.busyReads);
        rig.setSwitch("stopNeverClears", c.neverClears ? 1 : 0);
        // The write log grows over all cases; the length taken here lets the checks below look
        // only at what this case wrote.
        const size_t before = rig.writeLog(0).size();
        ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
        waitOnce(g, c.timeoutMs);
        waitOnce(g, 5000); // a later, longer time-out is not remembered
        EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
        const std::string log = rig.writeLog(0).substr(before);
        EXPECT_TRUE(contains(log, "AcquisitionStop"));
        EXPECT_EQ(c.aborts, contains(log, "AcquisitionAbort"));
        EXPECT_FALSE(SimRig::stream(stream)->isGrabbing());
        // Aborted or not, the stop must leave all four buffers queued and must have given back
        // every buffer it handed out.
        EXPECT_EQ(4u, SimRig::stream(stream)->getNumQueued());
        EXPECT_EQ(0, rig.getInt(dev, "TLParamsLocked"));
        const KYRSimBufferCounters counters = rig.bufferCounters(0);
        EXPECT_EQ(counters.handedOut, counters.requeued);
        EXPECT_EQ(KYR_SUCCESS, kyrUnregisterEvent(g.event));
    }
}

TEST(AcqControl, AFailedRegisterReadStillStopsTheStream)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 4);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    // This wait gives the event a remembered time-out. Without one the stop would not read the
    // register at all, and the fault below would go untested.
    waitOnce(g, 1000);
    rig.setSwitch("stopNeverClears", 1);
    // Reads fail only from here on, after the start and the wait have succeeded. A read error ends
    // the polling without an abort, unlike a time-out, and the stop still reports success.
    rig.setFault("GCReadPort", GenTL::GC_ERR_IO);
    const kyrErr err = kyrStopAcquisition(dev);
    rig.setFault("GCReadPort", 0);
    EXPECT_EQ(KYR_SUCCESS, err);
    EXPECT_FALSE(contains(rig.writeLog(0), "AcquisitionAbort"));
    EXPECT_FALSE(SimRig::stream(g.stream)->isGrabbing());
    EXPECT_EQ(4u, SimRig::stream(g.stream)->getNumQueued());
}

TEST(AcqControl, PayloadChangeBetweenRuns)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 3);
    std::set<kyrNewBufferEventData*> records;
    for (int64_t height : {64, 300}) {
        // Locked while running, so only changed between runs.
        rig.setInt(dev, "Height", height);
        // The new height changes the payload size, so the buffers have to be checked and remade
        // before the next start.
        ASSERT_EQ(KYR_SUCCESS, kyrCheckAndReallocBuffers(dev));
        const uint64_t payload = static_cast<uint64_t>(rig.getInt(dev, "PayloadSize"));
        ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
        // Six images on three buffers make the buffers go round, so reused ones are checked too.
        for (int i = 0; i < 6; ++i) {
            kyrNewBufferEventData* d = nullptr;
            ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));
            EXPECT_EQ(static_cast<uint32_t>(height), d->imageInfo.height);
            EXPECT_EQ(payload, d->imageDataSize);
            // The cast keeps the low eight bits of the frame id, so frame 256 is checked against
            // 0.
            EXPECT_TRUE(acqtest::isRamp(*d, static_cast<uint8_t>(d->frameId)));
            records.insert(d);
            ASSERT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
        }
        ASSERT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    }
    EXPECT_EQ(3u, records.size()); // the same three records throughout
    const KYRSimBufferCounters c = rig.bufferCounters(0);
    // Two runs of six images give 12, and each of them was released.
    EXPECT_EQ(12u, c.handedOut);
    EXPECT_EQ(12u, c.requeued);
    EXPECT_EQ(0u, c.incomplete);
}

namespace {

void checkStatistics(const char* tlId, bool featureCounts)
{
    SimRig rig(acqtest::config(1, "", "\"underrunEvery\":4", tlId));
    const kyrHandle dev = rig.open();
    acqtest::Grab g = acqtest::openGrab(dev, 4);
    ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));
    for (int i = 0; i < 9; ++i) {
        waitOnce(g, 5000);
    }
    ASSERT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    kyrAcquistionStatistics s;
    ASSERT_EQ(KYR_SUCCESS, kyrGetAcquisitionStatistics(g.stream, &s));
    // The camera keeps running until the stop, so more frames than the nine waited for may be
    // counted. With an underrun on every fourth frame, nine frames hold at least two, hence lower
    // bounds and not exact figures.
    EXPECT_GE(s.numDelivered, 9u);
    EXPECT_GE(s.numUnderrun, 2u);
    if (featureCounts) {
        // The feature counts must agree with the stream's own counts. For paketLoss there is no
        // such partner, so it is only checked against ~0, the mark of a count the producer does
        // not offer.
        EXPECT_EQ(s.numDelivered, s.paketsReceived);
        EXPECT_EQ(s.numUnderrun, s.frameLoss);
        EXPECT_NE(~0ull, s.paketLoss);
    } else {
        EXPECT_EQ(~0ull, s.frameLoss);
        EXPECT_EQ(~0ull, s.paketsReceived);
        EXPECT_EQ(~0ull, s.paketLoss);
    }
    // The struct is filled with a pattern first, so the zero checked below can only come from the
    // call, which clears the result even when it fails because the handle is a device and not a
    // stream.
    std::memset(&s, 0x5A, sizeof(s));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrGetAcquisitionStatistics(dev, &s));
    EXPECT_EQ(0u, s.numDelivered);
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrGetAcquisitionStatistics(g.stream, nullptr));
}

} // namespace

TEST(AcqControl, StatisticsOnAPlainProducerLackTheFeatureCounts)
{
    checkStatistics("KYRSim.cti", false);
}

TEST(AcqControl, StatisticsOnAKitharaProducerReadTheStreamFeatures)
{
    // The producer's file name is the only difference between the three statistics tests, and here
    // it selects the one that offers the feature counts.
    checkStatistics("kyrsim_Kithara.cti", true);
}

TEST(AcqControl, StatisticsOnTheSensorToImageProducerLackTheFeatureCounts)
{
    checkStatistics("GEVTLS2I.cti", false);
}
