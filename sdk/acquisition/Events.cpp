// Events and image delivery: registering new-buffer, error and module
// events, waiting for them, handing delivered buffers back to the producer,
// ending waits from another thread.
#include "acquisition/StreamOperations.h"

#include "core/Conversions.h"
#include "core/HandleMap.h"
#include "core/Log.h"
#include "kyrAcquisition.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLEvent.h"
#include "gentl/TLNewBufferEvent.h"

#include <GenTL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace KYR {

namespace {

// EVENT_NEW_BUFFER_DATA holds two pointers, 2 x 8 bytes in a 64-bit build. fillDelivery copies
// this many bytes out of the struct, so the value must not exceed its size.
constexpr uint64_t NEW_BUFFER_DATA_SIZE = 16;

// When the map knows no handle for the module, or module is null, the result is KYR_ERR_NOT_FOUND
// cast to a handle, not KYR_EMPTY_HANDLE. Going through int64_t keeps the sign of the code when it
// is widened.
kyrHandle handleOrNotFound(const GenTLCpp::BaseModule* module)
{
    const kyrHandle handle = module ? HandleMap::getInstance()->findHandleOf(module) : KYR_EMPTY_HANDLE;
    return handle != KYR_EMPTY_HANDLE ? handle : static_cast<kyrHandle>(static_cast<int64_t>(KYR_ERR_NOT_FOUND));
}

// kyrRegisterEvent puts the record pointer itself into the event's user data, so this is a plain
// cast back. It gives null once kyrUnregisterEvent has cleared the slot.
kyrEventData* recordOf(const GenTLCpp::Event& event)
{
    return reinterpret_cast<kyrEventData*>(event.getUserData());
}

void freeRecord(kyrEventData* record)
{
    if (record != nullptr) {
        delete[] record->eventData;
        delete[] record->valueText;
        delete record;
    }
}

// The records of error and module events. A record is freed when its event is
// unregistered, or once the event itself is gone because its handle was
// dropped with its stream or device (checked at every registration). The
// registry is never destroyed, so records still in use at exit stay valid.
class EventRecords {
public:
    static EventRecords& instance()
    {
        static auto* records = new EventRecords();
        return *records;
    }

    void adopt(const std::shared_ptr<GenTLCpp::Event>& event, kyrEventData* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sweeping under the lock already held drops dead records before a new one joins, so the
        // list does not grow with every event ever registered.
        sweep();
        entries_.emplace_back(event, record);
    }

    // Forgets the record; the caller frees it.
    void release(kyrEventData* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // The entry must be gone before the caller frees the record, or a later sweep would
            // free it a second time. A record that was never adopted matches nothing, which lets
            // the failure paths of kyrRegisterEvent call this at any point.
            if (it->second == record) {
                entries_.erase(it);
                return;
            }
        }
    }

private:
    // Needs mutex_ held by the caller; std::mutex is not recursive, so it must not be locked here
    // again.
    void sweep()
    {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.expired()) {
                freeRecord(it->second);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    // The weak_ptr lets the registry notice that an event is gone without keeping it alive itself.
    std::vector<std::pair<std::weak_ptr<GenTLCpp::Event>, kyrEventData*>> entries_;
};

// The numeric id of an event's data; 0 when the producer cannot tell it. A
// producer that has no such id for an event (new-buffer events have none)
// is not asked again for every delivery.
uint64_t numericId(GenTLCpp::Event& event, const void* data, size_t size)
{
    if (event.numericIdRefused()) {
        return 0;
    }
    try {
        return event.getDataNumID(data, size);
    } catch (const GenTLCpp::NotImplementedException&) {
        // Only this exception sets the flag. Any other failure also yields 0, but the producer is
        // asked again at the next event.
        event.setNumericIdRefused();
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void fillValueText(GenTLCpp::Event& event, kyrEventData& record, size_t size)
{
    std::string text;
    try {
        text = event.getDataValue(record.eventData, size);
    } catch (const std::exception&) {
        return;
    }
    // Cuts the text at its first zero byte, so padding after it does not count: 4 bytes holding o,
    // k and two zeros leave a length of 2.
    text.resize(std::strlen(text.c_str()));
    if (record.valueText == nullptr || record.valueTextLength != text.size()) {
        delete[] record.valueText;
        record.valueText = new char[text.size() + 1];
        record.valueTextLength = text.size();
    }
    std::memcpy(record.valueText, text.c_str(), text.size() + 1);
}

// Thrown while a delivered buffer is being examined, this ends in the catch of waitForNewBuffer,
// which queues the buffer again and returns KYR_ERR_INVALID_BUFFER.
[[noreturn]] void refuseBuffer(const std::string& why)
{
    throw GenTLCpp::InvalidBufferException(why, GenTL::GC_ERR_INVALID_BUFFER);
}

// What the producer reports of a delivered buffer must lie within the memory
// the buffer was announced with: a base address, a size no larger than that
// memory, and an image (width x height at the format's bits per pixel) no
// larger than the size. Anything else is refused, naming the producer's
// figure, before the record is touched.
void checkBufferFacts(const GenTLCpp::Buffer& buffer, uint64_t base, uint64_t size, uint64_t width, uint64_t height,
                      uint32_t pixelFormat)
{
    const uint64_t announced = buffer.getAnnouncedSize();
    if (base == 0) {
        refuseBuffer("the producer reports no base address for the buffer (BUFFER_INFO_BASE is 0)");
    }
    if (size > announced) {
        refuseBuffer("the producer reports a buffer size (BUFFER_INFO_SIZE) of " + std::to_string(size) +
                     " bytes, more than the " + std::to_string(announced) + " bytes the buffer was announced with");
    }
    const uint64_t bits = acq::bitsPerPixel(pixelFormat);
    const auto image = [&] {
        return std::to_string(width) + " x " + std::to_string(height) + " pixels of " + std::to_string(bits) +
               " bits (BUFFER_INFO_WIDTH, BUFFER_INFO_HEIGHT)";
    };
    // Each bound is checked before the next product is formed, so nothing
    // overflows: a line's bytes first, then the lines.
    if (width > UINT32_MAX || height > UINT32_MAX || width * bits / 8 > std::min<uint64_t>(size, UINT32_MAX)) {
        refuseBuffer("the producer reports an image of " + image() + ", wider than the buffer's " +
                     std::to_string(size) + " bytes");
    }
    // The cast loses nothing, since width was held to UINT32_MAX above.
    const uint64_t line = acq::bytesPerLine(static_cast<uint32_t>(width), pixelFormat);
    // Dividing avoids the product line x height, and a line of 0 bytes must not become the
    // divisor. With a size of 1000 and lines of 300 bytes, 1000 / 300 gives 3, so 3 lines pass and
    // 4 are refused.
    if (line != 0 && height > size / line) {
        refuseBuffer("the producer reports an image of " + image() + ", which takes " + std::to_string(line * height) +
                     " bytes, more than the buffer's " + std::to_string(size) + " bytes");
    }
}

// Fills the delivered buffer's record. Throws on a failed producer query and
// on buffer facts that reach past the buffer's memory (the record is then
// left as it was).
void fillDelivery(GenTLCpp::Buffer& buffer, const GenTLCpp::DataStream& stream, kyrNewBufferEventData& record,
                  const GenTL::EVENT_NEW_BUFFER_DATA& data, GenTLCpp::Event& event)
{
    // Gathers the producer's figures in locals first: a buffer query may throw, and what
    // checkBufferFacts refuses must not reach the record.
    const uint64_t eventId = numericId(event, &data, NEW_BUFFER_DATA_SIZE);
    const uint64_t base = buffer.getBase();
    const uint64_t frameId = buffer.getFrameID();
    const uint32_t pixelFormat = static_cast<uint32_t>(buffer.getPixelFormat());
    const uint64_t height = buffer.getHeight();
    const uint64_t width = buffer.getWidth();
    const uint64_t size = buffer.getSize();
    checkBufferFacts(buffer, base, size, width, height, pixelFormat);

    if (record.eventData == nullptr || record.eventDataSize != NEW_BUFFER_DATA_SIZE) {
        delete[] record.eventData;
        // Cleared before the allocation: if new throws, the record holds null instead of a freed
        // pointer, and the next delivery allocates afresh.
        record.eventData = nullptr;
        record.eventData = new uint8_t[NEW_BUFFER_DATA_SIZE];
    }
    std::memcpy(record.eventData, &data, NEW_BUFFER_DATA_SIZE);
    record.eventDataSize = NEW_BUFFER_DATA_SIZE;
    record.eventId = eventId;
    // Points into the buffer's own memory, no copy is made. Once kyrReleaseImage has queued the
    // buffer, the producer may overwrite these bytes.
    record.imageData = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(base));
    // An alias of eventData, so it must not be freed on its own and has to be set again whenever
    // eventData is replaced.
    record.newBufferData = record.eventData;
    record.frameId = frameId;
    record.imageInfo.pixelFormat = pixelFormat;
    record.imageInfo.height = static_cast<uint32_t>(height);
    record.imageInfo.width = static_cast<uint32_t>(width);
    record.imageInfo.bytesPerLine = acq::bytesPerLine(record.imageInfo.width, record.imageInfo.pixelFormat);
    record.imageInfo.channels = acq::channelCount(record.imageInfo.pixelFormat);
    record.moduleHandle = handleOrNotFound(&stream);
    record.moduleLevel = KYR_STREAM_MODULE;
    record.imageDataSize = size;
    // The time is that of the host's system clock when the record is filled, not the camera's, and
    // it can jump when that clock is set.
    const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
    record.timestampNs = now;
    record.timestampMs = now / 1000000u;
    const uint64_t filled = buffer.getSizeFilled();
    buffer.accumulateDeliveredDataSize(size);
    // Both values are unsigned, so without the test a filled size above the buffer size would wrap
    // to a huge loss. A size of 1000 with 900 filled adds 100; 1000 with 1200 adds 0.
    buffer.accumulateLostDataSize(size > filled ? size - filled : 0);
    record.eventType = KYR_EVT_NEWIMAGEDATA;
}

// The first try waits and finds the buffer, the second fills its record. From the second on a
// delivered buffer is held, so a failure there has to queue it again or the stream would lose it.
// On success out points to the record in the buffer's user data, which the next delivery of the
// same buffer overwrites.
kyrErr waitForNewBuffer(kyrHandle eventHandle, const std::shared_ptr<GenTLCpp::Event>& event, uint64_t timeoutMs,
                        kyrEventData** out)
{
    {
        // The inner scope releases mapMutex before the wait, which may last for the whole timeout
        // and would otherwise block kyrUnregisterEvent. try_emplace keeps the timeout of the first
        // wait; later waits with another value do not change the entry.
        std::lock_guard<std::mutex> lock(mapMutex);
        newBufferEventTimeOut.try_emplace(eventHandle, timeoutMs); // no node made when already known
    }
    std::shared_ptr<GenTLCpp::DataStream> stream;
    std::shared_ptr<GenTLCpp::Buffer> buffer;
    GenTL::EVENT_NEW_BUFFER_DATA data{nullptr, nullptr};
    try {
        stream = std::dynamic_pointer_cast<GenTLCpp::DataStream>(event->getParentModule());
        auto newBufferEvent = std::dynamic_pointer_cast<GenTLCpp::NewBufferEvent>(event);
        if (!stream || !newBufferEvent) {
            KLOG_ERROR << "Failed getting new buffer event data! Error: the event does not belong to a data stream";
            return KYR_ERR_UNKNOWN;
        }
        // A timeout or a kill comes back as an exception, so past this line there is a delivered
        // buffer.
        const auto delivered = newBufferEvent->getData(timeoutMs);
        data.BufferHandle = delivered.first;
        data.pUserPointer = delivered.second;
        if (HandleMap::getInstance()->getBufferFromGenTLHandle(data.BufferHandle, buffer) != KYR_SUCCESS) {
            KLOG_ERROR << "Failed to get buffer from native buffer handle!";
            // Not one of ours as far as the handle map knows: give it back to
            // the producer rather than lose it to the stream.
            try {
                stream->DSQueueBuffer(data.BufferHandle, false);
            } catch (const std::exception&) {
            }
            return KYR_ERR_NOT_FOUND;
        }
    } catch (const GenTLCpp::TimeoutException& e) {
        KLOG_DEBUG << "Timeout waiting for new buffer event! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenTLCpp::AbortException& e) {
        KLOG_DEBUG << "Info: New buffer event was aborted (this is not an error)! Message: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Failed getting new buffer event data! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    }

    try {
        auto* record = static_cast<kyrNewBufferEventData*>(buffer->getUserData());
        // Throwing instead of returning sends a buffer without a record down the same requeue path
        // as a bad one.
        if (record == nullptr) {
            throw GenTLCpp::InvalidBufferException("the buffer has no delivery record", GenTL::GC_ERR_INVALID_BUFFER);
        }
        fillDelivery(*buffer, *stream, *record, data, *event);
        *out = reinterpret_cast<kyrEventData*>(record);
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to get buffer information! Buffer is not complete and will be queued again. Error: "
                   << e.what();
        try {
            // queueBuffer can fail by code or by exception. Both are only logged, since the
            // delivery has failed already and KYR_ERR_INVALID_BUFFER is the result in any case.
            const int32_t code = stream->queueBuffer(buffer, false);
            if (code != GenTL::GC_ERR_SUCCESS) {
                KLOG_ERROR << "Error queueing buffer: " << errForLog(gcErrToKYRErr(code));
            }
        } catch (const std::exception& q) {
            KLOG_ERROR << "Error queueing buffer: " << q.what();
        }
        return KYR_ERR_INVALID_BUFFER;
    }
}

// Waits for one error or module event. The event has a single record that each wait fills again,
// so a caller must take what it needs before waiting on the same event once more. out is set
// before the wait and therefore also points to the record after a timeout or an abort.
kyrErr waitForModuleEvent(const std::shared_ptr<GenTLCpp::Event>& event, uint64_t timeoutMs, kyrEventData** out)
{
    kyrEventData* record = recordOf(*event);
    if (record == nullptr) {
        KLOG_ERROR << "Failed to get event data! Error: the event has no record";
        return KYR_ERR_UNKNOWN;
    }
    *out = record;
    // Goes in as the capacity of eventData and comes back as the number of bytes delivered. The
    // change stays in this local, because eventDataSize must keep the capacity for the next wait.
    size_t size = static_cast<size_t>(record->eventDataSize);
    try {
        event->getData(record->eventData, &size, timeoutMs);
    } catch (const GenTLCpp::TimeoutException& e) {
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenTLCpp::AbortException& e) {
        KLOG_DEBUG << "Event was aborted! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Failed to get event data! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    }
    // The id and the text are taken from the bytes actually delivered, so
    // that a longer earlier event does not shine through.
    record->eventId = 0;
    record->eventId = numericId(*event, record->eventData, size);
    fillValueText(*event, *record, size);
    return KYR_SUCCESS;
}

kyrErr lookupEvent(kyrHandle handle, std::shared_ptr<GenTLCpp::Event>& event)
{
    const kyrErr err = HandleMap::getInstance()->getObj(handle, event);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Could not find event object for provided handle!";
    }
    return err;
}

} // namespace

extern "C" {

// Registers the event, gives it a record if it is an error or module event, and stores it in the
// handle map. New-buffer events get no record here, as theirs hang on the buffers, and they ignore
// level. eventOut is written only after everything has succeeded.
kyrErr kyrRegisterEvent(kyrHandle moduleHandle, kyrEventType type, kyrHandle* eventOut, kyrModuleLevel level)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (moduleHandle == KYR_EMPTY_HANDLE || eventOut == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    HandleMap* map = HandleMap::getInstance();
    std::shared_ptr<GenTLCpp::BaseModule> module;
    if (map->getObj(moduleHandle, module) != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to to get module! Perhaps, invalid handle? Handle value: " << moduleHandle;
        return KYR_ERR_NOT_FOUND;
    }
    std::shared_ptr<GenTLCpp::Event> event;
    kyrEventData* record = nullptr;
    try {
        if (type == KYR_EVT_NEWIMAGEDATA) {
            auto stream = std::dynamic_pointer_cast<GenTLCpp::DataStream>(module);
            if (!stream) {
                KLOG_ERROR << "DataStream not found for provided module handle, could not register new buffer event! "
                              "Perhaps handle is not a data stream module?";
                return KYR_ERR_UNKNOWN;
            }
            event = stream->registerNewBufferEvent();
        } else if (type == KYR_EVT_ERROR || type == KYR_EVT_MODULE) {
            std::shared_ptr<GenTLCpp::BaseModule> target = getModuleByLevelRecursive(module, level);
            // No return here: event stays null and the check after the branches reports
            // KYR_ERR_UNKNOWN, as it does for an event type that none of them handles.
            if (!target) {
                KLOG_ERROR << "Failed to register event on module: Could not find requested module for given "
                              "parameters. Event type was: "
                           << static_cast<int32_t>(type) << " Module type: " << static_cast<int32_t>(level);
            } else {
                event = target->registerEvent(to_gcEventType(type));
                if (event) {
                    record = new kyrEventData();
                    std::memset(record, 0, sizeof(*record));
                    try {
                        // A producer that cannot tell the largest size is tolerated: the event is
                        // still registered, with a record that has no data block.
                        const uint64_t capacity = event->getSizeMax();
                        if (capacity > 0) {
                            record->eventData = new uint8_t[capacity]();
                            record->eventDataSize = capacity;
                        }
                    } catch (const GenTLCpp::GenTLException&) {
                        record->eventData = nullptr;
                        record->eventDataSize = 0;
                    }
                    record->eventType = type;
                    record->moduleLevel = level;
                    record->moduleHandle = handleOrNotFound(target.get());
                    event->setUserData(reinterpret_cast<void**>(record));
                    // From here on the registry frees the record if the event vanishes without
                    // being unregistered.
                    EventRecords::instance().adopt(event, record);
                }
            }
        }
        if (!event) {
            KLOG_ERROR << "Failed to register event on module:  Handle: [" << moduleHandle
                       << "] Error: Event object was NULL";
            return KYR_ERR_UNKNOWN;
        }
        kyrHandle eventHandle = KYR_EMPTY_HANDLE;
        const kyrErr stored = map->storeForDevice(moduleHandle, event, eventHandle);
        if (stored != KYR_SUCCESS) {
            // Nobody could ever unregister it: undo the registration.
            event->setUserData(nullptr);
            event->unregister();
            if (record != nullptr) {
                EventRecords::instance().release(record);
                freeRecord(record);
            }
            return stored;
        }
        *eventOut = eventHandle;
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to register event on module:  Handle: [" << moduleHandle << "] Error: " << e.what();
        if (event) {
            try {
                // Cleared before the record is freed below, so that the event does not keep a
                // pointer to freed memory. A failing unregister is swallowed, because the record
                // still has to be freed.
                event->setUserData(nullptr);
                event->unregister();
            } catch (...) {
            }
        }
        if (record != nullptr) {
            EventRecords::instance().release(record);
            freeRecord(record);
        }
        return KYR_ERR_UNKNOWN;
    }
}

kyrErr kyrUnregisterEvent(kyrHandle eventHandle)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (eventHandle == KYR_EMPTY_HANDLE) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    HandleMap* map = HandleMap::getInstance();
    std::shared_ptr<GenTLCpp::Event> event;
    const kyrErr result = map->getObj(eventHandle, event);
    if (result == KYR_SUCCESS) {
        // Unregistering comes first, so the producer is done with the event before its record is
        // freed. If it fails, the cleanup goes on and the result stays KYR_SUCCESS.
        try {
            event->unregister();
        } catch (const std::exception& e) {
            KLOG_ERROR << "Error when unregistering event! Error: " << e.what();
        }
        if (kyrEventData* record = recordOf(*event)) {
            event->setUserData(nullptr);
            EventRecords::instance().release(record);
            freeRecord(record);
        }
    }
    map->removeObj(eventHandle);
    {
        std::lock_guard<std::mutex> lock(mapMutex);
        newBufferEventTimeOut.erase(eventHandle);
    }
    return result;
}

kyrErr kyrEventKill(kyrHandle eventHandle)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (eventHandle == KYR_EMPTY_HANDLE) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    std::shared_ptr<GenTLCpp::Event> event;
    const kyrErr err = lookupEvent(eventHandle, event);
    if (err != KYR_SUCCESS) {
        return err;
    }
    try {
        event->flush();
        // A thread blocked in kyrWaitForEvent on this event leaves its wait through an
        // AbortException and gets the matching code as its result.
        event->kill();
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed killingevent! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed killingevent! Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

kyrErr kyrWaitForEvent(kyrHandle eventHandle, uint64_t timeoutMs, kyrEventData** data)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (eventHandle == KYR_EMPTY_HANDLE || data == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        // The local shared_ptr keeps the event object alive for the whole wait, even if another
        // thread drops its handle meanwhile. The record handed out stays with the library, so the
        // caller must not free it.
        std::shared_ptr<GenTLCpp::Event> event;
        const kyrErr err = lookupEvent(eventHandle, event);
        if (err != KYR_SUCCESS) {
            return err;
        }
        if (event->getEventType() == GenTL::EVENT_NEW_BUFFER) {
            return waitForNewBuffer(eventHandle, event, timeoutMs, data);
        }
        return waitForModuleEvent(event, timeoutMs, data);
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Failed to get event data! Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to get event data! Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

kyrErr kyrGetNextImage(kyrHandle eventHandle, kyrNewBufferEventData** data, uint64_t timeoutMs)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (eventHandle == KYR_EMPTY_HANDLE || data == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    std::shared_ptr<GenTLCpp::Event> event;
    const kyrErr err = HandleMap::getInstance()->getObj(eventHandle, event);
    if (err != KYR_SUCCESS) {
        return err;
    }
    // The check makes the cast at the end valid: only for a new-buffer event does kyrWaitForEvent
    // hand out a kyrNewBufferEventData behind its kyrEventData pointer.
    if (event->getEventType() != GenTL::EVENT_NEW_BUFFER) {
        // Only new-buffer events carry images.
        *data = nullptr;
        return KYR_ERR_INVALID_PARAMETER;
    }
    return kyrWaitForEvent(eventHandle, timeoutMs, reinterpret_cast<kyrEventData**>(data));
}

// Queues the buffer named by data->bufferHandle again. data is only read for that handle, and
// after success neither the image bytes nor the record should be used, since the next delivery may
// overwrite both.
kyrErr kyrReleaseImage(kyrHandle streamHandle, const kyrNewBufferEventData* data)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (streamHandle == KYR_EMPTY_HANDLE || data == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    HandleMap* map = HandleMap::getInstance();
    std::shared_ptr<GenTLCpp::DataStream> stream;
    if (map->getObj(streamHandle, stream) != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to release image. Unknown stream.";
        return KYR_ERR_NOT_FOUND;
    }
    std::shared_ptr<GenTLCpp::Buffer> buffer;
    const kyrErr err = map->getObj(data->bufferHandle, buffer);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to release image. Unknown buffer.";
        return err;
    }
    try {
        const int32_t code = stream->queueBuffer(buffer, false);
        if (code != GenTL::GC_ERR_SUCCESS) {
            // A buffer that did not go back is lost to the stream: say so.
            const kyrErr mapped = gcErrToKYRErr(code);
            KLOG_ERROR << "Failed to queue buffer. Error: " << errForLog(mapped);
            return mapped;
        }
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to queue buffer. Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to queue buffer. Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

} // extern "C"

} // namespace KYR
