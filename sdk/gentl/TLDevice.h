#pragma once
// A device as an opened interface lists it, and the opened device.

#include "gentl/BuildFailure.h"
#include "gentl/GenTLProducer.h"
#include "gentl/TLModule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenTLCpp {

class ConcretePort;
class DataStream;
class Device;
class FeatureList;
class TLInterface;

class DeviceInfo {
public:
    DeviceInfo(const std::shared_ptr<TLInterface>& parent, const std::string& id);
    ~DeviceInfo();

    std::shared_ptr<TLInterface> getParent() const { return parent_; }
    const std::string& getID() const { return id_; }
    // Asked from the producer on every call.
    std::string getVendor();
    std::string getModel();
    std::string getTransportLayerType();
    std::string getDisplayName();
    std::string getUserDefinedName();
    std::string getSerialNumber();
    std::string getVersion();
    int32_t getAccessStatus();
    std::shared_ptr<Device> open(GenTL::DEVICE_ACCESS_FLAGS flags);

private:
    std::shared_ptr<TLInterface> parent_;
    std::string id_;
};

class Device : public BaseModuleReflected<Device> {
public:
    Device(const std::shared_ptr<TLInterface>& parent, GenTL::DEV_HANDLE handle);
    ~Device() override;

    void onClose() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkValid() override;
    ModuleType type() const override { return ModuleType_Device; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getNativeProducerHandle() const override;
    std::shared_ptr<BaseModule> parentModule() const override;
    // The base close, then the remote node map's feature list and the
    // remote port are dropped as well.
    void close() override;

    std::shared_ptr<TLInterface> getParent() const { return parent_; }
    GenTL::DEV_HANDLE getHandle();

    std::string getID();
    std::string getVendor();
    std::string getModel();
    std::string getTransportLayerType();
    std::string getDisplayName();
    std::string getUserDefinedName();
    std::string getSerialNumber();
    std::string getVersion();
    int32_t getAccessStatus();

    GenTL::PORT_HANDLE DevGetPort();
    // The remote device's port, made on first use (or anew with refresh).
    // Like the remote feature list it is made once, by whichever thread asks
    // first; the others wait for it and get the same port.
    std::shared_ptr<ConcretePort> getRemotePort(bool refresh = false);
    // A node map built from the camera's description. A description that
    // cannot be built (the kit refuses it, or its map does not connect) is
    // not read again: every later call fails the same way, with the same
    // error, until setRemoteDeviceXML replaces it; the device opened again
    // reads it anew. A description that cannot be read is read again.
    NodeMapRef createRemoteNodeMap();
    // The remote node map's feature list ("Device"), made on first use;
    // empty (and traced) when no node map could be connected, and then made
    // anew by the next call.
    std::shared_ptr<FeatureList> getRemoteFeatureList();
    NodeMapRef getRemoteNodeMap();

    std::vector<std::string> getDataStreamIDs();
    std::shared_ptr<DataStream> openDataStream(const std::string& id);
    // Empty for an index at or beyond the number of streams.
    std::shared_ptr<DataStream> openDataStream(uint32_t index);

    // Replaces the remote node map by one built from a GenICam XML file;
    // a remembered failure of the camera's own description is forgotten. A
    // file that gives no text (missing, no regular file, empty) is taken as
    // an empty description; `noText`, when given, receives why, before the
    // node map refuses the empty description.
    void setRemoteDeviceXML(const std::string& path, std::string* noText = nullptr);

protected:
    // The remote feature list's polling stops too.
    void stopPolling() override;

private:
    std::string infoText(GenTL::DEVICE_INFO_CMD command);

    std::shared_ptr<TLInterface> parent_;
    GenTL::DEV_HANDLE handle_;
    std::unique_ptr<ModDEV> table_;
    std::unique_ptr<ModEVENT> eventTable_;
    FirstUse<ConcretePort> remotePort_;
    FirstUse<FeatureList> remoteFeatureList_;
    BuildFailure remoteDescriptionFailure_;
};

} // namespace GenTLCpp
