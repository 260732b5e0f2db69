// The services of the main window that a plug-in host reaches: tabs, menu,
// docks, stream identifiers, the modules of a device, the application, and
// the three small senders (message boxes, the message-log dock, file
// transfers and the flat-field wizard).
//
// QLVMainWindow implements all four interfaces; each plug-in host sees the
// main window through a DeviceWindowMapper, which binds these calls to the
// host's own device.
//
// The order of the virtual functions is kept as listed; append new ones at
// the end only.
#pragma once

#include "PlugInHostInterface.h"

#include <QString>
#include <QVector>
#include <Qt>

class ApplicationInterface;
class QDockWidget;
class QMenu;
class QTabWidget;

namespace KYR {
class ModuleInterface;
}

// Shows a notification as a modal message box (level 0 critical, 1 warning,
// 2 information; no box for other levels); returns when it is closed.
class NotificationSenderInterface {
public:
    virtual ~NotificationSenderInterface() = default;
    virtual void send(const NotificationInfo& info) = 0;
};

// Adds a line to the message-log dock; may be called from any thread.
class MessageLoggerInterface {
public:
    virtual ~MessageLoggerInterface() = default;
    virtual void writeMessageLog(const QString& text) = 0;
};

// The main window's own actions that plug-ins may start.
class SignalSenderInterface {
public:
    virtual ~SignalSenderInterface() = default;
    // The flat-field reference wizard: 1 DSNU, 2 PRNU.
    virtual void openFlatFieldDialog(const int& mode) = 0;
    // Writes the local file `path` to the device file that the FileSelector
    // entry `selector` names, on device `deviceId`; synchronous, the result is
    // shown in a message box.
    virtual void dowloadFileToDevice(QString path, QString selector, unsigned long deviceId) = 0;
    // Reads the device file `selector` of device `deviceId` into `path`.
    virtual void dowloadFileToPC(QString path, QString selector, unsigned long deviceId) = 0;
};

class DeviceWindowInterface {
public:
    virtual ~DeviceWindowInterface() = default;

    // The shared plug-ins tab widget ("" ) or a group tab in it (made on first
    // request).
    virtual QTabWidget* getPluginsTabWidget(const QString& name) = 0;
    // The plug-ins tab widget of one device ("") or the group tab `name` in it;
    // both are made on first request.
    virtual QTabWidget* getDevicePluginsTabWidget(const QString& name, unsigned long deviceId) = 0;
    // The "Extensions" menu; throws std::runtime_error when there is none.
    virtual QMenu* getMainMenu() const = 0;
    // Docks `dock` at `area`; nothing for a null dock or Qt::NoDockWidgetArea.
    virtual void addPluginDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) = 0;
    // The identifiers of the data streams of every open device, in ascending
    // device-id order.
    virtual QVector<QString> getStreamIdentifiers() const = 0;
    // The module of one level of device `deviceId` (for data streams the one
    // named `streamId`); throws when there is none.
    virtual KYR::ModuleInterface* getModule(ModuleType type, const QString& streamId,
                                            unsigned long deviceId) const = 0;
    // The application object; throws std::runtime_error when there is none.
    virtual ApplicationInterface* getApplication() const = 0;
    virtual NotificationSenderInterface* getNotificationSender() const = 0;
    virtual MessageLoggerInterface* getMessageLogWriter() const = 0;
    virtual SignalSenderInterface* getCoreApplication() const = 0;
    // The device the caller acts on (the main window: its current device).
    virtual unsigned long getDeviceId() const = 0;
};
