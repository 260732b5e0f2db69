// The host side of the plug-in contract: what QLV2 offers a plug-in for one
// opened device.
//
// QLV2 and the plug-in files are built separately and meet only through the
// virtual functions below, so the order of those functions, the order of the
// record fields and the values of the enumerations are a binary contract.
// Append nothing in the middle, reorder nothing. Plug-ins hold a
// PlugInHostBaseInterface&, call Version() and Log() on it, and reach every
// other service after a dynamic_cast to PlugInHostInterface2 (which needs the
// run-time type information of these classes on both sides: keep them at
// default visibility).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>

class QDockWidget;
class QMenu;
class QTabWidget;
class StreamingInterface;

namespace KYR {
class Feature;
}

// Level of a record that a plug-in hands to the host's Log and MessageLog.
// Any other value is accepted by the host and logged as fatal.
enum PlugInHostLogLevel : int32_t {
    PlugInHostLogError = 0,
    PlugInHostLogWarning = 1,
    PlugInHostLogInfo = 2,
    PlugInHostLogDebug = 3,
};

// A message box that a plug-in asks the host to show. level: 0 critical,
// 1 warning, 2 information; the host shows no box for other levels.
struct NotificationInfo {
    int level;
    QString title;
    QString text;
};

// The module of the host's device whose feature objects a plug-in asks for.
// Not the SDK's kyrModuleLevel: the numbers differ.
enum ModuleType : int32_t {
    ModuleTypeSystem = 0,
    ModuleTypeInterface = 1,
    ModuleTypeLocalDevice = 2,
    ModuleTypeRemoteDevice = 3,
    ModuleTypeDataStream = 4,
};

// Event types of the frame callbacks (the SDK's new-buffer event and the
// program's own new-display-image event).
enum CustomEventType : int32_t {
    CustomEventNewFrame = 0,
    CustomEventNewDisplayImage = 0x6051,
};

// Version 0 of the host: only what every host version can do.
class PlugInHostBaseInterface {
public:
    virtual ~PlugInHostBaseInterface() = default;

    // The interface version the host implements (2 for PlugInHostInterface2).
    virtual unsigned int Version() const = 0;
    // Writes one record to the process log; may be called from any thread.
    virtual void Log(PlugInHostLogLevel level, const QString& text) = 0;
};

class PlugInHostInterface1 : public PlugInHostBaseInterface {
public:
    // Logs the text and shows a modal message box; returns when it is closed.
    virtual void Notification(const NotificationInfo& info) = 0;
    // Logs the text and adds it to the program's message log.
    virtual void MessageLog(PlugInHostLogLevel level, const QString& text) = 0;
    // Runs the flat-field reference wizard: 1 DSNU, 2 PRNU.
    virtual void openFlatFieldDialog(int mode) = 0;
    // Writes the local file `path` to the device file named by the FileSelector
    // entry `selector`, and reports the result in a message box.
    virtual void dowloadFileToDevice(const QString& path, const QString& selector) = 0;
    // Reads the device file `selector` into the local file `path`.
    virtual void dowloadFileToPC(const QString& path, const QString& selector) = 0;
    // The feature objects of one module of the host's device, shared with the
    // host (not copies).
    virtual QVector<std::shared_ptr<KYR::Feature>> Features(ModuleType type) const = 0;
    // Identifiers of the data streams of every open device.
    virtual QVector<QString> StreamIdentifiers() const = 0;
    // "" gives the device's plug-in tab widget, any other name the group tab
    // of that name inside it (created on first request).
    virtual QTabWidget* TabWidget(const QString& name) const = 0;
    virtual bool AddDockWidget(QDockWidget* dock) = 0;
    // The application settings, full key to value.
    virtual QMap<QString, QVariant> Parameters() const = 0;
    // Frame callbacks (see StreamingInterface). Registering a client twice for
    // one kind, or unregistering one that is not registered, throws.
    virtual void RegisterFrameReceivedCallback(StreamingInterface* client, bool unlocked) = 0;
    virtual void UnregisterFrameReceivedCallback(StreamingInterface* client) = 0;
    virtual void RegisterDisplayImageCallback(StreamingInterface* client, bool unlocked) = 0;
    virtual void UnregisterDisplayImageCallback(StreamingInterface* client) = 0;
};

class PlugInHostInterface2 : public PlugInHostInterface1 {
public:
    unsigned int Version() const override { return 2; }

    // The main window's "Extensions" menu.
    virtual QMenu* MainMenu() const = 0;
    // Loads the plug-ins folder for this host, skipping the files named in
    // `blackList` (compared ignoring case).
    virtual void LoadAllPlugins(const QStringList& blackList) = 0;
};
