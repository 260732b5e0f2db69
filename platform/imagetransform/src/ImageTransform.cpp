// Pixel-format conversion into 8-bit RGB/RGBA images, with 2x2 debayering.
#include "VmbTransform.h"

#include <cstddef>
#include <cstring>

namespace {

enum class Kind { Mono, Mono10p, Mono12pMsb, Bayer, Color, Rgb10p32 };
enum Colour : uint8_t { R = 0, G = 1, B = 2 };

struct Format {
    VmbPixelFormat_t code;
    Kind kind;
    uint32_t bitsPerPixel;
    uint32_t bitsUsed;   // per channel
    uint32_t channels;
    bool bgr;            // colour: blue first
    bool alpha;          // colour: a fourth channel
    Colour bayer[4];     // colour at (x & 1) + 2 * (y & 1)
};

constexpr Colour kGR[4] = {G, R, B, G};
constexpr Colour kRG[4] = {R, G, G, B};
constexpr Colour kGB[4] = {G, B, R, G};
constexpr Colour kBG[4] = {B, G, G, R};

#define MONO(code, bpp, used) {code, Kind::Mono, bpp, used, 1, false, false, {R, R, R, R}}
#define BAYER(code, bpp, used, p) {code, Kind::Bayer, bpp, used, 1, false, false, {p[0], p[1], p[2], p[3]}}
#define COLOR(code, bpp, used, ch, bgr, alpha) {code, Kind::Color, bpp, used, ch, bgr, alpha, {R, R, R, R}}

const Format kFormats[] = {
    MONO(0x01080001, 8, 8),   // Mono8
    MONO(0x01100003, 16, 10), // Mono10
    MONO(0x01100005, 16, 12), // Mono12
    MONO(0x01100025, 16, 14), // Mono14
    MONO(0x01100007, 16, 16), // Mono16
    {0x010A0046, Kind::Mono10p, 10, 10, 1, false, false, {R, R, R, R}},    // Mono10p
    {0x010C0047, Kind::Mono12pMsb, 12, 12, 1, false, false, {R, R, R, R}}, // Mono12p
    BAYER(0x01080008, 8, 8, kGR),   // BayerGR8
    BAYER(0x01080009, 8, 8, kRG),   // BayerRG8
    BAYER(0x0108000A, 8, 8, kGB),   // BayerGB8
    BAYER(0x0108000B, 8, 8, kBG),   // BayerBG8
    BAYER(0x0110000C, 16, 10, kGR), // BayerGR10
    BAYER(0x0110000D, 16, 10, kRG), // BayerRG10
    BAYER(0x0110000E, 16, 10, kGB), // BayerGB10
    BAYER(0x0110000F, 16, 10, kBG), // BayerBG10
    BAYER(0x01100010, 16, 12, kGR), // BayerGR12
    BAYER(0x01100011, 16, 12, kRG), // BayerRG12
    BAYER(0x01100012, 16, 12, kGB), // BayerGB12
    BAYER(0x01100013, 16, 12, kBG), // BayerBG12
    BAYER(0x0110002E, 16, 16, kGR), // BayerGR16
    BAYER(0x0110002F, 16, 16, kRG), // BayerRG16
    BAYER(0x01100030, 16, 16, kGB), // BayerGB16
    BAYER(0x01100031, 16, 16, kBG), // BayerBG16
    COLOR(0x02180014, 24, 8, 3, false, false),  // RGB8
    COLOR(0x02180015, 24, 8, 3, true, false),   // BGR8
    COLOR(0x02200016, 32, 8, 4, false, true),   // RGBa8
    COLOR(0x02200017, 32, 8, 4, true, true),    // BGRa8
    COLOR(0x02300018, 48, 10, 3, false, false), // RGB10
    COLOR(0x02300019, 48, 10, 3, true, false),  // BGR10
    COLOR(0x0230001A, 48, 12, 3, false, false), // RGB12
    COLOR(0x0230001B, 48, 12, 3, true, false),  // BGR12
    COLOR(0x02300033, 48, 16, 3, false, false), // RGB16
    COLOR(0x0240005F, 64, 10, 4, false, true),  // RGBa10
    COLOR(0x02400061, 64, 12, 4, false, true),  // RGBa12
    COLOR(0x02400064, 64, 16, 4, false, true),  // RGBa16
    {0x0220001D, Kind::Rgb10p32, 32, 10, 3, false, false, {R, R, R, R}}, // RGB10p32
};

// Output formats this kit makes.
constexpr VmbPixelFormat_t kRGB8 = 0x02180014;
constexpr VmbPixelFormat_t kRGBA8 = 0x02200016;

const Format* findFormat(VmbPixelFormat_t code)
{
    for (const Format& format : kFormats) {
        if (format.code == code) {
            return &format;
        }
    }
    return nullptr;
}

uint64_t packedLineBytes(uint32_t width, uint32_t bitsPerPixel)
{
    return (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
}

inline uint32_t readWord(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// Writes pixels of one output line.
template <bool Alpha>
struct Writer {
    static constexpr size_t kBytes = Alpha ? 4 : 3;
    static inline void put(uint8_t* out, uint32_t r, uint32_t g, uint32_t b)
    {
        if (Alpha) {
            const uint32_t word = 0xFF000000u | r << 16 | g << 8 | b;
            std::memcpy(out, &word, 4);
        } else {
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
        }
    }
};

// Where the sample of pixel (x, y) of a packed format starts: a bit offset.
struct PackedAddress {
    bool continuous;
    uint64_t stride;
    uint32_t width;
    uint32_t bits;
    uint64_t bitOffset(uint32_t x, uint32_t y) const
    {
        return continuous ? (static_cast<uint64_t>(y) * width + x) * bits : y * stride * 8 + static_cast<uint64_t>(x) * bits;
    }
    uint64_t pixelIndex(uint32_t x, uint32_t y) const { return continuous ? static_cast<uint64_t>(y) * width + x : x; }
    const uint8_t* lineBase(const uint8_t* data, uint32_t y) const { return continuous ? data : data + y * stride; }
};

template <bool Alpha>
void convertMono(const Format& f, const uint8_t* src, uint64_t srcStride, uint32_t w, uint32_t h, uint8_t* dst,
                 uint64_t dstStride)
{
    const uint32_t mask = f.bitsUsed >= 16 ? 0xFFFFu : (1u << f.bitsUsed) - 1;
    const uint32_t shift = f.bitsUsed - 8;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (uint32_t x = 0; x < w; ++x, out += Writer<Alpha>::kBytes) {
            const uint32_t v = f.bitsPerPixel == 8 ? in[x] : (readWord(in + 2 * x) & mask) >> shift;
            Writer<Alpha>::put(out, v, v, v);
        }
    }
}

template <bool Alpha>
void convertPackedMono(const Format& f, const PackedAddress& a, const uint8_t* src, uint32_t w, uint32_t h,
                       uint8_t* dst, uint64_t dstStride)
{
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = dst + y * dstStride;
        const uint8_t* base = a.lineBase(src, y);
        for (uint32_t x = 0; x < w; ++x, out += Writer<Alpha>::kBytes) {
            uint32_t v;
            if (f.kind == Kind::Mono10p) {
                const uint64_t bit = a.bitOffset(x, y) - (a.continuous ? 0 : y * a.stride * 8);
                v = ((readWord(base + bit / 8) >> (bit % 8)) & 0x3FFu) >> 2;
            } else {
                // Two pixels in three bytes, high bits first: the even pixel's
                // upper 8 bits in byte 0, the odd pixel's in byte 2.
                const uint64_t n = a.pixelIndex(x, y);
                const uint8_t* group = base + 3 * (n / 2);
                v = (n % 2 == 0) ? group[0] : group[2];
            }
            Writer<Alpha>::put(out, v, v, v);
        }
    }
}

template <bool Alpha>
void convertColor(const Format& f, const uint8_t* src, uint64_t srcStride, uint32_t w, uint32_t h, uint8_t* dst,
                  uint64_t dstStride)
{
    const uint32_t mask = f.bitsUsed >= 16 ? 0xFFFFu : (1u << f.bitsUsed) - 1;
    const uint32_t shift = f.bitsUsed - 8;
    const uint32_t bytesPerPixel = f.bitsPerPixel / 8;
    const uint32_t first = f.bgr ? 2 : 0;
    const uint32_t last = f.bgr ? 0 : 2;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (uint32_t x = 0; x < w; ++x, in += bytesPerPixel, out += Writer<Alpha>::kBytes) {
            if (f.kind == Kind::Rgb10p32) {
                Writer<Alpha>::put(out, in[0], ((in[1] & 0x3Fu) << 4 | in[2] >> 4) >> 2,
                                   ((in[2] & 0x0Fu) << 6 | in[3] >> 2) >> 2);
            } else if (f.bitsUsed == 8) {
                Writer<Alpha>::put(out, in[first], in[1], in[last]);
            } else {
                Writer<Alpha>::put(out, (readWord(in + 2 * first) & mask) >> shift, (readWord(in + 2) & mask) >> shift,
                                   (readWord(in + 2 * last) & mask) >> shift);
            }
        }
    }
}

// 2x2 debayering: each output pixel takes its colours from the 2x2 block that
// starts at the pixel and reaches right and down (left or up at the last
// column or line): red and blue from their one site, green averaged over its
// two sites.
template <bool Alpha, bool Wide>
void convertBayer(const Format& f, const uint8_t* src, uint64_t srcStride, uint32_t w, uint32_t h, uint8_t* dst,
                  uint64_t dstStride)
{
    const uint32_t mask = f.bitsUsed >= 16 ? 0xFFFFu : (1u << f.bitsUsed) - 1;
    const uint32_t shift = f.bitsUsed - 8;
    auto sample = [&](const uint8_t* line, uint32_t x) -> uint32_t {
        return Wide ? (readWord(line + 2 * x) & mask) : line[x];
    };

    if (w < 2 || h < 2) {
        // Too small for a full block: average what the block holds, a colour
        // it lacks is 0.
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t y1 = y + 1 < h ? y + 1 : (y > 0 ? y - 1 : y);
            uint8_t* out = dst + y * dstStride;
            for (uint32_t x = 0; x < w; ++x, out += Writer<Alpha>::kBytes) {
                const uint32_t x1 = x + 1 < w ? x + 1 : (x > 0 ? x - 1 : x);
                uint32_t sum[3] = {0, 0, 0};
                uint32_t count[3] = {0, 0, 0};
                const uint32_t xs[2] = {x, x1};
                const uint32_t ys[2] = {y, y1};
                const uint32_t nx = x1 == x ? 1 : 2;
                const uint32_t ny = y1 == y ? 1 : 2;
                for (uint32_t j = 0; j < ny; ++j) {
                    for (uint32_t i = 0; i < nx; ++i) {
                        const Colour c = f.bayer[(xs[i] & 1) + 2 * (ys[j] & 1)];
                        sum[c] += sample(src + ys[j] * srcStride, xs[i]);
                        ++count[c];
                    }
                }
                uint32_t v[3];
                for (int c = 0; c < 3; ++c) {
                    v[c] = count[c] ? (sum[c] / count[c]) >> shift : 0;
                }
                Writer<Alpha>::put(out, v[0], v[1], v[2]);
            }
        }
        return;
    }

    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t y1 = y + 1 < h ? y + 1 : y - 1;
        const uint8_t* row0 = src + y * srcStride;
        const uint8_t* row1 = src + y1 * srcStride;
        // For each column parity: which of the four block samples (0 this
        // pixel, 1 its column neighbour, 2 the line neighbour, 3 diagonal)
        // is red, blue and the two greens.
        int red[2], blue[2], green0[2], green1[2];
        for (uint32_t px = 0; px < 2; ++px) {
            int greens = 0;
            for (int i = 0; i < 4; ++i) {
                const uint32_t sx = (i & 1) ? px ^ 1u : px;
                const uint32_t sy = (i & 2) ? (y1 & 1) : (y & 1);
                switch (f.bayer[sx + 2 * sy]) {
                case R: red[px] = i; break;
                case B: blue[px] = i; break;
                default: (greens++ == 0 ? green0[px] : green1[px]) = i; break;
                }
            }
        }
        uint8_t* out = dst + y * dstStride;
        for (uint32_t x = 0; x < w; ++x, out += Writer<Alpha>::kBytes) {
            const uint32_t x1 = x + 1 < w ? x + 1 : x - 1;
            const uint32_t s[4] = {sample(row0, x), sample(row0, x1), sample(row1, x), sample(row1, x1)};
            const uint32_t p = x & 1;
            Writer<Alpha>::put(out, s[red[p]] >> shift, (s[green0[p]] + s[green1[p]]) >> (shift + 1),
                               s[blue[p]] >> shift);
        }
    }
}

template <bool Alpha>
void convert(const Format& f, const VmbImage& source, uint8_t* dst, uint64_t dstStride, const PackedAddress& packed)
{
    const auto* src = static_cast<const uint8_t*>(source.Data);
    const uint32_t w = source.ImageInfo.Width;
    const uint32_t h = source.ImageInfo.Height;
    const uint64_t stride = source.ImageInfo.Stride;
    switch (f.kind) {
    case Kind::Mono: convertMono<Alpha>(f, src, stride, w, h, dst, dstStride); break;
    case Kind::Mono10p:
    case Kind::Mono12pMsb: convertPackedMono<Alpha>(f, packed, src, w, h, dst, dstStride); break;
    case Kind::Color:
    case Kind::Rgb10p32: convertColor<Alpha>(f, src, stride, w, h, dst, dstStride); break;
    case Kind::Bayer:
        if (f.bitsPerPixel == 8) {
            convertBayer<Alpha, false>(f, src, stride, w, h, dst, dstStride);
        } else {
            convertBayer<Alpha, true>(f, src, stride, w, h, dst, dstStride);
        }
        break;
    }
}

} // namespace

extern "C" {

VmbError_t VmbSetImageInfoFromPixelFormat(VmbPixelFormat_t format, uint32_t width, uint32_t height, VmbImage* image)
{
    if (image == nullptr) {
        return VmbErrorBadParameter;
    }
    if (image->Size < sizeof(VmbImage)) {
        return VmbErrorStructSize;
    }
    const Format* f = findFormat(format);
    if (f == nullptr) {
        return VmbErrorUnsupportedFormat;
    }
    const uint64_t stride = packedLineBytes(width, f->bitsPerPixel);
    if (stride > 0xFFFFFFFFull) {
        return VmbErrorBadSize;
    }
    image->ImageInfo.Width = width;
    image->ImageInfo.Height = height;
    image->ImageInfo.Stride = static_cast<uint32_t>(stride);
    image->ImageInfo.PixelInfo.PixelFormat = format;
    image->ImageInfo.PixelInfo.BitsPerPixel = f->bitsPerPixel;
    image->ImageInfo.PixelInfo.BitsUsed = f->bitsUsed;
    image->ImageInfo.PixelInfo.Channels = f->channels;
    return VmbErrorSuccess;
}

VmbError_t VmbSetImageInfoFromInputImage(const VmbImage* input, VmbPixelLayout_t layout, uint32_t bitsPerChannel,
                                         VmbImage* output)
{
    if (input == nullptr || output == nullptr) {
        return VmbErrorBadParameter;
    }
    if (input->Size < sizeof(VmbImage) || output->Size < sizeof(VmbImage)) {
        return VmbErrorStructSize;
    }
    if (bitsPerChannel != 8 || (layout != VmbPixelLayoutRGB && layout != VmbPixelLayoutRGBA)) {
        return VmbErrorBadLayout;
    }
    const uint32_t bytes = layout == VmbPixelLayoutRGBA ? 4 : 3;
    const uint64_t stride = static_cast<uint64_t>(input->ImageInfo.Width) * bytes;
    if (stride > 0xFFFFFFFFull) {
        return VmbErrorBadSize;
    }
    output->ImageInfo.Width = input->ImageInfo.Width;
    output->ImageInfo.Height = input->ImageInfo.Height;
    output->ImageInfo.Stride = static_cast<uint32_t>(stride);
    output->ImageInfo.PixelInfo.PixelFormat = layout == VmbPixelLayoutRGBA ? kRGBA8 : kRGB8;
    output->ImageInfo.PixelInfo.BitsPerPixel = bytes * 8;
    output->ImageInfo.PixelInfo.BitsUsed = 8;
    output->ImageInfo.PixelInfo.Channels = bytes;
    return VmbErrorSuccess;
}

VmbError_t VmbSetDebayerMode(VmbDebayerMode_t mode, VmbTransformInfo* info)
{
    if (info == nullptr) {
        return VmbErrorBadParameter;
    }
    if (mode != VmbDebayerMode2x2) {
        return VmbErrorBadLayout;
    }
    info->TransformType = 1;
    info->Debayer.Method = mode;
    return VmbErrorSuccess;
}

VmbError_t VmbImageTransform(const VmbImage* source, VmbImage* destination, const VmbTransformInfo* parameters,
                             uint32_t parameterCount)
{
    if (source == nullptr || destination == nullptr || (parameterCount > 0 && parameters == nullptr)) {
        return VmbErrorBadParameter;
    }
    if (source->Size < sizeof(VmbImage) || destination->Size < sizeof(VmbImage)) {
        return VmbErrorStructSize;
    }
    for (uint32_t i = 0; i < parameterCount; ++i) {
        if (parameters[i].TransformType == 1 && parameters[i].Debayer.Method != VmbDebayerMode2x2) {
            return VmbErrorBadLayout;
        }
    }
    const Format* f = findFormat(source->ImageInfo.PixelInfo.PixelFormat);
    if (f == nullptr) {
        return VmbErrorUnsupportedFormat;
    }
    const VmbPixelFormat_t out = destination->ImageInfo.PixelInfo.PixelFormat;
    if (out != kRGB8 && out != kRGBA8) {
        return VmbErrorBadLayout;
    }
    const uint32_t w = source->ImageInfo.Width;
    const uint32_t h = source->ImageInfo.Height;
    if (destination->ImageInfo.Width != w || destination->ImageInfo.Height != h) {
        return VmbErrorBadSize;
    }
    if (w == 0 || h == 0) {
        return VmbErrorSuccess;
    }
    if (source->Data == nullptr || destination->Data == nullptr) {
        return VmbErrorBadParameter;
    }
    const uint32_t outBytes = out == kRGBA8 ? 4 : 3;
    if (destination->ImageInfo.Stride < static_cast<uint64_t>(w) * outBytes) {
        return VmbErrorBadSize;
    }
    PackedAddress packed{false, source->ImageInfo.Stride, w, f->bitsPerPixel};
    const uint64_t lineBits = static_cast<uint64_t>(w) * f->bitsPerPixel;
    if (lineBits % 8 != 0) {
        packed.continuous = true; // lines run on without padding
    } else if (source->ImageInfo.Stride < lineBits / 8) {
        return VmbErrorBadSize;
    }
    auto* dst = static_cast<uint8_t*>(destination->Data);
    if (out == kRGBA8) {
        convert<true>(*f, *source, dst, destination->ImageInfo.Stride, packed);
    } else {
        convert<false>(*f, *source, dst, destination->ImageInfo.Stride, packed);
    }
    return VmbErrorSuccess;
}

} // extern "C"
