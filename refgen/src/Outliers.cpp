// Per-column correction factors towards a trimmed mean.
#include "Shading.h"

#include <algorithm>

namespace refgen {

// Returns one factor per image column: the mean of the middle-to-upper ranked samples over its
// lines, divided by the mean of all of them. The colour samples of a column share one factor, so
// their ratio isn't changed by it. Columns that aren't examined keep 1.0.
std::vector<double> CShading::calcFactors4OutlierSuppression(const refImageDataDll* image,
                                                             const shadingRefDataDll* ref, int channels, int redPos,
                                                             int greenPos, int bluePos, int fourthPos)
{
    const int width = image->width;
    std::vector<double> factors(width > 0 ? size_t(width) : 0, 1.0);

    int collected = 0;
    // The format decides how many samples of a pixel are read, while channels sets the step
    // between pixels. Unknown formats get neutral factors.
    switch (image->pixelFormat) {
    case 0: collected = 1; break;
    case 1: collected = 3; break;
    case 2: collected = 4; break;
    default: return factors;
    }
    const int positions[4] = {redPos, greenPos, bluePos, fourthPos};

    // A flag of 0 means that the side is extrapolated, so the examined columns begin or end at the
    // record's position there; otherwise they reach the image border.
    int64_t first = ref->noExtrapolationLeft == 0 ? ref->extrapolationLeftPos : 0;
    int64_t last = ref->noExtrapolationRight == 0 ? ref->extrapolationRightPos : int64_t(width) - 1;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, int64_t(width) - 1);
    const int64_t lines = ref->lineCount;
    if (width <= 0 || lines <= 0 || first > last) return factors;

    // Ranks count from 0 in ascending order. 100 lines keep ranks 45 to 95, which is 51 samples;
    // 10 lines keep 4 to 9; a single line keeps its one sample.
    const int64_t lo = lines * 45 / 100;
    const int64_t hi = std::min<int64_t>(lines * 95 / 100, lines - 1);
    const int64_t kept = hi - lo + 1;
    const int bytes = bytesPerSample(image->bitDepth);
    const int64_t pixelBytes = int64_t(channels) * bytes;

    // Columns are gathered in blocks so that every image line is read in
    // runs rather than one sample per cache line. 8-bit samples are counted
    // in histograms (the ranks then come out in one sweep), deeper samples
    // are kept as lists and partially sorted.
    const bool counted = bytes == 1;
    const int64_t perColumn = int64_t(collected) * (counted ? 256 : lines);
    // At most 64 columns, and fewer when the buffer would pass about four million entries: three
    // channels of 100000 deep samples make 300000 per column and a block of 13. One column is the
    // minimum, however many lines there are.
    const int64_t block = std::max<int64_t>(1, std::min<int64_t>(64, (int64_t(1) << 22) / perColumn));
    std::vector<uint32_t> samples(size_t(block * perColumn));

    for (int64_t c0 = first; c0 <= last; c0 += block) {
        const int64_t cols = std::min(block, last - c0 + 1);
        // The buffer is reused for each block, so old counts must go. Lists need no clearing
        // because every entry in use is overwritten.
        if (counted) std::fill(samples.begin(), samples.begin() + cols * perColumn, 0u);
        for (int64_t l = 0; l < lines; ++l) {
            const uint8_t* line = image->data + (int64_t(ref->firstLine) + l) * int64_t(image->stride);
            for (int64_t c = 0; c < cols; ++c) {
                const uint8_t* px = line + (c0 + c) * pixelBytes;
                for (int k = 0; k < collected; ++k) {
                    const uint8_t* s = px + int64_t(positions[k]) * bytes;
                    if (counted)
                        ++samples[size_t((c * collected + k) * 256 + s[0])];
                    else
                        samples[size_t((c * collected + k) * lines + l)] = uint32_t(s[0]) | (uint32_t(s[1]) << 8);
                }
            }
        }
        for (int64_t c = 0; c < cols; ++c) {
            uint64_t fullSum = 0;
            uint64_t keptSum = 0;
            for (int k = 0; k < collected; ++k) {
                if (counted) {
                    const uint32_t* hist = samples.data() + (c * collected + k) * 256;
                    int64_t rank = 0;  // rank of the first sample of the current value
                    for (uint32_t v = 0; v < 256; ++v) {
                        const int64_t count = hist[v];
                        if (count == 0) continue;
                        fullSum += uint64_t(v) * uint64_t(count);
                        // The current value fills ranks rank to rank + count - 1, and just the
                        // part within lo to hi counts. With lo 4 and hi 9, a value at ranks 3 to 6
                        // adds three samples.
                        const int64_t from = std::max(rank, lo);
                        const int64_t to = std::min(rank + count - 1, hi);
                        if (from <= to) keptSum += uint64_t(v) * uint64_t(to - from + 1);
                        rank += count;
                    }
                } else {
                    uint32_t* list = samples.data() + (c * collected + k) * lines;
                    for (int64_t i = 0; i < lines; ++i) fullSum += list[i];
                    // Ranks lo .. hi, found by two partial sorts.
                    std::nth_element(list, list + lo, list + lines);
                    // Starts at lo, so the smaller samples split off by the first call stay out of
                    // the kept range.
                    std::nth_element(list + lo, list + hi, list + lines);
                    for (int64_t i = lo; i <= hi; ++i) keptSum += list[i];
                }
            }
            double factor = 1.0;
            // An all-zero column would divide 0 by 0, so it stays at 1.0.
            if (fullSum != 0) {
                const double keptMean = double(keptSum) / double(collected * kept);
                const double fullMean = double(fullSum) / double(collected * lines);
                // Nine lines of 100 and one of 0 have a full mean of 90 and a kept mean of 100,
                // which gives about 1.11.
                factor = keptMean / fullMean;
            }
            factors[size_t(c0 + c)] = factor;
        }
    }
    return factors;
}

}  // namespace refgen
