// The exported producer and discovery functions.
#include "discovery/Guard.h"
#include "discovery/TLDiscovery.h"

#include "core/Log.h"
#include "core/SafeString.h"
#include "kyrDiscovery.h"
#include "kyrLibrary.h"

#include <algorithm>
#include <cstring>

namespace KYR {

namespace {

// Puts a null callback of the running kind back into the slot on every way out.
struct SlotReset {
    // Chooses the slot to clear: true for the device callback, false for the interface callback.
    // It must match the setter called just before the object is created.
    bool deviceKind;
    ~SlotReset()
    {
        if (deviceKind) {
            TLDiscovery::getInstance().setDiscoveryCallback(nullptr);
        } else {
            TLDiscovery::getInstance().setTLInterfaceDiscoveryCallback(nullptr);
        }
    }
};

} // namespace

extern "C" {

kyrErr kyrGetNumberOfTLProducers(int32_t* count)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    // Arguments are checked only after the initialised test, so a null pointer passed to an
    // uninitialised library gives KYR_ERR_NOT_INITIALIZED.
    return exportedCall("kyrGetNumberOfTLProducers", [&] {
        if (count == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        *count = static_cast<int32_t>(TLDiscovery::getInstance().getTLLocations().size());
        return KYR_SUCCESS;
    });
}

kyrErr kyrGetTLProducerPathByIndex(char* buffer, size_t bufferLength, uint32_t index)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrGetTLProducerPathByIndex", [&] {
        const auto paths = TLDiscovery::getInstance().getTLLocations();
        // With no producers, index 0 is refused too, since 0 >= 0. With three paths the valid
        // indexes are 0 to 2.
        if (buffer == nullptr || index >= paths.size()) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        boundedCopy(buffer, bufferLength, paths[index].c_str());
        return KYR_SUCCESS;
    });
}

kyrErr kyrGetTLProducerInfobyFilePath(kyrTLProducerInfos* info, const char* producerPath)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrGetTLProducerInfobyFilePath", [&] {
        if (info == nullptr || producerPath == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        return TLDiscovery::getInstance().getTransportLayerInfoByFilePath(producerPath, *info);
    });
}

// Runs one device discovery and copies the list into the caller's fixed-size result. The callback
// is installed only for the duration of this call.
kyrErr kyrDiscoverDevices(kyrDiscoveryInfo* result, uint64_t timeoutMs, kyrDiscoveryInfoCallbackFunc callback,
                          const char* producerFilter, bool exclusive)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrDiscoverDevices", [&] {
        if (result == nullptr) {
            KLOG_WARNING << " discovery invalid parameter";
            return KYR_ERR_INVALID_PARAMETER;
        }
        // Cleared before the discovery starts, so a call that fails by exception leaves a zero
        // count rather than old data.
        std::memset(result, 0, sizeof(kyrDiscoveryInfo));
        TLDiscovery& discovery = TLDiscovery::getInstance();
        // The filter and the callback are set on the shared TLDiscovery instance, so the lock is
        // held from setting them to the end of the call. Without it, a parallel call could replace
        // them mid-discovery.
        std::lock_guard<std::mutex> call(discovery.callMutex());
        // A null filter changes nothing here; it does not clear a filter set by an earlier call.
        if (producerFilter != nullptr) {
            discovery.setSearchPathFilter(producerFilter, exclusive);
        }
        discovery.setDiscoveryCallback(callback);
        // Declared after the lock, so it is destroyed first: the callback slot is emptied while
        // the mutex is still held, also when the discovery throws.
        SlotReset reset{true};
        KLOG_WARNING << "timeout discovery " << timeoutMs;
        TLDiscovery::DeviceInfoList list;
        const kyrErr err = discovery.getDeviceList(true, list, timeoutMs);
        // The result array is limited to KYR_MAX_DISCOVERED entries. Further devices are cut off
        // without an error, and deviceCount gives the number copied, not the number found.
        const size_t count = std::min<size_t>(list.size(), KYR_MAX_DISCOVERED);
        result->deviceCount = static_cast<uint32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            result->devices[i] = list[i];
        }
        // Returned after the copy, so devices already in the list reach the caller even when the
        // discovery reports an error.
        return err;
    });
}

// Interface counterpart of kyrDiscoverDevices. It takes the same mutex, so the two kinds of
// discovery do not overlap when started through these functions.
kyrErr kyrDiscoverTLInterfaces(kyrTLInterfaceDiscoveryInfo* result, uint64_t timeoutMs,
                               kyrDiscoveryTLInterfaceInfoCallbackFunc callback, const char* producerFilter,
                               bool exclusive)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrDiscoverTLInterfaces", [&] {
        if (result == nullptr) {
            KLOG_WARNING << " discovery invalid parameter";
            return KYR_ERR_INVALID_PARAMETER;
        }
        std::memset(result, 0, sizeof(kyrTLInterfaceDiscoveryInfo));
        TLDiscovery& discovery = TLDiscovery::getInstance();
        std::lock_guard<std::mutex> call(discovery.callMutex());
        if (producerFilter != nullptr) {
            discovery.setSearchPathFilter(producerFilter, exclusive);
        }
        discovery.setTLInterfaceDiscoveryCallback(callback);
        // False selects the interface slot, the one set on the line before.
        SlotReset reset{false};
        KLOG_WARNING << "timeout discovery " << timeoutMs;
        TLDiscovery::InterfaceInfoList list;
        const kyrErr err = discovery.getIFList(true, list, timeoutMs);
        // Same limit as for devices: with two entries more than KYR_MAX_DISCOVERED, the last two
        // are dropped.
        const size_t count = std::min<size_t>(list.size(), KYR_MAX_DISCOVERED);
        result->interfaceCount = static_cast<uint32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            result->interfaces[i] = list[i];
        }
        return err;
    });
}

kyrErr kyrGetDeviceInfo(int32_t index, kyrDeviceInfo* info)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return exportedCall("kyrGetDeviceInfo", [&] {
        if (info == nullptr) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        // The cast turns a negative index into a very large one: -1 is passed on as 4294967295.
        return TLDiscovery::getInstance().getDeviceInfoByIndex(static_cast<uint32_t>(index), *info);
    });
}

} // extern "C"

} // namespace KYR
