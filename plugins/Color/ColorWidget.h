// The "Color" tab: the camera's colour transformation, a colour-to-colour
// correction (a 3 × 3 gain matrix and one offset per output channel) and a
// colour-to-grey conversion (one weight per channel), each switched on or
// off; switching one on from the tab switches the other off.
//
// "ColorTransformationSelector" picks the transformation that
// "ColorTransformationEnable" and the coefficients refer to,
// "ColorTransformationValueSelector" the coefficient that
// "ColorTransformationValue" holds.
#pragma once

#include "BasePluginWidget.h"
#include "ui_Color.h"

#include <QString>

#include <memory>
#include <vector>

class QDoubleSpinBox;

class ColorWidget : public BasePluginWidget, public Ui::Color {
public:
    ColorWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host, QWidget* parent);
    ~ColorWidget() override;

protected:
    void updateInit() override;

private:
    void setupUIInternal();
    void connectSignals();
    void initTransformColor();
    void initTransformGrey();
    void onColorTransformationColorEnableChanged(bool enable);
    void onColorTransformationGrayEnableChanged(bool enable);
    void ConfigureBitMultiplier();
    void ConfigureColorTransformationEnable();

    void onGain00Changed(double value) { writeCoefficient("Gain00", value); }
    void onGain01Changed(double value) { writeCoefficient("Gain01", value); }
    void onGain02Changed(double value) { writeCoefficient("Gain02", value); }
    void onGain10Changed(double value) { writeCoefficient("Gain10", value); }
    void onGain11Changed(double value) { writeCoefficient("Gain11", value); }
    void onGain12Changed(double value) { writeCoefficient("Gain12", value); }
    void onGain20Changed(double value) { writeCoefficient("Gain20", value); }
    void onGain21Changed(double value) { writeCoefficient("Gain21", value); }
    void onGain22Changed(double value) { writeCoefficient("Gain22", value); }
    void onGainOffset0Changed(double value) { writeCoefficient("Offset0", value); }
    void onGainOffset1Changed(double value) { writeCoefficient("Offset1", value); }
    void onGainOffset2Changed(double value) { writeCoefficient("Offset2", value); }
    void onGain0Changed(double value) { writeCoefficient("Gain0", value); }
    void onGain1Changed(double value) { writeCoefficient("Gain1", value); }
    void onGain2Changed(double value) { writeCoefficient("Gain2", value); }

    // Writes one coefficient under its value selector entry.
    void writeCoefficient(const QString& entry, double value);
    // Range and step of "ColorTransformationValue" as the framework's spin
    // box control puts them into a spin box.
    void readRange(double fallbackStep, double& minimum, double& maximum, double& step);
    // Reads the range of one group of coefficients under its transformation
    // and first coefficient into its spin boxes; false when the camera does
    // not offer them (the boxes keep their range).
    bool readGroupRange(const QString& transformation, const QString& entry, double fallbackStep,
                        const std::vector<QDoubleSpinBox*>& boxes);
    static void setRange(const std::vector<QDoubleSpinBox*>& boxes, double minimum, double maximum, double step);
    // Reads the coefficients of one transformation into their spin boxes.
    void readCoefficients(const QString& transformation, const std::vector<std::pair<QString, QDoubleSpinBox*>>& boxes);
    // Writes the entry to the selector; throws when the camera keeps another.
    void select(const QString& selector, const QString& entry);
    void logError(const QString& text);

    std::vector<std::pair<QString, QDoubleSpinBox*>> colourBoxes() const;
    std::vector<std::pair<QString, QDoubleSpinBox*>> greyBoxes() const;

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
};
