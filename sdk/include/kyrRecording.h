// Recording functions of the recording transport layer: start and stop
// recording, manage the catalogue of recordings and read recorded images.
// Each takes the handle of a device opened on the recording producer.
#pragma once

#include "kyrTypes.h"

namespace KYR {

// Catalogue figures. The first three fields are fixed by the producer
// interface; the rest is ours.
struct selvaneRecordsInfo {
    uint64_t totalSpace;
    uint64_t freeSpace;
    uint32_t recordCount;
    uint32_t selectedRecord; // 0xFFFFFFFF: none
    char catalogueName[64];
};

// Description of one recording.
struct selvaneRecordData {
    uint32_t index;
    uint32_t frameCount;
    uint32_t width;
    uint32_t height;
    uint32_t pixelFormat;
    uint32_t frameRate;
    uint64_t sizeBytes;
    char name[64];
};

// One image read from the selected recording; `data` belongs to the producer
// until kyrSelvaneFreeRecordImage.
struct selvaneRecordImage {
    uint8_t* data;
    uint64_t size;
    uint32_t width;
    uint32_t height;
    uint32_t pixelFormat;
    uint32_t frameIndex;
};

extern "C" {

// A producer code c other than 0 is answered as KYR_ERR_CUSTOM - c; a device
// that does not run on the recording producer gives KYR_ERR_SYSTEM_NOT_AVAILABLE,
// a producer that lacks the function KYR_ERR_FUNCTION_NOT_AVAILABLE.
KYR_API kyrErr kyrSelvaneStartRecording(kyrHandle device);
KYR_API kyrErr kyrSelvaneStopRecording(kyrHandle device);
KYR_API kyrErr kyrSelvaneOpenRecordings(kyrHandle device, selvaneRecordsInfo* info);
KYR_API kyrErr kyrSelvaneCloseRecordings(kyrHandle device);
KYR_API kyrErr kyrSelvaneClearAllRecordings(kyrHandle device);
KYR_API kyrErr kyrSelvaneGetRecordsInfo(kyrHandle device, selvaneRecordsInfo* info);
KYR_API kyrErr kyrSelvaneGetRecordingData(kyrHandle device, uint32_t index, selvaneRecordData* data);
KYR_API kyrErr kyrSelvaneSelectRecording(kyrHandle device, uint32_t index);
KYR_API kyrErr kyrSelvaneFreeRecordImage(kyrHandle device, selvaneRecordImage* image);
KYR_API kyrErr kyrSelvaneSetFrameRate(kyrHandle device, uint32_t frameRate);
KYR_API kyrErr kyrSelvaneSetRGBConversionEnabled(kyrHandle device, bool enabled);
// Answers the producer's own code unchanged.
KYR_API kyrErr kyrSelvaneReadRecording(kyrHandle device, selvaneRecordImage* image);
KYR_API bool kyrSelvaneIsRecordingAvailable(kyrHandle device);

} // extern "C"

} // namespace KYR
