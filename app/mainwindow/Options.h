// The options dialog: the program switch of the "Basic" page and one camera
// settings page per open device.
#pragma once

#include "ui_Options.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class ConfigData;

namespace QLV {
class IDevice;
}

class Options : public QDialog {
    Q_OBJECT

public:
    enum EBasicSettings { ENABLE_CONFIGURATION_WIDGET = 0 };

    Options(std::shared_ptr<ConfigData> config, QWidget* parent = nullptr);
    ~Options() override;

    // The page's title is the identifier of the device's module interface, empty without one; null
    // is logged and adds no page.
    void addCameraOptionsTab(QLV::IDevice* device);
    void updateCameraOptionsTab(QLV::IDevice* device);
    void setCameraSettingsEnabled(int index, bool enabled);
    // Const although it changes the check box, since the box is reached through a pointer of the
    // form.
    void setConfigurationWidgetBtnEnabled(bool enabled) const;
    void setCurrentCameraHandle(unsigned long handle) { m_currentCameraHandle = handle; }

    QTabWidget* tabs() const { return m_ui.tw_options; }
    QCheckBox* configurationWidgetCheckBox() const { return m_ui.cb_enable_configuration_widget; }

signals:
    // The type is written in full, because string-based connections compare signatures as text.
    void optionChanged(Options::EBasicSettings type, bool enable);

private:
    Ui_Options m_ui;
    int m_unused = 0;
    uint64_t m_currentCameraHandle = 0;
    // Shared with the camera pages; may be null, and the check box then starts unchecked.
    std::shared_ptr<ConfigData> m_config;
};
