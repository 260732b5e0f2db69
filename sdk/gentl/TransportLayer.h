#pragma once
// The system module of one loaded producer, and the interfaces it lists.

#include "gentl/GenTLProducer.h"
#include "gentl/TLModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenTLCpp {

class ConcretePort;
class InterfaceInfo;
class TLInterface;

class TransportLayer : public BaseModuleReflected<TransportLayer> {
public:
    // Binds the tables on the library and opens the system module (TLOpen).
    TransportLayer(const std::shared_ptr<GenTLProducer>& parent, void* library);
    ~TransportLayer() override;

    void onClose() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkValid() override;
    ModuleType type() const override { return ModuleType_System; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getNativeProducerHandle() const override;
    std::shared_ptr<BaseModule> parentModule() const override { return nullptr; }
    // Its own close state, then the producer's.
    void collectCloseStates(std::vector<std::shared_ptr<CloseState>>& states) const override;

    std::shared_ptr<GenTLProducer> getParent() const { return parent_; }
    GenTL::TL_HANDLE getHandle();

    uint32_t TLGetNumInterfaces();
    std::string TLGetInterfaceID(uint32_t index);
    std::vector<std::string> TLGetInterfaceList();
    std::string TLGetInterfaceInfoString(GenTL::TL_HANDLE handle, const std::string& id,
                                         GenTL::INTERFACE_INFO_CMD command);
    std::string TLGetInterfaceInfoString(GenTL::TL_HANDLE handle, const std::string& id,
                                         GenTL::INTERFACE_INFO_CMD_LIST command);
    bool updateInterfaceList(uint64_t timeoutMs);
    bool TLUpdateInterfaceList(uint64_t timeoutMs);
    std::vector<std::shared_ptr<InterfaceInfo>> getInterfaces();
    std::shared_ptr<InterfaceInfo> getInterface(const std::string& id);
    GenTL::IF_HANDLE TLOpenInterface(const std::string& id);
    std::shared_ptr<ConcretePort> getPort();

private:
    std::shared_ptr<GenTLProducer> parent_;
    // Cleared by the close while other threads may still ask for it.
    std::atomic<GenTL::TL_HANDLE> handle_{nullptr};
    std::unique_ptr<ModEVENT> eventTable_;
    std::unique_ptr<ModTL> table_;
};

// An interface as the transport layer lists it, before it is opened.
class InterfaceInfo {
public:
    InterfaceInfo(const std::shared_ptr<TransportLayer>& parent, const std::string& id,
                  const std::string& displayName, const std::string& tlType);
    ~InterfaceInfo();

    const std::string& getID() const { return id_; }
    const std::string& getDisplayName() const { return displayName_; }
    const std::string& getTransportLayerType() const { return tlType_; }
    std::shared_ptr<TransportLayer> getParent() const { return parent_; }
    // Opens the interface anew on every call.
    std::shared_ptr<TLInterface> open();

private:
    std::shared_ptr<TransportLayer> parent_;
    std::string id_;
    std::string displayName_;
    std::string tlType_;
};

} // namespace GenTLCpp
