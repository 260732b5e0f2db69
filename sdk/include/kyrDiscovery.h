// Producer search, device discovery, opening and closing, producer kinds and
// the device link heartbeat.
#pragma once

#include "kyrTypes.h"

#include <functional>

namespace KYR {

extern "C" {

KYR_API kyrErr kyrGetNumberOfTLProducers(int32_t* count);
KYR_API kyrErr kyrGetTLProducerPathByIndex(char* buffer, size_t bufferLength, uint32_t index);
KYR_API kyrErr kyrGetTLProducerInfobyFilePath(kyrTLProducerInfos* info, const char* producerPath);

KYR_API kyrErr kyrDiscoverDevices(kyrDiscoveryInfo* result, uint64_t timeoutMs, kyrDiscoveryInfoCallbackFunc callback,
                                  const char* producerFilter, bool exclusive);
KYR_API kyrErr kyrDiscoverTLInterfaces(kyrTLInterfaceDiscoveryInfo* result, uint64_t timeoutMs,
                                       kyrDiscoveryTLInterfaceInfoCallbackFunc callback, const char* producerFilter,
                                       bool exclusive);
KYR_API kyrErr kyrGetDeviceInfo(int32_t index, kyrDeviceInfo* info);

KYR_API kyrErr kyrOpenDevice(const char* deviceId, const char* interfaceId, kyrHandle* device, uint64_t timeoutMs,
                             kyrDeviceAccessMode access);
KYR_API kyrErr kyrCloseDevice(kyrHandle device);
KYR_API kyrErr kyrOpenTLInterface(kyrTLInterfaceInfo info, kyrHandle* interfaceHandle, uint64_t timeoutMs);
KYR_API kyrErr kyrCloseTLInterface(kyrHandle interfaceHandle);

KYR_API kyrErr kyrIsUsingS2iTL(kyrHandle device, bool* out);
KYR_API kyrErr kyrIsUsingKitharaTL(kyrHandle device, bool* out);
KYR_API kyrErr kyrIsUsingSelvaneTL(kyrHandle device, bool* out);

// Raises the device's "GevSCPSPacketSize" to its maximum (unchanged when it is there).
KYR_API kyrErr kyrSetDeviceMaxPacketSize(kyrHandle device);

KYR_API kyrErr kyrIsModuleLittleEndian(kyrHandle handle, kyrModuleLevel level, bool* littleEndian);

} // extern "C"

// The heartbeat report handed to the callback; valid only during the call.
struct kyrDeviceStatus {
    kyrHandle deviceHandle;
    bool isDeviceLinkHeartbeatActive;
};

// Reads the device's "DeviceLinkHeartbeatTimeout" every `period` milliseconds
// on a task of its own and reports each outcome to `callback`. A camera
// without that feature (or with it not available) is asked for its
// "DeviceVendorName" instead, read from the device past the node map's cache.
KYR_API kyrErr kyrLaunchDeviceHeartbeat(kyrHandle device, long period,
                                        const std::function<void(kyrDeviceStatus*)>& callback);
// Ends every heartbeat task.
KYR_API kyrErr kyrStopHeartbeat();
KYR_API bool kyrIsDeviceLinkHeartbeatActive(kyrHandle device);

} // namespace KYR
