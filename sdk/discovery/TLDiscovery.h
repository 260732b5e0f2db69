// Producer search and loading, interface and device discovery.
//
// TLDiscovery is the process-wide owner of the loaded producers: it finds the
// producer files on the search paths, loads each selected one once, keeps
// their opened transport layers and the device list of the last discovery.
//
// Lock order: the call lock of the exported discovery functions, then
// discoveryMutex, then tlMutex, then the handle map's mutex.
#pragma once

#include "kyrTypes.h"

#include <GenICam.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace GenTLCpp {
class TransportLayer;
class TLInterface;
class GenTLProducer;
} // namespace GenTLCpp

namespace KYR {

namespace Utils {
// Pieces of `text` between delimiters, empty ones included; a delimiter at the
// very end yields no empty last piece; an empty text yields no piece.
std::vector<std::string> splitString(const std::string& text, char delimiter);
} // namespace Utils

// The producer part of an identifier: the text up to and including its first
// ".cti"; an identifier without ".cti" is taken whole.
std::string getNameUptoCti(const std::string& text);

class TLDiscovery {
public:
    using DeviceInfoList = std::vector<kyrDeviceInfo>;
    using InterfaceInfoList = std::vector<kyrTLInterfaceInfo>;
    using TLList = std::vector<std::shared_ptr<GenTLCpp::TransportLayer>>;
    using TLSet = std::set<std::shared_ptr<GenTLCpp::TransportLayer>>;

    static TLDiscovery& getInstance();

    ~TLDiscovery();
    TLDiscovery(const TLDiscovery&) = delete;
    TLDiscovery& operator=(const TLDiscovery&) = delete;

    // ------------------------------------------------ producer search
    std::vector<GenICam::gcstring> getTLLocations();
    std::vector<GenICam::gcstring> findCTIFiles(const std::string& folder);
    static bool isOnProducerIgnoreList(const std::string& fileName);
    void setAdditionalSearchPaths(const std::vector<std::string>& paths);
    void setTLProducers(const std::vector<GenICam::gcstring>& paths);
    void setSearchPathFilter(const std::string& filter, bool exclusive);
    std::vector<GenICam::gcstring> filterSelectedProducers();

    // ------------------------------------------------ loading
    bool tlAlreadyLoaded(const std::string& path); // callers hold tlMutex
    kyrErr discoverTransportLayers();
    kyrErr getTransportLayers(bool refresh, TLList& out);
    kyrErr closeAllTransportLayersExcept(const TLSet& keep);
    kyrErr closeAllTransportLayers();
    kyrErr getTransportLayerByIdentifier(const char* id, std::shared_ptr<GenTLCpp::TransportLayer>& out);
    kyrErr getTransportLayerInfoByFilePath(const char* path, kyrTLProducerInfos& info);

    // ------------------------------------------------ discovery
    kyrErr getDeviceList(bool update, DeviceInfoList& out, uint64_t timeoutMs);
    kyrErr getIFList(bool refresh, InterfaceInfoList& out, uint64_t timeoutMs);
    // Appends to `opened` the open interfaces of `held` that it lacks and that
    // belong to the transport layer `tl` (interfaces of other producers are
    // walked with their own producer).
    void mergeOpenInterfaces(std::vector<std::shared_ptr<GenTLCpp::TLInterface>>& opened,
                             const std::vector<std::shared_ptr<GenTLCpp::TLInterface>>& held,
                             const GenTLCpp::TransportLayer* tl) const;
    static bool isSupportedVendor(const std::string& vendor);
    static bool isSupportedDevice(kyrDeviceInfo record);
    static kyrDeviceAccessStatus getKYRAccessStatus(int value);

    void setDiscoveryCallback(kyrDiscoveryInfoCallbackFunc fn);
    void setTLInterfaceDiscoveryCallback(kyrDiscoveryTLInterfaceInfoCallbackFunc fn);
    void updateDiscoverDeviceProgress(int phase, double fraction, const DeviceInfoList& devices);
    void updateDiscoverTLProgress(int phase, double fraction);

    kyrErr getDeviceInfoByIndex(uint32_t index, kyrDeviceInfo& record);
    kyrErr getDeviceByInfoIdentifierAndInterfaceID(const char* deviceId, const char* interfaceId,
                                                   kyrDeviceInfo& record);
    kyrErr getDeviceBySerialNumber(const char* serialNumber, kyrDeviceInfo& record);

    // Serialises whole calls of the exported discovery functions, so that a
    // call's filter and progress callback stay its own while it runs.
    std::mutex& callMutex() { return m_callMutex; }

    // Every interface module held in the handle map: interfaces opened on
    // their own and the interfaces of opened devices, each once.
    static std::vector<std::shared_ptr<GenTLCpp::TLInterface>> heldInterfaces();

private:
    TLDiscovery();

    // The callback slot: tag 0 none, 1 device discovery, 2 interface discovery.
    struct CallbackSlot {
        kyrDiscoveryInfoCallbackFunc device = nullptr;
        kyrDiscoveryTLInterfaceInfoCallbackFunc iface = nullptr;
        uint8_t tag = 0;
    };
    CallbackSlot readSlot();

    std::mutex m_slotMutex;
    CallbackSlot m_callbackSlot;
    std::mutex m_settingsMutex; // guards the three search settings
    std::vector<std::string> m_additionalSearchPaths;
    bool m_exclusiveSearch = false;
    TLList m_transportLayers;
    std::recursive_mutex m_tlMutex;
    DeviceInfoList m_deviceList;
    std::mutex m_discoveryMutex;
    std::vector<GenICam::gcstring> m_selectedProducers;
    std::mutex m_callMutex;
};

} // namespace KYR
