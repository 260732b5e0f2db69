// The plug-in hosts of the open devices and their plug-in tab widgets, kept
// for the main window: one host per device id, bound to its device through a
// DeviceWindowMapper over the main window, and one tab widget per device (the
// "pluginsTabWidget" in the Configuration dock) that holds the device's group
// tabs.
#pragma once

#include "pluginhost/PluginHost.h"

#include <QPointer>
#include <QString>
#include <QTabWidget>

#include <map>
#include <memory>
#include <vector>

class ConfigData;
class DeviceWindowInterface;
class QWidget;

namespace QLV {
class DeviceManager;
}

class DevicePluginHosts {
public:
    // `window` is the main window (it outlives this object); `devices` its
    // device manager; `config` gives "Load_Plugins_Enabled", read at each load.
    DevicePluginHosts(DeviceWindowInterface& window, const QLV::DeviceManager& devices,
                      std::shared_ptr<ConfigData> config);
    // Destroys every host (their plug-ins unload); the tab widgets stay with
    // their parent.
    ~DevicePluginHosts();

    DevicePluginHosts(const DevicePluginHosts&) = delete;
    DevicePluginHosts& operator=(const DevicePluginHosts&) = delete;

    void setConfig(std::shared_ptr<ConfigData> config) { m_config = std::move(config); }

    // Creates the host of `deviceId` and loads the plug-ins folder for it,
    // unless plug-in loading is off or the device has a host already. The
    // host is stored before it loads; exceptions of its construction (nothing
    // stored) and of its loading pass to the caller. Returns the device's
    // host, null while loading is off.
    PluginHost* loadDevicePlugins(unsigned long deviceId);
    // loadDevicePlugins for every device of the device manager, in ascending
    // id order.
    void loadPluginsForAllDevices();
    // With devices open: destroys every host (each unloads its plug-ins) and
    // schedules the deletion of every device's tab widget, in ascending id
    // order. With no device open nothing happens.
    void unloadPluginsForAllDevices();
    // unloadPluginsForAllDevices(), then loadPluginsForAllDevices().
    void reloadPlugins();

    PluginHost* host(unsigned long deviceId) const;
    std::vector<unsigned long> deviceIds() const;

    // The plug-ins tab widget of `deviceId`, made on the first request as a
    // child of `container` (the Configuration dock's contents) and added to its
    // layout; an empty `name` gives it, any other the group tab `name` in it.
    QTabWidget* devicePluginsTabWidget(const QString& name, unsigned long deviceId, QWidget* container);
    // The same over the one shared plug-ins tab widget.
    QTabWidget* pluginsTabWidget(const QString& name, QWidget* container);
    // The device's tab widget if it was made, without making it.
    QTabWidget* existingDeviceTabWidget(unsigned long deviceId) const;
    QTabWidget* existingPluginsTabWidget() const { return m_sharedTabs.data(); }

private:
    static QTabWidget* makeTabWidget(QWidget* container);
    void destroyHosts();

    DeviceWindowInterface& m_window;
    const QLV::DeviceManager& m_devices;
    std::shared_ptr<ConfigData> m_config;
    std::map<unsigned long, std::unique_ptr<PluginHost>> m_hosts;
    std::map<unsigned long, QPointer<QTabWidget>> m_tabWidgets;
    QPointer<QTabWidget> m_sharedTabs;
};
