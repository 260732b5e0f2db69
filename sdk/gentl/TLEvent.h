#pragma once
// An event registered on a module (system, interface, device or stream).

#include "gentl/GenTLProducer.h"
#include "gentl/TLModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class Event : public BaseModuleReflected<Event> {
public:
    Event(const std::shared_ptr<BaseModule>& parent, GenTL::EVENT_TYPE eventType, GenTL::EVENT_HANDLE handle,
          GenTL::EVENTSRC_HANDLE moduleHandle, void* library);
    ~Event() override;

    void onClose() override {}
    bool isClosed() const override { return false; }
    bool isOpen() const override { return false; }
    bool checkValid() override;
    ModuleType type() const override { return ModuleType_Event; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE) override { return std::shared_ptr<Event>(); }
    void* getNativeProducerHandle() const override;
    std::shared_ptr<BaseModule> parentModule() const override { return parent_; }

    std::shared_ptr<BaseModule> getParentModule() const { return parent_; }
    GenTL::EVENT_HANDLE getHandle() const { return handle_; }
    GenTL::EVENT_TYPE getEventType() const { return eventType_; }
    void setUserData(void** userData) { userData_ = userData; }
    void** getUserData() const { return userData_; }

    bool isUnregistered() const;
    bool isMonitoring() const;
    // GCUnregisterEvent once, however many threads unregister (a second one
    // returns once the first has ended); its code is dropped.
    void unregister();
    void flush();
    // Makes a waiting EventGetData return (as AbortException).
    void kill();

    // The producer's EventGetData; an expired wait raises TimeoutException.
    void EventGetData(GenTL::EVENT_HANDLE handle, void* buffer, size_t* size, uint64_t timeoutMs);
    // EventGetData on this event; ClosedException "Module is closed, cannot
    // get data" when the module is no longer valid.
    void getData(void* buffer, size_t* size, uint64_t timeoutMs);

    uint64_t getNumInQueue();
    uint64_t getNumFired();
    uint64_t getSizeMax();
    uint64_t getInfoDataSizeMax();
    std::string EventGetInfo(GenTL::EVENT_HANDLE handle, GenTL::EVENT_INFO_CMD command);
    uint64_t getDataNumID(const void* data, size_t size);
    // Whether the producer said once that it has no numeric id for this
    // event's data (GC_ERR_NOT_IMPLEMENTED); it is then not asked again.
    bool numericIdRefused() const { return numericIdRefused_.load(std::memory_order_relaxed); }
    void setNumericIdRefused() { numericIdRefused_.store(true, std::memory_order_relaxed); }
    // EVENT_DATA_VALUE of an event's data as text.
    std::string getDataValue(const void* data, size_t size);

protected:
    uint64_t infoNumber(GenTL::EVENT_INFO_CMD command);

    std::shared_ptr<BaseModule> parent_;
    GenTL::EVENT_TYPE eventType_;
    std::unique_ptr<ModEVENT> table_;
    GenTL::EVENT_HANDLE handle_;
    GenTL::EVENTSRC_HANDLE moduleHandle_;
    void** userData_ = nullptr;
    std::atomic<bool> numericIdRefused_{false};
};

} // namespace GenTLCpp
