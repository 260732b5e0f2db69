// The Load/Unload skeleton that every plug-in's entry class follows.
//
// An entry class (a ViewerExtensionInterface with its Qt plug-in metadata)
// holds one PluginEntry<its tab class> and forwards to it:
//
//   bool Load(PlugInHostBaseInterface& host) override { return m_entry.load(host, options); }
//   bool Unload(PlugInHostBaseInterface&) override { return m_entry.unload(); }
//
// load() checks the host's version and the camera family, builds the tab
// widget over the remote device's feature objects and adds it to the named
// group tab of the device the host serves; every device's host calls load()
// on the same entry object, so the entry keeps one tab per successful load.
// unload() deletes all of them. The tab class is constructed as
// Widget(features, host, parent) and derives from BasePluginWidget.
#pragma once

#include "BasePluginWidget.h"
#include "PlugInHostInterface.h"
#include "VelmarinthCamera.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <vector>

struct PluginLoadOptions {
    enum class Family {
        Any,      // only the SWIR camera is refused
        Tiravel,  // Velmarinth::Camera::isTiravelCamera must hold
        Ombrisk,  // Velmarinth::Camera::isOmbriskCamera must hold
    };
    using Features = std::vector<std::shared_ptr<KYR::Feature>>;

    QString group;  // the group tab, e.g. "Acquisition Control"
    QString title;  // the tab's title
    Family family = Family::Tiravel;
    // Warnings for the host's log; an empty text declines silently.
    QString familyWarning;           // the family check failed
    QString missingFeaturesWarning;  // the camera has none of the tab's features
    QString missingTabWarning;       // the host gave no group tab
    // Whether a tab without any of its required features is refused.
    bool requireFeatures = true;
    // A check of the plug-in's own before the tab is built; false declines
    // silently.
    std::function<bool(const Features&)> preCheck;
};

template <typename Widget>
class PluginEntry {
public:
    PluginEntry() = default;
    ~PluginEntry() { unload(); }

    PluginEntry(const PluginEntry&) = delete;
    PluginEntry& operator=(const PluginEntry&) = delete;

    bool load(PlugInHostBaseInterface& host, const PluginLoadOptions& options)
    {
        if (host.Version() < 2) {
            host.Log(PlugInHostLogWarning, "Host-Interface version mismatched.");
            return false;
        }
        auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host);
        if (host2 == nullptr) {
            // Claims version 2 without being one: treated as a mismatch.
            host.Log(PlugInHostLogWarning, "Host-Interface version mismatched.");
            return false;
        }
        m_host = host2;

        // The feature list is asked afresh for every use.
        if (Velmarinth::Camera::isSwirCamera(features())) {
            return false;
        }
        if (!familyMatches(options.family)) {
            warn(options.familyWarning);
            return false;
        }
        if (options.preCheck && !options.preCheck(features())) {
            return false;
        }

        QTabWidget* parent = m_host->TabWidget(QString());
        auto* widget = new Widget(features(), host, parent);
        m_widgets.append(QPointer<Widget>(widget));

        if (options.requireFeatures && !widget->isAnyRequiredFeatureAvailable()) {
            // Only the tab made here goes: the tabs this entry made for other
            // devices stay.
            m_widgets.removeAll(QPointer<Widget>(widget));
            delete widget;
            warn(options.missingFeaturesWarning);
            return false;
        }

        auto* group = qobject_cast<QTabWidget*>(m_host->TabWidget(options.group));
        if (group == nullptr) {
            warn(options.missingTabWarning);
            return false;
        }
        group->addTab(widget, options.title);
        return true;
    }

    // Deletes every tab this entry made (deleting a tab removes it from its
    // group tab).
    bool unload()
    {
        const QList<QPointer<Widget>> widgets = m_widgets;
        m_widgets.clear();
        for (const QPointer<Widget>& widget : widgets) {
            delete widget.data();
        }
        return true;
    }

    // The host of the most recent load, null before it.
    PlugInHostInterface2* host() const { return m_host; }
    // The tabs this entry made that still exist, in creation order.
    QList<Widget*> widgets() const
    {
        QList<Widget*> live;
        for (const QPointer<Widget>& widget : m_widgets) {
            if (widget) {
                live.append(widget.data());
            }
        }
        return live;
    }

private:
    PluginLoadOptions::Features features() const
    {
        const auto list = m_host->Features(ModuleTypeRemoteDevice);
        return PluginLoadOptions::Features(list.begin(), list.end());
    }

    bool familyMatches(PluginLoadOptions::Family family) const
    {
        switch (family) {
        case PluginLoadOptions::Family::Tiravel:
            return Velmarinth::Camera::isTiravelCamera(features());
        case PluginLoadOptions::Family::Ombrisk:
            return Velmarinth::Camera::isOmbriskCamera(features());
        case PluginLoadOptions::Family::Any:
            break;
        }
        return true;
    }

    void warn(const QString& text)
    {
        if (!text.isEmpty()) {
            m_host->Log(PlugInHostLogWarning, text);
        }
    }

    PlugInHostInterface2* m_host = nullptr;
    // Tabs can go with their parent tab widget without this entry's doing.
    QList<QPointer<Widget>> m_widgets;
};
