// The pixel loops of the plot workers: line profiles and histograms, with
// the fast scan-line reading checked against QImage::pixel/pixelColor.
#include "plots/Plot.h"
#include "plots/PlotComputation.h"
#include "plots/PlotWorker.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <numeric>

using namespace PlotComputation;

namespace {

// The second byte is the pixel size in bits: 0x08, 0x18 = 24, 0x20 = 32, 0x30 = 48 and 0x40 = 64.
// The last two make the code under test read 16-bit samples.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kRGBa8 = 0x02200016;
constexpr uint32_t kRGB12 = 0x0230001A;
constexpr uint32_t kRGBa12 = 0x02400061;

// Values step by 7 along x and by 3 along y, wrapping at 256 (x = 40, y = 0 gives 280 % 256 = 24),
// so mixed-up axes change the means.
QImage greyRamp(int w, int h)
{
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 3) % 256);
        }
    }
    return image;
}

// Repeatable despite the name. The four channels follow different formulas, so swapped channels
// show up as a mismatch. Conversion comes last, which lets one pattern serve every format tested.
QImage colourNoise(int w, int h, QImage::Format format)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixelColor(x, y, QColor((x * 13 + y) % 256, (x + y * 5) % 256, (x * y) % 256, (x * 3 + 17) % 256));
        }
    }
    return image.convertToFormat(format);
}

double sum(const QVector<double>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0);
}

// The profile read pixel by pixel through the public QImage accessors.
QMap<int, QVector<double>> referenceProfile(const QImage& image, uint32_t channels, bool sixteen, bool alongX)
{
    // i walks the positions of the profile and j the pixels averaged for one position. The sums
    // are whole numbers that a double holds exactly, so the tests may compare the means with ==,
    // although lineProfile() adds the pixels in another order.
    const int n = alongX ? image.width() : image.height();
    const int m = alongX ? image.height() : image.width();
    QMap<int, QVector<double>> result;
    for (int c = 0; c < (channels == 4 ? 4 : 3); ++c) {
        result[c] = QVector<double>(n, 0.0);
    }
    for (int i = 0; i < n; ++i) {
        double s[4] = {0, 0, 0, 0};
        for (int j = 0; j < m; ++j) {
            const int x = alongX ? i : j;
            const int y = alongX ? j : i;
            if (sixteen) {
                const QRgba64 c = image.pixelColor(x, y).rgba64();
                s[0] += c.red(), s[1] += c.green(), s[2] += c.blue(), s[3] += c.alpha();
            } else {
                const QRgb c = image.pixel(x, y);
                s[0] += qRed(c), s[1] += qGreen(c), s[2] += qBlue(c), s[3] += qAlpha(c);
            }
        }
        result[0][i] = s[0] / m;
        // One-channel images keep zeros in series 1 and 2, as lineProfile() leaves them.
        if (channels != 1) {
            result[1][i] = s[1] / m;
            result[2][i] = s[2] / m;
        }
        if (channels == 4) {
            result[3][i] = s[3] / m;
        }
    }
    return result;
}

// Runs the two calls in the order they need: the series are sized for the axis profiled, then
// filled.
QMap<int, QVector<double>> profile(const QImage& image, uint32_t channels, uint32_t format, bool alongX,
                                   QVector<double>* positionsOut = nullptr)
{
    QVector<double> positions;
    QMap<int, QVector<double>> series;
    prepareLineSeries(alongX ? image.width() : image.height(), channels, positions, series);
    lineProfile(image, channels, format, alongX, positions, series);
    if (positionsOut != nullptr) {
        *positionsOut = positions;
    }
    return series;
}

} // namespace

// The image is deliberately not square: 64 positions along x and 10 along y, so a mixed-up width
// and height fails the size check.
TEST(LineProfile, GreyImageFillsOnlyTheFirstChannel)
{
    const QImage image = greyRamp(64, 10);
    for (bool alongX : {true, false}) {
        QVector<double> positions;
        const auto series = profile(image, 1, kMono8, alongX, &positions);
        const int n = alongX ? 64 : 10;
        ASSERT_EQ(positions.size(), n);
        EXPECT_EQ(positions.first(), 1.0);
        EXPECT_EQ(positions.last(), n);
        EXPECT_EQ(series.keys(), (QList<int>{0, 1, 2}));
        EXPECT_EQ(series[0], referenceProfile(image, 1, false, alongX)[0]);
        EXPECT_EQ(sum(series[1]) + sum(series[2]), 0.0);
    }
}

// Covers the direct scan-line paths and the fallbacks. RGB16 has no direct path, RGB888 with the
// RGB12 code is read as widened 16-bit samples, and RGBA64 with code 0 is read with 8-bit
// components. Channel count 0 must give three colour series and no alpha.
TEST(LineProfile, ScanLineReadingMatchesPixelAccessors)
{
    const struct {
        QImage::Format format;
        uint32_t channels;
        uint32_t pixelFormat;
    } cases[] = {
        {QImage::Format_RGB888, 3, kRGB8},       {QImage::Format_RGBA8888, 4, kRGBa8}, {QImage::Format_RGB32, 3, kRGB8},
        {QImage::Format_ARGB32, 4, kRGBa8},      {QImage::Format_RGBX8888, 3, kRGB8},  {QImage::Format_RGB16, 3, 0},
        {QImage::Format_RGBA64, 4, kRGBa12},     {QImage::Format_RGBA64, 3, kRGB12},   {QImage::Format_RGBA64, 0, 0},
        {QImage::Format_Grayscale8, 0, 0},       {QImage::Format_RGB888, 3, kRGB12},
    };
    for (const auto& c : cases) {
        // An odd width makes row padding matter: 37 RGB888 pixels take 111 bytes, but scan lines
        // are aligned to 4 bytes and so occupy 112.
        const QImage image = colourNoise(37, 23, c.format);
        const bool sixteen = PlotWorker::usesSixteenBitSamples(c.pixelFormat);
        for (bool alongX : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " along x " << alongX);
            const auto expected = referenceProfile(image, c.channels, sixteen, alongX);
            const auto series = profile(image, c.channels, c.pixelFormat, alongX);
            ASSERT_EQ(series.keys(), expected.keys());
            for (int key : expected.keys()) {
                EXPECT_EQ(series[key], expected[key]) << "channel " << key;
            }
        }
    }
}

// A 12-bit maximum of 4095 must come back as 4095, neither stretched to 65535 nor cut to 8 bits.
// With three channels the opaque alpha gets no series.
TEST(LineProfile, TwelveBitSamplesAreUnscaled)
{
    QImage image(4, 2, QImage::Format_RGBA64);
    image.fill(QColor::fromRgba64(4095, 1000, 0, 65535));
    const auto series = profile(image, 3, kRGB12, true);
    EXPECT_EQ(series[0], QVector<double>(4, 4095.0));
    EXPECT_EQ(series[1], QVector<double>(4, 1000.0));
    EXPECT_FALSE(series.contains(3));
}

TEST(LineProfile, UnpreparedOrEmptyInputIsLeftAlone)
{
    QVector<double> positions;
    QMap<int, QVector<double>> series;
    // Nothing is prepared yet, so the red series has 0 entries for 8 columns and the call returns
    // before writing.
    lineProfile(greyRamp(8, 8), 1, kMono8, true, positions, series);
    EXPECT_TRUE(positions.isEmpty());
    prepareLineSeries(0, 4, positions, series);
    // A null image has width 0, which ends the call at once; the four empty series from the
    // preparation remain.
    lineProfile(QImage(), 4, kRGBa8, true, positions, series);
    EXPECT_EQ(series.size(), 4);
    EXPECT_TRUE(series[3].isEmpty());
}

// The cases sit on both sides of the steps: 524287 >> 18 is still 1, while 524288 >> 18 is 2. The
// last count, 2^32, does not fit in 32 bits and checks that the parameter is 64 bits wide.
TEST(Histogram, SamplingStepFollowsThePixelCount)
{
    const struct {
        int64_t pixels;
        int step;
    } cases[] = {{0, 1}, {262143, 1}, {262144, 1}, {524287, 1}, {524288, 2}, {1024 * 1024, 4}, {int64_t(1) << 32, 16384}};
    for (const auto& c : cases) {
        EXPECT_EQ(histogramStep(c.pixels), c.step) << c.pixels;
    }
}

TEST(Histogram, GreyImageCountsRedAndTotal)
{
    QVector<double> x;
    QMap<int, QVector<double>> bins;
    prepareHistogram(256, 1, x, bins);
    EXPECT_EQ(x.size(), 256);
    EXPECT_EQ(x.last(), 255.0);
    EXPECT_EQ(bins.keys(), (QList<int>{Plot::RED, Plot::GREEN, Plot::BLUE, Plot::TOTAL}));
    const QImage image = greyRamp(640, 480);
    const int largest = countHistogram(image, 1, kMono8, bins);
    // 640 * 480 = 307200 pixels still give step 1, so each pixel is counted once.
    EXPECT_EQ(sum(bins[Plot::RED]), 307200.0);
    // With one channel just red feeds the total, so the two must be identical.
    EXPECT_EQ(bins[Plot::RED], bins[Plot::TOTAL]);
    EXPECT_EQ(sum(bins[Plot::GREEN]) + sum(bins[Plot::BLUE]), 0.0);
    EXPECT_EQ(largest, static_cast<int>(*std::max_element(bins[Plot::TOTAL].begin(), bins[Plot::TOTAL].end())));
}

// The step is 4, so 256 * 256 samples of weight 4 give 262144 per channel. The four components
// differ, so they fill four separate bins of the total; the largest count therefore stays 262144
// while the total sums to four times that.
TEST(Histogram, LargeImagesAreSampledAndWeighted)
{
    QImage image(1024, 1024, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 40));
    QVector<double> x;
    QMap<int, QVector<double>> bins;
    prepareHistogram(256, 4, x, bins);
    const int largest = countHistogram(image, 4, kRGBa8, bins);
    for (int channel : {Plot::RED, Plot::GREEN, Plot::BLUE, Plot::ALPHA}) {
        EXPECT_EQ(sum(bins[channel]), 262144.0) << channel;
    }
    EXPECT_EQ(bins[Plot::ALPHA][40], 262144.0);
    EXPECT_EQ(sum(bins[Plot::TOTAL]), 4 * 262144.0);
    EXPECT_EQ(largest, 262144);
}

// Count 0 is treated as colour without alpha: 16 * 16 = 256 pixels add 256 to each colour and 3 *
// 256 to the total, even though the image itself has an alpha channel.
TEST(Histogram, ChannelCountZeroCountsColoursButNotAlpha)
{
    const QImage image = colourNoise(16, 16, QImage::Format_RGBA8888);
    QVector<double> x;
    QMap<int, QVector<double>> bins;
    prepareHistogram(256, 0, x, bins);
    countHistogram(image, 0, 0, bins);
    EXPECT_FALSE(bins.contains(Plot::ALPHA));
    EXPECT_EQ(sum(bins[Plot::GREEN]), 256.0);
    EXPECT_EQ(sum(bins[Plot::TOTAL]), 3 * 256.0);
}

TEST(Histogram, SamplesBeyondTheBinsAreDropped)
{
    // An 8-bit image read with 16-bit samples (the last frame was RGB12)
    // gives values far beyond 256 bins: nothing may be written outside.
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(QColor(200, 0, 1));
    QVector<double> x;
    QMap<int, QVector<double>> bins;
    prepareHistogram(256, 3, x, bins);
    // The RGB12 code forces 16-bit reading, so blue 1 becomes 257, just past the last bin 255.
    countHistogram(image, 3, kRGB12, bins);
    EXPECT_EQ(sum(bins[Plot::RED]), 0.0);   // 200 * 257 does not fit
    EXPECT_EQ(bins[Plot::GREEN][0], 64.0);  // 0 stays 0
    // Bin 1 is where 257 would land if values wrapped around instead of being dropped.
    EXPECT_EQ(bins[Plot::BLUE][257 % 256], 0.0);
    // Only the 64 green zeros reach the total, since a dropped sample is left out there too.
    EXPECT_EQ(sum(bins[Plot::TOTAL]), 64.0);
}

// The range goes by exact code, the sample depth by pixel size. 0x02300019 has 48 bits per pixel
// but is not listed, so it gets the default 256; 0x01100007 is read with 16-bit samples yet has
// range 4096. Code 0 falls back to 256 values and 8-bit samples.
TEST(PlotWorkerRanges, RangeFollowsThePixelFormat)
{
    const struct {
        uint32_t format;
        int range;
    } cases[] = {{0, 256},          {kMono8, 256},      {0x01100003, 1024}, {0x01100005, 4096}, {0x01100007, 4096},
                 {0x02300018, 1024}, {kRGB12, 4096},    {0x0240005F, 1024}, {kRGBa12, 4096},    {0x02300019, 256},
                 {0x0230001B, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(PlotWorker::dataRangeForPixelFormat(c.format), c.range) << std::hex << c.format;
    }
    EXPECT_TRUE(PlotWorker::usesSixteenBitSamples(kRGB12));
    EXPECT_TRUE(PlotWorker::usesSixteenBitSamples(kRGBa12));
    EXPECT_TRUE(PlotWorker::usesSixteenBitSamples(0x01100007));
    EXPECT_FALSE(PlotWorker::usesSixteenBitSamples(kRGB8));
    EXPECT_FALSE(PlotWorker::usesSixteenBitSamples(0));
}
