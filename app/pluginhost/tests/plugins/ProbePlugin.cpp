// A plug-in for the host's tests. One file, copied under several names: its
// behaviour follows the name of the file it was loaded from, so one build
// serves every case.
//   "decline"     Load answers false
//   "throwstd"    Load throws std::runtime_error("probe refused")
//   "throwother"  Load throws an int
//   "unloadthrow" Unload throws std::runtime_error("probe unload failed")
//   "tab"         Load adds a tab named after the file to the group "Probe"
// Every Load and Unload is recorded in the application object's property
// "probeEvents" as "<load|unload>:<file name>:<host address>:<checks>", where
// checks is "v2" when the host is a PlugInHostInterface2 and its tab widget
// is still there.
#include "ViewerExtensionInterface.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>

#include <dlfcn.h>

#include <stdexcept>

namespace {

QString ownFileName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFileName), &info) == 0 || info.dli_fname == nullptr) {
        return QString();
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
}

void record(const QString& event, const QString& file, PlugInHostBaseInterface& host)
{
    auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host);
    const bool whole = host2 != nullptr && host.Version() == 2 && host2->TabWidget(QString()) != nullptr;
    QStringList events = qApp->property("probeEvents").toStringList();
    events.append(event + ":" + file + ":" + QString::number(reinterpret_cast<quintptr>(&host)) + ":" +
                  (whole ? "v2" : "-"));
    qApp->setProperty("probeEvents", events);
}

} // namespace

class ProbePlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.ProbePlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool Load(PlugInHostBaseInterface& host) override
    {
        const QString file = ownFileName();
        record("load", file, host);
        if (file.contains("throwstd")) {
            throw std::runtime_error("probe refused");
        }
        if (file.contains("throwother")) {
            throw 42;
        }
        if (file.contains("decline")) {
            return false;
        }
        if (file.contains("tab")) {
            auto& host2 = dynamic_cast<PlugInHostInterface2&>(host);
            auto* label = new QLabel(file, host2.TabWidget(QString()));
            host2.TabWidget("Probe")->addTab(label, file);
            m_tabs.append(label);
        }
        return true;
    }

    bool Unload(PlugInHostBaseInterface& host) override
    {
        const QString file = ownFileName();
        record("unload", file, host);
        for (const QPointer<QLabel>& tab : m_tabs) {
            delete tab.data();
        }
        m_tabs.clear();
        if (file.contains("unloadthrow")) {
            throw std::runtime_error("probe unload failed");
        }
        return true;
    }

private:
    QList<QPointer<QLabel>> m_tabs;
};

#include "ProbePlugin.moc"
