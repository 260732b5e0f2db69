// The flat-field wizard's arithmetic: band and window corrections, plot
// region, stacking, zoom read-out and overlay pen, preview composition and
// the TIFF description that sizes the preview values.
#include "tools/flatfield/FlatFieldLogic.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <tiffio.h>

#include <vector>

using FlatField::AreaInput;
using FlatField::AreaResult;
using FlatField::computeArea;

namespace {

// Pairs one input with the figures expected back. An empty {} for a window stands for a null
// QRect, the result for a side that is switched off.
struct AreaCase {
    const char* name;
    AreaInput in;
    int yStart, height, windowWidth;
    QRect window0, window1, roi;
};

// The default image of 100 x 50 makes 99 the last column and 49 the last row, which is where the
// expected corners in the cases come from.
AreaInput input(int y, int n, int left, int right, int width, bool l, bool r, int W = 100, int H = 50)
{
    AreaInput in;
    in.yStart = y;
    in.height = n;
    in.leftStart = left;
    in.rightEnd = right;
    in.windowWidth = width;
    in.left = l;
    in.right = r;
    in.imageWidth = W;
    in.imageHeight = H;
    return in;
}

// Builds the rectangle from inclusive corners, so a right edge left of the left one can be written
// down as it is: corners(80, 0, 28, 9) has a width of 28 - 80 + 1 = -51. A width argument would
// hide that the two ends come from separate windows.
QRect corners(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QPoint(r, b));
}

} // namespace

TEST(FlatFieldArea, BandAndWindowsAreCorrectedIntoTheImage)
{
    // In "both windows take the smaller width" the left window has 100 - 80 = 20 columns up to the
    // edge, the right one 30 (0 to 29), and 40 were asked for, so both get 20 and the right one
    // starts at 29 - 20 + 1 = 10. With a right window the plot region ends one column before that
    // window's last, here at 28, and without one at column 99. The null image gives corners ending
    // at -1, which is QRect's form of an empty rectangle.
    const std::vector<AreaCase> cases = {
        {"valid band, no windows", input(10, 20, 0, 0, 40, false, false), 10, 20, 40, {}, {}, corners(0, 10, 99, 29)},
        {"start beyond the image becomes 0", input(50, 20, 0, 0, 40, false, false), 0, 20, 40, {}, {},
         corners(0, 0, 99, 19)},
        {"negative start becomes 0", input(-3, 20, 0, 0, 40, false, false), 0, 20, 40, {}, {}, corners(0, 0, 99, 19)},
        {"height equal to the image height", input(0, 50, 0, 0, 40, false, false), 0, 50, 40, {}, {},
         corners(0, 0, 99, 49)},
        {"band reaching below is shortened", input(40, 20, 0, 0, 40, false, false), 40, 10, 40, {}, {},
         corners(0, 40, 99, 49)},
        {"height beyond the image with a start", input(30, 70, 0, 0, 40, false, false), 30, 20, 40, {}, {},
         corners(0, 30, 99, 49)},
        {"zero width becomes 1", input(0, 10, 5, 0, 0, true, false), 0, 10, 1, QRect(5, 0, 1, 10), {},
         corners(5, 0, 99, 9)},
        {"left window past the right edge", input(0, 10, 90, 0, 40, true, false), 0, 10, 10, QRect(90, 0, 10, 10), {},
         corners(90, 0, 99, 9)},
        {"right window left of column 0", input(0, 10, 0, 9, 40, false, true), 0, 10, 10, QRect(0, 0, 10, 10), {},
         corners(0, 0, 8, 9)},
        {"both windows take the smaller width", input(0, 10, 80, 29, 40, true, true), 0, 10, 20,
         QRect(80, 0, 20, 10), QRect(10, 0, 20, 10), corners(80, 0, 28, 9)},
        {"the right window narrows both", input(0, 10, 2, 19, 40, true, true), 0, 10, 20, QRect(2, 0, 20, 10),
         QRect(0, 0, 20, 10), corners(2, 0, 18, 9)},
        {"both windows fit", input(5, 10, 2, 97, 10, true, true), 5, 10, 10, QRect(2, 5, 10, 10),
         QRect(88, 5, 10, 10), corners(2, 5, 96, 14)},
        {"null image", input(10, 100, 0, 0, 40, false, false, 0, 0), 0, 0, 40, {}, {}, corners(0, 0, -1, -1)},
    };
    for (const AreaCase& c : cases) {
        // Names the case in a failure message, as the expectations below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        const AreaResult r = computeArea(c.in);
        EXPECT_EQ(r.yStart, c.yStart);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.windowWidth, c.windowWidth);
        EXPECT_EQ(r.window0, c.window0);
        EXPECT_EQ(r.window1, c.window1);
        EXPECT_EQ(r.plotRoi, c.roi);
    }
}

TEST(FlatFieldArea, OnlyCorrectedFieldsAreRewritten)
{
    const AreaResult kept = computeArea(input(10, 20, 0, 0, 40, false, false));
    EXPECT_FALSE(kept.yStartChanged);
    EXPECT_FALSE(kept.heightChanged);
    // Start 60 lies outside the 50 rows and becomes 0, and the height is then judged against the
    // new start. Judged against 60 it would have been cut, so this pins the order of the two
    // corrections.
    const AreaResult fixed = computeArea(input(60, 49, 0, 0, 40, false, false));
    EXPECT_TRUE(fixed.yStartChanged);
    EXPECT_FALSE(fixed.heightChanged); // 0 + 49 fits
    EXPECT_EQ(fixed.height, 49);
}

TEST(FlatFieldLayout, StepsStackFrom11With20FreeRows)
{
    // Each top is the one before plus its height plus 20: 11 + 100 + 20 = 131, then 131 + 50 + 20
    // = 201. The last height, 30, moves nothing.
    EXPECT_EQ(FlatField::stackedTops({100, 50, 30}), (QVector<int>{11, 131, 201}));
    EXPECT_TRUE(FlatField::stackedTops({}).isEmpty());
}

TEST(FlatFieldZoom, ZoomTextAndPenWidth)
{
    // The percentage is divided by 100 and text around the number is tolerated, but a number
    // without a decimal point, as in "50%", gives no value.
    EXPECT_DOUBLE_EQ(*FlatField::parseZoomFactor("50.0%"), 0.5);
    EXPECT_DOUBLE_EQ(*FlatField::parseZoomFactor("zoom 125.5 %"), 1.255);
    EXPECT_FALSE(FlatField::parseZoomFactor("50%").has_value());
    EXPECT_FALSE(FlatField::parseZoomFactor("").has_value());
    EXPECT_FALSE(FlatField::parseZoomFactor("0.0%").has_value()); // would divide by zero

    // The width is 5 / zoom with the fraction dropped, so that the line stays visible in a
    // shrunken view: 5 / 0.3 = 16.67 gives 16. It does not fall below 5 (zoom 4.0 would give 1),
    // stops at 1000000 for tiny factors, and a zoom of 0 falls back to 5 instead of dividing.
    EXPECT_EQ(FlatField::overlayPenWidth(0.5), 10);
    EXPECT_EQ(FlatField::overlayPenWidth(1.0), 5);
    EXPECT_EQ(FlatField::overlayPenWidth(4.0), 5);
    EXPECT_EQ(FlatField::overlayPenWidth(0.3), 16);
    EXPECT_EQ(FlatField::overlayPenWidth(1e-12), 1000000);
    EXPECT_EQ(FlatField::overlayPenWidth(0.0), 5);
}

TEST(FlatFieldPreview, GreyColourAndAlphaComposition)
{
    // Two pixels of three values: a normal one and three values of -2.
    const int grey[] = {100, 200, 50, -2, -2, -2};
    // The weights 11, 16 and 5 add up to 32: 4550 / 32 gives 142. Three values of -2 give -2
    // again, which stored in one byte reads as 254; the result is not clamped to 0.
    QImage g = FlatField::composePreview(grey, 3, 2, 1, QImage::Format_Grayscale8, true);
    ASSERT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(g.scanLine(0)[0], (11 * 100 + 16 * 200 + 5 * 50) / 32);
    EXPECT_EQ(g.scanLine(0)[1], 254);

    // Rows follow one another at width x values.
    const int rgb[] = {1, 2, 3, 256, 0, 0, 10, 20, 30, 0, -1, 0};
    // Pixel (0, 1) begins at value 2 x 3 = 6, the 10. In pixel (1, 0) the 256 turns the pixel
    // black; clamping to 255 would have made it red.
    QImage c = FlatField::composePreview(rgb, 3, 2, 2, QImage::Format_RGB888, false);
    EXPECT_EQ(c.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(c.pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(c.pixel(0, 1), qRgb(10, 20, 30));
    EXPECT_EQ(c.pixel(1, 1), 0xFF000000u); // a negative value is black

    const int rgba[] = {1, 2, 3, 4, 1, 2, 3, 300};
    // The alpha of 300 clears the whole pixel, colour included, to transparent black. Keeping its
    // low byte would have left an alpha of 44, clamping one of 255.
    QImage a = FlatField::composePreview(rgba, 4, 2, 1, QImage::Format_RGBA8888, false);
    EXPECT_EQ(a.pixel(0, 0), qRgba(1, 2, 3, 4));
    EXPECT_EQ(a.pixel(1, 0), 0x00000000u);

    EXPECT_TRUE(FlatField::composePreview(rgb, 3, 0, 0, QImage::Format_RGB888, false).isNull());
    // An argument of 1 still asks for three values, the layout that the grey composition above
    // reads, while 2 has no layout and gives 0.
    EXPECT_EQ(FlatField::valuesPerPixel(1), 3);
    EXPECT_EQ(FlatField::valuesPerPixel(3), 3);
    EXPECT_EQ(FlatField::valuesPerPixel(4), 4);
    EXPECT_EQ(FlatField::valuesPerPixel(2), 0);
}

TEST(FlatFieldPreview, TiffDescriptionSizesTheValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ref.tif");
    TIFF* tif = TIFFOpen(path.toUtf8().constData(), "w");
    ASSERT_NE(tif, nullptr);
    // TIFFSetField is variadic, so the compiler converts nothing: width and length have to be
    // passed as 32-bit unsigned numbers. The tags go in before the first scanline, because they
    // fix the layout of the rows.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 7u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    // One row is 7 pixels x 3 samples x 1 byte = 21 bytes. The fill value is arbitrary, as the
    // checks below look at the description alone.
    std::vector<uint8_t> row(21, 7);
    for (uint32_t y = 0; y < 3; ++y) {
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing writes the directory that holds the tags, so it has to come before the file is read
    // back.
    TIFFClose(tif);

    KYR::kyrImageInfo info{};
    ASSERT_TRUE(FlatField::readTiffImageInfo(path, info));
    EXPECT_EQ(info.width, 7u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.channels, 3u);

    const QString junk = dir.filePath("junk.tif");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a tiff at all");
    // Flushes the text to disk first, so that the reader meets a file with content that is no TIFF
    // and not an empty one.
    f.close();
    EXPECT_FALSE(FlatField::readTiffImageInfo(junk, info));
    EXPECT_FALSE(FlatField::readTiffImageInfo(dir.filePath("missing.tif"), info));
}
