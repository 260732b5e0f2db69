/*
 * Ties an event to EVENT_NEW_BUFFER and unpacks the record the producer delivers into a buffer
 * handle and a user pointer.
 */
#include "gentl/TLNewBufferEvent.h"

#include "gentl/Tracing.h"

namespace GenTLCpp {

NewBufferEvent::NewBufferEvent(const std::shared_ptr<BaseModule>& parent, GenTL::EVENT_HANDLE handle,
                               GenTL::EVENTSRC_HANDLE moduleHandle, void* library)
    : Event(parent, GenTL::EVENT_NEW_BUFFER, handle, moduleHandle, library)
{
    trace("NewBufferEvent()");
}

NewBufferEvent::~NewBufferEvent()
{
    trace("~NewBufferEvent()");
}

std::pair<GenTL::BUFFER_HANDLE, void*> NewBufferEvent::getData(uint64_t timeoutMs)
{
    // Starts zeroed, so a field that is not filled in comes back null.
    GenTL::EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof(data);
    EventGetData(handle_, &data, &size, timeoutMs);
    return {data.BufferHandle, data.pUserPointer};
}

} // namespace GenTLCpp
