// The main window as seen by the plug-in host of one device: every call goes
// to the main window, with the mapper's device id in place of the one given
// where a device is named.
#pragma once

#include "pluginhost/DeviceWindowInterface.h"

#include "object/Frame.h"

class DeviceWindowMapper : public DeviceWindowInterface, public KYR::Noncopyable {
public:
    // `window` (not owned) must outlive the mapper; throws
    // std::invalid_argument for a null window.
    DeviceWindowMapper(DeviceWindowInterface* window, unsigned long deviceId);
    ~DeviceWindowMapper() override = default;

    QTabWidget* getPluginsTabWidget(const QString& name) override;
    // `deviceId` is ignored: the mapper's device is asked for.
    QTabWidget* getDevicePluginsTabWidget(const QString& name, unsigned long deviceId) override;
    QMenu* getMainMenu() const override;
    void addPluginDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) override;
    QVector<QString> getStreamIdentifiers() const override;
    // `deviceId` is ignored: the mapper's device is asked for.
    KYR::ModuleInterface* getModule(ModuleType type, const QString& streamId, unsigned long deviceId) const override;
    ApplicationInterface* getApplication() const override;
    NotificationSenderInterface* getNotificationSender() const override;
    MessageLoggerInterface* getMessageLogWriter() const override;
    SignalSenderInterface* getCoreApplication() const override;
    // The mapper's device id.
    unsigned long getDeviceId() const override { return m_deviceId; }

    DeviceWindowInterface* window() const { return m_window; }

private:
    DeviceWindowInterface* m_window;
    unsigned long m_deviceId;
};
