// Feature and memory access on the simulated camera as client programs use
// it: several threads at the same moment on a device that was just opened,
// and producers that fail with codes of their own.

#include "AllAtOnce.h"
#include "SimRig.h"

#include "core/HandleMap.h"
#include "gentl/TLDevice.h"
#include "kyr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace KYR;
using acqtest::SimRig;

namespace {

constexpr int kThreads = 8;
constexpr uint64_t kPlainRegister = 0x60000; // device memory without a feature
constexpr uint32_t kPlainValue = 0x5EED1234u;

// What one call of a kind answered.
struct Answer {
    kyrErr result = KYR_ERR_UNKNOWN;
    int64_t value = -1;
};

std::vector<Answer> together(const std::function<Answer()>& call)
{
    return gentltest::allAtOnce<Answer>(kThreads, call);
}

Answer readInt(kyrHandle device, const char* name, kyrModuleLevel level)
{
    Answer a;
    a.result = kyrGetFeatureInt(device, name, &a.value, level);
    return a;
}

} // namespace

// Every thread's first call on a device that was just opened is answered
// right, whichever of the objects made on first use it needs: the remote
// feature list, the remote port, the device's own port and feature list.
TEST(SimCameraUse, ThreadsCallingRightAfterOpenAllGetTheirAnswer)
{
    SimRig rig;
    const std::string serial = acqtest::serialOf(0);
    ASSERT_EQ(0, rig.writeRegister(serial.c_str(), kPlainRegister, kPlainValue));
    struct Kind {
        const char* name;
        int64_t expected;
        std::function<Answer(kyrHandle)> call;
    };
    const std::vector<Kind> kinds = {
        {"camera feature", 1024, [](kyrHandle d) { return readInt(d, "Width", KYR_REMOTE_DEVICE_MODULE); }},
        {"camera memory", kPlainValue,
         [](kyrHandle d) {
             uint32_t value = 0;
             Answer a;
             a.result = kyrReadMemory(d, kPlainRegister, reinterpret_cast<char*>(&value), sizeof(value));
             a.value = value;
             return a;
         }},
        {"device feature", 3000, [](kyrHandle d) { return readInt(d, "HeartbeatTimeout", KYR_LOCAL_DEVICE_MODULE); }},
        {"device port", 1,
         [](kyrHandle d) {
             bool little = false;
             Answer a;
             a.result = kyrIsModuleLittleEndian(d, KYR_LOCAL_DEVICE_MODULE, &little);
             a.value = little ? 1 : 0;
             return a;
         }},
    };
    // Slow port calls widen the window in which the threads meet.
    rig.setDelay("DevGetPort", 1);
    rig.setDelay("GCGetPortInfo", 1);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int round = 0; round < 40; ++round) {
            const kyrHandle device = rig.open();
            for (const Answer& a : together([&] { return kind.call(device); })) {
                ASSERT_EQ(KYR_SUCCESS, a.result) << "round " << round;
                ASSERT_EQ(kind.expected, a.value) << "round " << round;
            }
            rig.close(device);
        }
    }
}

// A cached feature of each kind reads while another thread holds the
// camera's node map lock: the read is the node map's kept value, and
// readers of one camera do not wait for each other.
TEST(SimCameraUse, CachedFeaturesReadWhileTheNodeMapIsLocked)
{
    SimRig rig;
    const kyrHandle device = rig.open();
    std::shared_ptr<GenTLCpp::Device> object;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getObj(device, object));
    const GenTLCpp::NodeMapRef map = object->getRemoteNodeMap();
    ASSERT_TRUE(map);
    struct Kind {
        const char* name;
        double expected;
        std::function<kyrErr(double&)> read;
    };
    const Kind kinds[] = {
        {"Width", 1024,
         [&](double& v) {
             int64_t i = 0;
             const kyrErr e = kyrGetFeatureInt(device, "Width", &i, KYR_REMOTE_DEVICE_MODULE);
             v = static_cast<double>(i);
             return e;
         }},
        {"DecimationHorizontalFloat", 1.0,
         [&](double& v) { return kyrGetFeatureFloat(device, "DecimationHorizontalFloat", &v, KYR_REMOTE_DEVICE_MODULE); }},
        {"GainAutoSyncModeEnable", 0,
         [&](double& v) {
             bool b = true;
             const kyrErr e = kyrGetFeatureBool(device, "GainAutoSyncModeEnable", &b, KYR_REMOTE_DEVICE_MODULE);
             v = b ? 1 : 0;
             return e;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        double v = -1;
        ASSERT_EQ(KYR_SUCCESS, kind.read(v));
        ASSERT_EQ(KYR_SUCCESS, kind.read(v));
        ASSERT_EQ(kind.expected, v);
        std::promise<std::pair<kyrErr, double>> answer;
        std::future<std::pair<kyrErr, double>> got = answer.get_future();
        map->GetLock().Lock();
        std::thread reader([&] {
            double value = -1;
            const kyrErr e = kind.read(value);
            answer.set_value({e, value});
        });
        // A read that waits for the lock waits for as long as it is held.
        const bool answered = got.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
        map->GetLock().Unlock();
        reader.join();
        ASSERT_TRUE(answered);
        const std::pair<kyrErr, double> a = got.get();
        EXPECT_EQ(KYR_SUCCESS, a.first);
        EXPECT_EQ(kind.expected, a.second);
    }
    rig.close(device);
}

// Readers of Height while one thread writes a growing Height and reads back
// each of its writes, and another switches the feature caching on and off:
// every read gives at least the last Height whose write had returned when it
// began, and never less than one the same reader saw before.
TEST(SimCameraUse, CachedReadsUnderWritesAndCachingSwitchesGiveCurrentValues)
{
    SimRig rig;
    const kyrHandle device = rig.open();
    constexpr int64_t kLast = 2000;
    ASSERT_EQ(KYR_SUCCESS, kyrSetFeatureInt(device, "Height", 1, KYR_REMOTE_DEVICE_MODULE));
    std::atomic<int64_t> written{1};
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0}, stale{0}, backwards{0}, lostOwn{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            int64_t last = 0;
            while (!stop.load()) {
                const int64_t floor = written.load();
                int64_t v = 0;
                failed += kyrGetFeatureInt(device, "Height", &v, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS ? 1 : 0;
                stale += v < floor ? 1 : 0;
                backwards += v < last ? 1 : 0;
                last = v;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i) {
            failed += kyrSetFeatureCachingDisabled(i % 2 == 1) != KYR_SUCCESS ? 1 : 0;
            std::this_thread::yield();
        }
    });
    for (int64_t w = 2; w <= kLast; ++w) {
        failed += kyrSetFeatureInt(device, "Height", w, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS ? 1 : 0;
        written = w;
        int64_t back = 0;
        failed += kyrGetFeatureInt(device, "Height", &back, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS ? 1 : 0;
        lostOwn += back != w ? 1 : 0;
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    kyrSetFeatureCachingDisabled(false);
    EXPECT_EQ(0, failed);
    EXPECT_EQ(0, stale);
    EXPECT_EQ(0, backwards);
    EXPECT_EQ(0, lostOwn);
    rig.close(device);
}

// A producer-specific code from a port read or write, or from an
// information query, is an error of the flat function, with the code mapped
// as for every GenTL error; nothing read is handed out or kept in the node
// map's cache, nothing is written. Once the fault ends the true value reads.
TEST(SimCameraUse, ProducerSpecificCodesAreErrorsNeverValues)
{
    const std::vector<std::pair<int32_t, kyrErr>> codes = {
        {-10000, static_cast<kyrErr>(0xF1000000u)},
        {static_cast<int32_t>(0xF1000000u), static_cast<kyrErr>(0xF1000000u)},
        {-10042, static_cast<kyrErr>(-10042)},
    };
    for (const auto& [code, mapped] : codes) {
        SCOPED_TRACE(code);
        SimRig rig;
        const std::string serial = acqtest::serialOf(0);
        ASSERT_EQ(0, rig.writeRegister(serial.c_str(), kPlainRegister, kPlainValue));
        const kyrHandle device = rig.open();
        uint32_t height = 0;
        ASSERT_EQ(0, rig.readRegister(serial.c_str(), 0x2014, &height)); // "Height", never read through the SDK
        int64_t width = 0;
        ASSERT_EQ(KYR_SUCCESS, kyrGetFeatureInt(device, "Width", &width, KYR_REMOTE_DEVICE_MODULE)); // node map made

        rig.setFault("GCReadPort", code);
        uint32_t memory = 0xAAAAAAAAu;
        EXPECT_EQ(mapped, kyrReadMemory(device, kPlainRegister, reinterpret_cast<char*>(&memory), sizeof(memory)));
        EXPECT_EQ(0xAAAAAAAAu, memory);
        int64_t value = -1;
        EXPECT_EQ(mapped, kyrGetFeatureInt(device, "Height", &value, KYR_REMOTE_DEVICE_MODULE));
        EXPECT_EQ(-1, value);
        char text[64] = "untouched";
        size_t length = sizeof(text);
        EXPECT_NE(KYR_SUCCESS, kyrGetFeatureString(device, "DeviceUserID", text, &length, KYR_REMOTE_DEVICE_MODULE));
        rig.setFault("GCReadPort", 0);
        EXPECT_EQ(KYR_SUCCESS, kyrGetFeatureInt(device, "Height", &value, KYR_REMOTE_DEVICE_MODULE));
        EXPECT_EQ(static_cast<int64_t>(height), value);
        EXPECT_EQ(KYR_SUCCESS, kyrReadMemory(device, kPlainRegister, reinterpret_cast<char*>(&memory), sizeof(memory)));
        EXPECT_EQ(kPlainValue, memory);

        rig.setFault("GCWritePort", code);
        EXPECT_EQ(mapped, kyrSetFeatureInt(device, "Width", 256, KYR_REMOTE_DEVICE_MODULE));
        const uint32_t written = 0x0BADF00Du;
        EXPECT_EQ(mapped, kyrWriteMemory(device, kPlainRegister, reinterpret_cast<const char*>(&written), sizeof(written)));
        rig.setFault("GCWritePort", 0);
        EXPECT_EQ(1024, rig.getInt(device, "Width"));
        EXPECT_EQ(KYR_SUCCESS, kyrGetFeatureInt(device, "Width", &value, KYR_REMOTE_DEVICE_MODULE));
        EXPECT_EQ(1024, value);
        uint32_t stored = 0;
        ASSERT_EQ(0, rig.readRegister(serial.c_str(), kPlainRegister, &stored));
        EXPECT_EQ(kPlainValue, stored);

        kyrHandle stream = KYR_EMPTY_HANDLE;
        ASSERT_EQ(KYR_SUCCESS, kyrCreateDataStream(device, 0, &stream, 2, 0));
        rig.setFault("DSGetInfo", code);
        kyrAcquistionStatistics statistics{};
        EXPECT_EQ(mapped, kyrGetAcquisitionStatistics(stream, &statistics));
        rig.setFault("DSGetInfo", 0);
        EXPECT_EQ(KYR_SUCCESS, kyrGetAcquisitionStatistics(stream, &statistics));
        bool little = false;
        rig.setFault("GCGetPortInfo", code);
        EXPECT_EQ(mapped, kyrIsModuleLittleEndian(device, KYR_REMOTE_DEVICE_MODULE, &little));
        rig.setFault("GCGetPortInfo", 0);
    }
}
