/*
 * Turns an image into the numbers a plot draws: mean values per column or row, or counts per
 * sample value. Both loops let SampleReader hide the pixel layout, set a row on it, fetch samples
 * from that row and add them up. Results go into containers of the caller, which the matching
 * prepare function must have sized first; without the red series or total bins a loop returns
 * early. Channel count 1 restricts the work to red, 4 adds alpha, and other counts, 0 included,
 * mean three colours.
 */
#include "plots/PlotComputation.h"

#include "plots/Plot.h"
#include "plots/PlotWorker.h"

#include <QColor>

#include <algorithm>
#include <vector>

namespace PlotComputation {

namespace {

struct Sample {
    uint32_t r, g, b, a;
};

// Reads pixel (x, y) of the current row as pixel() or pixelColor().rgba64()
// would, straight from the scan line for the common formats.
class SampleReader {
public:
    // Picks the read path once per image, so at() needs just a switch per pixel. The image is held
    // by reference and must outlive the reader.
    SampleReader(const QImage& image, bool sixteenBit) : m_image(image), m_sixteen(sixteenBit)
    {
        const QImage::Format f = image.format();
        if (sixteenBit) {
            // With 16-bit samples, other formats go through pixelColor(), which widens 8-bit
            // components: 200 becomes 200 * 257 = 51400.
            m_kind = f == QImage::Format_RGBA64 ? Kind::Rgba64 : Kind::Generic;
        } else {
            switch (f) {
            case QImage::Format_Grayscale8: m_kind = Kind::Grey8; break;
            case QImage::Format_RGB888: m_kind = Kind::Rgb888; break;
            case QImage::Format_RGBA8888: m_kind = Kind::Rgba8888; break;
            case QImage::Format_RGBX8888: m_kind = Kind::Rgbx8888; break;
            case QImage::Format_RGB32: m_kind = Kind::Rgb32; break;
            case QImage::Format_ARGB32: m_kind = Kind::Argb32; break;
            default: m_kind = Kind::Generic; break;
            }
        }
    }

    // Must precede at(), since m_line is null until the first call. constScanLine() does not
    // detach the image, so no pixel data is copied.
    void setRow(int y)
    {
        m_y = y;
        m_line = m_image.constScanLine(y);
    }

    Sample at(int x) const
    {
        switch (m_kind) {
        case Kind::Grey8: {
            const uint32_t v = m_line[x];
            return {v, v, v, 255u};
        }
        case Kind::Rgb888: {
            const uchar* p = m_line + 3 * x;
            return {p[0], p[1], p[2], 255u};
        }
        case Kind::Rgba8888: {
            const uchar* p = m_line + 4 * x;
            return {p[0], p[1], p[2], p[3]};
        }
        case Kind::Rgbx8888: {
            const uchar* p = m_line + 4 * x;
            return {p[0], p[1], p[2], 255u};
        }
        case Kind::Rgb32:
        case Kind::Argb32: {
            // QRgb is a native 32-bit word (0xAARRGGBB), so it is read as a word and split by Qt's
            // helpers; fixed byte offsets would depend on the machine's byte order.
            QRgb v = reinterpret_cast<const QRgb*>(m_line)[x];
            if (m_kind == Kind::Rgb32) {
                // The top byte of an RGB32 pixel carries no alpha, so it is forced to 255 to agree
                // with pixel().
                v |= 0xff000000u;
            }
            return {static_cast<uint32_t>(qRed(v)), static_cast<uint32_t>(qGreen(v)),
                    static_cast<uint32_t>(qBlue(v)), static_cast<uint32_t>(qAlpha(v))};
        }
        case Kind::Rgba64: {
            const quint16* p = reinterpret_cast<const quint16*>(m_line) + 4 * x;
            return {p[0], p[1], p[2], p[3]};
        }
        case Kind::Generic:
        default:
            // Slow path through Qt's accessors for formats without a case above, such as RGB16. It
            // needs m_y because it does not use m_line.
            if (m_sixteen) {
                const QRgba64 c = m_image.pixelColor(x, m_y).rgba64();
                return {c.red(), c.green(), c.blue(), c.alpha()};
            } else {
                const QRgb v = m_image.pixel(x, m_y);
                return {static_cast<uint32_t>(qRed(v)), static_cast<uint32_t>(qGreen(v)),
                        static_cast<uint32_t>(qBlue(v)), static_cast<uint32_t>(qAlpha(v))};
            }
        }
    }

private:
    enum class Kind { Generic, Grey8, Rgb888, Rgba8888, Rgbx8888, Rgb32, Argb32, Rgba64 };
    const QImage& m_image;
    bool m_sixteen;
    Kind m_kind = Kind::Generic;
    int m_y = 0;
    const uchar* m_line = nullptr;
};

} // namespace

void prepareLineSeries(int n, uint32_t channelCount, QVector<double>& positions, QMap<int, QVector<double>>& series)
{
    // A negative length counts as 0. Green and blue are created even for one channel, where
    // lineProfile() leaves them at zero.
    const int length = std::max(n, 0);
    positions = QVector<double>(length, 0.0);
    series.clear();
    series.insert(Plot::RED, QVector<double>(length, 0.0));
    series.insert(Plot::GREEN, QVector<double>(length, 0.0));
    series.insert(Plot::BLUE, QVector<double>(length, 0.0));
    if (channelCount == 4) {
        series.insert(Plot::ALPHA, QVector<double>(length, 0.0));
    }
}

void lineProfile(const QImage& image, uint32_t channelCount, uint32_t pixelFormat, bool alongX,
                 QVector<double>& positions, QMap<int, QVector<double>>& series)
{
    const int w = image.width();
    const int h = image.height();
    const int n = alongX ? w : h;
    // value() returns an empty vector for a missing channel and, unlike operator[], inserts
    // nothing, so an unprepared map stays untouched.
    if (n <= 0 || positions.size() < n || series.value(Plot::RED).size() < n) {
        return;
    }
    const bool withAlpha = channelCount == 4 && series.value(Plot::ALPHA).size() >= n;
    const bool withColour = channelCount != 1;
    std::vector<double> r(static_cast<size_t>(n), 0.0), g(r), b(r), a(r);
    SampleReader reader(image, PlotWorker::usesSixteenBitSamples(pixelFormat));
    for (int y = 0; y < h; ++y) {
        reader.setRow(y);
        // Column sums are also gathered row by row, one term per column in each pass, so the image
        // is read in scan-line order in both directions.
        if (alongX) {
            for (int x = 0; x < w; ++x) {
                const Sample s = reader.at(x);
                r[x] += s.r;
                g[x] += s.g;
                b[x] += s.b;
                if (withAlpha) {
                    a[x] += s.a;
                }
            }
        } else {
            double sr = 0.0, sg = 0.0, sb = 0.0, sa = 0.0;
            for (int x = 0; x < w; ++x) {
                const Sample s = reader.at(x);
                sr += s.r;
                sg += s.g;
                sb += s.b;
                if (withAlpha) {
                    sa += s.a;
                }
            }
            r[y] = sr;
            g[y] = sg;
            b[y] = sb;
            a[y] = sa;
        }
    }
    // The divisor is the number of pixels added per position: in a 4 x 2 image with alongX, a
    // column sum of 4095 + 4095 = 8190 is divided by the height 2, giving 4095.
    const double divisor = alongX ? h : w;
    double* red = series[Plot::RED].data();
    double* green = withColour ? series[Plot::GREEN].data() : nullptr;
    double* blue = withColour ? series[Plot::BLUE].data() : nullptr;
    double* alpha = withAlpha ? series[Plot::ALPHA].data() : nullptr;
    double* pos = positions.data();
    for (int i = 0; i < n; ++i) {
        pos[i] = i + 1;
        red[i] = r[i] / divisor;
        if (withColour) {
            green[i] = g[i] / divisor;
            blue[i] = b[i] / divisor;
        }
        if (withAlpha) {
            alpha[i] = a[i] / divisor;
        }
    }
}

// The shift divides by 262144 and rounds down, so 1024 * 1024 pixels give step 4. Small images
// need the explicit 1: the shift would yield 0, and the loops in countHistogram() would not
// advance.
int histogramStep(int64_t pixelCount)
{
    return pixelCount > 262143 ? static_cast<int>(pixelCount >> 18) : 1;
}

void prepareHistogram(int range, uint32_t channelCount, QVector<double>& xValues, QMap<int, QVector<double>>& histograms)
{
    xValues.resize(range);
    for (int i = 0; i < range; ++i) {
        xValues[i] = i;
    }
    histograms.clear();
    for (int channel : {Plot::RED, Plot::GREEN, Plot::BLUE, Plot::TOTAL}) {
        histograms.insert(channel, QVector<double>(range, 0.0));
    }
    if (channelCount == 4) {
        histograms.insert(Plot::ALPHA, QVector<double>(range, 0.0));
    }
}

int countHistogram(const QImage& image, uint32_t channelCount, uint32_t pixelFormat,
                   QMap<int, QVector<double>>& histograms)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0 || !histograms.contains(Plot::RED) || !histograms.contains(Plot::TOTAL)) {
        return 0;
    }
    const int64_t step = histogramStep(static_cast<int64_t>(w) * h);
    const bool withColour = channelCount != 1 && histograms.contains(Plot::GREEN) && histograms.contains(Plot::BLUE);
    const bool withAlpha = channelCount == 4 && histograms.contains(Plot::ALPHA);
    QVector<double>& total = histograms[Plot::TOTAL];
    QVector<double>& red = histograms[Plot::RED];
    QVector<double>* green = withColour ? &histograms[Plot::GREEN] : nullptr;
    QVector<double>* blue = withColour ? &histograms[Plot::BLUE] : nullptr;
    QVector<double>* alpha = withAlpha ? &histograms[Plot::ALPHA] : nullptr;
    // A sample adds the step to its channel and to the total. 1024 x 1024 pixels at step 4 give
    // 256 * 256 = 65536 samples, which add up to 262144 per channel. A value past the channel's
    // last bin reaches neither vector.
    const auto add = [step](QVector<double>& bins, QVector<double>& sum, uint32_t value) {
        if (value < static_cast<uint32_t>(bins.size())) {
            bins[static_cast<int>(value)] += static_cast<double>(step);
            if (value < static_cast<uint32_t>(sum.size())) {
                sum[static_cast<int>(value)] += static_cast<double>(step);
            }
        }
    };
    SampleReader reader(image, PlotWorker::usesSixteenBitSamples(pixelFormat));
    for (int64_t y = 0; y < h; y += step) {
        reader.setRow(static_cast<int>(y));
        for (int64_t x = 0; x < w; x += step) {
            const Sample s = reader.at(static_cast<int>(x));
            add(red, total, s.r);
            if (withColour) {
                add(*green, total, s.g);
                add(*blue, total, s.b);
            }
            if (withAlpha) {
                add(*alpha, total, s.a);
            }
        }
    }
    // Channels that were not counted are left out, so what their bins hold cannot affect the
    // result. Counts add to what the bins already held; prepareHistogram() is what resets them.
    double largest = 0.0;
    for (auto it = histograms.constBegin(); it != histograms.constEnd(); ++it) {
        const bool counted = it.key() == Plot::RED || it.key() == Plot::TOTAL ||
                             (withColour && (it.key() == Plot::GREEN || it.key() == Plot::BLUE)) ||
                             (withAlpha && it.key() == Plot::ALPHA);
        if (counted) {
            for (double c : it.value()) {
                largest = std::max(largest, c);
            }
        }
    }
    return static_cast<int>(largest);
}

} // namespace PlotComputation
