// A plug-in built the way every plug-in is, for the framework's tests: the
// entry skeleton over FrameworkTestWidget in the group "Acquisition
// Control", for Tiravel cameras.
#include "FrameworkTestWidget.h"
#include "PluginEntry.h"
#include "PluginLog.h"
#include "ViewerExtensionInterface.h"

class FrameworkTestPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.FrameworkTestPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override
    {
        PluginLoadOptions options;
        options.group = "Acquisition Control";
        options.title = "Framework Test";
        options.family = PluginLoadOptions::Family::Tiravel;
        options.familyWarning = "This is not tiravel camera.";
        options.missingFeaturesWarning = "Framework test widget features not available.";
        options.missingTabWarning = "There is no acquisition control tab widget.";
        return m_entry.load(host, options);
    }
    bool Unload(PlugInHostBaseInterface& /*host*/) override { return m_entry.unload(); }

    // For the tests: the tabs that exist, and logging from inside this file.
    Q_INVOKABLE int widgetCount() const { return m_entry.widgets().size(); }
    Q_INVOKABLE void logWarning(const QString& text) { LogW(text); }
    Q_INVOKABLE void notifyWarning(const QString& text, const QString& title) { NotifyW(text, title); }

private:
    PluginEntry<FrameworkTestWidget> m_entry;
};

#include "FrameworkTestPlugin.moc"
