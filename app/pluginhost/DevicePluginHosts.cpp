#include "pluginhost/DevicePluginHosts.h"

#include "pluginhost/DeviceWindowMapper.h"
#include "pluginhost/PluginServices.h"

#include "device/ConfigData.h"
#include "device/DeviceManager.h"
#include "widgets/CachedPixmaps.h"

#include <QLayout>
#include <QWidget>

DevicePluginHosts::DevicePluginHosts(DeviceWindowInterface& window, const QLV::DeviceManager& devices,
                                     std::shared_ptr<ConfigData> config)
    : m_window(window), m_devices(devices), m_config(std::move(config))
{
}

DevicePluginHosts::~DevicePluginHosts() { destroyHosts(); }

PluginHost* DevicePluginHosts::loadDevicePlugins(unsigned long deviceId)
{
    if (!m_config || !m_config->isLoadPluginsEnabled()) {
        return nullptr;
    }
    auto found = m_hosts.find(deviceId);
    if (found != m_hosts.end()) {
        return found->second.get();
    }
    auto host = std::make_unique<PluginHost>(std::make_shared<DeviceWindowMapper>(&m_window, deviceId));
    PluginHost* loaded = host.get();
    m_hosts.emplace(deviceId, std::move(host));
    loaded->LoadAllPlugins(QStringList());
    return loaded;
}

void DevicePluginHosts::loadPluginsForAllDevices()
{
    std::vector<unsigned long> ids;
    for (const auto& entry : m_devices.getDevicesMap()) {
        ids.push_back(entry.first);
    }
    for (unsigned long id : ids) {
        loadDevicePlugins(id);
    }
}

void DevicePluginHosts::unloadPluginsForAllDevices()
{
    if (m_devices.getDevicesMap().empty()) {
        return;
    }
    destroyHosts();
    for (auto& entry : m_tabWidgets) {
        if (entry.second) {
            entry.second->deleteLater();
        }
    }
    m_tabWidgets.clear();
    // The style keeps pictures of the controls it drew, keyed by each
    // control's palette; the plug-in tabs' style sheet gives every control a
    // palette of its own, so the pictures of the tabs that went can never be
    // drawn again. They would stay until the cache is full (10 MB), growing
    // the program by some hundred kilobytes per open and close.
    dropCachedPixmaps();
}

void DevicePluginHosts::reloadPlugins()
{
    unloadPluginsForAllDevices();
    loadPluginsForAllDevices();
}

PluginHost* DevicePluginHosts::host(unsigned long deviceId) const
{
    auto found = m_hosts.find(deviceId);
    return found != m_hosts.end() ? found->second.get() : nullptr;
}

std::vector<unsigned long> DevicePluginHosts::deviceIds() const
{
    std::vector<unsigned long> ids;
    for (const auto& entry : m_hosts) {
        ids.push_back(entry.first);
    }
    return ids;
}

QTabWidget* DevicePluginHosts::makeTabWidget(QWidget* container)
{
    auto* tabs = new QTabWidget(container);
    tabs->setObjectName(QStringLiteral("pluginsTabWidget"));
    if (container != nullptr && container->layout() != nullptr) {
        container->layout()->addWidget(tabs);
    }
    return tabs;
}

QTabWidget* DevicePluginHosts::devicePluginsTabWidget(const QString& name, unsigned long deviceId, QWidget* container)
{
    QPointer<QTabWidget>& tabs = m_tabWidgets[deviceId];
    if (!tabs) {
        tabs = makeTabWidget(container);
    }
    return name.isEmpty() ? tabs.data() : getOrCreateTab(tabs.data(), name);
}

QTabWidget* DevicePluginHosts::pluginsTabWidget(const QString& name, QWidget* container)
{
    if (!m_sharedTabs) {
        m_sharedTabs = makeTabWidget(container);
    }
    return name.isEmpty() ? m_sharedTabs.data() : getOrCreateTab(m_sharedTabs.data(), name);
}

QTabWidget* DevicePluginHosts::existingDeviceTabWidget(unsigned long deviceId) const
{
    auto found = m_tabWidgets.find(deviceId);
    return found != m_tabWidgets.end() ? found->second.data() : nullptr;
}

void DevicePluginHosts::destroyHosts()
{
    // In ascending id order; the map is emptied first, so that a plug-in's
    // Unload that reaches back into the main window finds no half-gone host.
    std::map<unsigned long, std::unique_ptr<PluginHost>> hosts;
    hosts.swap(m_hosts);
    for (auto& entry : hosts) {
        entry.second.reset();
    }
}
