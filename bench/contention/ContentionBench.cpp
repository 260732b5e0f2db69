// Calls per second of kyrGetFeatureInt on one open simulated camera from
// several threads at once, as a host program's GUI thread, heartbeat,
// statistics threads, plug-ins and scripts make them. The feature (the
// remote device's Width) is cached, so a call is the SDK's own work: the
// handle table, the module and the node map, each behind its lock. Every
// iteration runs one thread for a while and then the benchmark's thread
// count for as long, alternately, so that both see the same host. Counters:
//   calls_per_s             the threads' calls per second, all together
//   one_thread_calls_per_s  one thread's calls per second
//   ratio                   calls_per_s / one_thread_calls_per_s
#include "SimRig.h"

#include "kyrFeatures.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace KYR;

namespace {

constexpr auto kSpell = std::chrono::milliseconds(250);

// One simulated camera for the whole run: the benchmark function is entered
// once per thread count.
struct Camera {
    Camera()
    {
        dev = rig.open();
        int64_t width = 0;
        // The first read fills the node map's cache.
        ok = kyrGetFeatureInt(dev, "Width", &width, KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS && width > 0;
    }
    acqtest::SimRig rig;
    kyrHandle dev = 0;
    bool ok = false;
};

struct Spell {
    uint64_t calls = 0;
    uint64_t failures = 0;
    double seconds = 0.0;
};

// `threads` threads calling for one spell, started together.
Spell callFrom(int threads, kyrHandle dev)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> failures{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i) {
        callers.emplace_back([&] {
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            uint64_t made = 0, failed = 0;
            int64_t width = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                failed += kyrGetFeatureInt(dev, "Width", &width, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS ? 1 : 0;
                ++made;
            }
            calls += made;
            failures += failed;
        });
    }
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(kSpell);
    stop = true;
    const auto end = std::chrono::steady_clock::now();
    for (std::thread& caller : callers) {
        caller.join();
    }
    // Calls that were under way at the stop count; the spell is long enough
    // for them not to matter.
    return {calls.load(), failures.load(), std::chrono::duration<double>(end - start).count()};
}

void BM_CachedFeatureRead(benchmark::State& state)
{
    static Camera camera;
    if (!camera.ok) {
        state.SkipWithError("the camera's Width could not be read");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    callFrom(threads, camera.dev); // threads and caches warm up
    Spell one, many;
    for (auto _ : state) {
        const Spell a = callFrom(1, camera.dev);
        const Spell b = callFrom(threads, camera.dev);
        one.calls += a.calls;
        one.failures += a.failures;
        one.seconds += a.seconds;
        many.calls += b.calls;
        many.failures += b.failures;
        many.seconds += b.seconds;
    }
    if (one.failures + many.failures > 0 || one.calls == 0) {
        state.SkipWithError("calls failed");
        return;
    }
    const double oneRate = static_cast<double>(one.calls) / one.seconds;
    const double manyRate = static_cast<double>(many.calls) / many.seconds;
    state.counters["calls_per_s"] = manyRate;
    state.counters["one_thread_calls_per_s"] = oneRate;
    state.counters["ratio"] = manyRate / oneRate;
}

} // namespace

BENCHMARK(BM_CachedFeatureRead)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
