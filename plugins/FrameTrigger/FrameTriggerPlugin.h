// Entry object of the plug-in file 0_3_FrameTriggerPlugin: the "Frame
// Trigger" tab in the group "Acquisition Control" of Tiravel cameras.
#pragma once

#include "FrameTriggerWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class FrameTriggerPlugin : public ViewerStreamingExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.FrameTriggerPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tab receives no frames: it never registers for them.
    void OnNewStreamFrame(const QString& streamId, KYR::Frame& frame, QReadWriteLock& lock) override;
    bool IsStreamSelected(const QString& streamId) const override;
    void OnNewDisplayImage(const QString& streamId, const QPixmap& image, QReadWriteLock& lock) override;

    // The tabs made by Load that still exist, in creation order.
    QList<FrameTriggerWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<FrameTriggerWidget> m_entry;
};
