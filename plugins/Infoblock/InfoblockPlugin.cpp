#include "InfoblockPlugin.h"

#include <QTabWidget>

namespace {
const QString kGroup = "Special Functions";
}

bool InfoblockPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = kGroup;
    options.title = "Infoblock";
    options.family = PluginLoadOptions::Family::Any;
    // The group is asked for before the tab is built; without it no tab is
    // made.
    options.preCheck = [&host](const PluginLoadOptions::Features&) {
        auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host);
        return host2 != nullptr && qobject_cast<QTabWidget*>(host2->TabWidget(kGroup)) != nullptr;
    };
    return m_entry.load(host, options);
}

bool InfoblockPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
