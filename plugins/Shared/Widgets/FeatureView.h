// Binds one widget of a plug-in tab to one camera feature.
//
// A FeatureView decides when the widget and its companions (the label beside
// it, a unit label, a button) are hidden, shown, disabled or enabled from the
// feature's existence and availability, an optional condition and a forced
// disabled flag; it builds the widget's tooltip from the feature's
// description and range, and can put an info icon beside the widget. The
// controls (FeatureControls.h) supply how the value goes into the widget and
// back. The owner calls update() after making the control and whenever the
// feature, or one it depends on, changed.
//
// Controls are owned through their concrete type: FeatureView has no virtual
// destructor, and deleting through it is refused at compile time.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class FeatureManager;
class InfoIcon;
class QWidget;

class FeatureView {
public:
    FeatureView(QWidget* widget, FeatureManager& featureManager, const QString& feature,
                std::vector<QWidget*> companionWidgets, bool disabled, bool hideWhenNotAvailable);

    FeatureView(const FeatureView&) = delete;
    FeatureView& operator=(const FeatureView&) = delete;

    // Enabled state, then tooltip and onInit for an available feature.
    virtual void init();
    // init, onUpdate, visibility and info icon; never throws (failures are
    // logged).
    virtual void update();

    QWidget* getWidget() const { return m_widget; }
    // The bound widget only; the companions are not touched.
    void setDisabled(bool disabled);
    void setEnabled(bool enabled);
    // Info-icon texts while the feature is available, and while it is missing
    // or not available. Setting one creates and shows the icon.
    void setGeneralInfo(const QString& text);
    void setInfoIfNotAvailable(const QString& text);
    void showInfoIcon();
    // Hides the icon when forced or when no general info is set.
    void hideInfoIcon(bool force);
    // An extra condition for enabling the widget.
    void setEnabledCondition(std::function<bool()> condition);

protected:
    ~FeatureView();

    virtual void onInit() = 0;
    virtual void onUpdate() = 0;

    bool isEnableCondition();
    bool isFeatureReadable() const;
    void setDisabledWhenConditionSet();
    void setInvisibleIfFeatureNotExisting();
    void setInvisibleIfFeatureNotAvailable();
    void setVisibleIfFeatureAvailable();
    void setDisabledIfFeatureNotAvailable();
    void setEnabledIfFeatureAvailable();
    void updateWidgetVisibility();
    void createTooltip();
    void createInfoIcon();
    QString createInfoIconText();
    void updateInfoIconText();

    QWidget* m_widget;
    FeatureManager& m_featureManager;
    QString m_feature;
    bool m_disabled;
    QString m_generalInfo;
    QString m_infoIfNotAvailable;
    std::function<bool()> m_enableCondition;
    std::vector<QWidget*> m_companionWidgets;
    bool m_hideWhenNotAvailable;
    InfoIcon* m_infoIcon = nullptr;
};

// setVisible(!hide) / setVisible(show), and the widget gives up its layout
// space while hidden; nothing for a null widget.
void HideWidget(QWidget* widget, bool hide);
void ShowWidget(QWidget* widget, bool show);
