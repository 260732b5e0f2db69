// Discovery, Open and Disconnect again and again in the main window, as a
// user does, on a camera that every plug-in serves (all fourteen tabs are
// made and dropped each cycle), sixty times: once the first cycles have
// filled the caches that live for the whole process, the heap in use and the
// resident size level off, no mapping is added per cycle, and nothing of a
// closed camera stays behind (no heartbeat check, no feature of its modules,
// no ended thread whose stack is still mapped). The message log, which grows
// by what it shows (some fifty lines a cycle), is read and emptied after each
// cycle.
#include "MainWindowTestSupport.h"

#include "pluginhost/DevicePluginHosts.h"
#include "pluginhost/PluginHost.h"
#include "views/WaitDialog.h"

#include <QAction>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace mwtest;

namespace {

constexpr int kCycles = 60;
// The cycles over which the growth is measured: the caches of the process
// (fonts, style, pixmaps of the icons in use, the description cache of the
// node maps) are full by then.
constexpr int kFirstMeasuredCycle = 40;
// What a cycle may leave on the heap, and what it may add to the resident
// size. Some kilobytes a cycle stay for a while in the libraries' caches: the
// texts of the pixmap cache's keys of the style's pictures of controls with
// palettes of their own (about 2 kB a cycle, which the cache forgets every
// 30 s), the hash tables of the style sheets' rules, the text shaper's plans
// and the glyph cache of the fonts. The resident size follows where the
// allocator places what lives on, each small block keeping its page of freed
// memory resident; a busy machine spreads it wider (without the hand-back
// below, up to 138 kB a cycle beside a busy process per core).
constexpr double kAllowedHeapGrowthPerCycle = 8 * 1024;
constexpr double kAllowedResidentGrowthPerCycle = 96 * 1024;
constexpr size_t kPlugins = 14;

// The camera of the plug-in configuration (a Tiravel and Ombrisk camera
// that every plug-in serves).
const char* const kPluginCamera = "41234-1";

std::string pluginCamera()
{
    return std::string("{\"interfaces\":[{\"id\":\"IF0\",\"displayName\":\"Simulated interface\",\"devices\":[") +
        "{\"vendor\":\"Velmarinth\",\"model\":\"VLS-4K-Mono\",\"serial\":\"" + kPluginCamera + "\"}]}]}";
}

// What the process holds after a cycle.
struct Sample {
    size_t heap = 0;     // bytes in use on the heap (every arena)
    size_t resident = 0; // bytes of resident memory
    size_t mappings = 0; // mapped regions
};

size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            size_t kiB = 0;
            fields >> kiB;
            return kiB * 1024;
        }
    }
    return 0;
}

size_t mappings()
{
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) {
        ++n;
    }
    return n;
}

Sample sample()
{
    return Sample{mallinfo2().uordblks, residentBytes(), mappings()};
}

// The growth per cycle of samples taken after each cycle: the median of the
// slopes between every two samples. What leaks grows every cycle, or by a
// block every few cycles; a block taken once (a busy machine ends the warm-up
// a cycle or two later, a thread's arena) and blocks of some hundred
// kilobytes that come and go (the style's pictures, buffers handed back late)
// move a minority of the slopes only.
double growthPerCycle(const std::vector<Sample>& samples, size_t Sample::*field)
{
    std::vector<double> slopes;
    for (size_t i = 0; i < samples.size(); ++i) {
        for (size_t j = i + 1; j < samples.size(); ++j) {
            slopes.push_back((static_cast<double>(samples[j].*field) - static_cast<double>(samples[i].*field)) /
                             static_cast<double>(j - i));
        }
    }
    std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
    return slopes[slopes.size() / 2];
}

std::string describe(const std::vector<Sample>& samples, size_t Sample::*field)
{
    std::vector<size_t> values;
    for (const Sample& s : samples) {
        values.push_back(s.*field);
    }
    return ::testing::PrintToString(values);
}

// The plug-ins that accepted the open camera.
size_t pluginsLoaded(QLVMainWindow& window)
{
    const auto& devices = window.deviceManager().getDevicesMap();
    if (devices.empty()) {
        return 0;
    }
    PluginHost* host = window.pluginHosts()->host(devices.begin()->first);
    return host != nullptr ? host->loader().getPlugins().size() : 0;
}

// One Discovery, Open and Disconnect with every plug-in loaded; false when a
// step did not come.
bool cycle(QLVMainWindow& window)
{
    if (!openThroughDiscovery(window, kPluginCamera) ||
        !waitFor([&] { return window.findChild<QAction*>("actionStart_grabbing")->isEnabled(); }) ||
        !waitFor([&] { return pluginsLoaded(window) == kPlugins; })) {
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

TEST(CycleMemory, DiscoveryOpenAndDisconnectWithThePluginsLevelOffTheHeapTheResidentSizeAndTheMappings)
{
    Rig rig(pluginCamera());
    QLVMainWindow window;
    window.show();
    std::vector<Sample> samples;
    for (int i = 1; i <= kCycles; ++i) {
        ASSERT_TRUE(cycle(window)) << "cycle " << i;
        // The heartbeat check of the closed camera has ended with it.
        EXPECT_TRUE(window.findChildren<WaitDialog*>("heartbeatWaitDialog").isEmpty()) << "cycle " << i;
        // The features of the closed modules took their invalidation
        // callbacks off while the modules were open: no refusal is logged.
        const QString log = messageLog(window);
        EXPECT_FALSE(log.contains("unregister invalidation callback")) << "cycle " << i;
        window.FlushLog();
        if (i >= kFirstMeasuredCycle) {
            // The disconnect handed the free pages back before the closed
            // views were deleted; what they freed since stays resident until
            // the next open reuses it, more or less of it as the threads of
            // a busy machine happen to run. Handed back here too, the
            // resident size counts the pages the program holds.
            malloc_trim(0);
            samples.push_back(sample());
        }
    }
    const double heap = growthPerCycle(samples, &Sample::heap);
    const double resident = growthPerCycle(samples, &Sample::resident);
    EXPECT_LT(heap, kAllowedHeapGrowthPerCycle) << "heap in use after each cycle: " << describe(samples, &Sample::heap);
    EXPECT_LT(resident, kAllowedResidentGrowthPerCycle)
        << "resident size after each cycle: " << describe(samples, &Sample::resident);
    // A thread that ended unjoined leaves its stack mapped.
    EXPECT_EQ(growthPerCycle(samples, &Sample::mappings), 0.0)
        << "mappings after each cycle: " << describe(samples, &Sample::mappings);
    RecordProperty("heapGrowthPerCycle", std::to_string(heap));
    RecordProperty("residentGrowthPerCycle", std::to_string(resident));
}
