/*
 * Hands loading and unloading to m_entry, after naming the tab's group, its title and the camera
 * family it accepts.
 */
#include "GainPlugin.h"

bool GainPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Camera Image Calibration";
    options.title = "Gain";
    options.family = PluginLoadOptions::Family::Tiravel;
    return m_entry.load(host, options);
}

bool GainPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
