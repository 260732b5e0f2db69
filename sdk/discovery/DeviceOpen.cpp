// Opening and closing interfaces and devices.
#include "acquisition/LibraryRecords.h"
#include "discovery/DeviceConfiguration.h"
#include "discovery/Guard.h"
#include "discovery/OpenedInterfaces.h"
#include "discovery/TLDiscovery.h"

#include "core/Conversions.h"
#include "core/HandleMap.h"
#include "core/Log.h"
#include "kyrDiscovery.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TransportLayer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace KYR {

namespace {

// Opens and closes interfaces and devices behind the exported functions, keeping the HandleMap in
// step with the modules. An open resolves the discovery record, finds the transport layer,
// refreshes its interface list, opens the interface and, for a device, refreshes the device list
// and opens the entry; only then are handles stored and handed out. A device open can fall back on
// an interface that is already open, while an interface open cannot. Both closes share one
// template that closes the module before dropping its handle.
std::string producerDisplayName(const std::shared_ptr<GenTLCpp::TransportLayer>& tl)
{
    try {
        auto producer = tl ? tl->getParent() : nullptr;
        return producer ? producer->getDisplayname() : std::string("(null)");
    } catch (const std::exception&) {
        return "(null)";
    }
}

// True when a device stored in the handle map runs on this interface module.
bool isInterfaceUsed(const std::shared_ptr<GenTLCpp::TLInterface>& iface)
{
    // Compares module pointers, not ids, so only a device opened through this very interface
    // object counts as a user.
    for (const auto& device : HandleMap::getInstance()->getAllObjsByType<GenTLCpp::Device>()) {
        if (device && device->getParent() == iface) {
            return true;
        }
    }
    return false;
}

// Closes an interface that was opened for a device open that failed. An
// interface that a stored device uses, or that a caller holds under its own
// handle, stays open.
void closeInterfaceIfNotUsed(const std::shared_ptr<GenTLCpp::TLInterface>& iface)
{
    // Callers are already on their way out with an error of their own, so a failure to close is
    // swallowed rather than replacing that error.
    try {
        if (!iface || isInterfaceUsed(iface)) {
            return;
        }
        // Without this check a failed device open would close an interface the caller had opened
        // separately and still has a handle for.
        const auto stored = HandleMap::getInstance()->getAllObjsByType<GenTLCpp::TLInterface>();
        if (std::find(stored.begin(), stored.end(), iface) != stored.end()) {
            return;
        }
        iface->close();
    } catch (...) {
    }
}

// The interface modules an open may reuse: those held in the handle map,
// then those that closed devices left open and something still holds.
std::vector<std::shared_ptr<GenTLCpp::TLInterface>> reusableInterfaces()
{
    std::vector<std::shared_ptr<GenTLCpp::TLInterface>> reusable = TLDiscovery::heldInterfaces();
    for (auto& iface : OpenedInterfaces::instance().alive()) {
        // An interface can be in both sources; the pointer comparison keeps it from being listed
        // twice. Handle-map entries come first and are therefore tried first.
        if (std::find(reusable.begin(), reusable.end(), iface) == reusable.end()) {
            reusable.push_back(std::move(iface));
        }
    }
    return reusable;
}

// Gives the word used in the log texts. The general template has no body, so kyrCloseGCInstance
// compiles only for the types specialised below.
template <class T> struct CloseWord;
template <> struct CloseWord<GenTLCpp::TLInterface> {
    static const std::string& text()
    {
        static const std::string word = "Interface";
        return word;
    }
};
template <> struct CloseWord<GenTLCpp::Device> {
    static const std::string& text()
    {
        static const std::string word = "Device";
        return word;
    }
};

// Shared close for both module types. The lookup is typed by T, and a handle that yields no such
// module gives KYR_ERR_NOT_FOUND.
template <class T>
kyrErr kyrCloseGCInstance(kyrHandle handle)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    const std::string& word = CloseWord<T>::text();
    return exportedCall("kyrCloseGCInstance", [&] {
        KLOG_DEBUG << fmt::format("Closing {}. Handle-Nr: ", word) << handle;
        std::shared_ptr<T> module;
        if (HandleMap::getInstance()->getObj(handle, module) != KYR_SUCCESS || !module) {
            KLOG_ERROR << fmt::format("{} not found!", word);
            return KYR_ERR_NOT_FOUND;
        }
        // Close comes before removal: if it throws, the handle stays in the map and the caller can
        // try again with it. Exceptions other than GenTLException go to exportedCall and leave the
        // handle in place as well.
        try {
            module->close();
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << fmt::format("Failed to close {}! Error: ", word) << e.what();
            return gcErrToKYRErr(e.errorCode);
        }
        HandleMap::getInstance()->removeObj(handle);
        return KYR_SUCCESS;
    });
}

// Opens a device found by an earlier discovery. The out handle is written only when one was
// stored, so on the failures before that the caller's variable keeps its old value.
kyrErr openDevice(const char* deviceId, const char* interfaceId, kyrHandle* out, uint64_t timeoutMs,
                  kyrDeviceAccessMode access)
{
    if (out == nullptr || deviceId == nullptr || *deviceId == '\0') {
        return KYR_ERR_INVALID_PARAMETER;
    }
    TLDiscovery& discovery = TLDiscovery::getInstance();
    kyrDeviceInfo record;
    std::memset(&record, 0, sizeof(record));
    // Whatever error the lookup gives, the caller sees KYR_ERR_NOT_FOUND.
    if (discovery.getDeviceByInfoIdentifierAndInterfaceID(deviceId, interfaceId, record) != KYR_SUCCESS) {
        return KYR_ERR_NOT_FOUND;
    }
    std::shared_ptr<GenTLCpp::TransportLayer> tl;
    if (discovery.getTransportLayerByIdentifier(record.tlId, tl) != KYR_SUCCESS || !tl) {
        return KYR_ERR_NOT_FOUND;
    }
    // The hook's result is dropped on purpose of the flow here: the open goes on even if the
    // producer settings could not be applied.
    beforeDeviceOpen(record);

    const std::string recordIfId = record.interfaceId;
    const std::string recordDevId = record.deviceId;
    // Holds an interface error while an already open interface is still searched for. It is
    // returned only if that search, or the later device lookup, comes up empty.
    kyrErr pending = KYR_SUCCESS;
    std::shared_ptr<GenTLCpp::TLInterface> iface;
    std::shared_ptr<GenTLCpp::InterfaceInfo> entry;
    bool lookupFailed = false;
    try {
        tl->updateInterfaceList(timeoutMs);
        // The id is tried first; the display name serves as a second key when the refreshed list
        // has no entry under that id.
        entry = tl->getInterface(recordIfId);
        if (!entry) {
            entry = tl->getInterface(record.interfaceDisplayName);
        }
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get interface with ID: " << recordIfId << " for device " << recordDevId
                   << ". Perhaps the interface was disconnected?";
        pending = gcErrToKYRErr(e.errorCode);
        lookupFailed = true;
    }
    if (!lookupFailed && entry) {
        try {
            iface = entry->open();
            if (iface) {
                // Remembered so that reusableInterfaces can offer this module to a later open
                // while something still holds it.
                OpenedInterfaces::instance().remember(iface);
            }
        } catch (const GenTLCpp::ResourceInUseException&) {
            iface.reset();
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to open interface with ID: " << recordIfId << " for device " << recordDevId
                       << ". Message: " << e.what();
            pending = gcErrToKYRErr(e.errorCode);
        }
    }
    // Reached when the lookup failed, no entry was found, or the open gave no module. An open
    // interface with the same id can still carry the device.
    if (!iface) {
        KLOG_DEBUG << "Interface not found in TL, maybe it is till open. Search in list of stored interfaces..";
        for (const auto& held : reusableInterfaces()) {
            // One held module that throws on being queried must not end the search, so the try
            // sits inside the loop.
            try {
                if (held->isOpen() && held->getID() == recordIfId) {
                    iface = held;
                    break;
                }
            } catch (const std::exception&) {
            }
        }
        if (!iface) {
            // The kept error says more than a general "not found". For example, if the lookup
            // threw and no held interface matches, the mapped lookup error is returned; if the
            // interface was merely in use, the result is KYR_ERR_NOT_FOUND.
            if (pending != KYR_SUCCESS) {
                return pending;
            }
            KLOG_ERROR << "Could not open interface for device: " << recordIfId << " for device " << recordDevId
                       << ". Perhaps the interface was disconnected?";
            return KYR_ERR_NOT_FOUND;
        }
    }

    KLOG_DEBUG << "Interface was found!";
    std::shared_ptr<GenTLCpp::DeviceInfo> deviceEntry;
    try {
        iface->updateDeviceList(timeoutMs);
        deviceEntry = iface->getDevice(recordDevId);
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Error updating device list in TL [" << producerDisplayName(tl) << "]: IF id: " << recordIfId
                   << ". Error: " << e.what();
        // An error code that maps to KYR_SUCCESS must not be returned as if the open had worked.
        // In that case the entry is cleared and pending reset, which leads to the
        // KYR_ERR_NOT_FOUND path below.
        const kyrErr mapped = gcErrToKYRErr(e.errorCode);
        if (mapped != KYR_SUCCESS) {
            return mapped;
        }
        pending = KYR_SUCCESS;
        deviceEntry.reset();
    }
    if (!deviceEntry) {
        // A kept error here means the interface came from the reusable ones, since this call
        // failed to look up or open its own.
        if (pending != KYR_SUCCESS) {
            return pending;
        }
        KLOG_ERROR << "Could not get device info. Interface: " << recordIfId << " for device " << recordDevId;
        closeInterfaceIfNotUsed(iface);
        return KYR_ERR_NOT_FOUND;
    }

    std::shared_ptr<GenTLCpp::Device> device;
    try {
        device = deviceEntry->open(to_gcOpenMode(access));
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to open device with ID: [" << deviceEntry->getID() << "] in TL ["
                   << producerDisplayName(tl) << "]: IF id: " << recordIfId << ". Error: " << e.what();
        // The device was never stored, so this interface may now have no user; the helper decides
        // whether it can be closed.
        closeInterfaceIfNotUsed(iface);
        return gcErrToKYRErr(e.errorCode);
    }

    kyrHandle handle = KYR_EMPTY_HANDLE;
    const kyrErr stored = HandleMap::getInstance()->storeAllDeviceHandles(tl, iface, device, handle);
    // The handle, not the result code, decides whether the caller gets a device. The hook runs
    // after storing because it reaches the device through this handle.
    if (handle != KYR_EMPTY_HANDLE) {
        *out = handle;
        afterDeviceOpen(handle);
    }
    return stored;
}

kyrErr openInterface(const kyrTLInterfaceInfo& info, kyrHandle* out, uint64_t timeoutMs)
{
    // Works on a copy so that the three text fields can be terminated before they are read as C
    // strings, whatever the caller put in them.
    kyrTLInterfaceInfo record = info;
    record.interfaceDisplayName[KYR_TEXT_SIZE - 1] = '\0';
    record.interfaceId[KYR_TEXT_SIZE - 1] = '\0';
    record.tlId[KYR_TEXT_SIZE - 1] = '\0';
    if (record.interfaceDisplayName[0] == '\0' || out == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    std::shared_ptr<GenTLCpp::TransportLayer> tl;
    if (TLDiscovery::getInstance().getTransportLayerByIdentifier(record.tlId, tl) != KYR_SUCCESS || !tl) {
        return KYR_ERR_NOT_FOUND;
    }
    const std::string ifid = record.interfaceId;
    // Shared by the paths that end without an interface, so that they log the same text and give
    // the same result.
    auto notFound = [&] {
        KLOG_ERROR << "Could not open interface for device: " << ifid << ". Perhaps the interface was disconnected?";
        return KYR_ERR_NOT_FOUND;
    };
    std::shared_ptr<GenTLCpp::InterfaceInfo> entry;
    try {
        tl->updateInterfaceList(timeoutMs);
        entry = tl->getInterface(ifid);
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to get interface with ID: " << ifid << ". Perhaps the interface was disconnected?";
        const kyrErr mapped = gcErrToKYRErr(e.errorCode);
        // When the error maps to KYR_SUCCESS the entry is still null, so control falls through to
        // notFound instead of reporting success.
        if (mapped != KYR_SUCCESS) {
            return mapped;
        }
    }
    if (!entry) {
        return notFound();
    }
    std::shared_ptr<GenTLCpp::TLInterface> iface;
    try {
        iface = entry->open();
    } catch (const GenTLCpp::ResourceInUseException&) {
        return notFound();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed to open interface with ID: " << ifid << ". Message: " << e.what();
        const kyrErr mapped = gcErrToKYRErr(e.errorCode);
        return mapped != KYR_SUCCESS ? mapped : notFound();
    }
    if (!iface) {
        return notFound();
    }
    kyrHandle handle = KYR_EMPTY_HANDLE;
    const kyrErr stored = HandleMap::getInstance()->storeAllTLInterfaceHandles(tl, iface, handle);
    // As with devices, the caller's variable is written only when a handle was assigned, and the
    // storing result is returned either way.
    if (handle != KYR_EMPTY_HANDLE) {
        *out = handle;
    }
    KLOG_DEBUG << "Interface was found!";
    return stored;
}

} // namespace

extern "C" {

kyrErr kyrOpenDevice(const char* deviceId, const char* interfaceId, kyrHandle* device, uint64_t timeoutMs,
                     kyrDeviceAccessMode access)
{
    // Checked before the guarded body, so an uninitialised library is never asked for its
    // TLDiscovery instance.
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrOpenDevice", [&] { return openDevice(deviceId, interfaceId, device, timeoutMs, access); });
}

kyrErr kyrCloseDevice(kyrHandle device)
{
    // The result is kept while the records are released, which happens whether or not the close
    // succeeded.
    const kyrErr result = kyrCloseGCInstance<GenTLCpp::Device>(device);
    // The delivery records of its buffers go with the closed device, unless
    // a module of it is still held (they go with the next device's buffers).
    LibraryRecords::instance().freeRecordsOfClosedDevices();
    return result;
}

kyrErr kyrOpenTLInterface(kyrTLInterfaceInfo info, kyrHandle* interfaceHandle, uint64_t timeoutMs)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrOpenTLInterface", [&] { return openInterface(info, interfaceHandle, timeoutMs); });
}

kyrErr kyrCloseTLInterface(kyrHandle interfaceHandle)
{
    return kyrCloseGCInstance<GenTLCpp::TLInterface>(interfaceHandle);
}

} // extern "C"

} // namespace KYR
