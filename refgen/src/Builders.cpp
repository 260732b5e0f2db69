// Shared parts of the reference builders: the computation object's basics,
// line accumulation and averaging, value conversions and the region layout.
#include "Shading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace refgen {

CShading::~CShading()
{
    delete_objects();
}

// reset() leaves the members empty, so calling this before the destructor runs it again does no
// harm.
void CShading::delete_objects()
{
    blockHeader.reset();
    planeLayout.reset();
    outputFile.reset();
}

// Swaps all three arrays together, so that a region keeps its own flag, position and width.
void CShading::swapROI(ReferenceRoiSet& set, unsigned i, unsigned j)
{
    std::swap(set.enabled[i], set.enabled[j]);
    std::swap(set.position[i], set.position[j]);
    std::swap(set.width[i], set.width[j]);
}

// Sorts ascending by position; the strict comparison keeps equal positions, such as several
// disabled regions, in their order. Positions 300, 100, 65000, 200 become 100, 300, 200, 65000
// after the first pass and are in order after the second.
void CShading::bubbleSortROIStart(ReferenceRoiSet& set)
{
    for (unsigned pass = 3; pass >= 1; --pass) {
        for (unsigned i = 0; i < pass; ++i) {
            if (set.position[i] > set.position[i + 1]) swapROI(set, i, i + 1);
        }
    }
}

// Kinds up to 9 scale with the real width: 2048 pixels need 6164 words. Higher kinds count at
// least 99999 pixels, so a narrow Tiravel line still needs 800070 words.
int requiredBufferSize(int kind, int width)
{
    int64_t w = width;
    int64_t words;
    if (kind <= 9) {
        words = 3 * w + 20;
    } else {
        if (w <= 99999) w = 99999;
        if (kind == Sarna)
            words = 3 * w + 20;
        else if (kind == Tiravel)
            words = 8 * w + 78;
        else
            words = w + 20;
    }
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(words)));
}

int formatChannels(int pixelFormat)
{
    switch (pixelFormat) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 4;
    case 3: return 3;
    default: return 0;
    }
}

// The stride may be negative for images stored upwards, so its size is compared. The product is
// taken in 64 bits: 4096 pixels of 3 samples with 2 bytes need 24576 bytes.
bool strideHolds(const refImageDataDll& image, int pixelStep, int bytes)
{
    int64_t need = int64_t(image.width) * pixelStep * bytes;
    int64_t have = std::llabs(int64_t(image.stride));
    return image.width > 0 && need <= have;
}

namespace {

template <int B>
inline uint32_t sampleAt(const uint8_t* p)
{
    // Joining the bytes by hand works for odd addresses and any host byte order: 0x34, 0x12 gives
    // 0x1234.
    if (B == 1) return p[0];
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// Adds to what the cells already hold, so they must be zeroed for a fresh sum. The line range is
// not checked here. A 32-bit cell holds up to 65537 lines of full-scale 16-bit samples.
template <int B, int CELLS>
void accumulateT(const refImageDataDll& image, int firstLine, int lineCount, const SampleLayout& layout,
                 uint32_t* cells)
{
    const int width = image.width;
    const ptrdiff_t pixelBytes = ptrdiff_t(layout.pixelStep) * B;
    int off[CELLS];
    for (int k = 0; k < CELLS; ++k) off[k] = layout.offsets[k] * B;
    for (int64_t l = 0; l < lineCount; ++l) {
        const uint8_t* line = image.data + (int64_t(firstLine) + l) * int64_t(image.stride);
        uint32_t* cell = cells;
        for (int c = 0; c < width; ++c, cell += CELLS) {
            const uint8_t* px = line + c * pixelBytes;
            for (int k = 0; k < CELLS; ++k) cell[k] += sampleAt<B>(px + off[k]);
        }
    }
}

template <int B>
void accumulateB(const refImageDataDll& image, int firstLine, int lineCount, const SampleLayout& layout,
                 uint32_t* cells)
{
    // Turns the runtime cell count into a template constant for the inner loop; other counts add
    // nothing.
    switch (layout.cells) {
    case 1: accumulateT<B, 1>(image, firstLine, lineCount, layout, cells); break;
    case 3: accumulateT<B, 3>(image, firstLine, lineCount, layout, cells); break;
    case 4: accumulateT<B, 4>(image, firstLine, lineCount, layout, cells); break;
    default: break;
    }
}

}  // namespace

void accumulateLines(const refImageDataDll& image, int firstLine, int lineCount, const SampleLayout& layout,
                     uint32_t* cells)
{
    if (layout.bytesPerSample == 1)
        accumulateB<1>(image, firstLine, lineCount, layout, cells);
    else
        accumulateB<2>(image, firstLine, lineCount, layout, cells);
}

uint32_t toCell(double value)
{
    if (!(value > 0.0)) return 0;  // also NaN
    // The limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

void averageCells(uint32_t* cells, size_t count, float divisor)
{
    for (size_t i = 0; i < count; ++i) {
        float mean = static_cast<float>(cells[i]) / divisor;
        // Adding 0.5 before truncation rounds halves up: a sum of 10 over 4 lines is 2.5 and
        // becomes 3.
        cells[i] = toCell(static_cast<double>(mean) + 0.5);
    }
}

// Truncates instead of rounding: cell 100 with target 200 gives 127.5 and returns 127. The limit
// must fit into 16 bits, since it is returned itself when reached.
uint16_t shcValue(uint32_t cell, int target, int64_t limit)
{
    if (target <= 0) return 0;
    const float k = 255.0f / static_cast<float>(target);
    const float product = static_cast<float>(cell) * k;
    if (!(product > 0.0f)) return 0;
    if (product >= static_cast<float>(limit)) return static_cast<uint16_t>(limit);
    return static_cast<uint16_t>(static_cast<int64_t>(product));
}

void extrapolateForRecord(CShading& shading, const shadingRefDataDll& ref, int channels)
{
    if (ref.noExtrapolationLeft != 0 && ref.noExtrapolationRight != 0) return;
    // Each end uses a strip of extrapolationWidth pixels inwards: positions 10 and 2000 with width
    // 50 give 10 to 60 and 1950 to 2000. The 64-bit sums are clamped back to int.
    const int64_t leftEnd = int64_t(ref.extrapolationLeftPos) + ref.extrapolationWidth;
    const int64_t rightStart = int64_t(ref.extrapolationRightPos) - ref.extrapolationWidth;
    auto clampInt = [](int64_t v) {
        return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, std::numeric_limits<int>::min()),
                                                  std::numeric_limits<int>::max()));
    };
    shading.Extrapolate(ref.extrapolationLeftPos, clampInt(leftEnd), clampInt(rightStart), ref.extrapolationRightPos,
                        ref.noExtrapolationLeft == 0, ref.noExtrapolationRight == 0, channels, false);
}

// Changes the caller's set by moving disabled regions to 65000 and sorting. Regions at 100 (width
// 50) and 200 (width 30) with an 80-pixel line give start 100, a gap of 50 and 130 columns; the
// last valid pixel is 229 unless lastValidPixel is larger.
RegionLayout computeRegionLayout(ReferenceRoiSet& set, uint32_t firstValidPixel, uint32_t lastValidPixel,
                                 int width, bool capLastValid)
{
    for (int i = 0; i < 4; ++i) {
        if (!set.enabled[i]) set.position[i] = 65000;
    }
    CShading::bubbleSortROIStart(set);

    RegionLayout layout;
    const uint32_t w = static_cast<uint32_t>(width);
    uint32_t last = lastValidPixel;
    uint32_t span = 0;
    uint32_t gaps = 0;
    uint64_t prevEnd = 0;
    for (int i = 0; i < 4; ++i) {
        if (!set.enabled[i]) continue;
        const uint32_t p = static_cast<uint32_t>(set.position[i]);
        const uint32_t q = static_cast<uint32_t>(set.width[i]);
        uint32_t gap = 0;
        if (layout.regions.empty()) {
            layout.start = p;
        } else if (prevEnd < set.position[i]) {
            gap = static_cast<uint32_t>(set.position[i] - prevEnd);
        }
        prevEnd = set.position[i] + set.width[i];
        last = std::max(last, p + q - 1u);
        span += q + gap;
        gaps += gap;
        layout.regions.push_back({p, q, gap});
    }
    // Without an enabled region the caller's valid range is taken over as it is, and the cap is
    // not applied.
    if (layout.regions.empty()) {
        layout.start = firstValidPixel;
        layout.columns = w;
        layout.firstValid = firstValidPixel;
        layout.lastValid = lastValidPixel;
        return layout;
    }
    layout.columns = std::max({last - layout.start, w, span, w + gaps});
    layout.firstValid = layout.start;
    uint32_t lastValid = std::max(layout.columns + layout.start - 1u, last);
    if (capLastValid) lastValid = std::min<uint32_t>(99998u, lastValid);
    layout.lastValid = lastValid;
    return layout;
}

}  // namespace refgen
