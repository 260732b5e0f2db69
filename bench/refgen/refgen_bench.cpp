// Cost of a Tiravel reference of a 16384-pixel RGB line averaged over 1000
// lines, against one plain vectorised pass over the same image bytes. Both
// run in every iteration of the reference benchmark, which reports "ratio":
// its time divided by the read pass's.
#include "RefGen.h"

#include "../common/SumBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 16384;
constexpr int kLines = 1000;
constexpr int kChannels = 3;

std::vector<uint8_t>& image()
{
    // The lambda runs once, on the first call; the fixed seed and wrapping 32-bit arithmetic give
    // the same bytes in every run.
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(size_t(kWidth) * kChannels * kLines);
        uint32_t x = 12345;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            // Takes six bits of the state, so values stay within 100 to 163; the first is 54236 &
            // 63 = 28, stored as 128.
            v = uint8_t(100 + ((x >> 16) & 63));
        }
        return b;
    }();
    return bytes;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}


void BM_ReadPass(benchmark::State& state)
{
    const std::vector<uint8_t>& img = image();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sumBytes(img.data(), img.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
}

void BM_TiravelReference(benchmark::State& state)
{
    const bool suppress = state.range(0) != 0;
    std::vector<uint8_t>& img = image();
    // ref.output points into this buffer, so it has to outlive the loop and must not be resized.
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(Tiravel, kWidth)));
    // Lines are packed without padding, hence 16384 * 3 = 49152 bytes from one to the next.
    refImageDataDll rec{img.data(), kWidth, kLines, 1, kWidth * kChannels, 8};
    shadingRefDataDll ref{};
    ref.kind = Tiravel;
    ref.refNo = 1;
    ref.refType = SHC;
    ref.lineCount = kLines;
    ref.target = 200;
    ref.output = out.data();
    ref.noExtrapolationLeft = 0;
    ref.extrapolationLeftPos = 64;
    ref.noExtrapolationRight = 0;
    ref.extrapolationRightPos = kWidth - 64;
    ref.extrapolationWidth = 200;
    double reference = 0, read = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        // SkipWithError does not leave the loop body: the read pass below still runs, then the
        // loop ends.
        if (createReferenceData(&ref, &rec, nullptr, suppress) != 0) state.SkipWithError("reference failed");
        reference += secondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(sumBytes(img.data(), img.size()));
        read += secondsSince(start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
    // Divides the totals over all iterations, not each pair of times: 1.2 s against 0.4 s gives 3.
    // The library's own time covers both passes, hence the separate clock readings; the guard
    // avoids dividing by zero.
    if (read > 0) state.counters["ratio"] = reference / read;
}

}  // namespace

BENCHMARK(BM_ReadPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiravelReference)->Arg(0)->Arg(1)->ArgName("outliers")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
