// Helpers of the file transfer functions shared with the calibration upload
// and the update file-type detection.
#pragma once

#include "kyrTypes.h"

namespace KYR {

// Whether the enumeration feature of the camera (remote device module)
// offers an entry of exactly that symbolic name.
bool isFeatureEnumerationAvailable(kyrHandle device, const char* featureName, const char* entryName);

// Whether a transfer accepts the device file name: an entry of the camera's
// "FileSelector" or one of the six built-in names.
bool isValidFileType(kyrHandle device, const char* fileType);

} // namespace KYR
