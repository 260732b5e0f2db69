// Cost of a Tiravel reference of a 16384-pixel RGB line averaged over 1000
// lines, against one plain pass over the same image bytes. Each reference
// benchmark reports "x_read": its time per call divided by that of the read
// pass measured in the same run.
#include "RefGen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

constexpr int kWidth = 16384;
constexpr int kLines = 1000;
constexpr int kChannels = 3;

std::vector<uint8_t>& image()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(size_t(kWidth) * kChannels * kLines);
        uint32_t x = 12345;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            v = uint8_t(100 + ((x >> 16) & 63));
        }
        return b;
    }();
    return bytes;
}

double g_readSeconds = 0;

template <typename F>
double timed(benchmark::State& state, F&& body)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void BM_ReadPass(benchmark::State& state)
{
    const std::vector<uint8_t>& img = image();
    g_readSeconds = timed(state, [&] {
        uint64_t sum = std::accumulate(img.begin(), img.end(), uint64_t(0));
        benchmark::DoNotOptimize(sum);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
}

void BM_TiravelReference(benchmark::State& state)
{
    const bool suppress = state.range(0) != 0;
    std::vector<uint8_t>& img = image();
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(Tiravel, kWidth)));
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
    const double seconds = timed(state, [&] {
        if (createReferenceData(&ref, &rec, nullptr, suppress) != 0) state.SkipWithError("reference failed");
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
    if (g_readSeconds > 0) state.counters["x_read"] = seconds / g_readSeconds;
}

}  // namespace

BENCHMARK(BM_ReadPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiravelReference)->Arg(0)->Arg(1)->ArgName("outliers")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
