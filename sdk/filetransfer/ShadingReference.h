// One flat-field calibration job: the inputs of a DSNU or PRNU computation,
// the reference image preview, calibration files on the computer and the
// upload into the camera's look-up tables.
#pragma once

#include "kyrCalibration.h"
#include "kyrTypes.h"

#include <string>

namespace KYR {

struct shadingRefData;

// The home folder from "HOME"; empty (with an error record) when it is not
// set, empty, or longer than the 511 characters a path buffer holds.
std::string get_homedir();

class ShadingReference {
public:
    ShadingReference(kyrHandle device, CalibrationMode mode, LUTIdentifier table, kyrReferenceImgLoadMode loadMode,
                     kyrCalibrationParams params);

    // Corrects the parameter copy against the image (line range,
    // extrapolation, target value).
    void validateCalibParams(const kyrImageInfo& image);
    kyrErr loadTIFFtoNewBufferEventData(const char* path, kyrNewBufferEventData& image);
    // values: height x width x 3 (1 and 3 channels) or x 4 (4 channels).
    kyrErr generateReferenceImage(const kyrNewBufferEventData& image, int* values, int& maxValue);

    kyrErr saveRefFileToLocalPc(const std::string& path, const kyrNewBufferEventData& image);
    std::string getRefFileName() const;

    kyrErr generateShadingAndActivateToCamera(const kyrNewBufferEventData& image);
    kyrErr uploadFileToDevice(const std::string& filePath, const std::string& fileSelector);
    kyrErr uploadDSNUReferenceData(const std::string& fileSelector);
    kyrErr uploadPRNUReferenceData(const std::string& fileSelector);

    const kyrCalibrationParams& params() const { return m_params; }

private:
    kyrErr uploadAndActivate(const std::string& fileSelector, const char* otherTable, const char* chosenTable);
    void placeOnSensor(const kyrNewBufferEventData& image, shadingRefData& ref);

    CalibrationMode m_mode;
    LUTIdentifier m_table;
    kyrReferenceImgLoadMode m_loadMode;
    kyrHandle m_device;
    kyrCalibrationParams m_params;
};

// Channel count to the library's pixel format code (0, 1, 2), or -1.
int pixelFormatCode(uint32_t channels);

} // namespace KYR
