// Entry object of the plug-in file 3_1_FlashControllerPlugin: the "Flash
// controller" tab in the group "Special Functions" of Tiravel cameras.
#pragma once

#include "FlashControllerWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class FlashControllerPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.FlashControllerPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<FlashControllerWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<FlashControllerWidget> m_entry;
};
