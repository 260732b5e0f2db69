// The arithmetic of the flat-field wizard, free of widgets: the reference
// band and extrapolation windows corrected against the image, the stacking of
// the step groups, the zoom read-out, the overlay pen and the composition of
// the applied-reference preview from the SDK's values.
#pragma once

#include "kyrTypes.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>

#include <optional>

namespace FlatField {

// The texts of the band and window fields read as numbers, the check boxes
// and the size of the reference image (0 x 0 for none).
struct AreaInput {
    int yStart = 0;
    int height = 0;
    int leftStart = 0;   // first column of the left window
    int rightEnd = 0;    // last column of the right window
    int windowWidth = 0; // requested width of the windows
    bool left = false;
    bool right = false;
    int imageWidth = 0;
    int imageHeight = 0;
};

struct AreaResult {
    // The band after correction; the fields show these values.
    int yStart = 0;
    int height = 0;
    bool yStartChanged = false;
    bool heightChanged = false;
    int leftStart = 0;
    int rightEnd = 0;
    int windowWidth = 0; // after clamping; both windows share it
    // The green windows as (x, y, width, height); (0, 0, 0, 0) for none.
    QRect window0;
    QRect window1;
    // The region the line plots evaluate (inclusive corners).
    QRect plotRoi;
};

// Corrects the band into the image (a start outside it becomes 0, a height
// outside it the image height, a band reaching below the image ends on its
// last row) and fits the windows: a width of 0 or less becomes 1, a left
// window is narrowed to end on the last column, a right one to start on
// column 0, and with both on both take the smaller width.
AreaResult computeArea(const AreaInput& in);

// The top edges of widgets stacked from y = 11 with 20 free rows between
// them, given their heights.
QVector<int> stackedTops(const QVector<int>& heights);

// The zoom factor of a zoom text such as "50.0%": the first "digits.digits"
// divided by 100; nothing for a text without such a number or a zoom of 0.
std::optional<double> parseZoomFactor(const QString& text);

// The overlay pen: at least 5 pixels wide on the screen when zoomed out.
int overlayPenWidth(double zoomFactor);

// Preview values per pixel for a channel count: 3 for 1 or 3 channels, 4
// for 4 channels, 0 for any other count.
int valuesPerPixel(uint32_t channels);

// The preview image of `width` x `height` pixels in `format` from `values`
// (valuesPerPixel per pixel, rows after one another). Grey previews take
// (11 c0 + 16 c1 + 5 c2) / 32 as their low 8 bits; colour pixels with a
// value outside 0..255 become black (opaque for 24 bits, transparent for
// 32 bits). Images of other depths get no pixel written.
QImage composePreview(const int* values, int valuesPerPixel, int width, int height, QImage::Format format,
                      bool mono);

// The image description of a QImage as the SDK sees a reference image
// (width, height, channels 1/3/4 from the depth, bytes per line).
KYR::kyrImageInfo imageInfoOf(const QImage& image);

// Width, height and samples per pixel of the first image of a TIFF file;
// false when the file is no readable TIFF.
bool readTiffImageInfo(const QString& path, KYR::kyrImageInfo& info);

} // namespace FlatField
