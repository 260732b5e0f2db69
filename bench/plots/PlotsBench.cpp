/*
 * Measures how fast line profiles and histograms are computed on a 16384 by 1024 image in three
 * pixel formats. One index picks both a row of kSources and the image built for it, and reaches
 * the profile and histogram benchmarks as their first argument. The image is fetched before the
 * timing loop, so filling it is not measured, while the prepare calls run inside the loop and do
 * count. A last benchmark averages the columns of the RGB image pixel by pixel, for comparison.
 */
#include "plots/Plot.h"
#include "plots/PlotComputation.h"

#include <QColor>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace PlotComputation;

namespace {

constexpr int kWidth = 16384;
constexpr int kHeight = 1024;

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kRGBa12 = 0x02400061;

struct Source {
    QImage::Format format;
    uint32_t channels;
    uint32_t pixelFormat;
};

// The row number is shared by the benchmark arguments and the image cache, so a new format also
// needs a larger images array and wider argument lists.
const Source kSources[] = {
    {QImage::Format_Grayscale8, 1, kMono8},
    {QImage::Format_RGB888, 3, kRGB8},
    {QImage::Format_RGBA64, 4, kRGBa12},
};

const QImage& image(int index)
{
    static QImage images[3];
    QImage& img = images[index];
    // Filled on first request and kept until the program ends, so the returned reference stays
    // valid and later runs reuse the image.
    if (img.isNull()) {
        img = QImage(kWidth, kHeight, kSources[index].format);
        for (int y = 0; y < kHeight; ++y) {
            uchar* line = img.scanLine(y);
            for (int i = 0; i < img.bytesPerLine(); ++i) {
                // The cast keeps the low 8 bits: i = 10, y = 5 gives 315, stored as 59.
                line[i] = static_cast<uchar>(i * 31 + y);
            }
        }
        if (kSources[index].format == QImage::Format_RGBA64) {
            // Keep 16-bit samples inside 12 bits, as an RGBa12 frame gives them.
            for (int y = 0; y < kHeight; ++y) {
                auto* s = reinterpret_cast<quint16*>(img.scanLine(y));
                for (int i = 0; i < kWidth * 4; ++i) {
                    s[i] &= 0x0FFF;
                }
            }
        }
    }
    return img;
}

void BM_LineProfile(benchmark::State& state)
{
    const Source& source = kSources[state.range(0)];
    const bool alongX = state.range(1) != 0;
    const QImage& img = image(static_cast<int>(state.range(0)));
    QVector<double> positions;
    QMap<int, QVector<double>> series;
    for (auto _ : state) {
        prepareLineSeries(alongX ? img.width() : img.height(), source.channels, positions, series);
        lineProfile(img, source.channels, source.pixelFormat, alongX, positions, series);
        benchmark::DoNotOptimize(series[0].data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_LineProfile)->ArgsProduct({{0, 1, 2}, {1, 0}})->ArgNames({"format", "alongX"})->Unit(benchmark::kMillisecond);

void BM_Histogram(benchmark::State& state)
{
    const Source& source = kSources[state.range(0)];
    const QImage& img = image(static_cast<int>(state.range(0)));
    // One more than the largest sample: the masked 16-bit samples reach 4095, the 8-bit ones 255.
    const int range = source.pixelFormat == kRGBa12 ? 4096 : 256;
    QVector<double> x;
    QMap<int, QVector<double>> bins;
    for (auto _ : state) {
        prepareHistogram(range, source.channels, x, bins);
        benchmark::DoNotOptimize(countHistogram(img, source.channels, source.pixelFormat, bins));
    }
    // Items are the samples read: every s-th pixel of every s-th row.
    const int64_t step = histogramStep(int64_t(kWidth) * kHeight);
    // Rounds up because row and column 0 are counted: a step of 3 would give 5462 columns times
    // 342 rows, 1868004 samples.
    const int64_t samples = ((kWidth + step - 1) / step) * ((kHeight + step - 1) / step);
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_Histogram)->DenseRange(0, 2)->ArgName("format")->Unit(benchmark::kMillisecond);

// The reference: the column profile through QImage::pixel(), one call per
// pixel.
void BM_LineProfilePixelCalls(benchmark::State& state)
{
    const QImage& img = image(1);
    std::vector<double> r(kWidth), g(kWidth), b(kWidth);
    for (auto _ : state) {
        // Walks down each column, so successive reads come from different rows.
        for (int x = 0; x < kWidth; ++x) {
            double sr = 0, sg = 0, sb = 0;
            for (int y = 0; y < kHeight; ++y) {
                const QRgb c = img.pixel(x, y);
                sr += qRed(c), sg += qGreen(c), sb += qBlue(c);
            }
            r[x] = sr / kHeight, g[x] = sg / kHeight, b[x] = sb / kHeight;
        }
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_LineProfilePixelCalls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
