// The "Line Trigger" tab: how the camera starts each line, at its internal
// line rate, from an external encoder (two sources kept on different lines,
// their line formats and the matching wiring and timing pictures) or from an
// input line (with inverter and divider). The input line stays away from IO
// pin 3 while the camera's master/slave role is chosen automatically; a slave
// camera gets only a notice.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "FeatureManager.h"

#include "ui_LineTriggerWidget.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class LineTriggerWidget : public BasePluginWidget, public Ui::LineTriggerWidget {
    Q_OBJECT

public:
    // Throws when the camera's lines cannot be read (no "LineSelector" or
    // "LineFormat"); the line selector is then put back.
    LineTriggerWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~LineTriggerWidget() override;

    // ---- modes
    void enableInternalMode(bool checked);
    void enableExternalEncoderMode(bool checked);
    void enableExternalInputMode(bool checked);

    // ---- input line, inverter and encoder average
    void onInputSignalChanged(const QString& text);
    void updateInvertInputSignalChkBox();
    void onInvertInputSignalClicked(bool checked);
    void onEncoderAverageChanged(const QString& text);

    // ---- encoder panel
    void keepCurrentItemsInEncoderSourceCBDifferent();
    // The source and format handlers leave failures of the camera to their
    // caller.
    void onEncoderSourceAChanged(const QString& text);
    void onEncoderSourceBChanged(const QString& text);
    void onLineFormatAChanged(const QString& text);
    void onLineFormatBChanged(const QString& text);
    void updateLineFormat();
    void updateExternalEncoderimage();

    // ---- table helpers (exact, case-sensitive comparisons)
    static bool valueExistsInMap(const QString& text, const std::map<QString, QString>& map);
    static bool valueExistsInMap(const QString& text, const QMap<QString, QString>& map);
    static bool keyExistsInMap(const QString& text, const std::map<QString, QString>& map);
    static bool keyExistsInMap(const QString& text, const QMap<QString, QString>& map);
    static QString getKeyByValue(const QString& text, const std::map<QString, QString>& map);
    static QString getKeyByValue(const QString& text, const QMap<QString, QString>& map);

protected:
    void updateInit() override;

private:
    enum class Mode { Internal, Encoder, Input };

    void initMapsForComboBoxentries();
    void initLineFormatMap();
    void initEncoderSourceBoxEntries();
    void initCBLineInputSignal();
    void initEncoderAverageBoxEntries();
    void setupUiInternal();

    void configureContainers();
    void disableWidgetInSlaveMode();
    void configureUIExposureTime();
    void configureUILineRate();
    void configureUIEncoderPulsesForOneLineTrigger();
    void configureUIEncoderAverage();
    void configureUITriggerDivider();
    void configureUILineInverter();
    void configureUIinputsignalSrcA();
    void configureUIinputSignalSrcB();
    void configureUILineFormat();

    // The enabled states of the three mode containers for `mode`.
    void enableContainers(Mode mode);
    // Checks the mode's button without running any mode's writes.
    void showMode(Mode mode);
    void onEncoderSourceChanged(QComboBox* box, QComboBox* other, const QString& feature, const QString& text);
    void onLineFormatChanged(QComboBox* source, QComboBox* format, const QString& text);
    void fillLineFormats(QComboBox* source, QComboBox* format);
    void logError(const QString& text);
    void notify(int level, const QString& title, const QString& text);

    PlugInHostBaseInterface& m_host;
    FeatureManager m_featureManager;
    QMap<QString, QString> m_encoderAverageEntries;
    std::unique_ptr<DoubleSpinBox> m_lineRate;
    std::unique_ptr<DoubleSpinBox> m_exposureTime;
    std::unique_ptr<DoubleSpinBox> m_encoderDivider;
    int m_svgWidth = 650;
    std::map<QString, QString> m_lineNames;
    std::map<QString, QMap<QString, QString>> m_lineFormatEntries;
    std::map<QString, QString> m_lineFormats;
    std::map<QString, double> m_lineInverters;
    std::unique_ptr<SpinBox> m_triggerDivider;
};
