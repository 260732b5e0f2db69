/*
 * Converts camera pixel data to 8-bit and 16-bit layouts and to QImage. The converters in the
 * deprecated namespace supply only a per-pixel function; runConverter() describes the output,
 * allocates it and walks the pixels. convertImg() picks one of them from a table by source and
 * target format, while convertToQImage() on a shared frame picks by source format and wraps the
 * result in an image that owns its bytes. The other route, convertImgToRGB8(), leaves the work to
 * the Vmb transform library and reports failure by throwing. Output buffers of the converters
 * belong to the caller, who frees them with delete[].
 */
#include "device/ImageConvert.h"

#include "VmbTransform.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// These must equal the codes that imageInfo() reports: convertToQImage() switches on them and
// convertImg() looks its pairs up by them.
constexpr KYR::kyrPixelFormat kMono8 = 0x01080001;
constexpr KYR::kyrPixelFormat kMono10 = 0x01100003;
constexpr KYR::kyrPixelFormat kMono12 = 0x01100005;
constexpr KYR::kyrPixelFormat kMono16 = 0x01100007;
constexpr KYR::kyrPixelFormat kMono10p = 0x010A0046;
constexpr KYR::kyrPixelFormat kMono12p = 0x010C0047;
constexpr KYR::kyrPixelFormat kRGB8 = 0x02180014;
constexpr KYR::kyrPixelFormat kBGR8 = 0x02180015;
constexpr KYR::kyrPixelFormat kRGBa8 = 0x02200016;
constexpr KYR::kyrPixelFormat kRGB10p32 = 0x0220001D;
constexpr KYR::kyrPixelFormat kRGB10 = 0x02300018;
constexpr KYR::kyrPixelFormat kRGB12 = 0x0230001A;
constexpr KYR::kyrPixelFormat kRGB16 = 0x02300033;
constexpr KYR::kyrPixelFormat kRGBa10 = 0x0240005F;
constexpr KYR::kyrPixelFormat kRGBa12 = 0x02400061;
constexpr KYR::kyrPixelFormat kRGBa16 = 0x02400064;

// Puts the word together low byte first, whatever the byte order of the host, and needs no
// alignment of p. Bytes 34 12 give 0x1234.
inline uint16_t word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Writes the low byte first and drops what lies above bit 15, so callers must scale their value to
// 16 bits beforehand.
inline void putWord16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The common frame of every converter: describes the output, allocates it
// and calls `pixel(n, out)` for every pixel n of the image.
void runConverter(const KYR::kyrImageInfo& srcInfo, uint8_t** dst, KYR::kyrImageInfo& dstInfo,
                  KYR::kyrPixelFormat outFormat, uint32_t outChannels, uint32_t outBitsPerPixel,
                  const std::function<void(uint64_t, uint8_t*)>& pixel)
{
    if (dst == nullptr) {
        return;
    }
    dstInfo.width = srcInfo.width;
    dstInfo.height = srcInfo.height;
    dstInfo.channels = outChannels;
    dstInfo.pixelFormat = outFormat;
    // Output lines carry no padding either: 640 pixels of 24 bits give 1920 bytes. This matches
    // the running offset n * outBytes in the loop.
    dstInfo.bytesPerLine = static_cast<uint32_t>(static_cast<float>(srcInfo.width) * outBitsPerPixel * 0.125f);
    *dst = new uint8_t[static_cast<size_t>(dstInfo.bytesPerLine) * dstInfo.height];
    if (srcInfo.width == 0) {
        return;
    }
    const uint32_t outBytes = outBitsPerPixel / 8;
    // Widened before multiplying, since the product of two 32-bit sizes may not fit in 32 bits.
    const uint64_t count = static_cast<uint64_t>(srcInfo.width) * srcInfo.height;
    for (uint64_t n = 0; n < count; ++n) {
        pixel(n, *dst + n * outBytes);
    }
}

// One pixel with each channel as a plain number from 0 to 1023, so the converters can scale it
// without knowing how it was packed.
struct Rgb10 {
    uint32_t r, g, b;
};

// Reads the four bytes as one big-endian word with red in the top ten bits, then green, then blue;
// the lowest two bits are ignored. Bytes 80 20 08 00 give 512 for each channel.
Rgb10 rgb10Msb(const uint8_t* p)
{
    return {static_cast<uint32_t>(p[0]) << 2 | p[1] >> 6, (p[1] & 0x3Fu) << 4 | p[2] >> 4, (p[2] & 0x0Fu) << 6 | p[3] >> 2};
}

// The little-endian counterpart: red sits in the lowest ten bits and the top two bits of the last
// byte are ignored. Here the bytes 00 02 08 20 give 512 for each channel.
Rgb10 rgb10Lsb(const uint8_t* p)
{
    return {p[0] | (p[1] & 0x03u) << 8, p[1] >> 2 | (p[2] & 0x0Fu) << 6, p[2] >> 4 | (p[3] & 0x3Fu) << 4};
}

// A QImage built on foreign bytes only refers to them, so copy() is what lets callers free the
// buffer afterwards. The line length has to be given because QImage otherwise assumes lines
// aligned to 4 bytes: five RGB888 pixels take 15 bytes here, not 16.
QImage ownedImage(const uint8_t* bytes, uint32_t w, uint32_t h, uint32_t bytesPerLine, QImage::Format format)
{
    return QImage(bytes, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bytesPerLine), format).copy();
}

// Guards against a frame whose description promises more than its buffer holds. The product is
// taken in 64 bits. Whether bytesPerLine is long enough for the width is not checked here.
bool sizeFits(const KYR::Frame& frame, uint64_t bytesPerLine)
{
    const KYR::kyrImageInfo info = frame.imageInfo();
    return frame.data() != nullptr && bytesPerLine * info.height <= frame.dataSizeBytes();
}

} // namespace

namespace QLV {
namespace ImageConvert {

// dst must already have room for 3 bytes a pixel, or 4 with alpha; nothing is allocated here and
// dstSize is not used.
void convertImgToRGB8(KYR::kyrPixelFormat format, bool withAlpha, unsigned width, unsigned height, const uint8_t* src,
                      unsigned long srcBytesPerLine, uint8_t* dst, unsigned long& /*dstSize*/)
{
    VmbImage source;
    std::memset(&source, 0, sizeof(source));
    // The Vmb calls expect Size to be filled in by the caller, hence after the memset and before
    // the first call that takes the structure.
    source.Size = sizeof(source);
    VmbSetImageInfoFromPixelFormat(format, width, height, &source);
    source.Data = const_cast<uint8_t*>(src);
    // Set after VmbSetImageInfoFromPixelFormat(), which fills ImageInfo and would overwrite it.
    source.ImageInfo.Stride = static_cast<uint32_t>(srcBytesPerLine);

    VmbImage destination;
    std::memset(&destination, 0, sizeof(destination));
    destination.Size = sizeof(destination);
    destination.Data = dst;
    VmbSetImageInfoFromInputImage(&source, withAlpha ? VmbPixelLayoutRGBA : VmbPixelLayoutRGB, 8, &destination);

    VmbTransformInfo info;
    std::memset(&info, 0, sizeof(info));
    VmbSetDebayerMode(VmbDebayerMode2x2, &info);
    const VmbError_t err = VmbImageTransform(&source, &destination, &info, 1);
    if (err != VmbErrorSuccess) {
        throw std::runtime_error("Image conversion failed! Err: " + std::to_string(err));
    }
}

void convertToQImage(QImage& image, const KYR::Frame& frame)
{
    const KYR::kyrImageInfo info = frame.imageInfo();
    // An image of the right size is used again, which saves an allocation per frame. Its format is
    // not looked at, so the caller has to pass one with 4 bytes a pixel, as the RGB32 image
    // created here has.
    if (image.isNull() || image.width() != static_cast<int>(info.width) ||
        image.height() != static_cast<int>(info.height)) {
        image = QImage(static_cast<int>(info.width), static_cast<int>(info.height), QImage::Format_RGB32);
    }
    // Checked after the image may have been replaced: when this throws, the caller's image can
    // already have the new size without having been filled.
    if (!sizeFits(frame, info.bytesPerLine)) {
        throw std::runtime_error("Image conversion failed! Err: the frame holds fewer bytes than it describes");
    }
    unsigned long size = 0;
    convertImgToRGB8(info.pixelFormat, true, info.width, info.height, frame.data(), info.bytesPerLine,
                     image.scanLine(0), size);
}

// Returns a null QImage for a missing or null frame, for a format without a case below, and for a
// frame too small for its format. Otherwise the image owns its pixels and does not depend on the
// frame.
QImage convertToQImage(std::shared_ptr<KYR::Frame> frame)
{
    if (!frame || frame->isNull()) {
        return QImage();
    }
    const KYR::kyrImageInfo info = frame->imageInfo();
    const uint8_t* bytes = frame->data();
    // The needed byte count is checked first because the converters read without any limit of
    // their own. The converted buffer can be deleted right after ownedImage(), which has copied
    // it.
    auto viaConverter = [&](void (*converter)(uint8_t*, const KYR::kyrImageInfo&, uint8_t**, KYR::kyrImageInfo&),
                            QImage::Format format, uint64_t neededBytes) {
        if (neededBytes > frame->dataSizeBytes()) {
            return QImage();
        }
        uint8_t* out = nullptr;
        KYR::kyrImageInfo outInfo{};
        converter(const_cast<uint8_t*>(bytes), info, &out, outInfo);
        QImage image = ownedImage(out, outInfo.width, outInfo.height, outInfo.bytesPerLine, format);
        delete[] out;
        return image;
    };
    const uint64_t pixels = static_cast<uint64_t>(info.width) * info.height;
    switch (info.pixelFormat) {
    case kMono8:
        return sizeFits(*frame, info.bytesPerLine)
            ? ownedImage(bytes, info.width, info.height, info.bytesPerLine, QImage::Format_Grayscale8)
            : QImage();
    // Two pixels share three bytes, and an odd count is rounded up: 3 pixels need (9 + 1) / 2 = 5
    // bytes.
    case kMono12p: return viaConverter(&deprecated::convMono12bitPacked_8bit, QImage::Format_Grayscale8, (pixels * 3 + 1) / 2);
    case kRGB8:
        return sizeFits(*frame, info.bytesPerLine)
            ? ownedImage(bytes, info.width, info.height, info.bytesPerLine, QImage::Format_RGB888)
            : QImage();
    case kBGR8: return viaConverter(&deprecated::convBGR_toRGB8, QImage::Format_RGB888, pixels * 3);
    case kRGBa8:
        return sizeFits(*frame, info.bytesPerLine)
            ? ownedImage(bytes, info.width, info.height, info.bytesPerLine, QImage::Format_RGBA8888)
            : QImage();
    case kRGB10p32: return viaConverter(&ImageConvert::convRGB10bitPackedMSB_8bit, QImage::Format_RGB888, pixels * 4);
    case kRGBa10:
    case kRGBa12:
        return sizeFits(*frame, info.bytesPerLine)
            ? ownedImage(bytes, info.width, info.height, info.bytesPerLine, QImage::Format_RGBA64)
            : QImage();
    case kRGB10:
    case kRGB12: {
        // The loop below steps 6 bytes per pixel, so the line must be that long as well;
        // sizeFits() alone would accept a bytesPerLine too short for the width. Line padding is
        // honoured here, as each line starts at y * bytesPerLine.
        if (!sizeFits(*frame, info.bytesPerLine) || info.bytesPerLine < static_cast<uint64_t>(info.width) * 6) {
            return QImage();
        }
        QImage image(static_cast<int>(info.width), static_cast<int>(info.height), QImage::Format_RGBA64);
        for (uint32_t y = 0; y < info.height; ++y) {
            auto* line = reinterpret_cast<uint64_t*>(image.scanLine(static_cast<int>(y)));
            const uint8_t* in = bytes + static_cast<uint64_t>(y) * info.bytesPerLine;
            for (uint32_t x = 0; x < info.width; ++x, in += 6) {
                // RGBA64 keeps red in the lowest 16 bits, then green and blue. The source has no
                // alpha, so the top 16 bits are set to fully opaque.
                line[x] = static_cast<uint64_t>(word16(in)) | static_cast<uint64_t>(word16(in + 2)) << 16 |
                    static_cast<uint64_t>(word16(in + 4)) << 32 | 0xFFFFull << 48;
            }
        }
        return image;
    }
    default: return QImage();
    }
}

// On return a null *dst means that no conversion exists for the pair of formats, and dstInfo is
// then unchanged. The length of src is not passed, so the caller must make sure that it holds what
// srcInfo describes.
void convertImg(uint8_t* src, const KYR::kyrImageInfo& srcInfo, uint8_t** dst, KYR::kyrImageInfo& dstInfo,
                KYR::kyrPixelFormat target)
{
    if (dst == nullptr || src == nullptr) {
        return;
    }
    *dst = nullptr;
    if (target == srcInfo.pixelFormat) {
        // Equal formats are copied whole, line padding included, which is why dstInfo can be taken
        // over as it is. The caller gets a buffer of its own in this case too.
        const size_t size = static_cast<size_t>(srcInfo.height) * srcInfo.bytesPerLine;
        *dst = new uint8_t[size];
        std::memcpy(*dst, src, size);
        dstInfo = srcInfo;
        return;
    }
    using Converter = void (*)(uint8_t*, const KYR::kyrImageInfo&, uint8_t**, KYR::kyrImageInfo&);
    struct Pair {
        KYR::kyrPixelFormat source, target;
        Converter converter;
    };
    // A converter listed here must itself write the target format into dstInfo, since the loop
    // below does not set it.
    static const Pair pairs[] = {
        {kMono10p, kMono16, &deprecated::convMono10bitPacked_16bit},
        {kMono12p, kMono16, &deprecated::convMono12bitPacked_16bit},
        {kMono10, kMono16, &deprecated::convMono10bitUnpacked_16bit},
        {kMono12, kMono16, &deprecated::convMono12bitUnpacked_16bit},
        {kBGR8, kRGB8, &deprecated::convBGR_toRGB8},
        {kRGB10p32, kRGB16, &deprecated::convRGB10bitPackedMSB_16bit},
        {kRGB10, kRGB16, &deprecated::convRGB10_16bit},
        {kRGB12, kRGB16, &deprecated::convRGB12_16bit},
        {kRGBa10, kRGBa16, &deprecated::convRGBA10_16bit},
        {kRGBa12, kRGBa16, &deprecated::convRGBA12_16bit},
    };
    for (const Pair& pair : pairs) {
        if (pair.source == srcInfo.pixelFormat && pair.target == target) {
            pair.converter(src, srcInfo, dst, dstInfo);
            return;
        }
    }
}

void convRGB10bitPackedMSB_8bit(uint8_t* src, const KYR::kyrImageInfo& srcInfo, uint8_t** dst,
                                KYR::kyrImageInfo& dstInfo)
{
    // Dropping the two lowest bits brings ten bits down to eight: 1023 becomes 255 and 512 becomes
    // 128.
    runConverter(srcInfo, dst, dstInfo, kRGB8, 3, 24, [src](uint64_t n, uint8_t* out) {
        const Rgb10 p = rgb10Msb(src + 4 * n);
        out[0] = static_cast<uint8_t>(p.r >> 2);
        out[1] = static_cast<uint8_t>(p.g >> 2);
        out[2] = static_cast<uint8_t>(p.b >> 2);
    });
}

} // namespace ImageConvert

namespace deprecated {

using KYR::kyrImageInfo;

void convMono10bitPacked_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kMono16, 1, 16, [src](uint64_t n, uint8_t* out) {
        // Four pixels take five bytes, lowest bits first. Pixel 5 lies in the second group (5 / 4
        // = 1, so byte 5 onwards) as its number 1 (5 % 4). Each case reads only the two bytes its
        // pixel touches, so an incomplete last group is not overrun.
        const uint8_t* g = src + 5 * (n / 4);
        uint32_t v = 0;
        switch (n % 4) {
        case 0: v = g[0] | (g[1] & 0x03u) << 8; break;
        case 1: v = g[1] >> 2 | (g[2] & 0x0Fu) << 6; break;
        case 2: v = g[2] >> 4 | (g[3] & 0x3Fu) << 4; break;
        default: v = g[3] >> 6 | static_cast<uint32_t>(g[4]) << 2; break;
        }
        // Moves the ten bits to the top of the word: 512 becomes 32768 and 1023 becomes 65472. The
        // low six bits stay zero, so 65535 is never reached.
        putWord16(out, v << 6);
    });
}

void convRGB10bitPackedMSB_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGB16, 3, 48, [src](uint64_t n, uint8_t* out) {
        const Rgb10 p = rgb10Msb(src + 4 * n);
        putWord16(out, p.r << 6);
        putWord16(out + 2, p.g << 6);
        putWord16(out + 4, p.b << 6);
    });
}

void convRGB10bitPackedMSBtoRGBA_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGB16, 4, 64, [src](uint64_t n, uint8_t* out) {
        const Rgb10 p = rgb10Msb(src + 4 * n);
        putWord16(out, p.r << 6);
        putWord16(out + 2, p.g << 6);
        putWord16(out + 4, p.b << 6);
        // The source has no alpha, so a fourth, fully opaque word is added and each pixel takes 8
        // bytes.
        putWord16(out + 6, 0xFFFF);
    });
}

// Differs from the MSB variant only in unpacking with rgb10Lsb(). The two are not interchangeable,
// as the same four bytes give other colours.
void convRGB10bitPacked_8bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGB8, 3, 24, [src](uint64_t n, uint8_t* out) {
        const Rgb10 p = rgb10Lsb(src + 4 * n);
        out[0] = static_cast<uint8_t>(p.r >> 2);
        out[1] = static_cast<uint8_t>(p.g >> 2);
        out[2] = static_cast<uint8_t>(p.b >> 2);
    });
}

void convRGB10bitPackedtoRGBA_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGB16, 4, 64, [src](uint64_t n, uint8_t* out) {
        const Rgb10 p = rgb10Lsb(src + 4 * n);
        putWord16(out, p.r << 6);
        putWord16(out + 2, p.g << 6);
        putWord16(out + 4, p.b << 6);
        putWord16(out + 6, 0xFFFF);
    });
}

void convRGB10bitPacked_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGB16, 3, 48, [src](uint64_t n, uint8_t* out) {
        const Rgb10 p = rgb10Lsb(src + 4 * n);
        putWord16(out, p.r << 6);
        putWord16(out + 2, p.g << 6);
        putWord16(out + 4, p.b << 6);
    });
}

// Forwards to the ImageConvert function, so that both names share one implementation.
void convRGB10bitPackedMSB_8bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    ImageConvert::convRGB10bitPackedMSB_8bit(src, srcInfo, dst, dstInfo);
}

namespace {
// Common body of the converters whose samples already fill a 16-bit word each. A positive shift
// scales up and a negative one scales down. The wrappers below pass 6 for 10-bit samples (1023
// becomes 65472) and 4 for 12-bit samples (4095 becomes 65520).
void shiftWords(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo,
                KYR::kyrPixelFormat outFormat, uint32_t channels, int shift)
{
    runConverter(srcInfo, dst, dstInfo, outFormat, channels, 16 * channels, [=](uint64_t n, uint8_t* out) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Samples are counted across pixels: channel 1 of pixel 2 in a three-channel image is
            // word 2 * 3 + 1 = 7, at byte 14.
            const uint32_t v = word16(src + 2 * (n * channels + c));
            putWord16(out + 2 * c, shift >= 0 ? v << shift : v >> -shift);
        }
    });
}
} // namespace

void convRGB10_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    shiftWords(src, srcInfo, dst, dstInfo, kRGB16, 3, 6);
}
void convRGB12_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    shiftWords(src, srcInfo, dst, dstInfo, kRGB16, 3, 4);
}
void convRGBA10_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    shiftWords(src, srcInfo, dst, dstInfo, kRGBa16, 4, 6);
}
void convRGBA12_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    shiftWords(src, srcInfo, dst, dstInfo, kRGBa16, 4, 4);
}
void convMono10bitUnpacked_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    shiftWords(src, srcInfo, dst, dstInfo, kMono16, 1, 6);
}
void convMono12bitUnpacked_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    shiftWords(src, srcInfo, dst, dstInfo, kMono16, 1, 4);
}

void convRGBA10_RGBA8(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGBa8, 4, 32, [src](uint64_t n, uint8_t* out) {
        for (int c = 0; c < 4; ++c) {
            // Alpha is reduced like the colours. Samples must stay within 0 to 1023: 1024 would
            // shift to 256 and be masked to 0.
            out[c] = static_cast<uint8_t>((word16(src + 8 * n + 2 * c) >> 2) & 0xFF);
        }
    });
}

void convBGR_toRGB8(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kRGB8, 3, 24, [src](uint64_t n, uint8_t* out) {
        out[0] = src[3 * n + 2];
        out[1] = src[3 * n + 1];
        out[2] = src[3 * n];
    });
}

// Keeps the upper eight of ten bits, so steps smaller than 4 are lost: 4 to 7 all become 1.
void convMono10bitUnpacked_8bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kMono8, 1, 8,
                 [src](uint64_t n, uint8_t* out) { out[0] = static_cast<uint8_t>((word16(src + 2 * n) >> 2) & 0xFF); });
}

// The same for 12-bit samples, where four bits are dropped and 4095 becomes 255.
void convMono12bitUnpacked_8bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kMono8, 1, 8,
                 [src](uint64_t n, uint8_t* out) { out[0] = static_cast<uint8_t>((word16(src + 2 * n) >> 4) & 0xFF); });
}

void convMono12bitPacked_defaultLSB_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst,
                                          kyrImageInfo& dstInfo)
{
    runConverter(srcInfo, dst, dstInfo, kMono16, 1, 16, [src](uint64_t n, uint8_t* out) {
        const uint8_t* g = src + 3 * (n / 2);
        // The middle byte is shared: its low half holds the top bits of the even pixel, its high
        // half the lowest bits of the odd one. Bytes AB CD EF give 0xDAB and 0xEFC, written as
        // 0xDAB0 and 0xEFC0.
        const uint32_t v = (n % 2 == 0) ? (g[0] | (g[1] & 0x0Fu) << 8) : (g[1] >> 4 | static_cast<uint32_t>(g[2]) << 4);
        putWord16(out, v << 4);
    });
}

void convMono12bitPacked_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    const uint32_t width = srcInfo.width;
    runConverter(srcInfo, dst, dstInfo, kMono16, 1, 16, [src, width](uint64_t n, uint8_t* out) {
        const uint8_t* g = src + (n * 3) / 2;
        const bool even = ((n % width) % 2) == 0;
        // Here the outer bytes hold the upper eight bits of each pixel and the middle byte the
        // lower four, unlike the defaultLSB variant. Bytes AB CD EF give 0xABD for pixel 0 and,
        // with g one byte further on, 0xEFC for pixel 1.
        const uint32_t v = even ? (static_cast<uint32_t>(g[0]) << 4 | (g[1] & 0x0Fu))
                                : (static_cast<uint32_t>(g[1]) << 4 | g[0] >> 4);
        // Scales to the full range instead of shifting: 4095 becomes 65535, and 2048 becomes 32775
        // where a shift by four would give 32768.
        putWord16(out, static_cast<uint32_t>(std::floor(static_cast<double>(v) / 4095.0 * 65535.0)));
    });
}

void convMono12bitPacked_8bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    const uint32_t width = srcInfo.width;
    runConverter(srcInfo, dst, dstInfo, kMono8, 1, 8, [src, width](uint64_t n, uint8_t* out) {
        const uint8_t* g = src + (n * 3) / 2;
        const bool even = ((n % width) % 2) == 0;
        // Takes the upper eight bits of the 12 directly, with the same byte positions as the
        // 16-bit version, and never reads the shared byte's halves.
        out[0] = even ? g[0] : g[1];
    });
}

void convMono10bitPmsb_16bit(uint8_t* src, const kyrImageInfo& srcInfo, uint8_t** dst, kyrImageInfo& dstInfo)
{
    // Bytes the packed image occupies, rounded up: 2 pixels are 20 bits, so 3 bytes.
    const uint64_t total = (static_cast<uint64_t>(srcInfo.width) * srcInfo.height * 10 + 7) / 8;
    runConverter(srcInfo, dst, dstInfo, kMono16, 1, 16, [src, total](uint64_t n, uint8_t* out) {
        const uint64_t base = 5 * (n / 4);
        // Reads past the end count as zero. Pixel 1 loads four bytes though its bits end in the
        // third, so in a 2-pixel image byte 3 would otherwise lie outside the source.
        auto byteAt = [&](uint64_t i) -> uint32_t { return i < total ? src[i] : 0u; };
        uint32_t v = 0;
        switch (n % 4) {
        case 0: v = (byteAt(base) | byteAt(base + 1) << 8) & 0x3FF; break;
        case 1: {
            const uint32_t w32 = byteAt(base) | byteAt(base + 1) << 8 | byteAt(base + 2) << 16 | byteAt(base + 3) << 24;
            v = (w32 >> 10) & 0x3FF;
            break;
        }
        case 2: v = ((byteAt(base + 2) | byteAt(base + 3) << 8) >> 4) & 0x3FF; break;
        default: v = (byteAt(base + 4) | byteAt(base + 5) << 8) & 0x3FF; break;
        }
        putWord16(out, v << 6);
    });
}

} // namespace deprecated
} // namespace QLV
