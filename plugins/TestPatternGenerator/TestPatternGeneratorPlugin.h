// Entry object of the plug-in file 3_4_TestPatternGeneratorPlugin: the "Test
// Pattern Generator" tab in the group "Special Functions" of every camera but
// the SWIR camera.
#pragma once

#include "PluginEntry.h"
#include "TestPatternGeneratorWidget.h"
#include "ViewerExtensionInterface.h"

class TestPatternGeneratorPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.TestPatternGeneratorPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<TestPatternGeneratorWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<TestPatternGeneratorWidget> m_entry;
};
