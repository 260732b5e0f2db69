// Debayering of a full line-scan frame (16384 x 1024) into RGB8 and into the
// 32-bit display word.
#include "VmbTransform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void debayer(benchmark::State& state, uint32_t format, uint32_t bytesPerSample, VmbPixelLayout_t layout)
{
    const uint32_t w = 16384, h = 1024;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * bytesPerSample);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    }
    const uint32_t outBytes = layout == VmbPixelLayoutRGBA ? 4 : 3;
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * outBytes);

    VmbImage source;
    std::memset(&source, 0, sizeof(source));
    source.Size = sizeof(source);
    VmbSetImageInfoFromPixelFormat(format, w, h, &source);
    source.Data = src.data();
    VmbImage destination;
    std::memset(&destination, 0, sizeof(destination));
    destination.Size = sizeof(destination);
    destination.Data = dst.data();
    VmbSetImageInfoFromInputImage(&source, layout, 8, &destination);
    VmbTransformInfo info;
    VmbSetDebayerMode(VmbDebayerMode2x2, &info);

    for (auto _ : state) {
        if (VmbImageTransform(&source, &destination, &info, 1) != VmbErrorSuccess) {
            state.SkipWithError("transform failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

void BM_BayerRG8ToRGB8(benchmark::State& state) { debayer(state, 0x01080009, 1, VmbPixelLayoutRGB); }
void BM_BayerRG12ToRGB8(benchmark::State& state) { debayer(state, 0x01100011, 2, VmbPixelLayoutRGB); }
void BM_BayerRG8ToRGBA8(benchmark::State& state) { debayer(state, 0x01080009, 1, VmbPixelLayoutRGBA); }

} // namespace

BENCHMARK(BM_BayerRG8ToRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BayerRG12ToRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BayerRG8ToRGBA8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
