/*
 * Ties a check box, a group box and a combo box to the one camera feature InfoBlockMode. User
 * actions write the mode through the two slots. Reported changes come back through updateInit,
 * which sets the check box and group box first and then refreshes the combo control. Exceptions
 * caught on these paths end in the host's error log.
 */
#include "InfoblockWidget.h"

#include <QSignalBlocker>

namespace {
const QString kMode = "InfoBlockMode";
}

InfoblockWidget::InfoblockWidget(const std::vector<std::shared_ptr<KYR::Feature>>& features,
                                 PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_features(std::make_unique<FeatureManager>(features)), m_host(host)
{
    setupUi(this);
    m_requiredFeatures = QStringList{kMode};
    setupUIInternal();
}

InfoblockWidget::~InfoblockWidget() = default;

void InfoblockWidget::logError(const QString& text, const std::exception& e) const
{
    m_host.Log(PlugInHostLogError, text + QString::fromUtf8(e.what()));
}

void InfoblockWidget::setupUIInternal()
{
    const QString error = "Error in initializing the UI elements and features of \"Infoblock\" plugin widget. Error: ";
    try {
        // The control fills the box at the first refresh and writes the
        // user's choice before onInfoBlockModeChanged runs.
        m_mode = std::make_unique<ComboBox>(cb_infoBlockMode, *m_features, kMode,
                                            widgetsvec({label, gb_infoblockMode}), false);
        connect(cb_infoBlockMode, &QComboBox::currentTextChanged, this, &InfoblockWidget::onInfoBlockModeChanged);
    } catch (const std::exception& e) {
        logError(error, e);
        // Without the combo control the check box stays unconnected, so it writes nothing to the
        // camera.
        return;
    }
    try {
        connect(chk_enableInfoblock, &QCheckBox::stateChanged, this, &InfoblockWidget::onInfoBlockModeEnableChanged);
    } catch (const std::exception& e) {
        logError(error, e);
    }
}

void InfoblockWidget::onInfoBlockModeEnableChanged(int state)
{
    try {
        if (state != 0) {
            gb_infoblockMode->setEnabled(true);
            m_features->SetValue(kMode, QString("Firstline"));
        } else {
            gb_infoblockMode->setEnabled(false);
            m_features->SetValue(kMode, QString("Off"));
        }
    } catch (const std::exception& e) {
        logError("Error in enabling the Infoblock panel in widget. Error: ", e);
    }
}

void InfoblockWidget::onInfoBlockModeChanged(const QString& text)
{
    try {
        // A combo box without a current entry reports empty text, which says nothing about the
        // mode.
        if (text.isEmpty()) {
            return;
        }
        // The text is the displayed entry, "First line" for the mode Firstline; "Off" reads the
        // same in both.
        gb_infoblockMode->setEnabled(text != "Off");
    } catch (const std::exception& e) {
        logError("Error in updating selected info block mode into the camera. Error: ", e);
    }
}

void InfoblockWidget::updateInfoBlockPanelEnable()
{
    try {
        const QString mode = m_features->GetStringValue(kMode);
        // Without the blocker setChecked(true) would run onInfoBlockModeEnableChanged and
        // overwrite a camera set to Lastline with Firstline.
        const QSignalBlocker blocker(chk_enableInfoblock);
        if (mode.isEmpty()) {
            return;
        }
        const bool on = mode != "Off";
        chk_enableInfoblock->setChecked(on);
        gb_infoblockMode->setEnabled(on);
    } catch (const std::exception& e) {
        logError("Error in updating selected info block mode into the camera. Error: ", e);
    }
}

void InfoblockWidget::updateInit()
{
    try {
        if (m_changedFeatures.contains(kMode)) {
            updateInfoBlockPanelEnable();
            // m_mode is null when its construction threw; the check box and group box are still
            // refreshed.
            if (m_mode) {
                m_mode->update();
            }
        }
    } catch (const std::exception& e) {
        logError("Error in updating the UI elements of \"Infoblock\" plugin widget. Error: ", e);
    }
}
