// Entry object of the plug-in file 0_1_ExposurePlugin: the "Exposure" tab in
// the group "Acquisition Control" of Tiravel cameras with an exposure time.
#pragma once

#include "ExposureWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class ExposurePlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.ExposurePlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<ExposureWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<ExposureWidget> m_entry;
};
