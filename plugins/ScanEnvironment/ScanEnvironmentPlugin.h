// Entry object of the plug-in file 0_2_ScanEnvironmentPlugin: the "Scan
// Environment" tab in the group "Acquisition Control" of Tiravel cameras.
#pragma once

#include "PluginEntry.h"
#include "ScanEnvironmentWidget.h"
#include "ViewerExtensionInterface.h"

class ScanEnvironmentPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.ScanEnvironmentPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<ScanEnvironmentWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<ScanEnvironmentWidget> m_entry;
};
