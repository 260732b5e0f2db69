#include "filetransfer/ShadingDllAdapter.h"

#include "RefGen.h"

#include <algorithm>
#include <string>

namespace KYR {

namespace {

void transferShadingData(const shadingRefData& source, shadingRefDataDll& target)
{
    target.kind = static_cast<int>(source.kind);
    target.refNo = static_cast<int>(source.refNo);
    target.refType = static_cast<int>(source.refType);
    target.firstLine = static_cast<int>(source.topLine);
    target.lineCount = static_cast<int>(source.lineCount);
    target.target = static_cast<int>(source.targetValue);
    target.output = source.output;
    target.firstValidPixel = source.firstValidPixel;
    target.lastValidPixel = source.lastValidPixel;
    target.monoPlaneNo = static_cast<int>(source.planeCode);
    for (int i = 0; i < 4; ++i) {
        target.roi.enabled[i] = source.roiEnables[i] != 0;
        target.roi.position[i] = source.roiPositions[i];
        target.roi.width[i] = source.roiWidths[i];
    }
    target.spareValue = static_cast<int>(source.staticTargetWords[0]);
    target.polyDegree = static_cast<int>(source.staticTargetWords[1]);
    target.noExtrapolationLeft = static_cast<int>(source.noExtrapolationLeft);
    target.noExtrapolationRight = static_cast<int>(source.noExtrapolationRight);
    target.extrapolationLeftPos = static_cast<int>(source.extrapolationLeftPosition);
    target.extrapolationRightPos = static_cast<int>(source.extrapolationRightPosition);
    target.extrapolationWidth = static_cast<int>(source.extrapolationWidth);
    target.spareFlag = source.reserved != 0;
}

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

} // namespace

size_t ShadingDllAdapter::outputWords(int width)
{
    const int words = getRequiredBufferSize(static_cast<int>(kReferenceKind), width);
    return static_cast<size_t>(std::max(words, 0)) + 9;
}

int ShadingDllAdapter::createShadingData(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref,
                                         int bitDepth, bool outlierSuppression)
{
    shadingRefDataDll params{};
    transferShadingData(ref, params);
    params.kind = static_cast<int>(kReferenceKind);
    refImageDataDll img = imageRecord(image, width, ref, pixelFormat, stride, bitDepth);
    m_output.assign(outputWords(width), 0);
    params.output = m_output.data();
    char noFolder[] = "";
    const int result = createReferenceData(&params, &img, noFolder, outlierSuppression);
    ref.output = m_output.data();
    return result;
}

int ShadingDllAdapter::createShadingCmd(uint8_t* image, int width, int stride, int pixelFormat, shadingRefData& ref,
                                        const char* path, int bitDepth, bool outlierSuppression)
{
    shadingRefDataDll params{};
    transferShadingData(ref, params);
    params.kind = static_cast<int>(kReferenceKind);
    refImageDataDll img = imageRecord(image, width, ref, pixelFormat, stride, bitDepth);
    std::vector<uint16_t> output(outputWords(width), 0);
    params.output = output.data();
    std::string file = path != nullptr ? path : "";
    char noFolder[] = "";
    return createReferenceFile(&params, &img, &file[0], noFolder, outlierSuppression);
}

} // namespace KYR
