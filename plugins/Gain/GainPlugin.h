// Entry of the plug-in file 1_2_GainPlugin: the "Gain" tab in the group
// "Camera Image Calibration", for Tiravel cameras.
#pragma once

#include "GainWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class GainPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.GainPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by this entry that still exist, in creation order.
    QList<GainWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<GainWidget> m_entry;
};
