/*
 * Adds the "Line Trigger" tab to the host for cameras of one family and removes it again, leaving
 * the work to the shared entry object; an exception during loading becomes a log entry and false.
 */
#include "LineTriggerPlugin.h"

bool LineTriggerPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Acquisition Control";
    options.title = "Line Trigger";
    options.family = PluginLoadOptions::Family::Tiravel;
    try {
        return m_entry.load(host, options);
    } catch (const std::exception& e) {
        // A camera whose lines cannot be read gets no tab.
        host.Log(PlugInHostLogError,
                 "Error in initializing the \"Line Trigger\" plugin widget" + QString::fromUtf8(e.what()));
        return false;
    }
}

bool LineTriggerPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }
