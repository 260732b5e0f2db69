/*
 * Forwards loading and unloading to the shared PluginEntry, giving it the tab's group, title and
 * the Tiravel camera family.
 */
#include "FlashControllerPlugin.h"

bool FlashControllerPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Special Functions";
    options.title = "Flash controller";
    options.family = PluginLoadOptions::Family::Tiravel;
    return m_entry.load(host, options);
}

bool FlashControllerPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
