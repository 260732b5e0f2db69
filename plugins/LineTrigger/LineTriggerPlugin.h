// Entry object of the plug-in file 0_4_LineTriggerPlugin: the "Line Trigger"
// tab in the group "Acquisition Control" of Tiravel cameras.
#pragma once

#include "LineTriggerWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class LineTriggerPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.LineTriggerPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<LineTriggerWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<LineTriggerWidget> m_entry;
};
