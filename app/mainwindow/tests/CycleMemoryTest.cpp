// Discovery, Open and Disconnect again and again in the main window, as a
// user does: the heap in use stays where it was after the first cycles have
// filled the caches that live for the whole process, and nothing of a closed
// camera stays behind (no heartbeat check, no feature of its modules). The
// message log, which grows by what it shows (some fifty lines a cycle), is
// read and emptied after each cycle.
#include "MainWindowTestSupport.h"

#include "views/WaitDialog.h"

#include <QAction>

#include <malloc.h>

#include <algorithm>
#include <vector>

using namespace mwtest;

namespace {

constexpr int kWarmUpCycles = 5;
constexpr int kMeasuredCycles = 12;
constexpr size_t kAllowedGrowthPerCycle = 100 * 1024;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// The growth per cycle of samples taken after each cycle: the median of the
// growths from one cycle to the next. What leaks grows every cycle; blocks
// of some hundred kilobytes that come and go (the style's pictures, buffers
// handed back late) and a block taken once (a busy machine ends the warm-up
// a cycle or two later) move one or two of the growths only.
double growthPerCycle(const std::vector<size_t>& heap)
{
    std::vector<double> growths;
    for (size_t i = 1; i < heap.size(); ++i) {
        growths.push_back(static_cast<double>(heap[i]) - static_cast<double>(heap[i - 1]));
    }
    std::nth_element(growths.begin(), growths.begin() + growths.size() / 2, growths.end());
    return growths[growths.size() / 2];
}

// One Discovery, Open and Disconnect; false when a step did not come.
bool cycle(QLVMainWindow& window)
{
    if (!openThroughDiscovery(window) ||
        !waitFor([&] { return window.findChild<QAction*>("actionStart_grabbing")->isEnabled(); })) {
        return false;
    }
    window.findChild<QAction*>("actionDiscovery")->trigger();
    if (!waitFor([&] { return window.deviceManager().getDevicesMap().empty(); })) {
        return false;
    }
    // What the closing handed to the event loop (deferred deletions) is done.
    waitFor([] { return false; }, 100);
    return true;
}

} // namespace

TEST(CycleMemory, DiscoveryOpenAndDisconnectDoNotGrowTheHeap)
{
    Rig rig;
    QLVMainWindow window;
    window.show();
    std::vector<size_t> heap;
    for (int i = 0; i < kWarmUpCycles + kMeasuredCycles; ++i) {
        ASSERT_TRUE(cycle(window)) << "cycle " << i + 1;
        // The heartbeat check of the closed camera has ended with it.
        EXPECT_TRUE(window.findChildren<WaitDialog*>("heartbeatWaitDialog").isEmpty()) << "cycle " << i + 1;
        // The features of the closed modules took their invalidation
        // callbacks off while the modules were open: no refusal is logged.
        const QString log = messageLog(window);
        EXPECT_FALSE(log.contains("unregister invalidation callback")) << "cycle " << i + 1;
        window.FlushLog();
        if (i >= kWarmUpCycles) {
            heap.push_back(heapInUse());
        }
    }
    EXPECT_LT(growthPerCycle(heap), static_cast<double>(kAllowedGrowthPerCycle))
        << "heap in use after each cycle: " << ::testing::PrintToString(heap);
}
