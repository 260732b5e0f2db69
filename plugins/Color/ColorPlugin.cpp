/*
 * Fills in the tab's load options, then leaves loading and unloading, with their results, to
 * m_entry.
 */
#include "ColorPlugin.h"

bool ColorPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Pixel processing";
    options.title = "Color";
    options.family = PluginLoadOptions::Family::Tiravel;
    return m_entry.load(host, options);
}

bool ColorPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
