/*
 * Hands loading and unloading to the shared entry object, giving it the tab's group, title and
 * Tiravel as camera family.
 */
#include "ScanEnvironmentPlugin.h"

bool ScanEnvironmentPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Acquisition Control";
    options.title = "Scan Environment";
    options.family = PluginLoadOptions::Family::Tiravel;
    return m_entry.load(host, options);
}

bool ScanEnvironmentPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
