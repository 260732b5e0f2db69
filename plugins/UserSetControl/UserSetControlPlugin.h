// Entry object of the plug-in file 3_6_UserSetControlPlugin: the "User Set
// Control" tab in the group "Special Functions" of every camera but the SWIR
// camera.
#pragma once

#include "PluginEntry.h"
#include "UserSetControlWidget.h"
#include "ViewerExtensionInterface.h"

class UserSetControlPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.UserSetControlPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<UserSetControlWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<UserSetControlWidget> m_entry;
};
