/*
 * Wraps one interface handle of a producer, placed between the transport layer above it and the
 * devices it lists and opens. Devices are addressed by list index or by ID string. The object
 * reports ModuleType_Interface, from which BaseModule takes the name of its feature list, and
 * parentModule() links it into the chain of close states that its port obeys.
 */
#pragma once
// One opened interface of a transport layer.

#include "gentl/GenTLProducer.h"
#include "gentl/TLModule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenTLCpp {

class ConcretePort;
class DeviceInfo;
class TransportLayer;

class TLInterface : public BaseModuleReflected<TLInterface> {
public:
    // The object has to be owned by a shared_ptr: createPort() goes through shared_from_this(),
    // which throws std::bad_weak_ptr otherwise.
    TLInterface(const std::shared_ptr<TransportLayer>& parent, void* library, GenTL::IF_HANDLE handle);
    ~TLInterface() override;

    void onClose() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkValid() override;
    ModuleType type() const override { return ModuleType_Interface; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getNativeProducerHandle() const override;
    std::shared_ptr<BaseModule> parentModule() const override;

    std::shared_ptr<TransportLayer> getParent() const { return parent_; }
    GenTL::IF_HANDLE getHandle();

    std::string getID();
    std::string getDisplayName();
    std::string getTransportLayerType();

    uint32_t IFGetNumDevices();
    std::string IFGetDeviceID(uint32_t index);
    std::vector<std::string> IFGetDeviceList();
    bool updateDeviceList(uint64_t timeoutMs);
    bool IFUpdateDeviceList(uint64_t timeoutMs);
    std::vector<std::shared_ptr<DeviceInfo>> getDeviceList();
    std::shared_ptr<DeviceInfo> getDevice(const std::string& id);
    GenTL::DEV_HANDLE IFOpenDevice(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS flags);
    // Device info of a listed device (IFGetDeviceInfo).
    std::string IFGetDeviceInfoString(const std::string& id, GenTL::DEVICE_INFO_CMD command);
    int32_t IFGetDeviceInfoInt32(const std::string& id, GenTL::DEVICE_INFO_CMD command);
    std::shared_ptr<ConcretePort> getPort();

private:
    std::string infoText(GenTL::INTERFACE_INFO_CMD command);

    // Shared ownership keeps the transport layer object in memory at least as long as this
    // interface.
    std::shared_ptr<TransportLayer> parent_;
    GenTL::IF_HANDLE handle_;
    std::unique_ptr<ModIF> table_;
    std::unique_ptr<ModEVENT> eventTable_;
};

} // namespace GenTLCpp
