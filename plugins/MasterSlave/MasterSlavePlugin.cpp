/*
 * Describes the tab to m_entry, which does the loading and unloading, and supplies the check that
 * decides whether the camera and the host qualify.
 */
#include "MasterSlavePlugin.h"

#include "FeatureManager.h"
#include "VelmarinthCamera.h"

#include <QTabWidget>

namespace {
const QString kGroup = "Special Functions";
}

bool MasterSlavePlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = kGroup;
    options.title = "Master/Slave";
    options.family = PluginLoadOptions::Family::Any;
    // The callback holds the host by reference, so it must not be run after the host is gone.
    options.preCheck = [&host](const PluginLoadOptions::Features& features) {
        if (Velmarinth::Camera::isOmbriskCamera(features)) {
            FeatureManager manager(features);
            // Existence is tested first, so availability is asked only of a feature the camera
            // has.
            if (!manager.Exists("MasterSlaveMode") || !manager.GetIsFeatureAvailable("MasterSlaveMode")) {
                return false;
            }
        }
        // The group is asked for before the tab is built; without it no tab
        // is made.
        auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host);
        return host2 != nullptr && qobject_cast<QTabWidget*>(host2->TabWidget(kGroup)) != nullptr;
    };
    return m_entry.load(host, options);
}

bool MasterSlavePlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
