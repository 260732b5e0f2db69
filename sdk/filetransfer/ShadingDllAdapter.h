// Bridge to the reference dataset library: copies the SDK's description of a
// reference computation into the library's records, owns the library's
// output buffer and calls the library (always reference kind 11).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

    // Number of 16-bit words of the output buffer for a line width.
    static size_t outputWords(int width);

    // Computes the reference values; ref.output then points at the adapter's
    // buffer, valid while the adapter lives. Returns the library's result.
    int createShadingData(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref, int bitDepth,
                          bool outlierSuppression);
    // Computes the reference and writes it as a calibration file at path.
    // ref.output is left as it was. Returns the library's result.
    int createShadingCmd(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref,
                         const char* path, int bitDepth, bool outlierSuppression);

private:
    std::vector<uint16_t> m_output;
};

} // namespace KYR
