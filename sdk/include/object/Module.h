// KYR::Module: the one implementation of ModuleInterface (level, name, SDK
// handle, feature manager, registry of event listeners), the function-object
// listener EventListenerWrapper, and the system and interface module bases.
#pragma once

#include "object/Exceptions.h"
#include "object/FeatureManager.h"
#include "object/ModuleInterface.h"

#include <atomic>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace KYR {

class Module : public ModuleInterface {
public:
    using ListenerPtr = std::shared_ptr<IEventListener>;
    using ListenerEntry = std::pair<ListenerPtr, CallbackUserData*>;
    using ListenerMap = std::map<ListenerPtr, ListenerEntry>;

    Module(kyrModuleLevel level, std::string name)
        : m_level(level), m_name(std::move(name)), m_featureManager(std::make_shared<FeatureManager>())
    {
    }

    ~Module() override
    {
        // A module that goes while its handle is open (an interface or a
        // system module of an open device) takes its features, and their
        // invalidation callbacks, off that handle now: they may outlive the
        // module in a shared feature manager, until after the handle closed.
        if (m_handle.load() != KYR_EMPTY_HANDLE) {
            setHandle(KYR_EMPTY_HANDLE);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_listeners.empty()) {
            std::cout << "Module: There are registered listeners remaining on destruction (module type: "
                      << static_cast<int32_t>(m_level) << ")" << std::endl;
        }
        for (auto& entry : m_lastEvents) {
            { std::lock_guard<std::mutex> recordLock(entry.second->mutex); }
            delete entry.second;
        }
        m_lastEvents.clear();
    }

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void registerCallback(kyrEventType type, std::shared_ptr<IEventListener> listener,
                          CallbackUserData* userData) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type == KYR_EVT_NEWIMAGEDATA && m_level != KYR_STREAM_MODULE) {
            throw InvalidParameterException("KYR_EVT_NEWIMAGEDATA event can only be registered on Data Stream module!");
        }
        if (m_lastEvents.find(type) == m_lastEvents.end()) {
            m_lastEvents.emplace(type, new Event(type));
        }
        ListenerMap& listeners = m_listeners[type];
        if (listeners.find(listener) != listeners.end()) {
            throw InvalidParameterException("Event type already registered!");
        }
        listeners.emplace(listener, ListenerEntry(listener, userData));
    }

    void unregisterCallback(kyrEventType type, std::shared_ptr<IEventListener> listener) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto typeIt = m_listeners.find(type);
        if (typeIt == m_listeners.end()) {
            return;
        }
        typeIt->second.erase(listener);
        if (typeIt->second.empty()) {
            m_listeners.erase(typeIt);
        }
    }

    void getLastEvent(kyrEventType type, Event** out) const override
    {
        if (out == nullptr || (m_level != KYR_STREAM_MODULE && type == KYR_EVT_NEWIMAGEDATA)) {
            throw InvalidParameterException(
                "Invalid parameter: !dataOut || (m_level != KYR_STREAM_MODULE && type == KYR_EVT_NEWIMAGEDATA)");
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_lastEvents.find(type);
        if (it == m_lastEvents.end()) {
            throw NotFoundException("No event data for requested type available!");
        }
        *out = it->second;
    }

    kyrModuleLevel type() const override { return m_level; }
    std::string identifier() const override { return m_name; }
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() const override { return m_featureManager; }
    kyrHandle nativeHandle() const override { return m_handle.load(); }

    // Stores the handle and has the feature manager read the module's
    // features for it (called with 0 after a close).
    void setHandle(kyrHandle handle)
    {
        m_handle.store(handle);
        m_featureManager->update(*this);
    }

    bool hasListeners(kyrEventType type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_listeners.find(type);
        return it != m_listeners.end() && !it->second.empty();
    }

    // Calls every listener of `type` on the calling thread, without the
    // module mutex held, in the order of the listener objects' addresses. A
    // listener may (un)register listeners from within onEvent; the change
    // counts from the next call. A std::exception from a listener is dropped
    // and the next listener called.
    void callListeners(kyrEventType type, ModuleInterface* origin)
    {
        ListenerMap snapshot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_listeners.find(type);
            if (it == m_listeners.end()) {
                return;
            }
            snapshot = it->second;
        }
        for (const auto& entry : snapshot) {
            ListenerPtr key = entry.first;
            ListenerEntry value = entry.second;
            try {
                value.first->onEvent(type, origin, value.second);
            } catch (const std::exception&) {
                // A failing listener must not keep the others from their event.
            }
        }
    }

private:
    const kyrModuleLevel m_level;
    mutable std::mutex m_mutex;
    std::map<kyrEventType, ListenerMap> m_listeners;
    std::map<kyrEventType, Event*> m_lastEvents;
    const std::string m_name;
    std::atomic<kyrHandle> m_handle{KYR_EMPTY_HANDLE};
    const std::shared_ptr<FeatureManager> m_featureManager;
};

// A listener made of a function object. It must be owned by a shared
// pointer before it registers; while registered, the module's registry keeps
// it alive, so its owner calls doUnregister() before dropping it.
class EventListenerWrapper : public IEventListener, public std::enable_shared_from_this<IEventListener> {
public:
    using Callback = std::function<void(kyrEventType, ModuleInterface*, CallbackUserData*)>;

    EventListenerWrapper(Callback callback, ModuleInterface* module, kyrEventType type = KYR_EVT_NEWIMAGEDATA)
        : m_callback(std::move(callback)), m_module(module), m_type(type)
    {
    }

    void onEvent(kyrEventType type, ModuleInterface* module, CallbackUserData* userData) override
    {
        m_callback(type, module, userData);
    }

    void doRegister()
    {
        if (m_registered) {
            return;
        }
        m_module->registerCallback(m_type, shared_from_this(), nullptr);
        m_registered = true;
    }

    void doUnregister()
    {
        if (!m_registered) {
            return;
        }
        m_module->unregisterCallback(m_type, shared_from_this());
        m_registered = false;
    }

    bool isRegistered() const { return m_registered; }
    kyrEventType eventType() const { return m_type; }

private:
    Callback m_callback;
    ModuleInterface* m_module;
    kyrEventType m_type;
    bool m_registered = false;
};

// Implements the module part of an interface by forwarding to an owned
// Module (listener registries, identity, handle).
template <class Interface>
class ModuleForwarder : public Interface {
public:
    ModuleForwarder(kyrModuleLevel level, const std::string& name) : m_module(level, name) {}

    void registerCallback(kyrEventType type, std::shared_ptr<IEventListener> listener,
                          CallbackUserData* userData) override
    {
        m_module.registerCallback(type, listener, userData);
    }
    void unregisterCallback(kyrEventType type, std::shared_ptr<IEventListener> listener) override
    {
        m_module.unregisterCallback(type, listener);
    }
    void getLastEvent(kyrEventType type, Event** out) const override { m_module.getLastEvent(type, out); }
    kyrModuleLevel type() const override { return m_module.type(); }
    std::string identifier() const override { return m_module.identifier(); }
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() const override
    {
        return m_module.getFeatureManager();
    }
    kyrHandle nativeHandle() const override { return m_module.nativeHandle(); }

protected:
    Module m_module;
};

// The transport layer as a module (level 1).
class SystemBase : public ModuleForwarder<SystemInterface> {
public:
    explicit SystemBase(const std::string& name) : ModuleForwarder(KYR_TL_MODULE, name) {}
};

// An interface of a transport layer as a module (level 2).
class InterfaceBase : public ModuleForwarder<InterfaceModuleInterface> {
public:
    explicit InterfaceBase(const std::string& name) : ModuleForwarder(KYR_INTERFACE_MODULE, name) {}
};

} // namespace KYR
