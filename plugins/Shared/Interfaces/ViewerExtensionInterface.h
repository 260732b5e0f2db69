// The plug-in side of the contract: the entry object of every plug-in file
// and the frame callbacks a plug-in may receive.
//
// The host calls into a plug-in only through these virtual functions, so
// their order is a binary contract between QLV2 and the plug-in files.
#pragma once

#include "PlugInHostInterface.h"

#include <QObject>
#include <QString>
#include <QtPlugin>

class QPixmap;
class QReadWriteLock;

namespace KYR {
class Frame;
}

#define ViewerExtensionInterface_iid "com.ozl.Plugin.ViewerExtensionInterface/1.0"

// Receiver of frames and display images of the data streams.
class StreamingInterface {
public:
    virtual ~StreamingInterface() = default;

    // On the thread that fetched the frame; must not touch widgets. `lock` was
    // made for this one call (held for writing unless the client registered
    // as unlocked).
    virtual void OnNewStreamFrame(const QString& streamId, KYR::Frame& frame, QReadWriteLock& lock) = 0;
    // On the GUI thread, with a copy of the stream's last display image.
    virtual void OnNewDisplayImage(const QString& streamId, const QPixmap& image, QReadWriteLock& lock) = 0;
    virtual bool IsStreamSelected(const QString& streamId) const = 0;
};

// The entry object of a plug-in file: one per file and process, made by Qt's
// plug-in loader without a parent. The host calls Load once per device it
// serves and Unload when it drops its plug-ins.
class ViewerExtensionInterface : public QObject {
public:
    ViewerExtensionInterface() : QObject(nullptr) {}

    virtual bool Load(PlugInHostBaseInterface& host) = 0;
    virtual bool Unload(PlugInHostBaseInterface& host) = 0;
    // Kept for their places in the table; neither side uses them.
    virtual bool ConnectToResetFps(QObject* /*receiver*/, const char* /*member*/) { return true; }
    virtual bool ConnectFromAcquire(QObject* /*sender*/, const char* /*signal*/) { return true; }
};

Q_DECLARE_INTERFACE(ViewerExtensionInterface, ViewerExtensionInterface_iid)

// An entry object that also receives frames. The overriders are declared in
// this order on purpose (they take places in the entry object's table).
class ViewerStreamingExtension : public ViewerExtensionInterface, public StreamingInterface {
public:
    ViewerStreamingExtension() : ViewerExtensionInterface(), StreamingInterface() {}

    void OnNewStreamFrame(const QString& /*streamId*/, KYR::Frame& /*frame*/, QReadWriteLock& /*lock*/) override {}
    bool IsStreamSelected(const QString& /*streamId*/) const override { return true; }
    void OnNewDisplayImage(const QString& /*streamId*/, const QPixmap& /*image*/, QReadWriteLock& /*lock*/) override
    {
    }
};
