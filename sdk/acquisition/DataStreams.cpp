// Data streams of a device and their buffers: counting and naming streams,
// opening a stream with its announced and queued buffers, re-creating the
// buffers when the payload size changed, closing a stream.
#include "acquisition/LibraryRecords.h"
#include "acquisition/StreamOperations.h"

#include "core/HandleMap.h"
#include "discovery/DeviceConfiguration.h"
#include "core/Log.h"
#include "core/SafeString.h"
#include "kyrAcquisition.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"

#include <GenTL.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace KYR {

namespace {

// Ties GenTL streams and buffers to handles: an opened stream is stored under its device, and its
// buffers are stored under the stream. Each buffer is announced with a kyrNewBufferEventData
// record as its user pointer; the record receives the buffer's handle before the buffer is queued
// and comes back when the buffer is revoked. Re-creation relies on that round trip: it discards
// the queues, revokes the buffers and announces new ones with the collected records. A buffer size
// of 0 is resolved from the producer, the stream or the device. Closing a stream also erases its
// events' time-outs, which are guarded by mapMutex.
std::string deviceDisplayName(const std::shared_ptr<GenTLCpp::Device>& device)
{
    try {
        return device->getDisplayName();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

// Used in log lines of failure paths, where a second exception would hide the first; the
// placeholder keeps the original error on its way.
std::string streamIdOf(const std::shared_ptr<GenTLCpp::DataStream>& stream)
{
    try {
        return stream->getID();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

// The id of the stream at `index`, or the lookup's error.
kyrErr streamIdAt(kyrHandle deviceHandle, uint32_t index, std::string& id)
{
    std::shared_ptr<GenTLCpp::Device> device;
    const kyrErr err = HandleMap::getInstance()->getObj(deviceHandle, device);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Device not found!";
        return err;
    }
    try {
        const std::vector<std::string> ids = device->getDataStreamIDs();
        // The index counts from 0, so with two streams 0 and 1 are valid and 2 gives
        // KYR_ERR_NOT_FOUND. The output id is written only on success.
        if (index >= ids.size()) {
            return KYR_ERR_NOT_FOUND;
        }
        id = ids[index];
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get data stream information for device: [" << deviceDisplayName(device)
                   << "]. Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    }
}

// Bytes of memory the machine has, 0 when it cannot be told.
uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot give, which must be caught before the casts to
    // unsigned would make it huge.
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    const uint64_t p = static_cast<uint64_t>(pages);
    const uint64_t s = static_cast<uint64_t>(pageSize);
    // The division tests for overflow without causing it, and an overflowing product is capped.
    // With 4194304 pages of 4096 bytes the result is 17179869184, or 16 GiB.
    return p > UINT64_MAX / s ? UINT64_MAX : p * s;
}

// Whether `count` buffers of `size` bytes, with their records, could fit in
// the machine's memory at all. A request beyond it would allocate for a long
// time and then fail, or drive the machine into swapping.
bool buffersCanFit(uint32_t count, size_t size, uint64_t& needed)
{
    const uint64_t each = static_cast<uint64_t>(size) + sizeof(kyrNewBufferEventData);
    // Two wraps are excluded before the multiplication: a sum that wrapped is smaller than size,
    // and a product would wrap if one share exceeds UINT64_MAX / count. The count > 0 test also
    // guards the division. UINT64_MAX in needed then tells the caller that the real number is not
    // representable.
    if (each < size || (count > 0 && each > UINT64_MAX / count)) {
        needed = UINT64_MAX;
        return false;
    }
    needed = each * count;
    const uint64_t available = physicalMemory();
    // An unknown amount of memory lets the request through. The comparison is with the installed
    // memory, not with what is free, so passing it does not promise that the allocation succeeds.
    return available == 0 || needed <= available;
}

// Shared ending of the handlers for std::exception: it logs under the given context and gives them
// the code to return.
kyrErr unknownFailure(const char* context, const std::exception& e)
{
    KLOG_ERROR << context << " Error: " << e.what();
    return KYR_ERR_UNKNOWN;
}

} // namespace

// ---------------------------------------------------------------- internal operations

kyrErr getPayloadSize(size_t& size, const std::shared_ptr<GenTLCpp::Device>& device,
                      const std::shared_ptr<GenTLCpp::DataStream>& stream)
{
    size_t streamSize = 0;
    if (stream && stream->definesPayloadSize()) {
        streamSize = stream->getPayloadSize();
    }
    // The device arrives as an object, while features are read by handle, hence the reverse lookup
    // in the handle map.
    kyrHandle deviceHandle = device ? HandleMap::getInstance()->findHandleOf(device.get()) : KYR_EMPTY_HANDLE;
    if (deviceHandle == KYR_EMPTY_HANDLE) {
        deviceHandle = static_cast<kyrHandle>(static_cast<int64_t>(KYR_ERR_NOT_FOUND));
    }
    int64_t payload = 0;
    const kyrErr err = acq::readIntFeature(deviceHandle, "PayloadSize", KYR_REMOTE_DEVICE_MODULE, payload);
    if (err != KYR_SUCCESS || payload == 0) {
        KLOG_ERROR << "Failed to get PayloadSize feature from device! Error: " << static_cast<int32_t>(err);
    }
    // A size defined by the stream wins over the device's feature. A negative feature value
    // becomes 0 instead of wrapping to a huge size. For example, a stream size of 0 and a payload
    // of 1920000 give 1920000.
    size = streamSize != 0 ? streamSize : static_cast<size_t>(payload > 0 ? payload : 0);
    return err;
}

// Asks in order of precedence: the BufferSize feature of the stream for one recognised producer,
// then the stream's own payload size, then the device's PayloadSize. With an unknown handle the
// size is left as the caller set it.
kyrErr getPayloadSizeFromDataStream(kyrHandle streamHandle, size_t& size)
{
    std::shared_ptr<GenTLCpp::DataStream> stream;
    const kyrErr err = HandleMap::getInstance()->getObj(streamHandle, stream);
    if (err != KYR_SUCCESS) {
        return err;
    }
    size = 0;
    std::shared_ptr<GenTLCpp::Device> device = stream->getParent();
    const kyrHandle deviceHandle = device ? HandleMap::getInstance()->findHandleOf(device.get()) : KYR_EMPTY_HANDLE;
    if (deviceHandle != KYR_EMPTY_HANDLE && acq::isKnownProducer(deviceHandle, 2)) {
        int64_t bufferSize = 0;
        // A failed read or a value that is not positive leaves size at 0, which sends the search
        // on to getPayloadSize.
        if (acq::readIntFeature(streamHandle, "BufferSize", KYR_STREAM_MODULE, bufferSize) == KYR_SUCCESS &&
            bufferSize > 0) {
            size = static_cast<size_t>(bufferSize);
        }
    }
    if (size != 0) {
        return KYR_SUCCESS;
    }
    return getPayloadSize(size, device, stream);
}

// Announces and queues count buffers, using the given records first and making new ones when they
// run out. With count 5 and three records, buffers 0 to 2 reuse records and 3 and 4 get fresh
// ones. The records vector itself is not extended.
kyrErr allocateBuffers(const std::shared_ptr<GenTLCpp::DataStream>& stream, kyrHandle streamHandle, uint32_t count,
                       size_t size, std::vector<kyrNewBufferEventData*>& records)
{
    KLOG_INFO << "allocate Buffers: [" << count << "] Size: [" << size << "]";
    if (count == 0) {
        return KYR_SUCCESS;
    }
    // Every buffer is tried; the first failure is reported, not hidden by a
    // later success.
    kyrErr result = KYR_SUCCESS;
    for (uint32_t i = 0; i < count; ++i) {
        kyrNewBufferEventData* record =
            i < records.size() ? records[i] : LibraryRecords::instance().make(stream->getParent());
        try {
            // The record is passed as the buffer's user pointer. removeAllBuffersFromStream gets
            // it back from revokeBuffer and casts it to the same type, so nothing else may be
            // passed here.
            std::shared_ptr<GenTLCpp::Buffer> buffer = stream->allocAndAnnounceBuffer(size, record);
            if (!buffer) {
                KLOG_ERROR << "Failed to create buffer for stream with ID: [" << streamIdOf(stream)
                           << "] Error: Buffer object was NULL";
                if (result == KYR_SUCCESS) {
                    result = KYR_ERR_UNKNOWN;
                }
                continue;
            }
            kyrHandle bufferHandle = KYR_EMPTY_HANDLE;
            const kyrErr stored = HandleMap::getInstance()->storeForDevice(streamHandle, buffer, bufferHandle);
            if (stored != KYR_SUCCESS) {
                KLOG_ERROR << "Failed to create buffer for stream with ID: [" << streamIdOf(stream)
                           << "] Error: the buffer could not be stored. " << errForLog(stored);
                // A buffer without a handle could not be found again by
                // removeAllBuffersFromStream, which works from the handle map, so it is revoked at
                // once.
                stream->revokeBuffer(buffer);
                if (result == KYR_SUCCESS) {
                    result = stored;
                }
                continue;
            }
            // Must be set before the buffer is queued: once queued, the buffer can be filled and
            // reported, and its record has to name it by then.
            record->bufferHandle = bufferHandle;
            const kyrErr queued = gcErrToKYRErr(stream->queueBuffer(buffer, false));
            if (queued != KYR_SUCCESS && result == KYR_SUCCESS) {
                result = queued;
            }
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to create buffer for stream with ID: [" << streamIdOf(stream)
                       << "] Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
    }
    return result;
}

// A size of 0 asks for the current payload size to be looked up. A count of 0 is valid: no buffer
// is made, and afterBufferCreation still runs.
kyrErr createBuffers(kyrHandle streamHandle, uint32_t count, size_t size, std::vector<kyrNewBufferEventData*>& records)
{
    std::shared_ptr<GenTLCpp::DataStream> stream;
    kyrErr err = HandleMap::getInstance()->getObj(streamHandle, stream);
    if (err != KYR_SUCCESS) {
        return KYR_ERR_NOT_FOUND;
    }
    if (size == 0) {
        err = getPayloadSizeFromDataStream(streamHandle, size);
        if (err != KYR_SUCCESS) {
            return err;
        }
    }
    uint64_t needed = 0;
    // Checked before the first allocation, so a refused request leaves the stream without a
    // partial set of buffers.
    if (!buffersCanFit(count, size, needed)) {
        KLOG_ERROR << "Cannot create " << count << " buffers of " << size << " bytes for the data stream: they need "
                   << (needed == UINT64_MAX ? std::string("more than 2^64") : std::to_string(needed))
                   << " bytes, the machine has " << physicalMemory() << " bytes of memory.";
        return KYR_ERR_OUT_OF_MEMORY;
    }
    err = allocateBuffers(stream, streamHandle, count, size, records);
    if (err == KYR_SUCCESS) {
        afterBufferCreation(streamHandle); // its result is not ours to report
    }
    return err;
}

// Takes the buffers off the stream and appends their records to the caller's vector. The records
// are handed over as plain pointers and are not deleted here, so that they can be announced again.
kyrErr removeAllBuffersFromStream(kyrHandle streamHandle, std::vector<kyrNewBufferEventData*>& records)
{
    HandleMap* map = HandleMap::getInstance();
    std::shared_ptr<GenTLCpp::DataStream> stream;
    if (map->getObj(streamHandle, stream) != KYR_SUCCESS) {
        return KYR_ERR_NOT_FOUND;
    }
    // A stream that never got buffers has no buffer list: nothing to remove.
    std::vector<kyrHandle> bufferHandles;
    map->getAllObjHandles(streamHandle, HandleObj_Buffer, bufferHandles);
    kyrErr result = KYR_SUCCESS;

    // The id is fetched once for the messages below; failing to get it does not hold up the
    // removal.
    std::string id = "Unknown";
    try {
        id = stream->getID();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get the data stream ID. Error: " << e.what();
    }
    try {
        // GenTL does not let a buffer be revoked while it is in a queue, so the queues are
        // discarded first. A failed flush does not end the function, and the revokes are still
        // tried.
        const int32_t code = stream->flushQueue(GenTL::ACQ_QUEUE_ALL_DISCARD);
        if (code != GenTL::GC_ERR_SUCCESS) {
            KLOG_WARNING << "Error during flush of queues for data stream: [" << id << "] Error: " << code;
            result = gcErrToKYRErr(code);
        }
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Failed to flush queues on data stream! Error: [" << e.errorCode << "] " << e.what();
    }
    for (kyrHandle bufferHandle : bufferHandles) {
        std::shared_ptr<GenTLCpp::Buffer> buffer;
        if (map->getObj(bufferHandle, buffer) != KYR_SUCCESS) {
            continue;
        }
        try {
            void* user = stream->revokeBuffer(buffer);
            // The handle goes only after the revoke returned. If the revoke throws, the buffer
            // keeps its handle and stays reachable through the map, and the loop moves on to the
            // next one.
            map->removeObj(bufferHandle);
            if (user != nullptr) {
                records.push_back(static_cast<kyrNewBufferEventData*>(user));
            }
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to revoke buffer from data stream: Stream ID: [" << id << "] Error: " << e.what();
        }
    }
    return result;
}

kyrErr checkBufferSizeAndRecreate(kyrHandle streamHandle)
{
    size_t payload = 0;
    kyrErr err = getPayloadSizeFromDataStream(streamHandle, payload);
    if (err != KYR_SUCCESS) {
        return err;
    }
    // Without a known payload size there is nothing to compare with, so the existing buffers are
    // kept.
    if (payload == 0) {
        return KYR_SUCCESS;
    }
    std::vector<std::shared_ptr<GenTLCpp::Buffer>> buffers;
    err = HandleMap::getInstance()->getAllObjs(streamHandle, buffers);
    if (err != KYR_SUCCESS || buffers.empty()) {
        // A stream without buffers has nothing to re-create.
        return HandleMap::getInstance()->findHandle(streamHandle) ? KYR_SUCCESS : err;
    }
    // One buffer stands for the rest, because createBuffers gives the buffers of a call the same
    // size. Any difference counts, so buffers that are too large are replaced as well.
    if (buffers.front()->getSize() == payload) {
        return KYR_SUCCESS;
    }
    KLOG_WARNING << "Size of allocated buffers is diffrent from the require size, reallocating them.";
    std::vector<kyrNewBufferEventData*> records;
    removeAllBuffersFromStream(streamHandle, records);
    // The number of collected records sets the number of new buffers. Four buffers of 1000000
    // bytes with a payload of 2000000 give four records, and then four buffers of 2000000 bytes
    // that carry the same four records, so pointers to them stay valid.
    return createBuffers(streamHandle, static_cast<uint32_t>(records.size()), payload, records);
}

// ---------------------------------------------------------------- exported functions

extern "C" {

kyrErr kyrGetNumberOfDataStreams(kyrHandle deviceHandle, uint32_t* count)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (count == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // Declared outside the try block so that the handler can name the device in its message.
    std::shared_ptr<GenTLCpp::Device> device;
    try {
        const kyrErr err = HandleMap::getInstance()->getObj(deviceHandle, device);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Device not found!";
            return err;
        }
        *count = static_cast<uint32_t>(device->getDataStreamIDs().size());
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get the number of data streams for device: [" << deviceDisplayName(device)
                   << "]. Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        return unknownFailure("Failed to get the number of data streams.", e);
    }
}

kyrErr kyrGetDataStreamInfo(kyrHandle deviceHandle, uint32_t index, kyrDataStreamInfo* info)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (info == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // Cleared before the lookup, so an index out of range leaves an empty structure rather than
    // old contents.
    std::memset(info, 0, sizeof(*info));
    try {
        std::string id;
        const kyrErr err = streamIdAt(deviceHandle, index, id);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // The id serves as the name too; both copies are cut to the size of their fields.
        boundedCopy(info->streamId, id.c_str());
        boundedCopy(info->streamName, id.c_str());
        info->index = index;
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        return unknownFailure("Failed to get data stream information.", e);
    }
}

kyrErr kyrGetDeviceDataStreamInfo(kyrHandle deviceHandle, uint32_t index, kyrDataStreamInfo* info)
{
    // Does the initialisation and null checks as well, so info can be used without a test after it
    // succeeded.
    const kyrErr err = kyrGetDataStreamInfo(deviceHandle, index, info);
    if (err != KYR_SUCCESS) {
        return err;
    }
    try {
        // The suffix makes ids unique across devices; the whole text is
        // copied again so that the field limit applies to the longer text.
        std::string id;
        // The id is looked up again because the copy in info may already be cut; that copy serves
        // only as a fallback. On device handle 12 an id "Stream0" becomes "Stream0D12".
        if (streamIdAt(deviceHandle, index, id) != KYR_SUCCESS) {
            id = info->streamId;
        }
        const std::string text = id + "D" + std::to_string(deviceHandle);
        boundedCopy(info->streamId, text.c_str());
        boundedCopy(info->streamName, text.c_str());
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        return unknownFailure("Failed to get data stream information.", e);
    }
}

// Opens the stream, stores it under the device and then creates its buffers. If only the buffers
// fail, the error is returned while the stream stays open and streamOut keeps its handle, so the
// caller still has to close it.
kyrErr kyrCreateDataStream(kyrHandle deviceHandle, uint32_t index, kyrHandle* streamOut, uint32_t bufferCount,
                           size_t bufferSize)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (streamOut == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        HandleMap* map = HandleMap::getInstance();
        std::shared_ptr<GenTLCpp::Device> device;
        kyrErr err = map->getObj(deviceHandle, device);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Device not found!";
            return err;
        }
        // The name is needed only for the messages below, so failing to get it is a warning and
        // the stream is opened regardless.
        std::string name = "Unknown";
        try {
            name = device->getDisplayName();
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_WARNING << "Failed to get the device display name! Error: " << e.what();
        }
        std::shared_ptr<GenTLCpp::DataStream> stream;
        try {
            stream = device->openDataStream(index);
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to open data stream id from TL for device! Requested index: [" << index
                       << "] Device: [" << name << "] Error: " << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
        if (!stream) {
            KLOG_ERROR << "Failed to open data stream id from TL for device! Requested index: [" << index
                       << "] Device: [" << name << "]";
            return KYR_ERR_UNKNOWN;
        }
        kyrHandle streamHandle = KYR_EMPTY_HANDLE;
        // From here the stream has a handle, which createBuffers needs because it finds the stream
        // through the map and stores the buffers under it.
        err = map->storeForDevice(deviceHandle, stream, streamHandle);
        if (err != KYR_SUCCESS) {
            return err;
        }
        *streamOut = streamHandle;
        afterDataStreamOpen(deviceHandle, streamHandle); // settings file; result ignored
        KLOG_INFO << "Create buffers No: [" << bufferCount << "] Size: [" << bufferSize << "]";
        std::vector<kyrNewBufferEventData*> records;
        const kyrErr created = createBuffers(streamHandle, bufferCount, bufferSize, records);
        if (created != KYR_SUCCESS && !stream->isOpen()) {
            // The device was closed meanwhile and the stream with it: its
            // handle goes too, so that a failed create leaves the caller
            // nothing to close and keeps no closed device alive.
            map->removeObj(streamHandle);
            *streamOut = KYR_EMPTY_HANDLE;
        }
        return created;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to create data stream. Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        return unknownFailure("Failed to create data stream.", e);
    }
}

// Releases in the order buffers, stream, event time-outs, handle. A failure in one step is logged
// and remembered, but the handle is given up in any case, so the caller must not use it again even
// after an error.
kyrErr kyrCloseDataStream(kyrHandle streamHandle)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (streamHandle == KYR_EMPTY_HANDLE) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    HandleMap* map = HandleMap::getInstance();
    kyrErr result = KYR_SUCCESS;
    try {
        std::shared_ptr<GenTLCpp::DataStream> stream;
        result = map->getObj(streamHandle, stream);
        if (result == KYR_SUCCESS) {
            std::vector<kyrNewBufferEventData*> records;
            // The buffers have to be revoked while the stream is still open. The collected records
            // are not used again here; only the vector of pointers goes away.
            result = removeAllBuffersFromStream(streamHandle, records);
            // A separate try block, so that a close that throws still lets the event time-outs be
            // cleared below.
            try {
                stream->close();
            } catch (const GenTLCpp::GenTLException& e) {
                KLOG_ERROR << "Data stream close failed: Stream ID: [" << streamIdOf(stream) << "] Error: " << e.what();
                result = gcErrToKYRErr(e.errorCode);
            }
        }
        // The events registered on the stream go with it.
        std::vector<kyrHandle> events;
        // Has to happen before the stream's handle is removed, since the events are looked up
        // through it. Their entries would otherwise remain in the shared time-out map after the
        // stream is gone.
        map->getAllObjHandles(streamHandle, HandleObj_Event, events);
        {
            std::lock_guard<std::mutex> lock(mapMutex);
            for (kyrHandle event : events) {
                newBufferEventTimeOut.erase(event);
            }
        }
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Data stream close failed. Error: " << e.what();
        result = gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        result = unknownFailure("Data stream close failed.", e);
    }
    // Stands outside the try block, so it also runs after an exception or a failed lookup.
    map->removeObj(streamHandle);
    return result;
}

// Goes through the device's open streams and replaces the buffers of those whose payload size no
// longer matches. Streams already fitting are left untouched, so calling it without a change costs
// only the size queries.
kyrErr kyrCheckAndReallocBuffers(kyrHandle deviceHandle)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    try {
        HandleMap* map = HandleMap::getInstance();
        std::vector<std::shared_ptr<GenTLCpp::DataStream>> streams;
        kyrErr result = map->getAllObjs(deviceHandle, streams);
        if (result != KYR_SUCCESS) {
            return result;
        }
        for (const auto& stream : streams) {
            if (!stream || !stream->isOpen()) {
                continue;
            }
            // Caught for each stream, so a GenTL exception on one does not keep the others from
            // being checked.
            try {
                result = checkBufferSizeAndRecreate(map->findHandleOf(stream.get()));
            } catch (const GenTLCpp::GenTLException& e) {
                KLOG_ERROR << "Failed to reallocate buffers as the configuration is changed! Error: " << e.what();
                result = gcErrToKYRErr(e.errorCode);
            }
        }
        return result;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to reallocate buffers as the configuration is changed! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        return unknownFailure("Failed to reallocate buffers as the configuration is changed!", e);
    }
}

} // extern "C"

} // namespace KYR
