/*
 * Gives the SDK's modules a Qt object that turns their events into signals and supplies a feature
 * manager. ModuleQt does the shared work and reaches the SDK through the virtual
 * moduleInterface(), so events can be registered only once the derived wrapper is constructed. An
 * event type gets one fetcher in m_events, looked up and changed under m_eventMutex, and its
 * handler receives what is fetched. SystemQt and InterfaceQt store their handle at construction,
 * while LocalDeviceQt asks its parent camera for it.
 */
#include "device/ModuleQt.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/FeatureManagerQt.h"

#include <QDebug>

#include <stdexcept>

ModuleQt::ModuleQt(KYR::kyrModuleLevel level, std::shared_ptr<ConfigData> config, QObject* parent)
    : QObject(parent)
    , m_level(level)
    , m_config(std::move(config))
{
    QLV::registerDeviceMetaTypes();
}

ModuleQt::~ModuleQt()
{
    // Stop every fetching thread before anything it may touch goes away.
    for (auto& entry : m_events) {
        if (entry.second) {
            entry.second->stop();
        }
    }
    m_events.clear();
    m_config.reset();
}

void ModuleQt::registerEventQt(KYR::kyrEventType type, EventHandler handler, std::chrono::milliseconds wait)
{
    if (hasEventRegisteredQt(type)) {
        return;
    }
    try {
        // The handle is read at this moment only. A handle the module gets later is not passed on
        // to the fetcher, so the type must be unregistered and registered again to use it.
        const KYR::kyrHandle handle = moduleInterface()->nativeHandle();
        auto fetcher = std::make_unique<EventFetcher<KYR::kyrEventData>>(
            handle, type, std::move(handler), static_cast<unsigned long>(wait.count()), m_level, handle);
        std::lock_guard<std::mutex> lock(m_eventMutex);
        // emplace leaves an existing entry alone, so when two threads both pass the check above,
        // the fetcher stored first stays.
        m_events.emplace(type, std::move(fetcher));
    } catch (const std::exception& e) {
        // A failure is only logged and leaves the map unchanged; a caller that must know asks
        // hasEventRegisteredQt() afterwards.
        qWarning() << (QString("Failed to register event! Error: ") + QString::fromUtf8(e.what()));
    }
}

void ModuleQt::registerEventQt(KYR::kyrEventType type)
{
    registerEventQt(
        type, [this](KYR::kyrErr err, KYR::kyrEventData* data) { return defaultEventHandler(err, data); },
        std::chrono::milliseconds(1000));
}

// A failed fetch or one without data is passed over without a signal. Otherwise the data is copied
// first, so the signal does not depend on the fetcher's buffer.
bool ModuleQt::defaultEventHandler(KYR::kyrErr err, KYR::kyrEventData* data)
{
    if (err != KYR::KYR_SUCCESS || data == nullptr) {
        return true;
    }
    const KYR::kyrEventData copy = *data;
    if (copy.eventType == KYR::KYR_EVT_ERROR) {
        emit onErrorEvent(copy);
    } else {
        emit onEvent(copy);
    }
    return true;
}

void ModuleQt::unregisterEventQt(KYR::kyrEventType type)
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    auto it = m_events.find(type);
    if (it == m_events.end()) {
        return;
    }
    if (it->second) {
        // stop() runs with m_eventMutex held. A handler that called hasEventRegisteredQt() now
        // would wait for the mutex while stop() waits for the handler's thread.
        it->second->stop();
    }
    m_events.erase(it);
}

bool ModuleQt::hasEventRegisteredQt(KYR::kyrEventType type)
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    return m_events.find(type) != m_events.end();
}

FeatureManagerQt* ModuleQt::getFeatureManager()
{
    if (auto* existing = findChild<FeatureManagerQt*>(QString(), Qt::FindChildrenRecursively)) {
        return existing;
    }
    // Without a parent the new manager is not found by the search above, so a second call creates
    // another one.
    return new FeatureManagerQt(moduleInterface()->getFeatureManager(), nullptr);
}

// ------------------------------------------------------------------ SystemQt

SystemQt::SystemQt(const std::string& identifier, KYR::kyrHandle handle)
    : ModuleQt(KYR::KYR_TL_MODULE, nullptr, nullptr)
    , KYR::SystemBase(identifier)
{
    m_module.setHandle(handle);
}

SystemQt::~SystemQt() = default;

KYR::ModuleInterface* SystemQt::moduleInterface() const
{
    return const_cast<KYR::SystemBase*>(static_cast<const KYR::SystemBase*>(this));
}

// --------------------------------------------------------------- InterfaceQt

InterfaceQt::InterfaceQt(KYR::kyrHandle handle)
    : ModuleQt(KYR::KYR_INTERFACE_MODULE, nullptr, nullptr)
    , KYR::InterfaceBase("Interface")
    , m_system(std::make_unique<SystemQt>("", handle))
{
    m_module.setHandle(handle);
}

InterfaceQt::~InterfaceQt()
{
    m_system.reset();
}

KYR::ModuleInterface* InterfaceQt::moduleInterface() const
{
    return const_cast<KYR::InterfaceBase*>(static_cast<const KYR::InterfaceBase*>(this));
}

// ------------------------------------------------------------- LocalDeviceQt

LocalDeviceQt::LocalDeviceQt(CameraQt* camera)
    : ModuleQt(KYR::KYR_LOCAL_DEVICE_MODULE, nullptr, camera)
    , m_module(std::make_unique<KYR::Module>(KYR::KYR_LOCAL_DEVICE_MODULE,
                                             (camera ? camera->KYR::Camera::identifier() : std::string()) + "_LOCAL"))
{
}

LocalDeviceQt::~LocalDeviceQt() = default;

ModuleQt* LocalDeviceQt::parentModule()
{
    return qobject_cast<CameraQt*>(parent());
}

// The object is its own SDK interface, but type() and identifier() throw when called through it;
// moduleLevel() gives the level without throwing.
KYR::ModuleInterface* LocalDeviceQt::moduleInterface() const
{
    return const_cast<LocalDeviceQt*>(this);
}

void LocalDeviceQt::setHandle(KYR::kyrHandle handle)
{
    m_module->setHandle(handle);
}

namespace {
// [[noreturn]] lets the non-void overrides below consist of this call alone, without a return
// value.
[[noreturn]] void notImplemented()
{
    throw std::logic_error("The method or operation is not implemented.");
}
} // namespace

void LocalDeviceQt::registerCallback(KYR::kyrEventType, std::shared_ptr<KYR::IEventListener>, KYR::CallbackUserData*)
{
    notImplemented();
}
void LocalDeviceQt::unregisterCallback(KYR::kyrEventType, std::shared_ptr<KYR::IEventListener>) { notImplemented(); }
void LocalDeviceQt::getLastEvent(KYR::kyrEventType, KYR::Event**) const { notImplemented(); }
KYR::kyrModuleLevel LocalDeviceQt::type() const { notImplemented(); }
std::string LocalDeviceQt::identifier() const { notImplemented(); }

std::shared_ptr<KYR::FeatureManagerInterface> LocalDeviceQt::getFeatureManager() const
{
    return m_module->getFeatureManager();
}

// Gives the handle of the parent camera, not the one passed to setHandle(). Event registration
// therefore uses the camera's handle, or the empty handle when there is no camera parent.
KYR::kyrHandle LocalDeviceQt::nativeHandle() const
{
    if (auto* camera = qobject_cast<CameraQt*>(parent())) {
        return camera->KYR::Camera::nativeHandle();
    }
    return KYR::KYR_EMPTY_HANDLE;
}
