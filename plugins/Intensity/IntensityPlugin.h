// Entry of the plug-in file 2_0_IntensityPlugin: the "Intensity" tab in the
// group "Pixel processing", for Tiravel cameras.
#pragma once

#include "IntensityWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class IntensityPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.IntensityPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by this entry that still exist, in creation order.
    QList<IntensityWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<IntensityWidget> m_entry;
};
