/*
 * Prepares calls to a reference generator library and extends line values beyond measured columns.
 * For the library, settings and image are packed into its own records, the output buffer is sized
 * by asking it, and the result lands either in memory held by the adapter or in a file. The
 * extrapolation works separately and in place on imageValues, which holds three channel values per
 * pixel. Even and odd pixels are treated as two independent series, so the averaging and filling
 * steps all advance by two pixels.
 */
#include "filetransfer/ShadingDllAdapter.h"

#include "RefGen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace KYR {

namespace {

refImageDataDll imageRecord(uint8_t* image, int width, const shadingRefData& ref, int pixelFormat, int stride,
                            int bitDepth)
{
    refImageDataDll r{};
    r.data = image;
    r.width = width;
    r.height = static_cast<int>(ref.lineCount); // the averaged lines, not the image height
    r.pixelFormat = pixelFormat;
    r.stride = stride;
    r.bitDepth = bitDepth;
    return r;
}

// A computed value truncated towards zero into a 32-bit value; values beyond
// the signed 32-bit range are held at its ends.
uint32_t truncated(float v)
{
    // NaN fails both range tests below and would reach the integer cast, which is undefined for
    // it. It can come from an average over zero samples.
    if (std::isnan(v)) {
        return 0;
    }
    // As a float this constant is 2147483648, so the test catches the first value that the cast
    // could not hold.
    if (v >= 2147483647.0f) {
        return static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    }
    if (v <= -2147483648.0f) {
        return static_cast<uint32_t>(std::numeric_limits<int32_t>::min());
    }
    // Negative values keep their two's complement bits: -1.5 becomes -1 and is returned as
    // 4294967295.
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// Samples and span of one extrapolation window for the stretch between its
// two positions.
void window(int from, int to, int& stretch, int& samples, int& span)
{
    // The span is twice the sample count because samples lie two pixels apart. Positions 100 and
    // 200 give stretch 100, 20 samples and span 40; a stretch of 40 gives 10 and 20; a stretch of
    // 3 gives 1 and 2.
    stretch = std::max(to - from, 1);
    if (stretch > 40) {
        samples = 20;
        span = 40;
    } else if (to - from < 4) {
        samples = 1;
        span = 2;
    } else {
        samples = stretch / 4;
        span = 2 * samples;
    }
}

} // namespace

ShadingDllAdapter::~ShadingDllAdapter()
{
    delete[] m_ownedFirst;
    delete[] m_ownedSecond;
}

size_t ShadingDllAdapter::outputWords(int width)
{
    const int words = getRequiredBufferSize(static_cast<int>(kReferenceKind), width);
    // A negative answer counts as 0, since it would turn into a huge size when converted. An
    // answer of 100 gives 109 words, a negative one gives 9.
    return static_cast<size_t>(std::max(words, 0)) + 9;
}

int ShadingDllAdapter::transferShadingData(const shadingRefData* source, shadingRefDataDll* target)
{
    // Copies field by field because the two records differ in types. Kind and output are only
    // provisional here: both callers replace them afterwards.
    target->kind = static_cast<int>(source->kind);
    target->refNo = static_cast<int>(source->refNo);
    target->refType = static_cast<int>(source->refType);
    target->firstLine = static_cast<int>(source->topLine);
    target->lineCount = static_cast<int>(source->lineCount);
    target->target = static_cast<int>(source->targetValue);
    target->output = source->output;
    target->firstValidPixel = source->firstValidPixel;
    target->lastValidPixel = source->lastValidPixel;
    target->monoPlaneNo = static_cast<int>(source->planeCode);
    for (int i = 0; i < 4; ++i) {
        target->roi.enabled[i] = source->roiEnables[i] != 0;
        target->roi.position[i] = source->roiPositions[i];
        target->roi.width[i] = source->roiWidths[i];
    }
    target->spareValue = static_cast<int>(source->staticTargetWords[0]);
    target->polyDegree = static_cast<int>(source->staticTargetWords[1]);
    target->noExtrapolationLeft = static_cast<int>(source->noExtrapolationLeft);
    target->noExtrapolationRight = static_cast<int>(source->noExtrapolationRight);
    target->extrapolationLeftPos = static_cast<int>(source->extrapolationLeftPosition);
    target->extrapolationRightPos = static_cast<int>(source->extrapolationRightPosition);
    target->extrapolationWidth = static_cast<int>(source->extrapolationWidth);
    target->spareFlag = source->reserved != 0;
    return 0;
}

int ShadingDllAdapter::createShadingData(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref,
                                         int bitDepth, bool outlierSuppression)
{
    shadingRefDataDll params{}; // column ranges all 0
    transferShadingData(&ref, &params);
    // Must follow the copy, which has just stored the caller's kind. It is also the kind that
    // outputWords() asks about, so buffer size and request stay matched.
    params.kind = static_cast<int>(kReferenceKind);
    refImageDataDll img = imageRecord(image, width, ref, pixelFormat, stride, bitDepth);
    // May move the buffer, so a pointer that an earlier call left in a ref.output is no longer
    // valid after this.
    m_output.assign(outputWords(width), 0);
    params.output = m_output.data();
    char noFolder[] = "";
    const int result = createReferenceData(&params, &img, noFolder, outlierSuppression);
    // The caller gets a view into the adapter's buffer, not ownership. It is set whatever the
    // result is, so the result has to be looked at first.
    ref.output = m_output.data();
    return result;
}

int ShadingDllAdapter::createShadingCmd(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref,
                                        const char* path, int bitDepth, bool outlierSuppression)
{
    m_writerBuffers[0] = m_writerBuffers[1] = m_writerBuffers[2] = nullptr;
    m_outputFile = nullptr;
    shadingRefDataDll params{};
    transferShadingData(&ref, &params);
    params.kind = static_cast<int>(kReferenceKind);
    refImageDataDll img = imageRecord(image, width, ref, pixelFormat, stride, bitDepth);
    // Local to this call: the output words are gone on return, and ref.output is left as it was.
    std::vector<uint16_t> output(outputWords(width), 0);
    params.output = output.data();
    // A private copy gives the library a writable, terminated string; a null path becomes an empty
    // one.
    std::string file = path != nullptr ? path : "";
    char noFolder[] = "";
    return createReferenceFile(&params, &img, &file[0], noFolder, outlierSuppression);
}

void ShadingDllAdapter::delete_objects()
{
    // Taken by reference so that the null lands in the member array, which makes a repeated call
    // harmless.
    for (uint8_t*& buffer : m_writerBuffers) {
        delete[] buffer;
        buffer = nullptr;
    }
    if (m_outputFile != nullptr) {
        std::fclose(m_outputFile);
        m_outputFile = nullptr;
    }
}

// Averages one channel over every second pixel. Start 10, count 3 and channel 1 read the values at
// indexes 31, 37 and 43.
float ShadingDllAdapter::AverageColums(int start, int count, int channel)
{
    if (count == 0) {
        return std::numeric_limits<float>::quiet_NaN(); // 0 / 0
    }
    uint64_t sum = 0;
    for (int i = 0; i < count && imageValues != nullptr; ++i) {
        sum += imageValues[3 * (int64_t(start) + 2 * int64_t(i)) + channel];
    }
    return static_cast<float>(sum) / static_cast<float>(count);
}

// Fills every second pixel up to, but not including, the end. Start 101, value 1000, end 106 and
// slope 0.5 write 1000, 1001 and 1002 to pixels 101, 103 and 105.
void ShadingDllAdapter::ExtrapolateLeftToRight(int start, int startValue, int end, float slope, int channel)
{
    if (start >= end || imageValues == nullptr) {
        return;
    }
    for (int64_t p = start; p < end; p += 2) {
        imageValues[3 * p + channel] = truncated(static_cast<float>(p - start) * slope + static_cast<float>(startValue));
    }
}

// Here the end pixel is included, and the distance is negative, so a positive slope makes values
// fall to the left. Start 4, value 100, end 0 and slope 2 write 100, 96 and 92 to pixels 4, 2 and
// 0.
void ShadingDllAdapter::ExtrapolateRightToLeft(int start, int startValue, int end, float slope, int channel)
{
    if (start < end || imageValues == nullptr) {
        return;
    }
    for (int64_t p = start; p >= end; p -= 2) {
        imageValues[3 * p + channel] = truncated(static_cast<float>(p - start) * slope + static_cast<float>(startValue));
    }
}

void ShadingDllAdapter::Extrapolate(int leftStart, int leftEnd, int rightStart, int rightEnd, bool left, bool right)
{
    if (imageValues == nullptr) {
        return;
    }
    const int a = leftStart, b = leftEnd, c = rightStart, d = rightEnd;
    int leftStretch = 0, leftSamples = 0, leftSpan = 0;
    int rightStretch = 0, rightSamples = 0, rightSpan = 0;
    window(a, b, leftStretch, leftSamples, leftSpan);
    window(c, d, rightStretch, rightSamples, rightSpan);
    const auto value = [this](int pixel, int channel) {
        return static_cast<int>(imageValues[3 * int64_t(pixel) + channel]);
    };
    for (int ch = 0; ch < 3; ++ch) {
        // The series of even and of odd pixels each get their own slope.
        for (int odd = 0; odd < 2; ++odd) {
            // With positions 100 and 200, the even series averages pixels 160 to 198 and 100 to
            // 138, divides the difference by 80 and fills from pixel 100 down to 0. The odd series
            // does the same one pixel further right and ends at pixel 1.
            if (left) {
                const float slope = (AverageColums(b - leftSpan + odd, leftSamples, ch) -
                                     AverageColums(a + odd, leftSamples, ch)) /
                                    static_cast<float>(leftStretch - leftSamples);
                ExtrapolateRightToLeft(a + odd, value(a + odd, ch), 0, slope, ch);
            }
            // Mirrors the left side, but starts from the outer position d and runs up to lineEnd.
            if (right) {
                const float slope = (AverageColums(d - rightSpan + odd, rightSamples, ch) -
                                     AverageColums(c + odd, rightSamples, ch)) /
                                    static_cast<float>(rightStretch - rightSamples);
                ExtrapolateLeftToRight(d + odd, value(d + odd, ch), lineEnd, slope, ch);
            }
        }
    }
}

} // namespace KYR
