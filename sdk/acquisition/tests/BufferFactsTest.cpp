// A producer whose buffer facts reach past the buffer (the injecting
// producer in front of the simulated camera answers them): no image record
// that reaches past the memory the buffer was announced with is delivered;
// the wait fails with -114 and a record naming the producer's figure, the
// buffer goes back to the producer, and the next frame is delivered as
// before.

#include "Injector.h"
#include "SimRig.h"

#include "kyrLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace KYR;
using acqtest::SimRig;

namespace {

// Every log text the SDK hands to the host.
struct LogCollector {
    std::mutex mutex;
    std::vector<std::string> texts;

    static void sink(kyrLogLevel, const char* text, kyrLogUserData* user)
    {
        auto* self = reinterpret_cast<LogCollector*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->texts.emplace_back(text != nullptr ? text : "");
    }
    bool containsBoth(const std::string& a, const std::string& b)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& t : texts) {
            if (t.find(a) != std::string::npos && t.find(b) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

TEST(BufferFacts, AnImageBeyondItsBufferIsNotDeliveredAndTheNextFrameIs)
{
    struct Case {
        const char* fact;
        int64_t value;
        // The producer's figure, as the record must name it, from the
        // camera's payload, width and height.
        std::function<std::string(uint64_t, uint64_t, uint64_t)> figure;
    };
    const std::vector<Case> cases = {
        {"BUFFER_INFO_SIZE", 64, [](uint64_t payload, uint64_t, uint64_t) { return std::to_string(64 * payload); }},
        {"BUFFER_INFO_WIDTH", 64, [](uint64_t, uint64_t width, uint64_t) { return std::to_string(64 * width) + " x"; }},
        {"BUFFER_INFO_HEIGHT", 64, [](uint64_t, uint64_t, uint64_t height) { return "x " + std::to_string(64 * height); }},
        {"BUFFER_INFO_BASE", 0, [](uint64_t, uint64_t, uint64_t) { return std::string("BUFFER_INFO_BASE is 0"); }},
    };
    LogCollector log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fact);
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.texts.clear();
        }
        ASSERT_EQ(KYR_SUCCESS, kyrInit(KYR_LOG_WARNING, &LogCollector::sink, reinterpret_cast<kyrLogUserData*>(&log)));
        SimRig rig(acqtest::config(1), KYR_INJECT_DIR);
        inject::Injector injector(std::string(KYR_INJECT_DIR) + "/KYRInject.cti");
        const kyrHandle dev = rig.open();
        const uint64_t payload = static_cast<uint64_t>(rig.getInt(dev, "PayloadSize"));
        const uint64_t width = static_cast<uint64_t>(rig.getInt(dev, "Width"));
        const uint64_t height = static_cast<uint64_t>(rig.getInt(dev, "Height"));
        acqtest::Grab g = acqtest::openGrab(dev, 3);
        injector.setFault(c.fact, c.value, 1);
        ASSERT_EQ(KYR_SUCCESS, kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS));

        kyrNewBufferEventData* d = nullptr;
        EXPECT_EQ(KYR_ERR_INVALID_BUFFER, kyrGetNextImage(g.event, &d, 5000));
        EXPECT_EQ(nullptr, d);
        EXPECT_EQ(1u, injector.counters().faultsInjected);
        EXPECT_TRUE(log.containsBoth(
            "Failed to get buffer information! Buffer is not complete and will be queued again. Error: ",
            c.figure(payload, width, height)));
        const KYRSimBufferCounters refused = rig.bufferCounters(0);
        EXPECT_EQ(refused.handedOut, refused.requeued) << "the refused buffer did not go back";

        ASSERT_EQ(KYR_SUCCESS, kyrGetNextImage(g.event, &d, 5000));
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(payload, d->imageDataSize);
        EXPECT_EQ(width, d->imageInfo.width);
        EXPECT_EQ(height, d->imageInfo.height);
        EXPECT_TRUE(acqtest::isRamp(*d, static_cast<uint8_t>(d->frameId)));
        const kyrNewBufferEventData copy(*d);
        EXPECT_TRUE(acqtest::isRamp(copy, static_cast<uint8_t>(d->frameId)));
        EXPECT_EQ(KYR_SUCCESS, kyrReleaseImage(g.stream, d));
        EXPECT_EQ(KYR_SUCCESS, kyrStopAcquisition(dev));
    }
}
