/*
 * Runs the options dialog: its check box is passed on as optionChanged, and each device can get a
 * settings page of its own. Tab 0 is the basic page, so camera pages start at tab 1 and
 * setCameraSettingsEnabled adds one to its index.
 */
#include "mainwindow/Options.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "dialogs/cameraoptions.h"

#include "core/Log.h"

Options::Options(std::shared_ptr<ConfigData> config, QWidget* parent)
    : QDialog(parent)
    , m_config(std::move(config))
{
    m_ui.setupUi(this);
    m_ui.tw_options->setTabText(0, "Basic");
    m_ui.tw_options->setCurrentIndex(0);
    // Set before the signal is connected, so the starting state is not reported as a change.
    m_ui.cb_enable_configuration_widget->setChecked(m_config && m_config->isLoadPluginsEnabled());
    updateCameraOptionsTab(nullptr);
    connect(m_ui.cb_enable_configuration_widget, &QCheckBox::toggled, this,
            [this](bool checked) { emit optionChanged(ENABLE_CONFIGURATION_WIDGET, checked); }, Qt::DirectConnection);
}

Options::~Options() = default;

void Options::addCameraOptionsTab(QLV::IDevice* device)
{
    if (device == nullptr) {
        KLOG_ERROR << "You need to pass non em_optionsm_optionsmpty device to create a new option tab!";
        return;
    }
    auto* page = new CameraOptions(device, m_config, this);
    const std::string id = device->moduleInterface() ? device->moduleInterface()->identifier() : std::string();
    m_ui.tw_options->addTab(page, QString::fromUtf8(id.c_str()));
}

void Options::updateCameraOptionsTab(QLV::IDevice* device)
{
    // Only a null device has an effect here: the first camera page falls back to a neutral title
    // and is enabled.
    if (device == nullptr && m_ui.tw_options->count() > 1) {
        m_ui.tw_options->setTabText(1, "Device");
        setCameraSettingsEnabled(0, true);
    }
}

void Options::setCameraSettingsEnabled(int index, bool enabled)
{
    m_ui.tw_options->setTabEnabled(index + 1, enabled);
}

void Options::setConfigurationWidgetBtnEnabled(bool enabled) const
{
    // Unchecking first sends optionChanged with false, so listeners switch the option off before
    // the box is greyed out.
    if (!enabled && m_ui.cb_enable_configuration_widget->isChecked()) {
        m_ui.cb_enable_configuration_widget->setChecked(false);
    }
    m_ui.cb_enable_configuration_widget->setEnabled(enabled);
}
