// Heap in use over many producer loads in one process: a host that discovers
// every few seconds, or initialises, opens and closes again and again, must
// not grow with every cycle. Measured from the C library's own count of the
// bytes in use, after the first cycles have filled the caches that live for
// the whole process.
#include "kyr.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <memory>
#include <string>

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
