// The "Flash controller" tab: the camera's LED flash controller, which runs
// up to four flash patterns over four flash outputs after each line trigger.
//
// Two setup modes, at most one of them on: the basic mode (pattern n drives
// output n only, one off delay for all patterns) and the advanced mode (every
// pattern drives every output with its own on time, each pattern has its own
// off delay). Besides them: the LED flash enable, the number of patterns, the
// flash sequence time, the controller type with its fixed off delay, and
// whether the flash runs only while an image frame is acquired.
//
// The per-pattern features are selected by "LedFlashPatternSelector": every
// access to them selects the pattern first and puts the selector back
// afterwards.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_FlashController.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QDoubleSpinBox;
class SvgView;

class FlashControllerWidget : public BasePluginWidget, public Ui::FlashController {
public:
    FlashControllerWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                          QWidget* parent);
    ~FlashControllerWidget() override;

    // ---- common settings
    void initLEDFlashEnable();
    void initNumFlashPatternCBs();
    void initAccesibilityOfFlashSeqTime();
    // The sequence time has no influence while the line trigger is on.
    void configLEDFLashSeqTimeAccessibility();
    // The controller type shown from the selected pattern's off delay.
    void configFlashControl();
    // Applies the controller type's off delay to every pattern.
    void onFlashControllerTextChanged(const QString& text);
    void configLEDFlashFrameControl();
    void onchk_genFlashSignalsChanged(int state);
    // Enable boxes and panels from "LedFlashEnable", unless the trigger delay
    // is above the limit of the LED flash.
    void configLEDFlashEnable();

    // ---- shared functions
    void savePatternSelectorVal();
    void restorePatternSelectorVal();
    // Selects in turn each of the four patterns the camera offers and runs
    // `step` with its number; the saved selector is put back afterwards, also
    // when a step throws.
    void forEachOfferedPattern(const std::function<void(int)>& step);
    // The camera's error report in a warning box, when there is one.
    void displayErrorMessageBox();
    // Enables the on times of outputs 1 to n (basic mode).
    void activateReqrdChannelOut(int n);
    // Enables the on times and off delays of patterns 1 to n (advanced mode).
    void activateReqrdPatterns(int n);
    void disableKeyboardtrackingInSB();
    void setSVGImages();

    // ---- basic setup mode
    void onchk_enableBasicEnabled(bool on);
    void onCBFlashPatternBasicChanged(const QString& text);
    void onsb_onTimeCh1Changed(double value) { onTimeBasicChanged(1, value); }
    void onsb_onTimeCh2Changed(double value) { onTimeBasicChanged(2, value); }
    void onsb_onTimeCh3Changed(double value) { onTimeBasicChanged(3, value); }
    void onsb_onTimeCh4Changed(double value) { onTimeBasicChanged(4, value); }
    void onsb_OffDelayBasicChanged(double value);
    // Makes the largest off delay of all patterns every pattern's.
    void switchPatternOffDelBasicMode();
    // Pattern n drives output n only: the other outputs' on times become 0.
    void setRemainingChannelOutTimeBasicMode();
    void updateAllChannelElementsBasicMode();
    void initPatternOnTimeBasicMode();
    void initPatternDurationBasicMode();
    void configBasicNumFlashPattern();
    void configPatternOffDelBasicMode();
    void configBasicFlashPatternDuration();
    void configBasicFlashOut1OnTime() { configBasicFlashOutOnTime(1); }
    void configBasicFlashOut2OnTime() { configBasicFlashOutOnTime(2); }
    void configBasicFlashOut3OnTime() { configBasicFlashOutOnTime(3); }
    void configBasicFlashOut4OnTime() { configBasicFlashOutOnTime(4); }

    // ---- advanced setup mode
    void onchk_enableAdvEnabled(bool on);
    void onCBFlashPatternAdvChanged(const QString& text);
    // Cell of output c in pattern p.
    void onsb_ch1Pattern1Changed(double value) { onTimeAdvChanged(1, 1, value); }
    void onsb_ch2Pattern1Changed(double value) { onTimeAdvChanged(2, 1, value); }
    void onsb_ch3Pattern1Changed(double value) { onTimeAdvChanged(3, 1, value); }
    void onsb_ch4Pattern1Changed(double value) { onTimeAdvChanged(4, 1, value); }
    void onsb_ch1Pattern2Changed(double value) { onTimeAdvChanged(1, 2, value); }
    void onsb_ch2Pattern2Changed(double value) { onTimeAdvChanged(2, 2, value); }
    void onsb_ch3Pattern2Changed(double value) { onTimeAdvChanged(3, 2, value); }
    void onsb_ch4Pattern2Changed(double value) { onTimeAdvChanged(4, 2, value); }
    void onsb_ch1Pattern3Changed(double value) { onTimeAdvChanged(1, 3, value); }
    void onsb_ch2Pattern3Changed(double value) { onTimeAdvChanged(2, 3, value); }
    void onsb_ch3Pattern3Changed(double value) { onTimeAdvChanged(3, 3, value); }
    void onsb_ch4Pattern3Changed(double value) { onTimeAdvChanged(4, 3, value); }
    void onsb_ch1Pattern4Changed(double value) { onTimeAdvChanged(1, 4, value); }
    void onsb_ch2Pattern4Changed(double value) { onTimeAdvChanged(2, 4, value); }
    void onsb_ch3Pattern4Changed(double value) { onTimeAdvChanged(3, 4, value); }
    void onsb_ch4Pattern4Changed(double value) { onTimeAdvChanged(4, 4, value); }
    void onsb_OffDelayPattern1Changed(double value) { offDelayAdvChanged(1, value); }
    void onsb_OffDelayPattern2Changed(double value) { offDelayAdvChanged(2, value); }
    void onsb_OffDelayPattern3Changed(double value) { offDelayAdvChanged(3, value); }
    void onsb_OffDelayPattern4Changed(double value) { offDelayAdvChanged(4, value); }
    void updatePattern1Column() { updatePatternColumn(1); }
    void updatePattern2Column() { updatePatternColumn(2); }
    void updatePattern3Column() { updatePatternColumn(3); }
    void updatePattern4Column() { updatePatternColumn(4); }
    void updateAllChannelElementsAdvMode();
    void initPatternOnTimeAdvMode();
    void initPatternOffDelayAdvMode();
    void initPatternDurationAdvMode();
    void configAdvNumFlashPattern();
    void configPatternOffDelAdvMode();
    void configFlashPatternDuration();
    void configAdvFlashOut1OnTime() { configAdvFlashOutOnTime(1); }
    void configAdvFlashOut2OnTime() { configAdvFlashOutOnTime(2); }
    void configAdvFlashOut3OnTime() { configAdvFlashOutOnTime(3); }
    void configAdvFlashOut4OnTime() { configAdvFlashOutOnTime(4); }

protected:
    void updateInit() override;

private:
    void setupUIInternal();
    void logError(const QString& text, const std::exception& e) const;

    // Selects pattern n; false when the camera keeps another pattern
    // selected (then nothing of pattern n may be written).
    bool selectPattern(int n);
    // Like selectPattern, but a pattern the camera does not take is an error.
    void requirePattern(int n);

    void onTimeBasicChanged(int n, double value);
    void configBasicFlashOutOnTime(int n);
    void onTimeAdvChanged(int output, int pattern, double value);
    void offDelayAdvChanged(int pattern, double value);
    void updatePatternColumn(int pattern);
    void configAdvFlashOutOnTime(int output);

    std::array<QDoubleSpinBox*, 4> basicOnTimes() const;
    std::array<QDoubleSpinBox*, 4> basicDurations() const;
    // The cells of one output, patterns 1 to 4.
    std::array<QDoubleSpinBox*, 4> advancedOnTimes(int output) const;
    std::array<QDoubleSpinBox*, 4> advancedOffDelays() const;
    std::array<QDoubleSpinBox*, 4> advancedDurations() const;

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    QString m_savedPatternSelector;
    int m_previousNumberOfPatterns = 0;
    std::unique_ptr<DoubleSpinBox> m_seqTimeBasic;
    std::unique_ptr<DoubleSpinBox> m_seqTimeAdv;
    SvgView* m_svgBasic = nullptr;
    SvgView* m_svgAdv = nullptr;
    int m_basicPictureWidth = 600;
    int m_advancedPictureWidth = 600;
    // While the widget is being built its off-delay boxes do not hold the
    // camera's values yet.
    bool m_constructing = true;
};
