// Row converters of the image transform kit, one per source layout, bit
// depth, Bayer pattern and output layout, written as plain loops over a line
// that the compiler turns into vector code. This file is compiled once per
// instruction set (KIT_NS names the set); it uses nothing but built-ins and
// its own inline functions, so no function compiled for a wider set can stand
// in for one of the baseline.
#include "Kernels.h"

#include <cstring>

#ifndef KIT_NS
#define KIT_NS kit_base
#endif

namespace imagetransform {
namespace KIT_NS {
namespace {

// The little-endian 16-bit word at p.
inline uint32_t word(const uint8_t* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
#else
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
#endif
}

constexpr uint32_t maskOf(uint32_t bits) { return bits >= 16 ? 0xFFFFu : (1u << bits) - 1; }

// Pixel x of an output line: three bytes red, green, blue; or one 32-bit
// word in host order, alpha on top, then red, green and blue.
template <bool Alpha>
inline void put(uint8_t* out, size_t x, uint32_t r, uint32_t g, uint32_t b)
{
    if (Alpha) {
        const uint32_t v = 0xFF000000u | r << 16 | g << 8 | b;
        std::memcpy(out + 4 * x, &v, 4);
    } else {
        out[3 * x] = static_cast<uint8_t>(r);
        out[3 * x + 1] = static_cast<uint8_t>(g);
        out[3 * x + 2] = static_cast<uint8_t>(b);
    }
}

// ------------------------------------------------------------------ mono

// Mono8 (Bits 8) and the mono formats with one 16-bit word per pixel, of
// which Bits are used.
template <bool Alpha, uint32_t Bits>
void monoRows(const Rows& j, uint32_t first, uint32_t end)
{
    constexpr uint32_t kMask = maskOf(Bits);
    constexpr uint32_t kShift = Bits - 8;
    const uint32_t w = j.width;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* __restrict in = j.src + y * j.srcStride;
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t v = Bits == 8 ? in[x] : (word(in + 2 * x) & kMask) >> kShift;
            put<Alpha>(out, x, v, v, v);
        }
    }
}

// Mono10p whose lines end on a byte: four pixels in five bytes, low bits
// first; the upper 8 of each 10 bits.
template <bool Alpha>
void mono10pRows(const Rows& j, uint32_t first, uint32_t end)
{
    const uint32_t groups = j.width / 4;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* __restrict in = j.src + y * j.srcStride;
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        for (size_t g = 0; g < groups; ++g) {
            const uint8_t* b = in + 5 * g;
            const uint32_t v0 = ((b[0] | b[1] << 8) & 0x3FFu) >> 2;
            const uint32_t v1 = (((b[1] | b[2] << 8) >> 2) & 0x3FFu) >> 2;
            const uint32_t v2 = (((b[2] | b[3] << 8) >> 4) & 0x3FFu) >> 2;
            const uint32_t v3 = (((b[3] | b[4] << 8) >> 6) & 0x3FFu) >> 2;
            put<Alpha>(out, 4 * g, v0, v0, v0);
            put<Alpha>(out, 4 * g + 1, v1, v1, v1);
            put<Alpha>(out, 4 * g + 2, v2, v2, v2);
            put<Alpha>(out, 4 * g + 3, v3, v3, v3);
        }
    }
}

// Mono12p whose lines end on a byte: two pixels in three bytes, high bits
// first; the even pixel's upper 8 bits in byte 0, the odd pixel's in byte 2.
template <bool Alpha>
void mono12pRows(const Rows& j, uint32_t first, uint32_t end)
{
    const uint32_t pairs = j.width / 2;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* __restrict in = j.src + y * j.srcStride;
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        for (size_t p = 0; p < pairs; ++p) {
            const uint32_t even = in[3 * p];
            const uint32_t odd = in[3 * p + 2];
            put<Alpha>(out, 2 * p, even, even, even);
            put<Alpha>(out, 2 * p + 1, odd, odd, odd);
        }
    }
}

// Mono10p and Mono12p whose lines run on: pixel n of the image (over all
// lines) is found from its position in the one bit stream.
template <bool Alpha>
void packedStreamRows(const Rows& j, uint32_t first, uint32_t end)
{
    const bool tenBit = j.format->kind == Kind::Mono10p;
    const uint32_t w = j.width;
    for (uint32_t y = first; y < end; ++y) {
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        for (size_t x = 0; x < w; ++x) {
            const uint64_t n = static_cast<uint64_t>(y) * w + x;
            uint32_t v;
            if (tenBit) {
                const uint64_t bit = n * 10;
                v = ((word(j.src + bit / 8) >> (bit % 8)) & 0x3FFu) >> 2;
            } else {
                const uint8_t* group = j.src + 3 * (n / 2);
                v = (n % 2 == 0) ? group[0] : group[2];
            }
            put<Alpha>(out, x, v, v, v);
        }
    }
}

// ------------------------------------------------------------------ colour

// RGB8, BGR8, RGBa8 and BGRa8 (Bits 8), and their forms with 16-bit words
// of which Bits are used. In is the number of channels of the source.
template <bool Alpha, uint32_t Bits, uint32_t In, bool Bgr>
void colorRows(const Rows& j, uint32_t first, uint32_t end)
{
    constexpr uint32_t kMask = maskOf(Bits);
    constexpr uint32_t kShift = Bits - 8;
    constexpr uint32_t kFirst = Bgr ? 2 : 0;
    constexpr uint32_t kLast = Bgr ? 0 : 2;
    const uint32_t w = j.width;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* __restrict in = j.src + y * j.srcStride;
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        if (Bits == 8 && In == 3 && !Bgr && !Alpha) {
            std::memcpy(out, in, static_cast<size_t>(w) * 3);
            continue;
        }
        for (size_t x = 0; x < w; ++x) {
            if (Bits == 8) {
                const uint8_t* p = in + static_cast<size_t>(In) * x;
                put<Alpha>(out, x, p[kFirst], p[1], p[kLast]);
            } else {
                const uint8_t* p = in + static_cast<size_t>(2 * In) * x;
                put<Alpha>(out, x, (word(p + 2 * kFirst) & kMask) >> kShift, (word(p + 2) & kMask) >> kShift,
                           (word(p + 2 * kLast) & kMask) >> kShift);
            }
        }
    }
}

// RGB10p32: 32 bits per pixel, high bits first; the upper 8 of each 10 bits.
template <bool Alpha>
void rgb10p32Rows(const Rows& j, uint32_t first, uint32_t end)
{
    const uint32_t w = j.width;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* __restrict in = j.src + y * j.srcStride;
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = in + 4 * static_cast<size_t>(x);
            put<Alpha>(out, x, p[0], ((p[1] & 0x3Fu) << 4 | p[2] >> 4) >> 2, ((p[2] & 0x0Fu) << 6 | p[3] >> 2) >> 2);
        }
    }
}

// ------------------------------------------------------------------ Bayer

// 2x2 debayering: each output pixel takes its colours from the 2x2 block
// that starts at the pixel and reaches right and down (left or up at the last
// column or line): red and blue from their one site, green averaged over its
// two sites. Since the neighbour line and column always have the other
// parity, the colours of a block follow from the pixel's own parity alone.

// One Bayer pixel the general way (the last columns of a line).
template <bool Alpha, uint32_t Bits>
inline void bayerPixel(const Format& f, const uint8_t* row0, const uint8_t* row1, uint32_t y, uint32_t y1,
                       uint32_t x, uint32_t w, uint8_t* out)
{
    constexpr uint32_t kMask = maskOf(Bits);
    constexpr uint32_t kShift = Bits - 8;
    const uint32_t x1 = x + 1 < w ? x + 1 : x - 1;
    const uint32_t xs[2] = {x, x1};
    const uint8_t* rows[2] = {row0, row1};
    const uint32_t ys[2] = {y, y1};
    uint32_t red = 0, green = 0, blue = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t sx = xs[i & 1];
        const uint8_t* line = rows[i >> 1];
        const uint32_t s = Bits == 8 ? line[sx] : (word(line + 2 * sx) & kMask);
        switch (f.bayer[(sx & 1) + 2 * (ys[i >> 1] & 1)]) {
        case R: red = s; break;
        case B: blue = s; break;
        default: green += s; break;
        }
    }
    put<Alpha>(out, x, red >> kShift, green >> (kShift + 1), blue >> kShift);
}

// Red sits at column parity Rx and line parity Ry of the pattern; blue at
// the other two parities.
template <bool Alpha, uint32_t Bits, uint32_t Rx, uint32_t Ry>
void bayerRows(const Rows& j, uint32_t first, uint32_t end)
{
    constexpr uint32_t kMask = maskOf(Bits);
    constexpr uint32_t kShift = Bits - 8;
    constexpr uint32_t kBytes = Bits == 8 ? 1 : 2;
    constexpr uint32_t kBlock = 256; // pixels staged at a time, two per pair
    const uint32_t w = j.width;
    const uint32_t h = j.height;
    // Pairs of pixels (2k, 2k + 1) whose blocks both reach right.
    const uint32_t pairs = (w - 1) / 2;
    auto sample = [](const uint8_t* line, size_t x) -> uint32_t {
        return Bits == 8 ? line[x] : (word(line + 2 * x) & kMask);
    };
    uint8_t red[kBlock], green[kBlock], blue[kBlock];

    for (uint32_t y = first; y < end; ++y) {
        const uint32_t y1 = y + 1 < h ? y + 1 : y - 1;
        const uint8_t* row0 = j.src + y * j.srcStride;
        const uint8_t* row1 = j.src + y1 * j.srcStride;
        // The line of the block that holds red, and the one that holds blue.
        const uint8_t* lr = (y & 1) == Ry ? row0 : row1;
        const uint8_t* lb = (y & 1) == Ry ? row1 : row0;
        uint8_t* __restrict out = j.dst + y * j.dstStride;

        for (uint32_t start = 0; start < pairs; start += kBlock / 2) {
            const uint32_t count = pairs - start < kBlock / 2 ? pairs - start : kBlock / 2;
            const uint8_t* r = lr + kBytes * 2 * start;
            const uint8_t* b = lb + kBytes * 2 * start;
            for (size_t k = 0; k < count; ++k) {
                // Even, odd and next even site of the pair on both lines.
                const uint32_t er = sample(r, 2 * k), orr = sample(r, 2 * k + 1), nr = sample(r, 2 * k + 2);
                const uint32_t eb = sample(b, 2 * k), ob = sample(b, 2 * k + 1), nb = sample(b, 2 * k + 2);
                if (Rx == 0) {
                    red[2 * k] = static_cast<uint8_t>(er >> kShift);
                    green[2 * k] = static_cast<uint8_t>((orr + eb) >> (kShift + 1));
                    blue[2 * k] = static_cast<uint8_t>(ob >> kShift);
                    red[2 * k + 1] = static_cast<uint8_t>(nr >> kShift);
                    green[2 * k + 1] = static_cast<uint8_t>((orr + nb) >> (kShift + 1));
                    blue[2 * k + 1] = static_cast<uint8_t>(ob >> kShift);
                } else {
                    red[2 * k] = static_cast<uint8_t>(orr >> kShift);
                    green[2 * k] = static_cast<uint8_t>((er + ob) >> (kShift + 1));
                    blue[2 * k] = static_cast<uint8_t>(eb >> kShift);
                    red[2 * k + 1] = static_cast<uint8_t>(orr >> kShift);
                    green[2 * k + 1] = static_cast<uint8_t>((nr + ob) >> (kShift + 1));
                    blue[2 * k + 1] = static_cast<uint8_t>(nb >> kShift);
                }
            }
            uint8_t* o = out + (Alpha ? 4 : 3) * static_cast<size_t>(2 * start);
            for (size_t i = 0; i < 2 * size_t(count); ++i) {
                put<Alpha>(o, i, red[i], green[i], blue[i]);
            }
        }
        for (uint32_t x = 2 * pairs; x < w; ++x) {
            bayerPixel<Alpha, Bits>(*j.format, row0, row1, y, y1, x, w, out);
        }
    }
}

// Images of one column or one line: the block holds what the image has, a
// colour it lacks is 0.
template <bool Alpha>
void bayerThinRows(const Rows& j, uint32_t first, uint32_t end)
{
    const Format& f = *j.format;
    const uint32_t mask = maskOf(f.bitsUsed);
    const uint32_t shift = f.bitsUsed - 8;
    const uint32_t w = j.width;
    const uint32_t h = j.height;
    auto sample = [&](const uint8_t* line, uint32_t x) -> uint32_t {
        return f.bitsPerPixel == 8 ? line[x] : (word(line + 2 * x) & mask);
    };
    for (uint32_t y = first; y < end; ++y) {
        const uint32_t y1 = y + 1 < h ? y + 1 : (y > 0 ? y - 1 : y);
        uint8_t* __restrict out = j.dst + y * j.dstStride;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x1 = x + 1 < w ? x + 1 : (x > 0 ? x - 1 : x);
            uint32_t sum[3] = {0, 0, 0};
            uint32_t count[3] = {0, 0, 0};
            const uint32_t xs[2] = {x, x1};
            const uint32_t ys[2] = {y, y1};
            const uint32_t nx = x1 == x ? 1 : 2;
            const uint32_t ny = y1 == y ? 1 : 2;
            for (uint32_t b = 0; b < ny; ++b) {
                for (uint32_t a = 0; a < nx; ++a) {
                    const Colour c = f.bayer[(xs[a] & 1) + 2 * (ys[b] & 1)];
                    sum[c] += sample(j.src + ys[b] * j.srcStride, xs[a]);
                    ++count[c];
                }
            }
            uint32_t v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = count[c] ? (sum[c] / count[c]) >> shift : 0;
            }
            put<Alpha>(out, x, v[0], v[1], v[2]);
        }
    }
}

// ------------------------------------------------------------------ choice

template <bool Alpha, uint32_t Bits>
RowsFn bayerFor(const Format& f)
{
    // Where red sits in the 2x2 pattern.
    for (uint32_t i = 0; i < 4; ++i) {
        if (f.bayer[i] == R) {
            switch (i) {
            case 0: return &bayerRows<Alpha, Bits, 0, 0>;
            case 1: return &bayerRows<Alpha, Bits, 1, 0>;
            case 2: return &bayerRows<Alpha, Bits, 0, 1>;
            default: return &bayerRows<Alpha, Bits, 1, 1>;
            }
        }
    }
    return nullptr;
}

template <bool Alpha, uint32_t Bits>
RowsFn colorFor(const Format& f)
{
    const uint32_t in = f.bitsPerPixel / (Bits == 8 ? 8 : 16);
    if (in == 4) {
        return f.bgr ? &colorRows<Alpha, Bits, 4, true> : &colorRows<Alpha, Bits, 4, false>;
    }
    return f.bgr ? &colorRows<Alpha, Bits, 3, true> : &colorRows<Alpha, Bits, 3, false>;
}

template <bool Alpha>
RowsFn selectFor(const Format& f, bool continuous, uint32_t width, uint32_t height)
{
    switch (f.kind) {
    case Kind::Mono:
        switch (f.bitsUsed) {
        case 8: return &monoRows<Alpha, 8>;
        case 10: return &monoRows<Alpha, 10>;
        case 12: return &monoRows<Alpha, 12>;
        case 14: return &monoRows<Alpha, 14>;
        default: return &monoRows<Alpha, 16>;
        }
    case Kind::Mono10p: return continuous ? &packedStreamRows<Alpha> : &mono10pRows<Alpha>;
    case Kind::Mono12pMsb: return continuous ? &packedStreamRows<Alpha> : &mono12pRows<Alpha>;
    case Kind::Rgb10p32: return &rgb10p32Rows<Alpha>;
    case Kind::Color:
        switch (f.bitsUsed) {
        case 8: return colorFor<Alpha, 8>(f);
        case 10: return colorFor<Alpha, 10>(f);
        case 12: return colorFor<Alpha, 12>(f);
        default: return colorFor<Alpha, 16>(f);
        }
    case Kind::Bayer:
        if (width < 2 || height < 2) {
            return &bayerThinRows<Alpha>;
        }
        switch (f.bitsUsed) {
        case 8: return bayerFor<Alpha, 8>(f);
        case 10: return bayerFor<Alpha, 10>(f);
        case 12: return bayerFor<Alpha, 12>(f);
        default: return bayerFor<Alpha, 16>(f);
        }
    }
    return nullptr;
}

} // namespace

RowsFn select(const Format& format, bool alpha, bool continuous, uint32_t width, uint32_t height)
{
    return alpha ? selectFor<true>(format, continuous, width, height)
                 : selectFor<false>(format, continuous, width, height);
}

} // namespace KIT_NS
} // namespace imagetransform
