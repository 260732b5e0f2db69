/*
 * Answers questions about a device through its interface before it is opened, and through the
 * producer's device functions afterwards. DeviceInfo::open turns an id into a handle and wraps it
 * in a Device, which closes that handle later. Producer queries on an open Device take their
 * handle from getHandle, which checks the chain of parents first, and failing codes become
 * exceptions. The camera's description travels from the remote port to XML, to a node map and to a
 * feature list; port and list are kept in first-use slots that close() empties.
 */
#include "gentl/TLDevice.h"

#include "core/RegularFile.h"
#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLEvent.h"
#include "gentl/TLInterface.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"

#include <vector>

namespace GenTLCpp {

namespace {
// The texts are read in one call with no prior question for their length, so a text has to fit
// with its terminator: at most 1023 characters.
constexpr size_t kTextSize = 1024;
}

// The strong reference keeps the interface object alive for as long as a listed entry is held,
// even after the caller has dropped the interface.
DeviceInfo::DeviceInfo(const std::shared_ptr<TLInterface>& parent, const std::string& id)
    : parent_(parent), id_(id)
{
    trace("DeviceInfo(%s)", id_.c_str());
}

DeviceInfo::~DeviceInfo()
{
    trace("~DeviceInfo(%s)", id_.c_str());
}

// These getters need the interface to be open, not the device: a closed interface makes
// IFGetDeviceInfoString throw ClosedException.
std::string DeviceInfo::getVendor() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_VENDOR); }
std::string DeviceInfo::getModel() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_MODEL); }
std::string DeviceInfo::getTransportLayerType() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_TLTYPE); }
std::string DeviceInfo::getDisplayName() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_DISPLAYNAME); }
std::string DeviceInfo::getUserDefinedName() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_USER_DEFINED_NAME); }
std::string DeviceInfo::getSerialNumber() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_SERIAL_NUMBER); }
std::string DeviceInfo::getVersion() { return parent_->IFGetDeviceInfoString(id_, GenTL::DEVICE_INFO_VERSION); }
int32_t DeviceInfo::getAccessStatus() { return parent_->IFGetDeviceInfoInt32(id_, GenTL::DEVICE_INFO_ACCESS_STATUS); }

// Each call asks the producer to open the device anew; no Device opened earlier is looked up. The
// flags go to the producer unchanged, and a refusal arrives as an exception before any Device is
// made.
std::shared_ptr<Device> DeviceInfo::open(GenTL::DEVICE_ACCESS_FLAGS flags)
{
    GenTL::DEV_HANDLE handle = parent_->IFOpenDevice(id_, flags);
    return std::make_shared<Device>(parent_, handle);
}

Device::Device(const std::shared_ptr<TLInterface>& parent, GenTL::DEV_HANDLE handle)
    : BaseModuleReflected<Device>(handle), parent_(parent), handle_(handle)
{
    trace("Device()");
    // The function tables are filled from the library the interface already uses, so handle and
    // functions belong to the same producer.
    void* library = parent_ ? parent_->getNativeProducerHandle() : nullptr;
    table_ = std::make_unique<ModDEV>();
    table_->Set(library);
    eventTable_ = std::make_unique<ModEVENT>();
    eventTable_->Set(library);
}

Device::~Device()
{
    trace("~Device()");
    // Closing has to happen here and not in a base destructor, where the Device overrides and
    // table_ would already be gone.
    close();
}

void Device::close()
{
    BaseModule::close();
    // Threads still using them keep them alive until they are done.
    remoteFeatureList_.exchange(nullptr);
    remotePort_.exchange(nullptr);
}

void Device::onClose()
{
    // A device closed along the chain is not closed again; one that another
    // thread is closing is waited for.
    if (!isOpen() || !closeState_->claim()) {
        awaitClose();
        return;
    }
    // Runs for the one thread that won the claim. The result of DevClose is dropped, so a producer
    // that fails to close is not reported to the caller.
    closeClaimed([this] {
        trace("DevClose()");
        if (table_->DevClose != nullptr) {
            // handle_ is read directly because getHandle refuses a device whose closing has begun.
            table_->DevClose(handle_);
        }
    });
}

void Device::stopPolling()
{
    BaseModule::stopPolling();
    // held() takes what is already in the slot. Asking through getRemoteFeatureList could instead
    // read and build the whole description just to stop its polling.
    if (std::shared_ptr<FeatureList> list = remoteFeatureList_.held()) {
        list->stopPolling();
    }
}

// Not the exact opposite of isOpen: while a close is under way both answer false, since closed()
// is not yet true but closingOrClosed() already is. A closed parent makes the device closed too,
// without its own DevClose.
bool Device::isClosed() const
{
    return closeState_->closed() || !parent_ || parent_->isClosed();
}

bool Device::isOpen() const
{
    return !closeState_->closingOrClosed() && parent_ && parent_->isOpen();
}

std::shared_ptr<BaseModule> Device::parentModule() const
{
    return parent_;
}

// Reports in two ways: an invalid or missing interface throws, while a device that is itself
// closed gives false. Callers have to handle both, as getHandle does by turning false into an
// exception.
bool Device::checkValid()
{
    if (!parent_ || !parent_->checkValid()) {
        throw ClosedException("Interface is closed, cannot access device");
    }
    return isOpen();
}

void* Device::getNativeProducerHandle() const
{
    return table_->library;
}

GenTL::DEV_HANDLE Device::getHandle()
{
    if (!checkValid()) {
        throw ClosedException("Device is closed, cannot return handle");
    }
    return handle_;
}

std::string Device::infoText(GenTL::DEVICE_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DevGetInfo, getHandle(), command, &type, static_cast<void*>(buffer.data()), &size));
    // Ends the text even if the producer filled all 1024 bytes without a terminator; the string
    // constructor below reads up to the first zero.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string Device::getID() { return infoText(GenTL::DEVICE_INFO_ID); }
std::string Device::getVendor() { return infoText(GenTL::DEVICE_INFO_VENDOR); }
std::string Device::getModel() { return infoText(GenTL::DEVICE_INFO_MODEL); }
std::string Device::getTransportLayerType() { return infoText(GenTL::DEVICE_INFO_TLTYPE); }
std::string Device::getDisplayName() { return infoText(GenTL::DEVICE_INFO_DISPLAYNAME); }
std::string Device::getUserDefinedName() { return infoText(GenTL::DEVICE_INFO_USER_DEFINED_NAME); }
std::string Device::getSerialNumber() { return infoText(GenTL::DEVICE_INFO_SERIAL_NUMBER); }
std::string Device::getVersion() { return infoText(GenTL::DEVICE_INFO_VERSION); }

int32_t Device::getAccessStatus()
{
    int32_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DevGetInfo, getHandle(), GenTL::DEVICE_INFO_ACCESS_STATUS, &type,
                            static_cast<void*>(&value), &size));
    return value;
}

GenTL::PORT_HANDLE Device::DevGetPort()
{
    GenTL::PORT_HANDLE port = nullptr;
    ThrowIfFailed(callBound(table_->DevGetPort, getHandle(), &port));
    return port;
}

std::shared_ptr<ConcretePort> Device::getRemotePort(bool refresh)
{
    auto make = [this] {
        std::shared_ptr<BaseModule> self = _shared_from_this();
        // The device keeps this port in remotePort_. A port that held the device strongly in
        // return would form a cycle, and the destructor that closes the device would not run.
        return std::make_shared<ConcretePort>(self, DevGetPort(), ConcretePort::Hold::Weak);
    };
    if (!refresh) {
        return remotePort_.get(make);
    }
    // The node maps already built keep the port they were connected to.
    std::shared_ptr<ConcretePort> port = make();
    // The new port exists before the old one is replaced, so a failing DevGetPort leaves the slot
    // as it was.
    remotePort_.exchange(port);
    return port;
}

NodeMapRef Device::createRemoteNodeMap()
{
    // A remembered empty result ends here, before the port or the camera is touched.
    if (remoteDescriptionFailure_.repeat()) {
        return NodeMapRef();
    }
    std::shared_ptr<ConcretePort> port = getRemotePort(false);
    // Reading stays outside the try block, so a transient read error is not remembered and the
    // next call tries again. The errors remembered below come from building the map.
    const GenICam::gcstring xml = RetrieveXml(port.get());
    NodeMapRef map;
    try {
        map = buildNodeMap(xml, port.get(), port->getName());
    } catch (...) {
        remoteDescriptionFailure_.rememberError(std::current_exception());
        throw;
    }
    if (!map) {
        // An empty map without an exception is also a lasting failure; it is recorded separately
        // because there is no error to raise again.
        remoteDescriptionFailure_.rememberNothing();
    }
    return map;
}

std::shared_ptr<FeatureList> Device::getRemoteFeatureList()
{
    return remoteFeatureList_.get([this] {
        std::shared_ptr<FeatureList> list = createFeatureList(createRemoteNodeMap(), "Device");
        if (!list) {
            trace("ERROR:Failed to get XML node map for local device! Node map was NULL!");
        }
        return list;
    });
}

// Gives the map that the kept feature list uses, whereas each successful createRemoteNodeMap call
// builds a separate one.
NodeMapRef Device::getRemoteNodeMap()
{
    std::shared_ptr<FeatureList> list = getRemoteFeatureList();
    return list ? list->getNodeMapRef() : NodeMapRef();
}

// Asks for the count once and then for each id. If one id cannot be read the whole call throws, so
// no partial list is returned.
std::vector<std::string> Device::getDataStreamIDs()
{
    uint32_t count = 0;
    ThrowIfFailed(callBound(table_->DevGetNumDataStreams, getHandle(), &count));
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<char> buffer(kTextSize, 0);
        // Set again on every pass, because the producer writes the length it used back into size.
        size_t size = buffer.size();
        ThrowIfFailed(callBound(table_->DevGetDataStreamID, getHandle(), i, buffer.data(), &size));
        buffer.back() = '\0';
        ids.emplace_back(buffer.data());
    }
    return ids;
}

std::shared_ptr<DataStream> Device::openDataStream(const std::string& id)
{
    // Taken before the stream is opened: shared_from_this throws when no shared_ptr owns the
    // device, and at this point there is no stream handle to lose.
    std::shared_ptr<Device> self = shared_from_this();
    trace("DevOpenDataStream()");
    GenTL::DS_HANDLE stream = nullptr;
    ThrowIfFailed(callBound(table_->DevOpenDataStream, getHandle(), id.c_str(), &stream));
    return std::make_shared<DataStream>(self, stream);
}

std::shared_ptr<DataStream> Device::openDataStream(uint32_t index)
{
    const std::vector<std::string> ids = getDataStreamIDs();
    // With two streams, index 1 opens the second and index 2 gives an empty pointer. The ids are
    // read anew on every call.
    if (index >= ids.size()) {
        return std::shared_ptr<DataStream>();
    }
    return openDataStream(ids[index]);
}

std::shared_ptr<Event> Device::registerEvent(GenTL::EVENT_TYPE eventType)
{
    std::shared_ptr<Device> self = shared_from_this();
    GenTL::DEV_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = nullptr;
    ThrowIfFailed(callBound(eventTable_->GCRegisterEvent, handle, eventType, &event));
    // The event also receives the device handle, since GCUnregisterEvent identifies a registration
    // by source handle and event type, not by the event handle.
    return std::make_shared<Event>(self, eventType, event, handle, getNativeProducerHandle());
}

void Device::setRemoteDeviceXML(const std::string& path, std::string* noText)
{
    // What cannot be read as a regular file (a FIFO or a device as well)
    // gives an empty text, which no node map is built from; a file larger
    // than any description is refused unread.
    std::string xml;
    std::string why;
    uint64_t size = 0;
    const bool read = KYR::readRegularFile(path.c_str(), xml, why, kMaxDescriptionSize, &size);
    // The size separates a file refused for its length, which is an error of its own, from an
    // unreadable one, which goes on as an empty description.
    if (!read && size > kMaxDescriptionSize) {
        throw GenTLException("The description file " + path + " holds " + std::to_string(size) +
                                 " bytes, more than the " + std::to_string(kMaxDescriptionSize) +
                                 " a description may; it is not read",
                             GenTL::GC_ERR_ERROR);
    }
    // A successful read of an empty file sets no reason by itself, so one is supplied for noText.
    if (read && xml.empty()) {
        why = "the file is empty";
    }
    if (noText != nullptr && xml.empty()) {
        *noText = why;
    }
    // The present port is reused: the file replaces the description, while registers are still
    // accessed through the same connection to the camera.
    std::shared_ptr<ConcretePort> port = getRemotePort(false);
    NodeMapRef map = buildNodeMap(GenICam::gcstring(xml.c_str()), port.get(), "Device");
    if (!map) {
        ThrowIfError(GenTL::GC_ERR_ERROR, true);
    }
    std::shared_ptr<FeatureList> list = createFeatureList(map, "Device");
    if (list) {
        // Reached once the new map and list both exist. A file that fails earlier leaves the
        // current list and the remembered failure untouched.
        remoteDescriptionFailure_.forget();
        // Readers that hold the list it replaces keep it until they are done.
        remoteFeatureList_.exchange(list);
    }
}

} // namespace GenTLCpp
