// The Qt face of the SDK's modules: ModuleQt (level, shared settings,
// fetched events, feature manager for the feature tree) and the wrappers of
// the transport layer, interface and local device of a camera.
#pragma once

#include "device/DeviceMetaTypes.h"
#include "device/EventFetcher.h"

#include "object/Module.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ConfigData;
class FeatureManagerQt;
class CameraQt;

class ModuleQt : public QObject {
    Q_OBJECT

public:
    using EventHandler = std::function<bool(KYR::kyrErr, KYR::kyrEventData*)>;

    ModuleQt(KYR::kyrModuleLevel level, std::shared_ptr<ConfigData> config, QObject* parent);
    ~ModuleQt() override;

    virtual QString displayName() const = 0;
    virtual ModuleQt* parentModule() = 0;
    virtual KYR::ModuleInterface* moduleInterface() const = 0;

    KYR::kyrModuleLevel moduleLevel() const { return m_level; }
    const std::shared_ptr<ConfigData>& getConfigData() const { return m_config; }

    // Registers one event type of this module with a fetching thread of its
    // own; the first registration of a type stays in force.
    void registerEventQt(KYR::kyrEventType type, EventHandler handler, std::chrono::milliseconds wait);
    // The same with the default handler (signals onErrorEvent / onEvent) and
    // a wait of 1000 ms.
    void registerEventQt(KYR::kyrEventType type);
    void registerModuleEvent() { registerEventQt(KYR::KYR_EVT_MODULE); }
    void registerErrorEvent() { registerEventQt(KYR::KYR_EVT_ERROR); }
    // Stops and removes the fetcher of the type (joins its thread): never
    // call it from a handler of the same module.
    void unregisterEventQt(KYR::kyrEventType type);
    bool hasEventRegisteredQt(KYR::kyrEventType type);

    // The feature manager of the module for a feature tree: a child manager
    // when there is one, else a new one without parent that the caller owns.
    FeatureManagerQt* getFeatureManager();

signals:
    void onErrorEvent(KYR::kyrEventData data);
    void onEvent(KYR::kyrEventData data);
    void onOpening();
    void onClosing();

private:
    bool defaultEventHandler(KYR::kyrErr err, KYR::kyrEventData* data);

    KYR::kyrModuleLevel m_level;
    std::shared_ptr<ConfigData> m_config;
    std::mutex m_eventMutex;
    std::map<KYR::kyrEventType, std::unique_ptr<EventFetcher<KYR::kyrEventData>>> m_events;
};

// The transport layer (level 1).
class SystemQt : public ModuleQt, public KYR::SystemBase {
    Q_OBJECT

public:
    SystemQt(const std::string& identifier, KYR::kyrHandle handle);
    ~SystemQt() override;

    QString displayName() const override { return QStringLiteral("System"); }
    ModuleQt* parentModule() override { return nullptr; }
    KYR::ModuleInterface* moduleInterface() const override;
};

// An interface of the transport layer (level 2), with its transport layer.
class InterfaceQt : public ModuleQt, public KYR::InterfaceBase {
    Q_OBJECT

public:
    explicit InterfaceQt(KYR::kyrHandle handle);
    ~InterfaceQt() override;

    QString displayName() const override { return QStringLiteral("Interface"); }
    ModuleQt* parentModule() override { return m_system.get(); }
    KYR::ModuleInterface* moduleInterface() const override;

private:
    std::unique_ptr<SystemQt> m_system;
};

// The producer's device module of one camera (level 4), reached with the
// camera's device handle.
class LocalDeviceQt : public ModuleQt, public KYR::ModuleInterface {
    Q_OBJECT

public:
    explicit LocalDeviceQt(CameraQt* camera);
    ~LocalDeviceQt() override;

    QString displayName() const override { return QStringLiteral("Local Device"); }
    ModuleQt* parentModule() override;
    KYR::ModuleInterface* moduleInterface() const override;

    // Hands the device handle (0 after a close) to the module, which re-reads
    // the local device's features.
    void setHandle(KYR::kyrHandle handle);

    void registerCallback(KYR::kyrEventType type, std::shared_ptr<KYR::IEventListener> listener,
                          KYR::CallbackUserData* userData) override;
    void unregisterCallback(KYR::kyrEventType type, std::shared_ptr<KYR::IEventListener> listener) override;
    void getLastEvent(KYR::kyrEventType type, KYR::Event** out) const override;
    KYR::kyrModuleLevel type() const override;
    std::string identifier() const override;
    std::shared_ptr<KYR::FeatureManagerInterface> getFeatureManager() const override;
    KYR::kyrHandle nativeHandle() const override;

    using ModuleQt::getFeatureManager;

private:
    std::unique_ptr<KYR::Module> m_module;
};
