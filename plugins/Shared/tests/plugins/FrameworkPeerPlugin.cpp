// A second plug-in file for the framework's tests (the group "Special
// Functions", any camera but the SWIR one), to show what the plug-in files of
// one process share.
#include "FrameworkTestWidget.h"
#include "PluginEntry.h"
#include "PluginLog.h"
#include "ViewerExtensionInterface.h"

class FrameworkPeerPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.FrameworkPeerPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override
    {
        PluginLoadOptions options;
        options.group = "Special Functions";
        options.title = "Framework Peer";
        options.family = PluginLoadOptions::Family::Any;
        return m_entry.load(host, options);
    }
    bool Unload(PlugInHostBaseInterface& /*host*/) override { return m_entry.unload(); }

    Q_INVOKABLE int widgetCount() const { return m_entry.widgets().size(); }
    Q_INVOKABLE void logWarning(const QString& text) { LogW(text); }

private:
    PluginEntry<FrameworkTestWidget> m_entry;
};

#include "FrameworkPeerPlugin.moc"
