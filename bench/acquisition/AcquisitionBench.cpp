// Delivered bytes per second of free-running line-scan frames through the
// SDK (wait, read in place, release), relative to memcpy of the same frame
// size (one source, one destination) on the same host in the same run.

#include "SimRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

using namespace KYR;

namespace {

constexpr int64_t WIDTH = 16384;
constexpr int64_t HEIGHT = 1024;
constexpr uint32_t BUFFERS = 8;
constexpr size_t FRAME = static_cast<size_t>(WIDTH * HEIGHT);

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Bytes per second of memcpy of one frame. `targets` frame-sized
// destinations are used in turn. With one, this is the plain memcpy of the
// frame size, as fast as the caches allow: the reference of "ratio". With as
// many as the stream has buffers the copy is slower on most hosts, so a
// ratio against it ("ratio_8dst") flatters the delivery; it is reported for
// comparison only.
double memcpyBandwidth(size_t targets)
{
    std::vector<uint8_t> source(FRAME, 1);
    std::vector<std::vector<uint8_t>> blocks(targets, std::vector<uint8_t>(FRAME, 2));
    const int rounds = 48;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(blocks[i % targets].data(), source.data(), FRAME);
        benchmark::ClobberMemory();
    }
    return rounds * static_cast<double>(FRAME) / seconds(std::chrono::steady_clock::now() - start);
}

void BM_MemcpyFrame(benchmark::State& state)
{
    const size_t targets = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(FRAME, 1);
    std::vector<std::vector<uint8_t>> blocks(targets, std::vector<uint8_t>(FRAME, 2));
    size_t i = 0;
    for (auto _ : state) {
        std::memcpy(blocks[i++ % targets].data(), source.data(), FRAME);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FRAME));
}

// One simulated camera for the whole run: the benchmark function is entered
// several times while the iteration count is worked out.
struct Camera {
    Camera() : rig(acqtest::config(1, ",\"sensorWidth\":" + std::to_string(WIDTH)))
    {
        dev = rig.open();
        rig.setInt(dev, "Width", WIDTH);
        rig.setInt(dev, "Height", HEIGHT);
        ok = rig.getInt(dev, "PayloadSize") == static_cast<int64_t>(FRAME);
        if (ok) {
            g = acqtest::openGrab(dev, BUFFERS);
        }
    }
    acqtest::SimRig rig;
    kyrHandle dev = 0;
    acqtest::Grab g;
    bool ok = false;
};

void BM_DeliverFrames(benchmark::State& state)
{
    static Camera camera;
    if (!camera.ok) {
        state.SkipWithError("the camera does not take the frame size");
        return;
    }
    const kyrHandle dev = camera.dev;
    const acqtest::Grab& g = camera.g;
    double copyRate = memcpyBandwidth(1);
    double spreadCopyRate = memcpyBandwidth(BUFFERS);

    if (kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS) != KYR_SUCCESS) {
        state.SkipWithError("acquisition did not start");
        return;
    }
    // Let the producer fill its queue once before measuring.
    for (uint32_t i = 0; i < BUFFERS; ++i) {
        kyrNewBufferEventData* d = nullptr;
        if (kyrGetNextImage(g.event, &d, 5000) == KYR_SUCCESS) {
            kyrReleaseImage(g.stream, d);
        }
    }
    uint64_t delivered = 0;
    uint64_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kyrNewBufferEventData* d = nullptr;
        if (kyrGetNextImage(g.event, &d, 5000) != KYR_SUCCESS) {
            ++failures;
            continue;
        }
        // The image is read in place: touch one byte per line.
        uint32_t sum = 0;
        for (uint32_t y = 0; y < d->imageInfo.height; ++y) {
            sum += d->imageData[static_cast<size_t>(y) * d->imageInfo.bytesPerLine];
        }
        benchmark::DoNotOptimize(sum);
        delivered += d->imageDataSize;
        kyrReleaseImage(g.stream, d);
    }
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    kyrStopAcquisition(dev);
    // The reference is measured before and after; the faster copy counts.
    copyRate = std::max(copyRate, memcpyBandwidth(1));
    spreadCopyRate = std::max(spreadCopyRate, memcpyBandwidth(BUFFERS));

    const double rate = delivered / elapsed;
    state.SetBytesProcessed(static_cast<int64_t>(delivered));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(delivered / FRAME) / elapsed);
    state.counters["memcpy_GBps"] = benchmark::Counter(copyRate / 1e9);
    state.counters["ratio"] = benchmark::Counter(rate / copyRate);
    state.counters["memcpy_8dst_GBps"] = benchmark::Counter(spreadCopyRate / 1e9);
    state.counters["ratio_8dst"] = benchmark::Counter(rate / spreadCopyRate);
    state.counters["failures"] = benchmark::Counter(static_cast<double>(failures));
}

} // namespace

BENCHMARK(BM_MemcpyFrame)->Arg(1)->Arg(BUFFERS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
