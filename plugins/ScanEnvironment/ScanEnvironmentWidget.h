// The "Scan Environment" tab: where the camera takes its scan direction from
// ("ScanDirectionSource") and the scan direction its image calibration works
// with ("ImageCalibrationScanDirection"). The source limits the directions
// that can be chosen: "Line3" allows only backward, "Encoder0" only forward.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureManager.h"

#include "ui_ScanEnviromentUI.h"

#include <memory>
#include <vector>

class ScanEnvironmentWidget : public BasePluginWidget, public Ui::ScanEnviromentUI {
    Q_OBJECT

public:
    ScanEnvironmentWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                          QWidget* parent);
    ~ScanEnvironmentWidget() override;

protected:
    void updateInit() override;

private:
    void setupUiInternal();
    void configScanDirection();
    void onForwardClicked(bool checked);
    void onBackwardClicked(bool checked);
    // The source rule for the direction buttons, then the source written to
    // the camera; failures are thrown.
    void applySource(const QString& text);
    void writeDirection(bool checked, const QString& direction);
    void logError(const QString& text);

    FeatureManager m_featureManager;
    PlugInHostBaseInterface* m_host;
};
