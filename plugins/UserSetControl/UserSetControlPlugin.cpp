#include "UserSetControlPlugin.h"

#include <QTabWidget>

namespace {
const QString kGroup = "Special Functions";
}

bool UserSetControlPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = kGroup;
    options.title = "User Set Control";
    options.family = PluginLoadOptions::Family::Any;
    // The group is asked for before the tab is built (so it exists even when
    // this tab is not added); without it no tab is made.
    options.preCheck = [&host](const PluginLoadOptions::Features&) {
        auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host);
        return host2 != nullptr && qobject_cast<QTabWidget*>(host2->TabWidget(kGroup)) != nullptr;
    };
    return m_entry.load(host, options);
}

bool UserSetControlPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
