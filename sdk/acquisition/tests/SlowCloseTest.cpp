// Closing while other threads use what is being closed, on a producer whose
// closes take their time (the injecting producer in front of the simulated
// camera): nothing reaches the producer for a module once its close has
// begun, also not from the SDK's own poll threads and not after the
// producer's GCCloseLib; a second close returns once the first has ended.
// Every wait here is for something the producer reports; the delays only
// make the closes overlap with the other threads' calls.

#include "Injector.h"
#include "SimRig.h"

#include "kyrFeatures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace KYR;
using acqtest::SimRig;

namespace {

const std::string kInjector = std::string(KYR_INJECT_DIR) + "/KYRInject.cti";
const std::string kDeviceId = "KYRSimDev_" + acqtest::serialOf(0);

kyrErr openCamera(kyrHandle& device)
{
    return kyrOpenDevice(kDeviceId.c_str(), "KYRSimIF0", &device, 1000, KYR_ACCESS_EXCLUSIVE);
}

// The simulated camera behind the injecting producer.
struct Rig {
    Rig() : sim(acqtest::config(1), KYR_INJECT_DIR), injector(kInjector) {}
    SimRig sim;
    inject::Injector injector;
};

// A worker's call pair on one feature: a read and a write of the value read,
// with the cache off so that both go to the port.
using Use = std::function<kyrErr(kyrHandle)>;

Use integerUse(kyrModuleLevel level, const char* name)
{
    return [level, name](kyrHandle handle) {
        int64_t value = 0;
        const kyrErr err = kyrGetFeatureInt(handle, name, &value, level);
        return err == KYR_SUCCESS ? kyrSetFeatureInt(handle, name, value, level) : err;
    };
}

Use booleanUse(kyrModuleLevel level, const char* name)
{
    return [level, name](kyrHandle handle) {
        bool value = false;
        const kyrErr err = kyrGetFeatureBool(handle, name, &value, level);
        return err == KYR_SUCCESS ? kyrSetFeatureBool(handle, name, value, level) : err;
    };
}

// Threads that write and read features of one module as fast as they can,
// counting the calls made while the producer's close of that module ran
// from before the call to after it that succeeded. (What the node map makes
// of a port's refusal is the node map's: the closed code itself, or a node
// that cannot be accessed when a switch of it can no longer be read.)
class Workers {
public:
    Workers(const Rig& rig, const char* close, kyrHandle handle, std::vector<Use> uses)
        : rig_(rig), close_(close), handle_(handle), uses_(std::move(uses))
    {
        for (int i = 0; i < 3; ++i) {
            threads_.emplace_back([this, i] { run(uses_[i % uses_.size()]); });
        }
        // Every thread has been through the port before the close begins.
        while (succeeded_.load() < 30) {
            std::this_thread::yield();
        }
    }
    ~Workers() { stop(); }

    void stop()
    {
        done_ = true;
        for (auto& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }
    int successesDuringClose() const { return duringClose_.load(); }

private:
    void run(const Use& use)
    {
        while (!done_.load()) {
            const bool closingBefore = rig_.injector.running(close_) > 0;
            const kyrErr err = use(handle_);
            const bool closingAfter = rig_.injector.running(close_) > 0;
            if (err == KYR_SUCCESS) {
                ++succeeded_;
            }
            if (closingBefore && closingAfter && err == KYR_SUCCESS) {
                ++duringClose_;
            }
        }
    }

    const Rig& rig_;
    const char* close_;
    kyrHandle handle_;
    std::vector<Use> uses_;
    std::atomic<bool> done_{false};
    std::atomic<int> succeeded_{0};
    std::atomic<int> duringClose_{0};
    std::vector<std::thread> threads_;
};

} // namespace

// Three threads write and read features of a camera or of its data stream
// while it is closed, round after round, the producer's close taking 5 ms:
// none of their port calls reaches the producer while that close runs, and
// no call made entirely within it succeeds.
TEST(SlowClose, NoPortCallReachesAModuleWhileItsCloseRuns)
{
    struct Case {
        const char* module;
        const char* producerClose;
        std::vector<Use> uses;
    };
    const std::vector<Case> cases = {
        {"camera", "DevClose",
         {integerUse(KYR_REMOTE_DEVICE_MODULE, "Width"), integerUse(KYR_LOCAL_DEVICE_MODULE, "GVCPAckTimeout")}},
        {"data stream", "DSClose", {booleanUse(KYR_STREAM_MODULE, "EnableFilterDriver")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Rig rig;
        ASSERT_EQ(KYR_SUCCESS, kyrSetFeatureCachingDisabled(true));
        for (int round = 0; round < 10; ++round) {
            kyrHandle device = KYR_EMPTY_HANDLE;
            ASSERT_EQ(KYR_SUCCESS, openCamera(device)) << "round " << round;
            kyrHandle stream = KYR_EMPTY_HANDLE;
            ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(device, 0, &stream, 2, 0));
            const bool camera = std::string(c.producerClose) == "DevClose";
            Workers workers(rig, c.producerClose, camera ? device : stream, c.uses);
            rig.injector.setFault(c.producerClose, 5, 1);
            if (camera) {
                EXPECT_EQ(KYR_SUCCESS, kyrCloseDevice(device));
            } else {
                EXPECT_EQ(KYR_SUCCESS, kyrCloseDataStream(stream));
            }
            workers.stop();
            EXPECT_EQ(0, workers.successesDuringClose()) << "round " << round;
            if (!camera) {
                EXPECT_EQ(KYR_SUCCESS, kyrCloseDevice(device));
            }
        }
        const KYRInjectCounters seen = rig.injector.counters();
        EXPECT_EQ(10u, seen.faultsInjected);
        EXPECT_EQ(0u, seen.portCallsDuringClose);
        kyrSetFeatureCachingDisabled(false);
    }
}

// A camera is being closed (the producer takes 2.5 s for it, more than the
// polling period of its polled features) when the library is closed from
// another thread: the camera's poll thread has stopped before the
// producer's close of the camera, and nothing reaches the producer after
// its GCCloseLib.
TEST(SlowClose, NothingReachesTheProducerAfterItsCloseLib)
{
    Rig rig;
    kyrHandle device = KYR_EMPTY_HANDLE;
    ASSERT_EQ(KYR_SUCCESS, openCamera(device));
    double temperature = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrGetFeatureFloat(device, "DeviceTemperature", &temperature, KYR_REMOTE_DEVICE_MODULE));
    rig.injector.setFault("DevClose", 2500, 1);
    auto closing = std::async(std::launch::async, [device] { return kyrCloseDevice(device); });
    while (rig.injector.running("DevClose") == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(KYR_SUCCESS, kyrClose());
    EXPECT_EQ(KYR_SUCCESS, closing.get());
    const KYRInjectCounters seen = rig.injector.counters();
    EXPECT_EQ(0u, seen.portCallsDuringClose);
    EXPECT_EQ(0u, seen.callsAfterCloseLib);
}

// A second close of a camera or of a data stream while the producer still
// closes it (300 ms here) returns once that close has ended, and the camera
// opens again right after it.
TEST(SlowClose, ASecondCloseReturnsOnceTheFirstHasEnded)
{
    struct Case {
        const char* module;
        const char* producerClose;
    };
    for (const Case& c : {Case{"camera", "DevClose"}, Case{"data stream", "DSClose"}}) {
        SCOPED_TRACE(c.module);
        Rig rig;
        kyrHandle device = KYR_EMPTY_HANDLE;
        ASSERT_EQ(KYR_SUCCESS, openCamera(device));
        kyrHandle stream = KYR_EMPTY_HANDLE;
        ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(device, 0, &stream, 2, 0));
        const bool camera = std::string(c.producerClose) == "DevClose";
        const std::function<kyrErr()> close = [&] {
            return camera ? kyrCloseDevice(device) : kyrCloseDataStream(stream);
        };
        rig.injector.setFault(c.producerClose, 300, 1);
        auto first = std::async(std::launch::async, close);
        while (rig.injector.running(c.producerClose) == 0) {
            std::this_thread::yield();
        }
        EXPECT_EQ(KYR_SUCCESS, close());
        EXPECT_EQ(0u, rig.injector.running(c.producerClose)) << "the second close returned during the first";
        if (camera) {
            kyrHandle again = KYR_EMPTY_HANDLE;
            EXPECT_EQ(KYR_SUCCESS, openCamera(again));
        }
        EXPECT_EQ(KYR_SUCCESS, first.get());
    }
}
