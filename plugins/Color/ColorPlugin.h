// Entry of the plug-in file 2_1_ColorPlugin: the "Color" tab in the group
// "Pixel processing", for Tiravel cameras.
#pragma once

#include "ColorWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class ColorPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.ColorPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by this entry that still exist, in creation order.
    QList<ColorWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<ColorWidget> m_entry;
};
