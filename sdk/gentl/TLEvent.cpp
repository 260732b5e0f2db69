/*
 * Wraps one registration of a producer event: waiting for its data, reading facts about that data,
 * and ending the registration. The module registers the event first and passes the resulting
 * handles in; the Event then keeps that module alive through parent_. A typical path is getData to
 * fill a buffer, then getDataNumID or getDataValue on the same bytes to interpret them. Destroying
 * the object unregisters it if nobody has done so.
 */
#include "gentl/TLEvent.h"

#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/Tracing.h"

#include <vector>

namespace GenTLCpp {

namespace {
constexpr size_t kTextSize = 1024;
}

// moduleHandle and eventType are kept because unregistering needs these two, while waiting and
// queries use the event handle.
Event::Event(const std::shared_ptr<BaseModule>& parent, GenTL::EVENT_TYPE eventType, GenTL::EVENT_HANDLE handle,
             GenTL::EVENTSRC_HANDLE moduleHandle, void* library)
    : BaseModuleReflected<Event>(handle), parent_(parent), eventType_(eventType), handle_(handle),
      moduleHandle_(moduleHandle)
{
    table_ = std::make_unique<ModEVENT>();
    table_->Set(library);
    trace("Event()");
}

Event::~Event()
{
    trace("~Event()");
    unregister();
}

// A missing parent gives false, but a parent whose own parent is closed may throw ClosedException
// from its checkValid.
bool Event::checkValid()
{
    return parent_ && parent_->checkValid();
}

void* Event::getNativeProducerHandle() const
{
    return parent_ ? parent_->getNativeProducerHandle() : nullptr;
}

// The event's close state is its unregistration.
bool Event::isUnregistered() const
{
    return closeState_->closed() || !parent_ || parent_->isClosed();
}

bool Event::isMonitoring() const
{
    // isUnregistered is true for a null parent_, so the order of these tests protects the call on
    // parent_ at the end.
    return !closeState_->closingOrClosed() && !isUnregistered() && parent_->isOpen();
}

void Event::unregister()
{
    // Once the module is closed its handle is no longer valid in the producer, so there is nothing
    // left to unregister with it.
    if (isUnregistered() || producersLeftAlone()) {
        return;
    }
    if (!closeState_->claim()) {
        awaitClose();
        return;
    }
    closeClaimed([this] {
        if (table_->GCUnregisterEvent != nullptr) {
            table_->GCUnregisterEvent(moduleHandle_, eventType_);
        }
    });
}

void Event::flush()
{
    ThrowIfError(callBound(table_->EventFlush, handle_), true);
}

void Event::kill()
{
    ThrowIfError(callBound(table_->EventKill, handle_), true);
}

void Event::EventGetData(GenTL::EVENT_HANDLE handle, void* buffer, size_t* size, uint64_t timeoutMs)
{
    ThrowIfFailed(callBound(table_->EventGetData, handle, buffer, size, timeoutMs));
}

// On entry size holds the capacity of buffer, and on success the number of bytes the producer
// wrote.
void Event::getData(void* buffer, size_t* size, uint64_t timeoutMs)
{
    if (!checkValid()) {
        throw ClosedException("Module is closed, cannot get data");
    }
    EventGetData(handle_, buffer, size, timeoutMs);
}

uint64_t Event::infoNumber(GenTL::EVENT_INFO_CMD command)
{
    // Starts at zero because some of these values are size_t in GenTL: a 32-bit producer fills 4
    // of the 8 bytes, and on a little-endian machine the rest then reads correctly as zero.
    uint64_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->EventGetInfo, handle_, command, &type, static_cast<void*>(&value), &size));
    return value;
}

uint64_t Event::getNumInQueue() { return infoNumber(GenTL::EVENT_NUM_IN_QUEUE); }
uint64_t Event::getNumFired() { return infoNumber(GenTL::EVENT_NUM_FIRED); }
uint64_t Event::getSizeMax() { return infoNumber(GenTL::EVENT_SIZE_MAX); }
uint64_t Event::getInfoDataSizeMax() { return infoNumber(GenTL::EVENT_INFO_DATA_SIZE_MAX); }

std::string Event::EventGetInfo(GenTL::EVENT_HANDLE handle, GenTL::EVENT_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->EventGetInfo, handle, command, &type, static_cast<void*>(buffer.data()), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// Expects the bytes delivered by EventGetData for this event. numericIdRefused is neither
// consulted nor set here; that is left to the caller.
uint64_t Event::getDataNumID(const void* data, size_t size)
{
    uint64_t value = 0;
    size_t outSize = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->EventGetDataInfo, handle_, data, size, GenTL::EVENT_DATA_NUMID, &type,
                            static_cast<void*>(&value), &outSize));
    return value;
}

std::string Event::getDataValue(const void* data, size_t size)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t outSize = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->EventGetDataInfo, handle_, data, size, GenTL::EVENT_DATA_VALUE, &type,
                            static_cast<void*>(buffer.data()), &outSize));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

} // namespace GenTLCpp
