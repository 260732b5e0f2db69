// Pixel conversions of the program: debayering and colour conversion through
// the image transform kit, QImages of frames, and the per-pixel unpacking
// converters used before saving.
#pragma once

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace QLV {

namespace ImageConvert {

// Converts an image of any format the kit knows into 8-bit RGB (3 bytes per
// pixel) or, with alpha, into the 32-bit word of a Format_RGB32 QImage.
// `dst` holds width x height pixels of 4 or 3 bytes. Throws
// std::runtime_error "Image conversion failed! Err: <n>" on failure.
void convertImgToRGB8(KYR::kyrPixelFormat format, bool withAlpha, unsigned width, unsigned height, const uint8_t* src,
                      unsigned long srcBytesPerLine, uint8_t* dst, unsigned long& dstSize);

// Converts `frame` into `image` (a Format_RGB32 image of the frame's size,
// reallocated only when null or of another size).
void convertToQImage(QImage& image, const KYR::Frame& frame);

// A QImage of matching format that owns its pixels; null for formats that
// have no QImage form.
QImage convertToQImage(std::shared_ptr<KYR::Frame> frame);

// Converts a raw image into a wider format before saving; `*dst` stays null
// for pairs that are not converted.
void convertImg(uint8_t* src, const KYR::kyrImageInfo& srcInfo, uint8_t** dst, KYR::kyrImageInfo& dstInfo,
                KYR::kyrPixelFormat target);

void convRGB10bitPackedMSB_8bit(uint8_t* src, const KYR::kyrImageInfo& srcInfo, uint8_t** dst,
                                KYR::kyrImageInfo& dstInfo);

} // namespace ImageConvert

namespace deprecated {

#define QLV_CONVERTER(name) \
    void name(uint8_t* src, const KYR::kyrImageInfo& srcInfo, uint8_t** dst, KYR::kyrImageInfo& dstInfo)

QLV_CONVERTER(convMono10bitPacked_16bit);
QLV_CONVERTER(convRGB10bitPackedMSB_16bit);
QLV_CONVERTER(convRGB10bitPackedMSBtoRGBA_16bit);
QLV_CONVERTER(convRGB10bitPacked_8bit);
QLV_CONVERTER(convRGB10bitPackedtoRGBA_16bit);
QLV_CONVERTER(convRGB10bitPacked_16bit);
QLV_CONVERTER(convRGB10bitPackedMSB_8bit);
QLV_CONVERTER(convRGB10_16bit);
QLV_CONVERTER(convRGB12_16bit);
QLV_CONVERTER(convRGBA10_16bit);
QLV_CONVERTER(convRGBA12_16bit);
QLV_CONVERTER(convRGBA10_RGBA8);
QLV_CONVERTER(convBGR_toRGB8);
QLV_CONVERTER(convMono10bitUnpacked_8bit);
QLV_CONVERTER(convMono10bitUnpacked_16bit);
QLV_CONVERTER(convMono12bitUnpacked_8bit);
QLV_CONVERTER(convMono12bitUnpacked_16bit);
QLV_CONVERTER(convMono12bitPacked_defaultLSB_16bit);
QLV_CONVERTER(convMono12bitPacked_16bit);
QLV_CONVERTER(convMono12bitPacked_8bit);
QLV_CONVERTER(convMono10bitPmsb_16bit);

#undef QLV_CONVERTER

} // namespace deprecated

} // namespace QLV
