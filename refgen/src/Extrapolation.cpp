// Straight-line continuation of the averaged line beyond its usable columns.
#include "Shading.h"

#include <algorithm>
#include <cmath>

namespace refgen {
namespace {

// Half window of a stretch of n columns.
int halfWindow(int n)
{
    const int big = std::max(n, 1);
    // 41 columns or more give 20, 40 give 10, 8 give 2, and 3 or fewer, negative lengths included,
    // give 1. The result is at least 1, so the averages taken over it don't divide by zero.
    if (big > 40) return 20;
    if (n <= 3) return 1;
    return n / 4;
}

// Ramp value as stored in a cell. A negative continuation means "no signal"
// and is stored as 0, not as the bit pattern of a negative number.
uint32_t rampCell(int p, int from, float slope, int startValue)
{
    // The ramp is anchored at column from: with from 100, startValue 200 and slope 0.5, column 90
    // gets 195.
    const float v = static_cast<float>(p - from) * slope + static_cast<float>(startValue);
    return toCell(std::trunc(static_cast<double>(v)));
}

int edgeValue(float mean)
{
    // Written as a negated test so that NaN also ends up as 0. The limit below rounds to 2^31 as a
    // float, so any value that passes it fits an int.
    if (!(mean > 0.0f)) return 0;
    if (mean >= 2147483647.0f) return 2147483647;
    return static_cast<int>(mean);
}

}  // namespace

// Cells are interleaved: channel k of column c sits at c * channels + k. The caller must make sure
// that count is positive and that the columns lie within the line.
float CShading::AverageColumsAll(int start, int count, int channel, int channels) const
{
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) sum += columnValues[int64_t(start + i) * channels + channel];
    return static_cast<float>(sum) / static_cast<float>(count);
}

// Steps two columns at a time, so the last column read is start + 2 * (count - 1).
float CShading::AverageColums(int start, int count, int channel, int channels) const
{
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) sum += columnValues[int64_t(start + 2 * i) * channels + channel];
    return static_cast<float>(sum) / static_cast<float>(count);
}

// Column to is included here, while the left-to-right variants stop before it. Clamping moves just
// the loop's start; the ramp is still measured from the unclamped from.
void CShading::ExtrapolateRightToLeftAll(int from, int startValue, int to, float slope, int channel, int channels)
{
    for (int p = std::min(from, lineWidth - 1); p >= std::max(to, 0); --p)
        columnValues[int64_t(p) * channels + channel] = rampCell(p, from, slope, startValue);
}

void CShading::ExtrapolateLeftToRightAll(int from, int startValue, int to, float slope, int channel, int channels)
{
    for (int p = std::max(from, 0); p < std::min(to, lineWidth); ++p)
        columnValues[int64_t(p) * channels + channel] = rampCell(p, from, slope, startValue);
}

void CShading::ExtrapolateRightToLeft(int from, int startValue, int to, float slope, int channel, int channels)
{
    // Columns outside the line are stepped over rather than clamped, because clamping could switch
    // to the other parity. The 64-bit counter can't overflow on the way.
    for (int64_t p = from; p >= to && p >= 0; p -= 2) {
        if (p < lineWidth)
            columnValues[p * channels + channel] = rampCell(static_cast<int>(p), from, slope, startValue);
    }
}

void CShading::ExtrapolateLeftToRight(int from, int startValue, int to, float slope, int channel, int channels)
{
    for (int64_t p = from; p < to && p < lineWidth; p += 2) {
        if (p >= 0) columnValues[p * channels + channel] = rampCell(static_cast<int>(p), from, slope, startValue);
    }
}

// Plain variant of one side: windows of 2e consecutive columns at both ends
// of the stretch [start, end); the ramp starts at the edge column (start on
// the left, end on the right). A side whose windows or edge column leave the
// line is left unchanged.
void CShading::extrapolateSide(bool left, int start, int end, int channel, int channels)
{
    const int64_t n = int64_t(end) - start;
    const int ni = static_cast<int>(std::max<int64_t>(std::min<int64_t>(n, 1 << 30), -(1 << 30)));
    const int e = halfWindow(ni);
    const int window = 2 * e;
    const int64_t edge = left ? start : end;
    auto inLine = [this](int64_t first, int64_t count) { return first >= 0 && first + count <= lineWidth; };
    // On the right, the edge is the column after the stretch, so a stretch that ends at the line
    // width has nothing to continue and returns here.
    if (!inLine(start, window) || !inLine(int64_t(end) - window, window) || !inLine(edge, 1)) return;

    const float mStart = AverageColumsAll(start, window, channel, channels);
    const float mEnd = AverageColumsAll(end - window, window, channel, channels);
    // The two windows start n - window columns apart, which makes the slope a change per column.
    // With n = 100 the window is 40 and the divisor 60, so means of 1000 and 1060 give slope 1. A
    // stretch no longer than its window gets a flat ramp.
    const int divisor = std::max(ni, 1) - window;
    const float slope = divisor > 0 ? (mEnd - mStart) / static_cast<float>(divisor) : 0.0f;
    // The ramp starts from the edge cell itself, not from a window mean, so that it joins the line
    // without a step.
    const int startValue = edgeValue(AverageColumsAll(static_cast<int>(edge), 1, channel, channels));
    if (left)
        ExtrapolateRightToLeftAll(start, startValue, 0, slope, channel, channels);
    else
        ExtrapolateLeftToRightAll(end, startValue, lineWidth, slope, channel, channels);
}

// Even/odd variant of one side: windows of e columns of one parity.
void CShading::extrapolateSideEvenOdd(bool left, int start, int end, int parity, int channel, int channels)
{
    const int64_t n = int64_t(end) - start;
    const int ni = static_cast<int>(std::max<int64_t>(std::min<int64_t>(n, 1 << 30), -(1 << 30)));
    const int e = halfWindow(ni);
    // Parity is an offset from start or end, not the column's own evenness. With start 10, end 20
    // and e = 2, parity 0 averages columns 10, 12 and 16, 18, and parity 1 averages 11, 13 and 17,
    // 19.
    const int64_t a = int64_t(start) + parity;
    const int64_t b = int64_t(end) + parity - 2 * e;
    const int64_t edge = (left ? int64_t(start) : int64_t(end)) + parity;
    auto inLine = [this, e](int64_t first) { return first >= 0 && first + 2 * (e - 1) < lineWidth; };
    if (!inLine(a) || !inLine(b) || edge < 0 || edge >= lineWidth) return;

    const float mStart = AverageColums(static_cast<int>(a), e, channel, channels);
    const float mEnd = AverageColums(static_cast<int>(b), e, channel, channels);
    const int divisor = std::max(ni, 1) - e;
    const float slope = divisor > 0 ? (mEnd - mStart) / static_cast<float>(divisor) : 0.0f;
    const int startValue = edgeValue(AverageColumsAll(static_cast<int>(edge), 1, channel, channels));
    if (left)
        ExtrapolateRightToLeft(static_cast<int>(edge), startValue, 0, slope, channel, channels);
    else
        ExtrapolateLeftToRight(static_cast<int>(edge), startValue, lineWidth, slope, channel, channels);
}

void CShading::Extrapolate(int leftStart, int leftEnd, int rightStart, int rightEnd, bool extrapolateLeft,
                           bool extrapolateRight, int channels, bool evenOdd)
{
    // The builders set columnValues and lineWidth just before the call and clear them afterwards;
    // without them nothing is done.
    if (!columnValues || lineWidth <= 0 || channels <= 0) return;
    for (int k = 0; k < channels; ++k) {
        if (!evenOdd) {
            if (extrapolateLeft) extrapolateSide(true, leftStart, leftEnd, k, channels);
            if (extrapolateRight) extrapolateSide(false, rightStart, rightEnd, k, channels);
        } else {
            // Each parity gets a ramp of its own, so a level difference between neighbouring
            // columns carries on into the continued part. The left side is written before the
            // right side reads its windows.
            if (extrapolateLeft) extrapolateSideEvenOdd(true, leftStart, leftEnd, 0, k, channels);
            if (extrapolateRight) extrapolateSideEvenOdd(false, rightStart, rightEnd, 0, k, channels);
            if (extrapolateLeft) extrapolateSideEvenOdd(true, leftStart, leftEnd, 1, k, channels);
            if (extrapolateRight) extrapolateSideEvenOdd(false, rightStart, rightEnd, 1, k, channels);
        }
    }
}

}  // namespace refgen
