// Base of every plug-in tab.
//
// A tab owns its view of one camera: the remote device's feature objects and
// a FeatureManager over them. While it is shown it observes the features it
// needs (m_requiredFeatures, set by the derived tab's constructor), collects
// the names reported changed (m_changedFeatures) and calls the derived tab's
// updateInit at once and then every 1000 ms; hidden, it observes and
// refreshes nothing. Building a tab points the plug-ins' log (PluginLog) at
// its host; the tab takes that back when it goes.
#pragma once

#include "FeatureManager.h"
#include "PlugInHostInterface.h"
#include "ViewerExtensionInterface.h"

#include "object/Feature.h"

#include <QRecursiveMutex>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <vector>

class QComboBox;
class QTranslator;

class BasePluginWidget : public QWidget {
    Q_OBJECT

public:
    BasePluginWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                     QWidget* parent);
    ~BasePluginWidget() override;

    // True when m_requiredFeatures is empty or the camera has at least one of
    // its features.
    bool isAnyRequiredFeatureAvailable();
    // The widget's enabled state follows the feature's writability.
    void updateSubWidgetVisibility(QWidget* widget, const QString& feature);
    // Fills the box with the feature's available entries, selects the current
    // one and enables the box when the feature is writable (returned).
    bool updateComboBox(const QString& feature, QComboBox* box, bool entryToolTips);
    void pauseUpdateTimer();
    void continueUpdateTimer();
    // A translator (owned by the caller) loaded from plugins/<name>_<locale>,
    // else plugins/<name>_<language>; returned also when neither loads.
    QTranslator* GetTranslator(const QString& name);

signals:
    void resetFPS();

public slots:
    void updateTimer();
    void OnFeatureChanged(QString name);

protected:
    // Refreshes the tab from m_changedFeatures; runs on the GUI thread with the
    // mutex held.
    virtual void updateInit() = 0;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    void RegisterFeatureObserver(bool markChanged);
    void UnRegisterFeatureObserver();

    FeatureManager& featureManager() { return *m_featureManager; }
    PlugInHostBaseInterface& host() { return m_host; }
    const std::vector<std::shared_ptr<KYR::Feature>>& features() const { return m_features; }

    std::unique_ptr<FeatureManager> m_featureManager;
    QStringList m_changedFeatures;
    QStringList m_requiredFeatures;

private:
    std::vector<std::shared_ptr<KYR::Feature>> m_features;
    QTimer m_updateTimer;
    QRecursiveMutex m_mutex;
    std::shared_ptr<KYR::FeatureObserverInterface> m_observer;
    PlugInHostBaseInterface& m_host;
};

// A tab that also receives the host's display images and/or raw frames while
// it is shown.
class BasePluginImageDisplayWidget : public BasePluginWidget, public StreamingInterface {
    Q_OBJECT

public:
    BasePluginImageDisplayWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                                 bool displayImages, bool rawFrames, QWidget* parent);
    ~BasePluginImageDisplayWidget() override;

    void unregisterCallbacks();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_displayImages;
    bool m_rawFrames;
    PlugInHostInterface2* m_host2 = nullptr;
};

// The companion-widget lists handed to the feature-bound controls.
std::vector<QWidget*> widgetsvec(std::initializer_list<QWidget*> widgets);
