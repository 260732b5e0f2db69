// The main window's services for plug-ins, as functions over the program's
// device manager and widgets, so that QLVMainWindow's implementations of
// DeviceWindowInterface and SignalSenderInterface are one-line calls.
#pragma once

#include "PlugInHostInterface.h"

#include <QString>
#include <QVector>

#include <functional>

class NotificationSenderInterface;
class QTabWidget;

namespace KYR {
class ModuleInterface;
}

namespace QLV {
class DeviceManager;
}

// The page of the first tab of `tabs` whose text is exactly `name`, or else a
// new tab widget added as a tab of that text. Null for null `tabs`.
QTabWidget* getOrCreateTab(QTabWidget* tabs, const QString& name);

namespace PluginServices {

// The module of one level of device `deviceId`:
// system (0), interface (1), local device (2), the camera (3), or the data
// stream (4) whose identifier is `streamId`. Throws:
// - KYR::InvalidParameterException "The requested module with the enum value: <type> is invalid." for a type
//   outside 0..4, and for type 4 on a device without data streams;
// - std::invalid_argument for type 4 with an empty `streamId`;
// - KYR::RuntimeError "The Device Module is not available" when the device is not open (or is no camera);
// - KYR::RuntimeError "The requested data stream cannot be found in the list of available data streams".
KYR::ModuleInterface* getModule(const QLV::DeviceManager& devices, ModuleType type, const QString& streamId,
                                unsigned long deviceId);

// The identifiers of the data streams of every device, in ascending device-id
// order, as the SDK lists them.
QVector<QString> getStreamIdentifiers(const QLV::DeviceManager& devices);

enum class FileTransfer {
    ToDevice, // the local file is written to the device file
    ToPC,     // the device file is read into the local file
};

// Transfers one file between the computer and device `deviceId` on the
// calling thread (the transport's heartbeat time-out is raised to 9000 ms
// meanwhile) and shows the outcome through `sender`. Returns whether it
// succeeded; a device id that names no open device fails.
bool transferFile(const QLV::DeviceManager& devices, FileTransfer direction, const QString& path,
                  const QString& selector, unsigned long deviceId, NotificationSenderInterface& sender);

// Makes every plug-in tab of the shared plug-ins tab widget current once (so
// that each refreshes itself), then restores the current group and tab.
// Failures inside a group go to `messageLog`.
void updatePluginsInformation(QTabWidget* tabs, const std::function<void(const QString&)>& messageLog);

} // namespace PluginServices
