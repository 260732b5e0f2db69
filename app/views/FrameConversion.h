// CPU-side pixel work of the image views: the 32-bit RGBA display form of a
// frame (used when the graphics card cannot draw a format itself) and the
// extraction of one colour channel into a one-channel image. Every function
// checks the frame's description against the bytes it really has and
// refuses what does not fit.
#pragma once

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QImage>

#include <cstdint>
#include <string>

namespace QLV {
namespace FrameConversion {

// Whether `info` describes an image whose bytes fit into `size` bytes (and
// whose rows are at least as long as its pixels).
bool fitsData(const KYR::kyrImageInfo& info, uint64_t size);

// The frame with a description of its bytes as they lie in memory. Frames
// over a QImage report some QImage formats by their colours rather than by
// their layout (a 32-bit RGB image as 3-channel RGB8); these come back as
// the format of their memory layout (BGRa8 for 32-bit RGB on this byte
// order). Every other frame comes back unchanged.
BaseImageContainerPtr withStoredLayout(const BaseImageContainerPtr& frame);

// Bytes of one pixel of a row-based format (0 for the packed formats and
// unknown ones).
unsigned bytesPerPixel(KYR::kyrPixelFormat format);

// Whether convertToRGBA8 takes this format.
bool isRGBA8Convertible(KYR::kyrPixelFormat format);

// Converts an image into tightly packed 8-bit RGBA (R, G, B, A in memory,
// width x height x 4 bytes at `dst`), with the same arithmetic as the view's
// shaders: 10-, 12-bit values saturate at their nominal maximum. Returns
// false, writing nothing, for unknown formats and data that do not fit.
bool convertToRGBA8(const uint8_t* src, uint64_t srcSize, const KYR::kyrImageInfo& info, uint8_t* dst);

// The same as a frame of format RGBa8 that owns its pixels (number and time
// stamp of the source); empty when the source cannot be converted.
BaseImageContainerPtr convertToRGBA8Frame(const KYR::Frame& frame);

// Byte layout of the channel of one colour in a live frame: the sample's
// offset in the pixel, the sample size (1 or 2 bytes), the pixel size and
// the one-channel format of the result.
struct ChannelLayout {
    unsigned offset = 0;
    unsigned sampleBytes = 0;
    unsigned pixelBytes = 0;
    KYR::kyrPixelFormat resultFormat = 0;
};

// The layout of the channel `channel` (0 none and 1 grey take the first
// sample, 2 red, 3 green, 4 blue, 5 alpha) in a frame of `format`; false
// for formats outside the table of three- and four-channel formats.
bool channelLayout(KYR::kyrPixelFormat format, int channel, ChannelLayout& layout);

// Copies one sample per pixel from rows of `srcBytesPerLine` into tight
// rows of width x sampleBytes at `dst`. The caller has checked the sizes.
void extractSamples(const uint8_t* src, uint32_t width, uint32_t height, uint32_t srcBytesPerLine,
                    const ChannelLayout& layout, uint8_t* dst);

// Still-image extraction: byte `offset` of each pixel of `channels` bytes
// into an 8-bit grey image of width x height whose rows are width bytes
// apart. A null image when the description does not fit the data.
QImage extractStillChannel(const uint8_t* data, uint64_t size, const KYR::kyrImageInfo& info, int channel);

} // namespace FrameConversion
} // namespace QLV
