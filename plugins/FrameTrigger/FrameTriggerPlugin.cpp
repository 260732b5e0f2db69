/*
 * Creates and removes the trigger tab on the host's request and answers the stream callbacks. Load
 * passes fixed group, title and family options to m_entry, which also serves Unload and the
 * header's widgets(). An exception during loading is logged to the host and becomes a false
 * result, so it does not reach the caller. IsStreamSelected answers true whatever the stream id.
 */
#include "FrameTriggerPlugin.h"

#include <stdexcept>

bool FrameTriggerPlugin::Load(PlugInHostBaseInterface& host)
{
    PluginLoadOptions options;
    options.group = "Acquisition Control";
    options.title = "Frame Trigger";
    options.family = PluginLoadOptions::Family::Tiravel;
    try {
        return m_entry.load(host, options);
    } catch (const std::exception& e) {
        // A camera whose lines cannot be read gets no tab.
        host.Log(PlugInHostLogError,
                 "Error in initializing the \"Frame-Trigger\" plugin widget" + QString::fromUtf8(e.what()));
        return false;
    }
}

bool FrameTriggerPlugin::Unload(PlugInHostBaseInterface& /*host*/) { return m_entry.unload(); }

void FrameTriggerPlugin::OnNewStreamFrame(const QString& /*streamId*/, KYR::Frame& /*frame*/, QReadWriteLock& /*lock*/)
{
    throw std::logic_error("The method or operation is not implemented.");
}

bool FrameTriggerPlugin::IsStreamSelected(const QString& /*streamId*/) const { return true; }

void FrameTriggerPlugin::OnNewDisplayImage(const QString& /*streamId*/, const QPixmap& /*image*/,
                                           QReadWriteLock& /*lock*/)
{
    throw std::logic_error("The method or operation is not implemented.");
}
