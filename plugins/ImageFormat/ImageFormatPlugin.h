// Entry object of the plug-in file 0_0_ImageFormatPlugin: the "Image Format"
// tab in the group "Acquisition Control" of Tiravel cameras.
#pragma once

#include "ImageFormatWidget.h"
#include "PluginEntry.h"
#include "ViewerExtensionInterface.h"

class ImageFormatPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.ImageFormatPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by Load that still exist, in creation order.
    QList<ImageFormatWidget*> widgets() const { return m_entry.widgets(); }

private:
    PluginEntry<ImageFormatWidget> m_entry;
};
