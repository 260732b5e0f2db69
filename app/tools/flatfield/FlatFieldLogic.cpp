/*
 * Turns the wizard's raw inputs into values that can be drawn or handed to the SDK. Every function
 * here works only on its arguments and keeps no state between calls, so there is no required
 * order. The functions meet through their values: the count from valuesPerPixel is the pixel
 * stride that composePreview expects, and imageInfoOf and readTiffImageInfo fill the same SDK
 * structure from an image in memory or from a file's tags.
 */
#include "tools/flatfield/FlatFieldLogic.h"

#include <QFile>
#include <QRegularExpression>

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace FlatField {

AreaResult computeArea(const AreaInput& in)
{
    AreaResult r;
    const int H = in.imageHeight;
    const int W = in.imageWidth;

    int y = in.yStart;
    int n = in.height;
    if (y < 0 || y >= H) {
        y = 0;
        r.yStartChanged = true;
    }
    // A height equal to the image height also sets heightChanged, although the value stays the
    // same.
    if (n < 0 || n >= H) {
        n = H;
        r.heightChanged = true;
    }
    // Runs after both single corrections because each can pass alone while the sum does not: with
    // H = 1000, start 900 and height 300 give a height of 100.
    if (y + n > H) {
        n = H - y;
        r.heightChanged = true;
    }
    r.yStart = y;
    r.height = n;

    r.leftStart = in.leftStart;
    r.rightEnd = in.rightEnd;
    int width = in.windowWidth <= 0 ? 1 : in.windowWidth;

    int wl = 0;
    if (in.left) {
        wl = width;
        if (r.leftStart + wl > W) {
            wl = W - r.leftStart;
            // The narrowed width carries over to the right window below. With W = 1920, leftStart
            // 1900 and width 200, both windows start from 20.
            width = wl;
        }
    }
    int wr = 0;
    if (in.right) {
        wr = width;
        if (r.rightEnd + 1 - wr < 0) {
            wr = r.rightEnd + 1;
            width = wr;
        }
    }

    // A single window goes into window0 whichever side it is on; window1 is filled only when both
    // are on.
    if (in.left && !in.right) {
        width = wl;
        r.window0 = QRect(r.leftStart, y, width, n);
    } else if (!in.left && in.right) {
        width = wr;
        r.window0 = QRect(r.rightEnd - width + 1, y, width, n);
    } else if (in.left && in.right) {
        width = std::min(wl, wr);
        r.window0 = QRect(r.leftStart, y, width, n);
        // rightEnd is inclusive, hence the + 1: end 1919 and width 100 cover columns 1820 to 1919.
        r.window1 = QRect(r.rightEnd - width + 1, y, width, n);
    }
    r.windowWidth = width;

    const int left = in.left ? r.leftStart : 0;
    const int right = in.right ? r.rightEnd - 1 : W - 1;
    r.plotRoi = QRect(QPoint(left, y), QPoint(right, y + n - 1));
    return r;
}

QVector<int> stackedTops(const QVector<int>& heights)
{
    QVector<int> tops;
    int top = 11;
    for (int i = 0; i < heights.size(); ++i) {
        if (i > 0) {
            // Heights 100, 50 and 80 give tops 11, 131 and 201; the last height has no effect.
            top += heights[i - 1] + 20;
        }
        tops << top;
    }
    return tops;
}

std::optional<double> parseZoomFactor(const QString& text)
{
    // The decimal point is required, so "50.0%" gives 0.5 but "50%" gives nothing.
    static const QRegularExpression number(QStringLiteral("(\\d+\\.\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double percent = match.captured(1).toDouble(&ok);
    // A zoom of 0 would make the pen infinitely wide.
    if (!ok || !(percent > 0.0)) {
        return std::nullopt;
    }
    return percent / 100.0;
}

int overlayPenWidth(double zoomFactor)
{
    // Written as a negated comparison so that NaN is caught as well as zero and negative factors.
    if (!(zoomFactor > 0.0)) {
        return 5;
    }
    // Bounded so that a tiny zoom cannot overflow the integer.
    const double width = std::min(5.0 / zoomFactor, 1.0e6);
    // A zoom of 0.25 gives 20 image pixels; at 2.0 the quotient 2.5 is raised to 5.
    return std::max(5, static_cast<int>(width));
}

int valuesPerPixel(uint32_t channels)
{
    switch (channels) {
    case 1:
    case 3: return 3;
    case 4: return 4;
    // Zero makes composePreview return before it reads any value.
    default: return 0;
    }
}

namespace {

inline bool inByteRange(int v)
{
    // A negative value wraps to a large unsigned one, so one comparison checks both bounds.
    return static_cast<unsigned>(v) <= 255u;
}

} // namespace

QImage composePreview(const int* values, int vpp, int width, int height, QImage::Format format, bool mono)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) {
        return QImage();
    }
    QImage image(width, height, format);
    if (image.isNull()) {
        return image;
    }
    // Pixels of this format are indexes into a colour table; the identity grey table makes each
    // byte its own brightness.
    if (format == QImage::Format_Indexed8) {
        QVector<QRgb> grey(256);
        for (int i = 0; i < 256; ++i) {
            grey[i] = qRgb(i, i, i);
        }
        image.setColorTable(grey);
    }
    if (values == nullptr || vpp < 3) {
        return image;
    }
    const int depth = image.depth();
    for (int y = 0; y < height; ++y) {
        // Widening y first keeps the offset product from overflowing int on large images.
        const int* row = values + static_cast<size_t>(y) * width * vpp;
        if (mono) {
            if (depth != 8) {
                continue;
            }
            uchar* line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int* c = row + static_cast<size_t>(x) * vpp;
                // The weights add up to 32, so equal channels keep their value; (100, 200, 50)
                // gives 4550 / 32 = 142.
                const int grey = (11 * c[0] + 16 * c[1] + 5 * c[2]) / 32;
                // The mask wraps instead of clamping: 300 becomes 44.
                line[x] = static_cast<uchar>(grey & 0xFF);
            }
        } else if (depth == 24) {
            for (int x = 0; x < width; ++x) {
                const int* c = row + static_cast<size_t>(x) * vpp;
                if (inByteRange(c[0]) && inByteRange(c[1]) && inByteRange(c[2])) {
                    image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
                } else {
                    image.setPixel(x, y, 0xFF000000u);
                }
            }
        } else if (depth == 32) {
            for (int x = 0; x < width; ++x) {
                const int* c = row + static_cast<size_t>(x) * vpp;
                // Three-value input has no alpha and is drawn opaque.
                const int alpha = vpp >= 4 ? c[3] : 255;
                if (inByteRange(c[0]) && inByteRange(c[1]) && inByteRange(c[2]) && inByteRange(alpha)) {
                    image.setPixel(x, y, qRgba(c[0], c[1], c[2], alpha));
                } else {
                    image.setPixel(x, y, 0x00000000u);
                }
            }
        }
    }
    return image;
}

KYR::kyrImageInfo imageInfoOf(const QImage& image)
{
    KYR::kyrImageInfo info{};
    if (image.isNull()) {
        return info;
    }
    info.width = static_cast<uint32_t>(image.width());
    info.height = static_cast<uint32_t>(image.height());
    switch (image.depth()) {
    case 8: info.channels = 1; break;
    case 24: info.channels = 3; break;
    case 32: info.channels = 4; break;
    default: info.channels = 0; break;
    }
    // Length of a row without padding: 641 pixels of 3 channels give 1923, while QImage aligns its
    // own rows to 4 bytes.
    info.bytesPerLine = info.width * info.channels;
    return info;
}

bool readTiffImageInfo(const QString& path, KYR::kyrImageInfo& info)
{
    if (!QFile::exists(path)) {
        return false;
    }
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    bool ok = false;
    if (tif != nullptr) {
        uint32_t w = 0;
        uint32_t h = 0;
        // The integer widths must match what libtiff writes through these pointers: 32 bits for
        // the dimensions, 16 for the samples.
        uint16_t samples = 1;
        if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1) {
            // A file may omit this tag; the defaulted getter then supplies 1.
            TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
            std::memset(&info, 0, sizeof(info));
            info.width = w;
            info.height = h;
            info.channels = samples;
            info.bytesPerLine = w * samples;
            ok = w > 0 && h > 0;
        }
        // Reached whether or not the tags were found, so an opened handle is always released.
        TIFFClose(tif);
    }
    return ok;
}

} // namespace FlatField
