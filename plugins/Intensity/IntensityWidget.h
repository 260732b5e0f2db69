// The "Intensity" tab: the camera's brightness and contrast stage per colour
// channel (output = input × contrast + brightness) and its gamma correction.
//
// Brightness and contrast are kept per channel under
// "BrightnessContrastChannelSelector"; the gamma table is the entry "Gamma"
// of "LUTSelector", switched by "LUTEnable", with the value "Gamma" (1.0: no
// gamma, 0.1: the sRGB curve, anything else: that gamma).
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_Intensity.h"

#include <QString>

#include <memory>
#include <vector>

class QButtonGroup;
class QDoubleSpinBox;
class QLineEdit;
class SvgView;

class IntensityWidget : public BasePluginWidget, public Ui::IntensityUI {
public:
    IntensityWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                    QWidget* parent);
    ~IntensityWidget() override;

protected:
    void updateInit() override;

private:
    // The controls and the selector entry of one colour channel.
    struct Channel {
        const char* entry;
        QDoubleSpinBox* brightness;
        QDoubleSpinBox* contrast;
        QLineEdit* digitalNumbers;
    };

    void setupUiInternal();
    void connectSignals();
    void enableBrighntnessContrastGroupBox(int state);

    void onBrightnessRChanged(double value) { onBrightnessChanged(red(), value); }
    void onBrightnessGChanged(double value) { onBrightnessChanged(green(), value); }
    void onBrightnessBChanged(double value) { onBrightnessChanged(blue(), value); }
    void setValFromBrightnessTableR() { setValFromBrightnessTable(red()); }
    void setValFromBrightnessTableG() { setValFromBrightnessTable(green()); }
    void setValFromBrightnessTableB() { setValFromBrightnessTable(blue()); }
    void onContrastRValueChanged(double value) { onContrastValueChanged(red(), value); }
    void onContrastGValueChanged(double value) { onContrastValueChanged(green(), value); }
    void onContrastBValueChanged(double value) { onContrastValueChanged(blue(), value); }
    void initBrightnessTableR() { initBrightnessTable(red()); }
    void initBrightnessTableG() { initBrightnessTable(green()); }
    void initBrightnessTableB() { initBrightnessTable(blue()); }
    void initContrastTableR() { initContrastTable(red()); }
    void initContrastTableG() { initContrastTable(green()); }
    void initContrastTableB() { initContrastTable(blue()); }

    void onBrightnessChanged(const Channel& channel, double percent);
    void setValFromBrightnessTable(const Channel& channel);
    void onContrastValueChanged(const Channel& channel, double contrast);
    void initBrightnessTable(const Channel& channel);
    void initContrastTable(const Channel& channel);

    void saveBrightnessSelector();
    void restoreBrightnessSelector();
    void updateTableContrastBrightness();
    void configureInputImages();

    // ---- gamma correction
    void saveLUTSelectorVal();
    void restoreLUTSelectorVal();
    void toggleGammaRadiobuttons();
    void configureRadioButtons();
    void configureGammaEnable();

    Channel red() const { return {"Red", dsb_brightR, dsb_contrastR, le_DN_R}; }
    Channel green() const { return {"Green", dsb_brightG, dsb_contrastG, le_DN_G}; }
    Channel blue() const { return {"Blue", dsb_brightB, dsb_contrastB, le_DN_B}; }
    // Writes the entry to the selector; throws when the camera keeps another.
    void select(const QString& selector, const QString& entry);
    void logError(const QString& text);

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    QString m_savedChannel;
    QString m_savedLut;
    int m_brightnessPictureWidth = 400;
    int m_gammaPictureWidth = 400;
    bool m_picturesShown = false;
    SvgView* m_brightnessPicture = nullptr;
    SvgView* m_gammaPicture = nullptr;
    QButtonGroup* m_gammaGroup = nullptr;

    std::unique_ptr<CheckBox> m_enableView;
    std::unique_ptr<DoubleSpinBox> m_gammaView;
    std::unique_ptr<DoubleSpinBox> m_contrastView;
    std::unique_ptr<DoubleSpinBox> m_brightnessView;
    std::unique_ptr<ComboBox> m_channelView;
};
