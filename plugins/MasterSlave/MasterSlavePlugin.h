// Entry object of the plug-in file 3_0_MasterSlavePlugin: the "Master/Slave"
// tab in the group "Special Functions". Cameras of the Ombrisk family get it
// only while their master/slave role is available.
#pragma once

#include "MasterSlaveWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class MasterSlavePlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.MasterSlavePlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<MasterSlaveWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<MasterSlaveWidget> m_entry;
};
