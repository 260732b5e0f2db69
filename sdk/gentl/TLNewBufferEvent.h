#pragma once
// The new-buffer event of a data stream.

#include "gentl/TLEvent.h"

#include <utility>

namespace GenTLCpp {

class NewBufferEvent : public Event {
public:
    NewBufferEvent(const std::shared_ptr<BaseModule>& parent, GenTL::EVENT_HANDLE handle,
                   GenTL::EVENTSRC_HANDLE moduleHandle, void* library);
    ~NewBufferEvent() override;

    // Waits for the next delivered buffer: (buffer handle, user pointer).
    std::pair<GenTL::BUFFER_HANDLE, void*> getData(uint64_t timeoutMs);
    using Event::getData;
};

} // namespace GenTLCpp
