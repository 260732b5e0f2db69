/*
 * Describes the "Image Format" tab (its group, title, camera family and warning texts) and hands
 * this to m_entry, which does the loading and unloading and whose result goes straight back to the
 * caller.
 */
#include "ImageFormatPlugin.h"

bool ImageFormatPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Acquisition Control";
    options.title = "Image Format";
    options.family = PluginLoadOptions::Family::Tiravel;
    options.familyWarning = "This is not tiravel camera.";
    options.missingFeaturesWarning = "Image format widget features not available.";
    options.missingTabWarning = "There is no acquisition control tab widget.";
    return m_entry.load(host, options);
}

bool ImageFormatPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
