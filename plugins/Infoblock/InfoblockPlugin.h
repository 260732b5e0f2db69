// Entry object of the plug-in file 3_5_InfoblockPlugin: the "Infoblock" tab
// in the group "Special Functions" of every camera but the SWIR camera.
#pragma once

#include "InfoblockWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class InfoblockPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.InfoblockPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<InfoblockWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<InfoblockWidget> m_entry;
};
