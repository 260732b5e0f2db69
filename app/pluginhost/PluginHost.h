// The plug-in host of one open device: what every plug-in receives in Load
// and Unload. Each service is a thin step over the main window, reached
// through the device window that binds it to the host's device.
#pragma once

#include "pluginhost/PluginLoader.h"

#include "PlugInHostInterface.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <map>
#include <memory>
#include <mutex>

class CallbackMapper;
class DeviceWindowInterface;
class StreamingInterface;

// The host as the program sees it. It adds nothing to the plug-ins' table of
// virtual functions; the program's own operations sit in PluginHost.
class PlugInHostPriv : public PlugInHostInterface2 {
};

class PluginHost : public PlugInHostPriv {
public:
    // Throws KYR::InvalidParameterException for a null device window.
    explicit PluginHost(std::shared_ptr<DeviceWindowInterface> deviceWindow);
    // Unloads the plug-ins (each gets Unload with this host while the host is
    // whole), then ends the stream registrations that are left.
    ~PluginHost() override;

    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // ---- the host interface, in the order of the plug-ins' table
    // To the process log; any thread; never throws. Levels outside 0..3 are
    // logged as fatal.
    void Log(PlugInHostLogLevel level, const QString& text) override;
    // Logs the text at the notification's level, then shows the box.
    void Notification(const NotificationInfo& info) override;
    // Logs the text, then adds it to the message-log dock.
    void MessageLog(PlugInHostLogLevel level, const QString& text) override;
    void openFlatFieldDialog(int mode) override;
    void dowloadFileToDevice(const QString& path, const QString& selector) override;
    void dowloadFileToPC(const QString& path, const QString& selector) override;
    // The shared feature objects of one module of the host's device.
    QVector<std::shared_ptr<KYR::Feature>> Features(ModuleType type) const override;
    // The data streams of every open device.
    QVector<QString> StreamIdentifiers() const override;
    QTabWidget* TabWidget(const QString& name) const override;
    // Docks on the left; throws KYR::InvalidParameterException for null.
    bool AddDockWidget(QDockWidget* dock) override;
    // The application settings, full key to value.
    QMap<QString, QVariant> Parameters() const override;
    void RegisterFrameReceivedCallback(StreamingInterface* client, bool unlocked) override;
    void UnregisterFrameReceivedCallback(StreamingInterface* client) override;
    void RegisterDisplayImageCallback(StreamingInterface* client, bool unlocked) override;
    void UnregisterDisplayImageCallback(StreamingInterface* client) override;
    QMenu* MainMenu() const override;
    // Loads the application's plug-ins folder for this host.
    void LoadAllPlugins(const QStringList& blackList) override;

    // ---- the program's side
    // Registers `client` for one event type on every data stream of the
    // host's device; streams that cannot take it are logged. Throws for a
    // null client and for a client registered for the type already.
    void RegisterReceivedCallbackForType(StreamingInterface* client, bool unlocked, CustomEventType type);
    // Ends the registration: no call reaches the client once this returns.
    // Throws for a null client and for a client not registered for the type.
    void UnregisterReceivedCallbackForType(StreamingInterface* client, CustomEventType type);
    bool isRegistered(StreamingInterface* client, CustomEventType type) const;

    std::shared_ptr<DeviceWindowInterface> GetDevMainWindow() const { return m_deviceWindow; }
    const PluginLoader& loader() const { return m_loader; }

private:
    void unregisterFromStreams(CustomEventType type, const std::shared_ptr<CallbackMapper>& mapper) const;

    std::shared_ptr<DeviceWindowInterface> m_deviceWindow;
    PluginLoader m_loader;
    mutable std::mutex m_mutex;
    std::map<CustomEventType, std::map<StreamingInterface*, std::shared_ptr<CallbackMapper>>> m_callbacks;
};
