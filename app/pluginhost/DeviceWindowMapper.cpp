/*
 * Stands between the plug-in host of one device and the main window: calls are forwarded to the
 * wrapped window, and the two that name a device carry the id given at construction instead of the
 * caller's. The constructor refuses a null window, which is why the methods use the pointer
 * unchecked.
 */
#include "pluginhost/DeviceWindowMapper.h"

#include <stdexcept>

DeviceWindowMapper::DeviceWindowMapper(DeviceWindowInterface* window, unsigned long deviceId)
    : m_window(window), m_deviceId(deviceId)
{
    if (m_window == nullptr) {
        throw std::invalid_argument("DeviceWindowMapper: the main window was nullptr");
    }
}

QTabWidget* DeviceWindowMapper::getPluginsTabWidget(const QString& name)
{
    return m_window->getPluginsTabWidget(name);
}

QTabWidget* DeviceWindowMapper::getDevicePluginsTabWidget(const QString& name, unsigned long /*deviceId*/)
{
    // PluginHost passes 0 here; a mapper built for device 3 still asks the window for device 3.
    return m_window->getDevicePluginsTabWidget(name, m_deviceId);
}

QMenu* DeviceWindowMapper::getMainMenu() const { return m_window->getMainMenu(); }

void DeviceWindowMapper::addPluginDockWidget(QDockWidget* dock, Qt::DockWidgetArea area)
{
    m_window->addPluginDockWidget(dock, area);
}

QVector<QString> DeviceWindowMapper::getStreamIdentifiers() const { return m_window->getStreamIdentifiers(); }

KYR::ModuleInterface* DeviceWindowMapper::getModule(ModuleType type, const QString& streamId,
                                                    unsigned long /*deviceId*/) const
{
    // The stream id goes through unchanged, so an id from another device is looked up on this
    // mapper's device.
    return m_window->getModule(type, streamId, m_deviceId);
}

ApplicationInterface* DeviceWindowMapper::getApplication() const { return m_window->getApplication(); }

NotificationSenderInterface* DeviceWindowMapper::getNotificationSender() const
{
    return m_window->getNotificationSender();
}

MessageLoggerInterface* DeviceWindowMapper::getMessageLogWriter() const { return m_window->getMessageLogWriter(); }

SignalSenderInterface* DeviceWindowMapper::getCoreApplication() const { return m_window->getCoreApplication(); }
