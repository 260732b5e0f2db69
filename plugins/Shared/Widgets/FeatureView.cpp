/*
 * Keeps a widget's enabled state, visibility, tooltip and info icon in step with a camera feature.
 * The constructor just hides the widgets of a feature that does not exist; the rest waits for
 * update(), because onInit and onUpdate belong to the derived control and cannot be reached while
 * the base is being built. update() sets the enabled state, fills tooltip and value range through
 * init(), lets the control show its value, and settles visibility and icon last. The forced
 * disabled flag and the optional condition take precedence over availability when the widget is to
 * be enabled.
 */
#include "FeatureView.h"

#include "FeatureManager.h"
#include "InfoIcon.h"
#include "PluginLog.h"

#include <QPointer>
#include <QWidget>

// With the retain flag off, the layout closes the gap of a hidden widget, so the neighbouring rows
// move up.
void HideWidget(QWidget* widget, bool hide)
{
    if (widget == nullptr) {
        return;
    }
    widget->setVisible(!hide);
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
}

void ShowWidget(QWidget* widget, bool show)
{
    if (widget == nullptr) {
        return;
    }
    widget->setVisible(show);
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
}

FeatureView::FeatureView(QWidget* widget, FeatureManager& featureManager, const QString& feature,
                         std::vector<QWidget*> companionWidgets, bool disabled, bool hideWhenNotAvailable)
    : m_widget(widget),
      m_featureManager(featureManager),
      m_feature(feature),
      m_disabled(disabled),
      m_hideWhenNotAvailable(hideWhenNotAvailable)
{
    // Null companions are dropped here because the enabling and disabling loops below dereference
    // the stored pointers without a check.
    for (QWidget* companion : companionWidgets) {
        if (companion != nullptr) {
            m_companionWidgets.push_back(companion);
        }
    }
    setInvisibleIfFeatureNotExisting();
}

FeatureView::~FeatureView() = default;

// The enabled state is set even when the feature is unavailable; tooltip and widget contents then
// stay as they were, since range and value could not be queried.
void FeatureView::init()
{
    setDisabledWhenConditionSet();
    if (isFeatureReadable()) {
        createTooltip();
        onInit();
    }
}

void FeatureView::update()
{
    // One try block covers the whole sequence, so an exception in an early step skips the later
    // ones until the next update().
    try {
        init();
        onUpdate();
        updateWidgetVisibility();
        updateInfoIconText();
    } catch (const std::exception& e) {
        PluginLog::Log(PlugInHostLogError, QString::fromUtf8(e.what()));
    }
}

void FeatureView::setDisabled(bool disabled)
{
    if (m_widget != nullptr) {
        m_widget->setDisabled(disabled);
    }
}

void FeatureView::setEnabled(bool enabled) { setDisabled(!enabled); }

void FeatureView::setGeneralInfo(const QString& text)
{
    // The icon must exist before it can take a text. The text is chosen by availability, so
    // setting the general info of an unavailable feature puts the other text into the balloon. An
    // icon shown here with an empty text is hidden again by updateInfoIconText().
    createInfoIcon();
    m_generalInfo = text;
    if (m_infoIcon != nullptr) {
        m_infoIcon->setInfoText(createInfoIconText());
    }
    showInfoIcon();
}

void FeatureView::setInfoIfNotAvailable(const QString& text)
{
    createInfoIcon();
    m_infoIfNotAvailable = text;
    if (m_infoIcon != nullptr) {
        m_infoIcon->setInfoText(createInfoIconText());
    }
    showInfoIcon();
}

void FeatureView::showInfoIcon()
{
    if (m_infoIcon != nullptr) {
        m_infoIcon->setVisible(true);
    }
}

void FeatureView::hideInfoIcon(bool force)
{
    // Without force, general info keeps the icon up; a text for the unavailable case alone does
    // not.
    if (m_infoIcon != nullptr && (force || m_generalInfo.isEmpty())) {
        m_infoIcon->setVisible(false);
    }
}

void FeatureView::setEnabledCondition(std::function<bool()> condition) { m_enableCondition = std::move(condition); }

bool FeatureView::isEnableCondition() { return m_enableCondition ? m_enableCondition() : true; }

bool FeatureView::isFeatureReadable() const
{
    // A failed query counts as not available, so init() disables the widget and skips onInit
    // instead of throwing.
    try {
        return m_featureManager.GetIsFeatureAvailable(m_feature);
    } catch (const std::exception& e) {
        PluginLog::Log(PlugInHostLogError, QString::fromUtf8(e.what()));
        return false;
    }
}

void FeatureView::setDisabledWhenConditionSet()
{
    // The forced flag is tested first, so the condition is not called for a permanently disabled
    // control.
    if (m_disabled || !isEnableCondition()) {
        setEnabled(false);
    } else {
        setEnabled(isFeatureReadable());
    }
}

void FeatureView::setInvisibleIfFeatureNotExisting()
{
    if (m_featureManager.Exists(m_feature)) {
        return;
    }
    HideWidget(m_widget, true);
    for (QWidget* companion : m_companionWidgets) {
        HideWidget(companion, true);
    }
}

void FeatureView::setInvisibleIfFeatureNotAvailable()
{
    // Qt's isVisible() is also false while a parent is hidden, so nothing is hidden here as long
    // as the tab itself is not showing.
    if (m_widget == nullptr || !m_widget->isVisible() || m_featureManager.GetIsFeatureAvailable(m_feature)) {
        return;
    }
    HideWidget(m_widget, true);
    for (QWidget* companion : m_companionWidgets) {
        HideWidget(companion, true);
    }
}

void FeatureView::setVisibleIfFeatureAvailable()
{
    if (m_widget == nullptr || m_widget->isVisible() || !m_featureManager.GetIsFeatureAvailable(m_feature)) {
        return;
    }
    ShowWidget(m_widget, true);
    for (QWidget* companion : m_companionWidgets) {
        ShowWidget(companion, true);
    }
}

void FeatureView::setDisabledIfFeatureNotAvailable()
{
    if (m_widget == nullptr || !m_widget->isEnabled() || m_featureManager.GetIsFeatureAvailable(m_feature)) {
        return;
    }
    m_widget->setEnabled(false);
    for (QWidget* companion : m_companionWidgets) {
        companion->setEnabled(false);
    }
}

void FeatureView::setEnabledIfFeatureAvailable()
{
    if (m_widget == nullptr || m_widget->isEnabled() || m_disabled || !isEnableCondition() ||
        !m_featureManager.GetIsFeatureAvailable(m_feature)) {
        return;
    }
    m_widget->setEnabled(true);
    for (QWidget* companion : m_companionWidgets) {
        companion->setEnabled(true);
    }
}

void FeatureView::updateWidgetVisibility()
{
    // The two calls of a branch test availability in opposite senses, so at most one acts while
    // availability stays the same. In the hiding mode the enabled state still comes from init().
    if (m_hideWhenNotAvailable) {
        setInvisibleIfFeatureNotAvailable();
        setVisibleIfFeatureAvailable();
    } else {
        setEnabledIfFeatureAvailable();
        setDisabledIfFeatureNotAvailable();
    }
}

void FeatureView::createTooltip()
{
    const auto row = [](const QString& label, const QString& value) {
        return "<tr><td width=\"100\">" + label + "</td><td>" + value + "</td></tr>";
    };
    QString text = "<table>";
    text += row("<b>Info:</b>", m_featureManager.GetTooltip(m_feature));
    text += row("<b>Feature name:</b>", m_feature);
    try {
        const KYR::kyrFeatureType type = m_featureManager.GetDataType(m_feature);
        if (type == KYR::KYR_INT_TYPE || type == KYR::KYR_FLOAT_TYPE) {
            double min = 0, max = 0, increment = 0;
            m_featureManager.GetValueRangeIncrement(m_feature, &min, &max, &increment);
            // Six significant digits keep the table narrow: 0.5 stays 0.5, while 1234567 appears
            // as 1.23457e+06.
            text += row("<b>Min:</b>", QString::number(min, 'g', 6));
            text += row("<b>Max:</b>", QString::number(max, 'g', 6));
            text += row("<b>Increment:</b>", QString::number(increment, 'g', 6));
        }
        text += "</table>";
    } catch (const std::exception&) {
        // The rows built so far stand.
    }
    if (m_widget != nullptr) {
        m_widget->setToolTip(text);
    }
}

void FeatureView::createInfoIcon()
{
    // Placing the icon can move the widget into a new container, so it must happen once per view;
    // a second pass would nest another container. The icon stays null for a null widget, which is
    // why its users check it.
    if (m_infoIcon != nullptr) {
        return;
    }
    m_infoIcon = placeInfoIconBeside(m_widget);
}

QString FeatureView::createInfoIconText()
{
    try {
        if (m_featureManager.Exists(m_feature) && m_featureManager.GetIsFeatureAvailable(m_feature)) {
            return m_generalInfo;
        }
        return m_infoIfNotAvailable;
    } catch (const std::exception&) {
        // An empty text makes updateInfoIconText() hide the icon, so a failed query shows no help
        // rather than a wrong one.
        return QString();
    }
}

void FeatureView::updateInfoIconText()
{
    if (m_infoIcon == nullptr) {
        return;
    }
    const QString text = createInfoIconText();
    if (!text.isEmpty()) {
        m_infoIcon->setInfoText(text);
        if (!m_infoIcon->isVisible()) {
            m_infoIcon->setVisible(true);
        }
    } else if (m_infoIcon->isVisible()) {
        m_infoIcon->setVisible(false);
    }
}
