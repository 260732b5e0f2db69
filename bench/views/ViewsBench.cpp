/*
 * Measures how fast the conversion routines turn a synthetic 16384 x 1024 image into
 * single-channel samples or RGBA, set against a plain memcpy. Each benchmark function fills its
 * input, starts a Clock, runs the conversion loop and hands output size and clock to report, which
 * adds the byte rate and the "ratio" counter; 1.0 means as fast as copying the output. The Clock
 * has to start right before the loop, or setup time would lower the ratio.
 */
#include "views/FrameConversion.h"
#include "views/PixelFormats.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace QLV::FrameConversion;
using namespace QLV::PixelFormats;

namespace {

constexpr uint32_t kWidth = 16384;
constexpr uint32_t kHeight = 1024;

std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // The cast keeps the low 8 bits: i = 9 gives 279, stored as 23. The product alone would
        // repeat every 256 bytes; the shifted term adds 1 per 4096-byte block, so byte 4096 is 1
        // where byte 0 is 0.
        data[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    }
    return data;
}

// memcpy bandwidth for `bytes` bytes, in bytes per second.
double memcpyRate(size_t bytes)
{
    static std::vector<uint8_t> src = pattern(bytes);
    std::vector<uint8_t> dst(bytes);
    if (src.size() < bytes) {
        src = pattern(bytes);
    }
    double best = 0.0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The fastest of five rounds counts, as a reference slowed by other load would make the
        // ratio look too good.
        best = std::max(best, static_cast<double>(bytes) / seconds);
    }
    return best;
}

// Measures the loop's wall time for the "ratio" counter.
class Clock {
public:
    Clock() : m_start(std::chrono::steady_clock::now()) {}
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

void report(benchmark::State& state, size_t outputBytes, const Clock& clock)
{
    // Read before memcpyRate runs below, so the time of the reference copies stays out of it.
    const double seconds = clock.seconds();
    const double total = static_cast<double>(state.iterations()) * static_cast<double>(outputBytes);
    state.SetBytesProcessed(static_cast<int64_t>(total));
    if (seconds > 0.0) {
        // 100 iterations of 16777216 bytes in 0.5 s are about 3.36 GB/s; against a memcpy rate of
        // 6.71 GB/s the ratio is 0.5.
        state.counters["ratio"] = benchmark::Counter(total / seconds / memcpyRate(outputBytes));
    }
}

void extraction(benchmark::State& state, KYR::kyrPixelFormat format, int channel)
{
    ChannelLayout layout;
    channelLayout(format, channel, layout);
    const uint32_t bpl = kWidth * layout.pixelBytes;
    const std::vector<uint8_t> src = pattern(static_cast<size_t>(bpl) * kHeight);
    std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * kHeight * layout.sampleBytes);
    const Clock clock;
    for (auto _ : state) {
        extractSamples(src.data(), kWidth, kHeight, bpl, layout, dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    report(state, dst.size(), clock);
}

void display(benchmark::State& state, KYR::kyrPixelFormat format, uint32_t channels)
{
    const uint64_t bytes = requiredImageBytes(format, kWidth, kHeight, 0)
        ? requiredImageBytes(format, kWidth, kHeight, kWidth * bytesPerPixel(format))
        : 0;
    // Packed pixels need not fill whole bytes, so their row length comes from the total: 25165824
    // bytes over 1024 rows would give 24576.
    const uint32_t bpl = isPackedMono(format) ? static_cast<uint32_t>(bytes / kHeight) : kWidth * bytesPerPixel(format);
    const std::vector<uint8_t> src = pattern(bytes);
    std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * kHeight * 4);
    const KYR::kyrImageInfo info{kWidth, kHeight, bpl, channels, format};
    const Clock clock;
    for (auto _ : state) {
        if (!convertToRGBA8(src.data(), src.size(), info, dst.data())) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("conversion refused");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    report(state, dst.size(), clock);
}

void stillExtraction(benchmark::State& state)
{
    const uint32_t bpl = kWidth * 3;
    const std::vector<uint8_t> src = pattern(static_cast<size_t>(bpl) * kHeight);
    const KYR::kyrImageInfo info{kWidth, kHeight, bpl, 3, RGB8};
    const Clock clock;
    for (auto _ : state) {
        // Each pass gets its own QImage and destroys it, so that cost is part of the measured
        // time, unlike the preallocated output of the other benchmarks.
        QImage grey = extractStillChannel(src.data(), src.size(), info, 3);
        benchmark::DoNotOptimize(grey.constBits());
    }
    report(state, static_cast<size_t>(kWidth) * kHeight, clock);
}

} // namespace

BENCHMARK_CAPTURE(extraction, RGB8_green, RGB8, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extraction, BGRa8_alpha, BGRa8, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extraction, RGB12_red, RGB12, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(stillExtraction)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(display, Mono8, Mono8, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(display, Mono12, Mono12, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(display, Mono12p, Mono12p, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(display, Mono10p, Mono10p, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(display, RGB8, RGB8, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(display, BGRa8, BGRa8, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
