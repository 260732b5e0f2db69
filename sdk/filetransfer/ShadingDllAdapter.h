// Bridge to the reference dataset library: copies the SDK's description of a
// reference computation into the library's records, owns the library's
// output buffer and calls the library (always reference kind 11).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

// The library's parameter record (RefGen.h).
struct shadingRefDataDll;

namespace KYR {

// The SDK's description of one reference computation.
struct shadingRefData {
    uint32_t kind = 0; // the adapter always sends 11
    uint32_t refNo = 0;
    uint32_t refType = 0; // 0 black-offset reference (DSNU), 1 shading reference (PRNU)
    uint32_t topLine = 0;
    uint32_t lineCount = 0;
    uint32_t extrapolationLeftPosition = 0;
    uint32_t extrapolationRightPosition = 0;
    uint32_t extrapolationWidth = 0;
    uint32_t targetValue = 0;
    uint16_t* output = nullptr; // set by createShadingData
    uint32_t noExtrapolationLeft = 0;
    uint32_t noExtrapolationRight = 0;
    uint32_t staticTargetWords[2] = {0, 0};
    uint32_t firstValidPixel = 0;
    uint32_t lastValidPixel = 0;
    uint32_t planeCode = 0;
    uint8_t roiEnables[4] = {0, 0, 0, 0};
    uint32_t roiPositions[4] = {0, 0, 0, 0};
    uint32_t roiWidths[4] = {0, 0, 0, 0};
    uint8_t reserved = 0;
};

class ShadingDllAdapter {
public:
    static constexpr uint32_t kReferenceKind = 11;

    ShadingDllAdapter() = default;
    ~ShadingDllAdapter();
    ShadingDllAdapter(const ShadingDllAdapter&) = delete;
    ShadingDllAdapter& operator=(const ShadingDllAdapter&) = delete;

    // Number of 16-bit words of the output buffer for a line width.
    static size_t outputWords(int width);

    // Copies every field of the SDK's record into the library's record, the
    // column-range positions and widths widened to 64 bits. Returns 0.
    int transferShadingData(const shadingRefData* source, shadingRefDataDll* target);

    // Computes the reference values; ref.output then points at the adapter's
    // buffer, valid while the adapter lives. Returns the library's result.
    int createShadingData(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref, int bitDepth,
                          bool outlierSuppression);
    // Computes the reference and writes it as a calibration file at path.
    // ref.output is left as it was. Returns the library's result.
    int createShadingCmd(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref,
                         const char* path, int bitDepth, bool outlierSuppression);

    // Frees the file writer's buffers and closes its output file.
    void delete_objects();

    // Even/odd edge extrapolation over `imageValues` (three values a pixel,
    // pixel p channel c at 3p + c). The positions must lie in that buffer.
    // Mean of one channel at every second pixel from start (count pixels).
    float AverageColums(int start, int count, int channel);
    // Every second pixel from start while below end gets
    // (p - start) * slope + startValue, truncated.
    void ExtrapolateLeftToRight(int start, int startValue, int end, float slope, int channel);
    // Every second pixel from start down while not below end gets the same.
    void ExtrapolateRightToLeft(int start, int startValue, int end, float slope, int channel);
    // Left edge from a (slope taken between a and b) down to pixel 0, right
    // edge from d (slope between c and d) up to lineEnd, even and odd pixels
    // apart, for the channels 0 to 2.
    void Extrapolate(int leftStart, int leftEnd, int rightStart, int rightEnd, bool left, bool right);

    // Values of the extrapolation routines (not owned) and the pixel up to
    // which the right-hand extrapolation writes (exclusive). Nothing in the
    // SDK sets them.
    uint32_t* imageValues = nullptr;
    int lineEnd = 0;

private:
    uint16_t* m_ownedFirst = nullptr;  // freed by the destructor
    uint16_t* m_ownedSecond = nullptr; // freed by the destructor
    uint8_t* m_writerBuffers[3] = {nullptr, nullptr, nullptr}; // freed by delete_objects
    std::FILE* m_outputFile = nullptr;                         // closed by delete_objects
    std::vector<uint16_t> m_output;
};

} // namespace KYR
