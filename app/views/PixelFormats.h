// PFNC codes of the pixel formats that the image views know, and the byte
// layout of one pixel of each.
#pragma once

#include "kyrLegacy.h"
#include "kyrTypes.h"

#include <cstdint>

namespace QLV {
namespace PixelFormats {

constexpr KYR::kyrPixelFormat Mono8 = 0x01080001;
constexpr KYR::kyrPixelFormat Mono10p = 0x010A0046;
constexpr KYR::kyrPixelFormat Mono12p = 0x010C0047;
constexpr KYR::kyrPixelFormat Mono10 = 0x01100003;
constexpr KYR::kyrPixelFormat Mono12 = 0x01100005;
constexpr KYR::kyrPixelFormat Mono16 = 0x01100007;
constexpr KYR::kyrPixelFormat RGB8 = 0x02180014;
constexpr KYR::kyrPixelFormat BGR8 = 0x02180015;
constexpr KYR::kyrPixelFormat RGBa8 = 0x02200016;
constexpr KYR::kyrPixelFormat BGRa8 = 0x02200017;
constexpr KYR::kyrPixelFormat RGB10p32 = 0x0220001D;
constexpr KYR::kyrPixelFormat RGB10 = 0x02300018;
constexpr KYR::kyrPixelFormat RGB12 = 0x0230001A;
constexpr KYR::kyrPixelFormat RGB16 = 0x02300033;
constexpr KYR::kyrPixelFormat RGBa10 = 0x0240005F;
constexpr KYR::kyrPixelFormat RGBa12 = 0x02400061;
constexpr KYR::kyrPixelFormat BayerGR8 = 0x01080008;
constexpr KYR::kyrPixelFormat BayerRG8 = 0x01080009;
constexpr KYR::kyrPixelFormat BayerGB8 = 0x0108000A;
constexpr KYR::kyrPixelFormat BayerBG8 = 0x0108000B;
constexpr KYR::kyrPixelFormat BayerGR12 = 0x01100010;
constexpr KYR::kyrPixelFormat BayerRG12 = 0x01100011;
constexpr KYR::kyrPixelFormat BayerGB12 = 0x01100012;
constexpr KYR::kyrPixelFormat BayerBG12 = 0x01100013;

// Bits per pixel from the PFNC size field (bits 16 to 23), as the SDK reads
// it; a format without one counts as 8 bits.
inline unsigned bitsPerPixelFromSizeField(KYR::kyrPixelFormat format)
{
    const int bits = KYR::kyrBitsPerPixelFromFormat(format);
    return bits > 0 ? static_cast<unsigned>(bits) : 8u;
}

inline bool isPackedMono(KYR::kyrPixelFormat format)
{
    return format == Mono10p || format == Mono12p;
}

// Bytes that an image of this format and size needs at least: packed
// formats are one bit stream over the whole image, all others have rows of
// `bytesPerLine` bytes of which the last one needs only its pixels.
inline uint64_t requiredImageBytes(KYR::kyrPixelFormat format, uint32_t width, uint32_t height,
                                   uint32_t bytesPerLine)
{
    if (width == 0 || height == 0) {
        return 0;
    }
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (isPackedMono(format)) {
        const uint64_t bits = pixels * (format == Mono10p ? 10u : 12u);
        return (bits + 7) / 8;
    }
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerPixelFromSizeField(format) + 7) / 8;
    return static_cast<uint64_t>(height - 1) * bytesPerLine + rowBytes;
}

} // namespace PixelFormats
} // namespace QLV
