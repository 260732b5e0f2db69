// The kit's pixel formats and its row converters. The converters are built
// twice from Kernels.cpp: for the baseline instruction set and, on x86-64,
// for AVX2; the kit picks the set the processor has.
#pragma once

#include "VmbTransform.h"

#include <cstddef>
#include <cstdint>

namespace imagetransform {

enum class Kind { Mono, Mono10p, Mono12pMsb, Bayer, Color, Rgb10p32 };
enum Colour : uint8_t { R = 0, G = 1, B = 2 };

struct Format {
    VmbPixelFormat_t code;
    Kind kind;
    uint32_t bitsPerPixel;
    uint32_t bitsUsed; // per channel
    uint32_t channels;
    bool bgr;          // colour: blue first
    bool alpha;        // colour: a fourth channel
    Colour bayer[4];   // colour at (x & 1) + 2 * (y & 1)
};

// One conversion: the source and destination images and how the source's
// lines lie.
struct Rows {
    const Format* format;
    const uint8_t* src;
    uint64_t srcStride;
    uint32_t width;
    uint32_t height;
    uint8_t* dst;
    uint64_t dstStride;
    bool continuous; // packed lines run on without padding (the stride is not used)
};

// Converts the lines [first, end) of a conversion; lines are independent of
// each other, so any split of an image between threads gives the same bytes.
using RowsFn = void (*)(const Rows& rows, uint32_t first, uint32_t end);

// The kit's description of a pixel format, or null for one it does not know.
const Format* findFormat(VmbPixelFormat_t code);

namespace kit_base {
RowsFn select(const Format& format, bool alpha, bool continuous, uint32_t width, uint32_t height);
}
namespace kit_avx2 {
RowsFn select(const Format& format, bool alpha, bool continuous, uint32_t width, uint32_t height);
}

} // namespace imagetransform
