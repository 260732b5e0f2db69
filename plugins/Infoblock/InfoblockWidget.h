// The "Infoblock" tab: switches the info block that the camera encodes into
// the image data on and off and chooses its type.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_Infoblock.h"

#include <QString>

#include <memory>
#include <vector>

class InfoblockWidget : public BasePluginWidget, public Ui::Infoblock {
public:
    InfoblockWidget(const std::vector<std::shared_ptr<KYR::Feature>>& features, PlugInHostBaseInterface& host,
                    QWidget* parent);
    ~InfoblockWidget() override;

    void onInfoBlockModeEnableChanged(int state);
    void onInfoBlockModeChanged(const QString& text);
    // Check box and group box from the camera's info block type.
    void updateInfoBlockPanelEnable();

protected:
    void updateInit() override;

private:
    void setupUIInternal();
    void logError(const QString& text, const std::exception& e) const;

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    std::unique_ptr<ComboBox> m_mode;
};
