// The module interface shared by every SDK object the program handles as an
// object (transport layer, interface, camera, local device, data stream),
// the event listener interface and the record of a module's last event.
#pragma once

#include "kyrTypes.h"

#include <memory>
#include <mutex>
#include <string>

namespace KYR {

class ModuleInterface;
class FeatureManagerInterface;

// Opaque caller data: a module stores the pointer given at registration and
// hands it back unchanged; it never reads, copies or frees it.
struct CallbackUserData;

class IEventListener {
public:
    virtual ~IEventListener() = default;
    virtual void onEvent(kyrEventType type, ModuleInterface* module, CallbackUserData* userData) = 0;
};

// The record of the last event of one type that a module keeps. The module
// creates it when the first listener of the type registers and frees it with
// itself; the object layer never fills it.
struct Event {
    explicit Event(kyrEventType eventType) : type(eventType) {}

    kyrEventType type;
    kyrEventData data{};
    std::mutex mutex;
};

class ModuleInterface {
public:
    virtual ~ModuleInterface() = default;

    virtual void registerCallback(kyrEventType type, std::shared_ptr<IEventListener> listener,
                                  CallbackUserData* userData) = 0;
    virtual void unregisterCallback(kyrEventType type, std::shared_ptr<IEventListener> listener) = 0;
    virtual void getLastEvent(kyrEventType type, Event** out) const = 0;
    virtual kyrModuleLevel type() const = 0;
    virtual std::string identifier() const = 0;
    virtual std::shared_ptr<FeatureManagerInterface> getFeatureManager() const = 0;
    virtual kyrHandle nativeHandle() const = 0;
};

class SystemInterface : public ModuleInterface {};
class InterfaceModuleInterface : public ModuleInterface {};

} // namespace KYR
