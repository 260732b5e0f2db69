// File transfer with the device and update file-type detection.
#pragma once

#include "kyrTypes.h"

namespace KYR {

struct kyrDownloadParams {
    const char* fileName; // local file that is sent
    const char* fileType; // device file: an entry of the camera's "FileSelector"
    uint32_t options;     // not read by the download
};

struct kyrUploadParams {
    const char* fileName; // local file that is written
    const char* fileType; // device file: an entry of the camera's "FileSelector"
    uint32_t options;     // bit 0: do not compare the checksum of the data read
};

extern "C" {

KYR_API kyrErr kyrFileDownloadToDeviceEx(kyrHandle device, kyrHandle localDevice, kyrDownloadParams params,
                                         uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback,
                                         kyrMemTransferUserData* userData);
KYR_API kyrErr kyrFileDownloadToDevice(kyrHandle device, kyrHandle localDevice, const char* fileName,
                                       const char* fileType, uint64_t heartbeatTimeout,
                                       kyrMemTransferCallbackFunc callback, kyrMemTransferUserData* userData);
KYR_API kyrErr kyrFileUploadFromDeviceEx(kyrHandle device, kyrHandle localDevice, kyrUploadParams params,
                                         uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback,
                                         kyrMemTransferUserData* userData);
KYR_API kyrErr kyrFileUploadFromDevice(kyrHandle device, kyrHandle localDevice, const char* fileName,
                                       const char* fileType, uint64_t heartbeatTimeout,
                                       kyrMemTransferCallbackFunc callback, kyrMemTransferUserData* userData);

// Names the "FileSelector" entry under which a file on the computer has to
// be written to the device.
KYR_API kyrErr kyrGetUpdateFileType(kyrHandle device, const char* fileName, char* fileType, size_t fileTypeSize);

} // extern "C"

} // namespace KYR
