// Heap in use over many producer loads in one process: a host that discovers
// every few seconds, or initialises, opens and closes again and again, must
// not grow with every cycle. Measured from the C library's own count of the
// bytes in use, after the first cycles have filled the caches that live for
// the whole process.
#include "kyr.h"

#include "discovery/deviceheartbeat.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace KYR;

namespace {

constexpr int kWarmUp = 200;
constexpr int kCycles = 1000;
constexpr size_t kAllowedGrowth = 16 * 1024;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Growth of the heap in use from cycle kWarmUp to cycle kCycles.
size_t growthOver(const std::function<void(int)>& cycle)
{
    for (int i = 0; i < kWarmUp; ++i) {
        cycle(i);
    }
    malloc_trim(0);
    const size_t before = heapInUse();
    for (int i = kWarmUp; i < kCycles; ++i) {
        cycle(i);
    }
    malloc_trim(0);
    const size_t after = heapInUse();
    return after > before ? after - before : 0;
}

void discover()
{
    auto info = std::make_unique<kyrDiscoveryInfo>();
    ASSERT_EQ(kyrDiscoverDevices(info.get(), 100, nullptr, nullptr, false), KYR_SUCCESS);
    ASSERT_GT(info->deviceCount, 0u);
}

// The first camera of a discovery, opened again and again.
class Camera {
public:
    Camera()
    {
        EXPECT_EQ(kyrDiscoverDevices(info_.get(), 100, nullptr, nullptr, false), KYR_SUCCESS);
        EXPECT_GT(info_->deviceCount, 0u);
    }
    kyrHandle open()
    {
        kyrHandle device = KYR_EMPTY_HANDLE;
        EXPECT_EQ(kyrOpenDevice(info_->devices[0].deviceId, info_->devices[0].interfaceId, &device, 1000,
                                KYR_ACCESS_EXCLUSIVE),
                  KYR_SUCCESS);
        return device;
    }

private:
    std::unique_ptr<kyrDiscoveryInfo> info_ = std::make_unique<kyrDiscoveryInfo>();
};

// Waits until `done` holds, for at most 20 s.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return done();
}

} // namespace

TEST(ProducerCycleMemory, DiscoveryAgainAndAgainDoesNotGrowTheHeap)
{
    ASSERT_EQ(kyrInit(KYR_LOG_NONE, nullptr, nullptr), KYR_SUCCESS);
    const size_t growth = growthOver([](int) { discover(); });
    kyrClose();
    EXPECT_LT(growth, kAllowedGrowth);
}

TEST(ProducerCycleMemory, InitOpenAndCloseAgainAndAgainDoNotGrowTheHeap)
{
    const size_t growth = growthOver([](int cycle) {
        ASSERT_EQ(kyrInit(KYR_LOG_NONE, nullptr, nullptr), KYR_SUCCESS);
        auto info = std::make_unique<kyrDiscoveryInfo>();
        ASSERT_EQ(kyrDiscoverDevices(info.get(), 100, nullptr, nullptr, false), KYR_SUCCESS);
        ASSERT_GT(info->deviceCount, 0u);
        kyrHandle device = KYR_EMPTY_HANDLE;
        ASSERT_EQ(kyrOpenDevice(info->devices[0].deviceId, info->devices[0].interfaceId, &device, 1000,
                                KYR_ACCESS_EXCLUSIVE),
                  KYR_SUCCESS)
            << "cycle " << cycle;
        ASSERT_EQ(kyrClose(), KYR_SUCCESS);
    });
    EXPECT_LT(growth, kAllowedGrowth);
}

// A host that opens a camera, opens a data stream with its buffers and
// closes both again and again: the delivery records of a closed camera's
// buffers go with the camera.
TEST(ProducerCycleMemory, StreamsOfClosedCamerasLeaveNoDeliveryRecords)
{
    ASSERT_EQ(kyrInit(KYR_LOG_NONE, nullptr, nullptr), KYR_SUCCESS);
    Camera camera;
    const size_t growth = growthOver([&](int cycle) {
        const kyrHandle device = camera.open();
        kyrHandle stream = KYR_EMPTY_HANDLE;
        ASSERT_EQ(kyrCreateDataStream(device, 0, &stream, 5, 0), KYR_SUCCESS) << "cycle " << cycle;
        ASSERT_EQ(kyrCloseDataStream(stream), KYR_SUCCESS);
        ASSERT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
    });
    kyrClose();
    EXPECT_LT(growth, kAllowedGrowth);
}

// The same with the device heartbeat that a host runs for every open camera
// and stops before it closes it: the closed camera's task leaves nothing.
TEST(ProducerCycleMemory, HeartbeatsOfClosedCamerasLeaveNothingBehind)
{
    ASSERT_EQ(kyrInit(KYR_LOG_NONE, nullptr, nullptr), KYR_SUCCESS);
    Camera camera;
    const size_t growth = growthOver([&](int cycle) {
        const kyrHandle device = camera.open();
        std::atomic<int> reports{0};
        ASSERT_EQ(kyrLaunchDeviceHeartbeat(device, 1000, [&reports](kyrDeviceStatus*) { ++reports; }), KYR_SUCCESS);
        ASSERT_TRUE(waitFor([&] { return reports.load() > 0; })) << "cycle " << cycle;
        ASSERT_EQ(kyrStopHeartbeat(), KYR_SUCCESS);
        ASSERT_TRUE(waitFor([] { return heartbeatTasksRunning() == 0; })) << "cycle " << cycle;
        ASSERT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
    });
    kyrClose();
    EXPECT_LT(growth, kAllowedGrowth);
}
