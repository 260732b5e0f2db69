// Flat-field calibration: DSNU and PRNU reference data from a grabbed image
// or a TIFF file, uploaded to the camera's look-up tables or saved as files.
#pragma once

#include "kyrTypes.h"

namespace KYR {

enum CalibrationMode : int32_t {
    DSNU = 1,
    PRNU = 2,
};

enum kyrCalibrationLUT : int32_t {
    DSNU_LUT1 = 1,
    DSNU_LUT2 = 2,
    PRNU_LUT1 = 3,
    PRNU_LUT2 = 4,
};

enum LUTIdentifier : int32_t {
    LUT_FIRST = 1,
    LUT_SECOND = 2,
};

// 0: the image comes from a TIFF file; any other value: the caller grabbed it.
enum kyrReferenceImgLoadMode : int32_t {
    KYR_REFERENCE_IMAGE_FILE = 0,
    KYR_REFERENCE_IMAGE_GRABBED = 1,
};

struct kyrCalibrationParams {
    bool roiEnable;
    int64_t roiStartLine;
    int64_t roiLineCount;
    bool extrapolateLeft;
    bool extrapolateRight;
    int64_t extrapolationLeftPosition;
    int64_t extrapolationRightPosition;
    int64_t extrapolationWidth;
    int64_t pixelOffset;
    int64_t targetValue;
    bool outlierSuppression;
    double contrast;
    double brightness;
    uint8_t reserved;
};

extern "C" {

KYR_API kyrErr kyrGenerateReferenceImage(kyrHandle device, CalibrationMode mode, kyrReferenceImgLoadMode loadMode,
                                         kyrCalibrationParams params, const kyrNewBufferEventData* image,
                                         const char* imageFile, int* values, int* maxValue);
KYR_API kyrErr kyrGenerateAndUploadCalibrationData(kyrHandle device, kyrCalibrationLUT lut,
                                                   kyrReferenceImgLoadMode loadMode, kyrCalibrationParams params,
                                                   kyrNewBufferEventData* image, const char* imageFile);
KYR_API kyrErr kyrGenerateAndSaveCalibrationDataToFile(kyrHandle device, CalibrationMode mode,
                                                       kyrReferenceImgLoadMode loadMode, kyrCalibrationParams params,
                                                       kyrNewBufferEventData* image, const char* imageFile,
                                                       const char* destinationFile);

} // extern "C"

} // namespace KYR
