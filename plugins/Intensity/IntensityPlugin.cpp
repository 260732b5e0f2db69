/*
 * Passes group, title and camera family to the shared entry object, which makes and removes the
 * tab.
 */
#include "IntensityPlugin.h"

bool IntensityPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Pixel processing";
    options.title = "Intensity";
    options.family = PluginLoadOptions::Family::Tiravel;
    return m_entry.load(host, options);
}

bool IntensityPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
