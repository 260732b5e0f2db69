/*
 * Lists the devices behind one interface of the producer and opens them by id. Callers refresh the
 * producer's list with updateDeviceList, then take DeviceInfo entries from getDeviceList or
 * getDevice; those entries come back here for their texts and for opening. The producer calls for
 * this take their handle from getHandle, which fails once the interface or the transport layer
 * above it is closed. Parents are held strongly from device to interface to transport layer, so
 * the objects are destroyed from the bottom up.
 */
#include "gentl/TLInterface.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDevice.h"
#include "gentl/TLEvent.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <vector>

namespace GenTLCpp {

namespace {
// Capacity for one id or info text including its terminator; the calls below offer the producer
// this much and do not retry with a larger buffer.
constexpr size_t kTextSize = 1024;
}

TLInterface::TLInterface(const std::shared_ptr<TransportLayer>& parent, void* library, GenTL::IF_HANDLE handle)
    : BaseModuleReflected<TLInterface>(handle), parent_(parent), handle_(handle)
{
    trace("TLInterface()");
    table_ = std::make_unique<ModIF>();
    table_->Set(library);
    eventTable_ = std::make_unique<ModEVENT>();
    eventTable_->Set(library);
}

TLInterface::~TLInterface()
{
    trace("~TLInterface()");
    // Runs while table_ and this class's onClose still exist, which IFClose depends on.
    close();
}

void TLInterface::onClose()
{
    // An interface closed along the chain is not closed again; one that
    // another thread is closing is waited for.
    if (!isOpen() || !closeState_->claim()) {
        awaitClose();
        return;
    }
    closeClaimed([this] {
        if (table_->IFClose != nullptr) {
            // Uses handle_ itself, as getHandle would throw after the claim. The returned code is
            // ignored, and a producer without IFClose is simply marked closed.
            table_->IFClose(handle_);
        }
    });
}

bool TLInterface::isClosed() const
{
    return closeState_->closed() || !parent_ || parent_->isClosed();
}

// False as soon as a close begins, so devices below, whose isOpen asks this one, stop counting as
// open before IFClose has returned.
bool TLInterface::isOpen() const
{
    return !closeState_->closingOrClosed() && parent_ && parent_->isOpen();
}

std::shared_ptr<BaseModule> TLInterface::parentModule() const
{
    return parent_;
}

// Throws for a closed transport layer but returns false for a closed interface, so the exception
// text names the level at which the chain is broken.
bool TLInterface::checkValid()
{
    if (!parent_ || !parent_->checkValid()) {
        throw ClosedException("TransportLayer is closed, cannot access TLInterface");
    }
    return isOpen();
}

void* TLInterface::getNativeProducerHandle() const
{
    return table_->library;
}

GenTL::IF_HANDLE TLInterface::getHandle()
{
    if (!checkValid()) {
        throw ClosedException("Interface is closed, cannot return handle");
    }
    return handle_;
}

std::string TLInterface::infoText(GenTL::INTERFACE_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    // getHandle is evaluated as an argument, so a closed interface throws before the producer is
    // reached. The reported type is not examined.
    ThrowIfFailed(callBound(table_->IFGetInfo, getHandle(), command, &type, static_cast<void*>(buffer.data()), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string TLInterface::getID() { return infoText(GenTL::INTERFACE_INFO_ID); }
std::string TLInterface::getDisplayName() { return infoText(GenTL::INTERFACE_INFO_DISPLAYNAME); }
std::string TLInterface::getTransportLayerType() { return infoText(GenTL::INTERFACE_INFO_TLTYPE); }

uint32_t TLInterface::IFGetNumDevices()
{
    uint32_t count = 0;
    ThrowIfFailed(callBound(table_->IFGetNumDevices, getHandle(), &count));
    return count;
}

std::string TLInterface::IFGetDeviceID(uint32_t index)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    ThrowIfFailed(callBound(table_->IFGetDeviceID, getHandle(), index, buffer.data(), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// The count is taken once before the loop. If the producer's list is updated meanwhile and
// shrinks, the request for a missing index throws instead of giving a shorter result.
std::vector<std::string> TLInterface::IFGetDeviceList()
{
    std::vector<std::string> ids;
    const uint32_t count = IFGetNumDevices();
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(IFGetDeviceID(i));
    }
    return ids;
}

// GenTL producers refresh the list the other calls read at this point, so newly attached devices
// appear after it. The result tells whether the list changed, not whether it holds devices.
bool TLInterface::IFUpdateDeviceList(uint64_t timeoutMs)
{
    GenTL::bool8_t changed = 0;
    ThrowIfFailed(callBound(table_->IFUpdateDeviceList, getHandle(), &changed, timeoutMs));
    return changed != 0;
}

bool TLInterface::updateDeviceList(uint64_t timeoutMs)
{
    return IFUpdateDeviceList(timeoutMs);
}

std::vector<std::shared_ptr<DeviceInfo>> TLInterface::getDeviceList()
{
    // Requires the interface to be owned by a shared_ptr. The entries share that ownership and
    // stay usable after the caller lets go of the interface.
    std::shared_ptr<TLInterface> self = shared_from_this();
    std::vector<std::shared_ptr<DeviceInfo>> result;
    for (const std::string& id : IFGetDeviceList()) {
        result.push_back(std::make_shared<DeviceInfo>(self, id));
    }
    return result;
}

// Compares ids exactly and builds the whole list on each call; an id that is not listed gives an
// empty pointer, not an exception.
std::shared_ptr<DeviceInfo> TLInterface::getDevice(const std::string& id)
{
    for (const auto& info : getDeviceList()) {
        if (info->getID() == id) {
            return info;
        }
    }
    return std::shared_ptr<DeviceInfo>();
}

// Returns a bare handle that nothing closes on its own; DeviceInfo::open hands it straight to a
// Device, which takes over closing it.
GenTL::DEV_HANDLE TLInterface::IFOpenDevice(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS flags)
{
    trace("IFOpenDevice()");
    GenTL::DEV_HANDLE handle = nullptr;
    ThrowIfFailed(callBound(table_->IFOpenDevice, getHandle(), id.c_str(), flags, &handle));
    return handle;
}

// Works from the id alone, so a device can be described without being opened, even while something
// else has it open.
std::string TLInterface::IFGetDeviceInfoString(const std::string& id, GenTL::DEVICE_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->IFGetDeviceInfo, getHandle(), id.c_str(), command, &type,
                            static_cast<void*>(buffer.data()), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// For numeric facts such as the access status: the producer writes directly into the four bytes of
// value, so no text is parsed.
int32_t TLInterface::IFGetDeviceInfoInt32(const std::string& id, GenTL::DEVICE_INFO_CMD command)
{
    int32_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->IFGetDeviceInfo, getHandle(), id.c_str(), command, &type,
                            static_cast<void*>(&value), &size));
    return value;
}

std::shared_ptr<Event> TLInterface::registerEvent(GenTL::EVENT_TYPE eventType)
{
    // Ownership and handle are secured before registering, so a failure in either leaves no
    // registration behind in the producer.
    std::shared_ptr<TLInterface> self = shared_from_this();
    GenTL::IF_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = nullptr;
    ThrowIfFailed(callBound(eventTable_->GCRegisterEvent, handle, eventType, &event));
    return std::make_shared<Event>(self, eventType, event, handle, getNativeProducerHandle());
}

// Makes a new port on every call and does not store it, so unlike the device's remote port it can
// hold its module without forming a cycle.
std::shared_ptr<ConcretePort> TLInterface::getPort()
{
    return std::make_shared<ConcretePort>(shared_from_this(), getHandle());
}

} // namespace GenTLCpp
