// Library-internal operations behind the data-stream, event and acquisition
// functions: buffer creation and removal, payload sizes, the remembered wait
// time-outs of new-buffer events and the wait for a finished camera stop.
// The scan functions use them as well.
#pragma once

#include "kyrTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace GenTLCpp {
class DataStream;
class Device;
} // namespace GenTLCpp

namespace KYR {

// First time-out (ms) each new-buffer event was waited with, by event handle.
// Read by the stop of acquisition to know how long the camera may take.
KYR_API extern std::map<kyrHandle, uint64_t> newBufferEventTimeOut;
KYR_API extern std::mutex mapMutex;

// Opens `count` buffers of `size` bytes (0: the stream's payload size) on a
// stored data stream, announces and queues them, then runs the buffer hook.
// `records` supplies the delivery records to reuse, one per buffer.
kyrErr createBuffers(kyrHandle stream, uint32_t count, size_t size, std::vector<kyrNewBufferEventData*>& records);
kyrErr allocateBuffers(const std::shared_ptr<GenTLCpp::DataStream>& stream, kyrHandle streamHandle, uint32_t count,
                       size_t size, std::vector<kyrNewBufferEventData*>& records);
// Flushes and revokes every buffer of the stream and drops their handles; the
// revoked buffers' records are appended to `records`.
kyrErr removeAllBuffersFromStream(kyrHandle stream, std::vector<kyrNewBufferEventData*>& records);
kyrErr getPayloadSizeFromDataStream(kyrHandle stream, size_t& size);
kyrErr getPayloadSize(size_t& size, const std::shared_ptr<GenTLCpp::Device>& device,
                      const std::shared_ptr<GenTLCpp::DataStream>& stream);
kyrErr checkBufferSizeAndRecreate(kyrHandle stream);

// Polls the camera's stop register until it reports the stop as done, for up
// to the largest remembered time-out of the stream's events. 0 when the stop
// completed or no wait applies, -108 on time-out, else the read's error.
kyrErr waitUntillAcquisitionStopExecuted(kyrHandle device, kyrHandle stream);

// Address of the camera register that reads 1 while a stop is executing.
constexpr uint64_t ACQUISITION_STOP_REG = 0xAA00;

namespace acq {

// Bits per pixel of a PFNC code (its size field; unusual sizes count as 8).
uint32_t bitsPerPixel(uint32_t pixelFormat);
// Colour channels of a PFNC code.
uint32_t channelCount(uint32_t pixelFormat);
// Width x bits / 8, computed in single precision as the interface always did.
uint32_t bytesPerLine(uint32_t width, uint32_t pixelFormat);

// The feature accesses of the stream and acquisition functions, through the
// SDK's typed feature functions.
kyrErr readIntFeature(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t& value);
kyrErr writeIntFeature(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t value);
kyrErr executeCommand(kyrHandle handle, const char* name, kyrModuleLevel level);

// Whether the device's producer is the one named (KnownTL: 0 Sensor to
// Image, 1 Kithara, 2 the recording producer); false when it cannot be told.
bool isKnownProducer(kyrHandle device, int which);

} // namespace acq

} // namespace KYR
