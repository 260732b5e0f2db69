/*
 * Opens a producer's system module, lists its interfaces and closes it again. A query typically
 * takes its handle from getHandle(), which refuses a closed module, and goes through callBound on
 * a table entry, with ThrowIfFailed checking the result. getInterfaces() turns the producer's IDs
 * into InterfaceInfo objects, and open() on one of those leads back to TLOpenInterface(). Those
 * objects, like registered events, are given a shared pointer to the transport layer, so it has to
 * be owned by a std::shared_ptr. closeState_ decides which thread closes the module.
 */
#include "gentl/TransportLayer.h"

#include "gentl/GenTLException.h"
#include "gentl/TLEvent.h"
#include "gentl/TLInterface.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"

#include <vector>

namespace GenTLCpp {

namespace {
// Text buffers have this size and their last byte is zeroed after the call, so at most 1023
// characters are returned even if the producer fills the buffer without ending the text.
constexpr size_t kTextSize = 1024;
}

TransportLayer::TransportLayer(const std::shared_ptr<GenTLProducer>& parent, void* library)
    : BaseModuleReflected<TransportLayer>(nullptr), parent_(parent)
{
    table_ = std::make_unique<ModTL>();
    table_->Set(library);
    eventTable_ = std::make_unique<ModEVENT>();
    eventTable_->Set(library);
    GenTL::TL_HANDLE handle = nullptr;
    // If this throws, the destructor of this class does not run, so no TLClose follows a failed
    // open.
    ThrowIfFailed(callBound(table_->TLOpen, &handle));
    handle_ = handle;
    portHandle_ = handle;
    trace("TransportLayer()");
}

TransportLayer::~TransportLayer()
{
    trace("~TransportLayer()");
    // Has to happen in this destructor: once the base destructors run, the onClose() override is
    // out of reach and handle_ and table_ are gone.
    close();
}

void TransportLayer::onClose()
{
    // A producer that refused its close still holds its system module open.
    // A close under way in another thread is waited for.
    const bool leftOpen = !closeState_->closingOrClosed() && parent_ && parent_->closeRefused();
    // With an open parent and no claim yet, the close goes on. If the producer has closed, nothing
    // is left to close here, unless it refused its close: then leftOpen lets TLClose go ahead.
    if (!isOpen() && !leftOpen) {
        awaitClose();
        return;
    }
    // Several threads can pass the test above; claim() lets one through and the others wait for
    // its close, so TLClose is not called twice.
    if (!closeState_->claim()) {
        awaitClose();
        return;
    }
    closeClaimed([this] {
        if (table_->TLClose != nullptr) {
            table_->TLClose(handle_.load());
        }
    });
    // Cleared only after the call above, which still has to pass the handle to TLClose.
    handle_ = nullptr;
}

bool TransportLayer::isClosed() const
{
    // Not the opposite of isOpen(), which turns false as soon as a close is claimed; while the
    // close is under way both can be false.
    return closeState_->closed() || !parent_ || parent_->isClosed();
}

bool TransportLayer::isOpen() const
{
    return !closeState_->closingOrClosed() && parent_ && parent_->isOpen();
}

void TransportLayer::collectCloseStates(std::vector<std::shared_ptr<CloseState>>& states) const
{
    states.push_back(closeState_);
    if (parent_) {
        states.push_back(parent_->closeState());
    }
}

bool TransportLayer::checkValid()
{
    // A closed producer throws here, whereas a transport layer closed on its own makes this return
    // false, so callers must handle both outcomes.
    if (!parent_ || parent_->isClosed()) {
        throw ClosedException("The parent GenTL Producer object has been closed. Cannot access anything the "
                              "TransportLayer object provides us.");
    }
    return isOpen();
}

void* TransportLayer::getNativeProducerHandle() const
{
    return table_->library;
}

GenTL::TL_HANDLE TransportLayer::getHandle()
{
    if (!checkValid()) {
        throw ClosedException("TransportLayer is closed, cannot return handle");
    }
    return handle_.load();
}

uint32_t TransportLayer::TLGetNumInterfaces()
{
    uint32_t count = 0;
    ThrowIfFailed(callBound(table_->TLGetNumInterfaces, getHandle(), &count));
    return count;
}

std::string TransportLayer::TLGetInterfaceID(uint32_t index)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    ThrowIfFailed(callBound(table_->TLGetInterfaceID, getHandle(), index, buffer.data(), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::vector<std::string> TransportLayer::TLGetInterfaceList()
{
    std::vector<std::string> ids;
    const uint32_t count = TLGetNumInterfaces();
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(TLGetInterfaceID(i));
    }
    return ids;
}

// Uses the handle as given, without checking for a closed module; getInterfaces() passes a fresh
// getHandle() for each query.
std::string TransportLayer::TLGetInterfaceInfoString(GenTL::TL_HANDLE handle, const std::string& id,
                                                     GenTL::INTERFACE_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->TLGetInterfaceInfo, handle, id.c_str(), command, &type,
                            static_cast<void*>(buffer.data()), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// GenTL constants such as INTERFACE_INFO_TLTYPE belong to the list enumeration, while the table
// entry is called with the plain command type; this overload saves callers the cast.
std::string TransportLayer::TLGetInterfaceInfoString(GenTL::TL_HANDLE handle, const std::string& id,
                                                     GenTL::INTERFACE_INFO_CMD_LIST command)
{
    return TLGetInterfaceInfoString(handle, id, static_cast<GenTL::INTERFACE_INFO_CMD>(command));
}

bool TransportLayer::TLUpdateInterfaceList(uint64_t timeoutMs)
{
    GenTL::bool8_t changed = 0;
    ThrowIfFailed(callBound(table_->TLUpdateInterfaceList, getHandle(), &changed, timeoutMs));
    return changed != 0;
}

bool TransportLayer::updateInterfaceList(uint64_t timeoutMs)
{
    return TLUpdateInterfaceList(timeoutMs);
}

std::vector<std::shared_ptr<InterfaceInfo>> TransportLayer::getInterfaces()
{
    std::shared_ptr<TransportLayer> self = shared_from_this();
    std::vector<std::shared_ptr<InterfaceInfo>> result;
    for (const std::string& id : TLGetInterfaceList()) {
        const std::string tlType = TLGetInterfaceInfoString(getHandle(), id, GenTL::INTERFACE_INFO_TLTYPE);
        const std::string displayName =
            TLGetInterfaceInfoString(getHandle(), id, GenTL::INTERFACE_INFO_DISPLAYNAME);
        result.push_back(std::make_shared<InterfaceInfo>(self, id, displayName, tlType));
    }
    return result;
}

std::shared_ptr<InterfaceInfo> TransportLayer::getInterface(const std::string& id)
{
    // Each lookup queries the whole interface list anew and builds new objects; an unknown ID
    // gives a null pointer.
    for (const auto& info : getInterfaces()) {
        if (info->getID() == id) {
            return info;
        }
    }
    return std::shared_ptr<InterfaceInfo>();
}

GenTL::IF_HANDLE TransportLayer::TLOpenInterface(const std::string& id)
{
    trace("TLOpenInterface()");
    GenTL::IF_HANDLE handle = nullptr;
    ThrowIfFailed(callBound(table_->TLOpenInterface, getHandle(), id.c_str(), &handle));
    return handle;
}

std::shared_ptr<Event> TransportLayer::registerEvent(GenTL::EVENT_TYPE eventType)
{
    std::shared_ptr<TransportLayer> self = shared_from_this();
    // Read once for both the registration and the Event, so the two cannot differ if a close
    // clears handle_ in between.
    GenTL::TL_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = nullptr;
    ThrowIfFailed(callBound(eventTable_->GCRegisterEvent, handle, eventType, &event));
    return std::make_shared<Event>(self, eventType, event, handle, getNativeProducerHandle());
}

std::shared_ptr<ConcretePort> TransportLayer::getPort()
{
    return std::make_shared<ConcretePort>(shared_from_this(), getHandle());
}

InterfaceInfo::InterfaceInfo(const std::shared_ptr<TransportLayer>& parent, const std::string& id,
                             const std::string& displayName, const std::string& tlType)
    : parent_(parent), id_(id), displayName_(displayName), tlType_(tlType)
{
    trace("InterfaceInfo(%s)", id_.c_str());
}

InterfaceInfo::~InterfaceInfo()
{
    trace("~InterfaceInfo(%s)", id_.c_str());
}

std::shared_ptr<TLInterface> InterfaceInfo::open()
{
    GenTL::IF_HANDLE handle = parent_->TLOpenInterface(id_);
    return std::make_shared<TLInterface>(parent_, parent_->getNativeProducerHandle(), handle);
}

} // namespace GenTLCpp
