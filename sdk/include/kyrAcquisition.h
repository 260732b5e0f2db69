// Data streams, events, image delivery, acquisition control and statistics.
#pragma once

#include "kyrTypes.h"

namespace KYR {

// Number of frames for the data streams; KYR_ACQUISITION_CONTINUOUS runs
// without end.
typedef uint32_t kyrAcquisitionMode;
// The largest uint32_t value is taken as the endless marker, so the highest finite frame count
// that can be asked for is 4294967294.
constexpr kyrAcquisitionMode KYR_ACQUISITION_CONTINUOUS = 0xFFFFFFFFu;

extern "C" {

KYR_API kyrErr kyrGetNumberOfDataStreams(kyrHandle device, uint32_t* count);
KYR_API kyrErr kyrGetDataStreamInfo(kyrHandle device, uint32_t index, kyrDataStreamInfo* info);
KYR_API kyrErr kyrGetDeviceDataStreamInfo(kyrHandle device, uint32_t index, kyrDataStreamInfo* info);
// Yields the stream handle that kyrCloseDataStream, kyrReleaseImage and
// kyrGetAcquisitionStatistics take; starting and stopping go by the device handle instead.
KYR_API kyrErr kyrCreateDataStream(kyrHandle device, uint32_t index, kyrHandle* stream, uint32_t bufferCount,
                                   size_t bufferSize);
KYR_API kyrErr kyrCloseDataStream(kyrHandle stream);
KYR_API kyrErr kyrCheckAndReallocBuffers(kyrHandle device);

KYR_API kyrErr kyrRegisterEvent(kyrHandle module, kyrEventType type, kyrHandle* event, kyrModuleLevel level);
KYR_API kyrErr kyrUnregisterEvent(kyrHandle event);
KYR_API kyrErr kyrEventKill(kyrHandle event);
KYR_API kyrErr kyrWaitForEvent(kyrHandle event, uint64_t timeoutMs, kyrEventData** data);
// The timeout comes last here but second in kyrWaitForEvent.
KYR_API kyrErr kyrGetNextImage(kyrHandle event, kyrNewBufferEventData** data, uint64_t timeoutMs);
// Takes the stream's handle, not the event's that delivered the image, so a grab loop has to keep
// both.
KYR_API kyrErr kyrReleaseImage(kyrHandle stream, const kyrNewBufferEventData* data);

// The mode is a plain uint32_t, so the compiler accepts any integer: -1 converts to 0xFFFFFFFF and
// means continuous.
KYR_API kyrErr kyrStartAcquisition(kyrHandle device, kyrAcquisitionMode mode);
KYR_API kyrErr kyrStopAcquisition(kyrHandle device);
KYR_API kyrErr kyrAbortAcquisition(kyrHandle device);
KYR_API kyrErr kyrGetAcquisitionStatistics(kyrHandle stream, kyrAcquistionStatistics* statistics);

} // extern "C"

} // namespace KYR
