#include "ExposurePlugin.h"

bool ExposurePlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Acquisition Control";
    options.title = "Exposure";
    options.family = PluginLoadOptions::Family::Tiravel;
    // A camera without an exposure time gets no tab at all.
    options.preCheck = [](const PluginLoadOptions::Features& features) {
        FeatureManager manager(features);
        return manager.Exists("ExposureTime");
    };
    options.requireFeatures = false;
    return m_entry.load(host, options);
}

bool ExposurePlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
