// The "Gain" tab: the gain of each colour channel, set by hand or by the
// camera's automatic gain control.
//
// Three tables with one column per channel: the values the camera measures
// in its gain control region, the manual gains, and the target values of the
// automatic gain control. Every per-channel value is read and written under
// its channel's selector entry, and the selector is put back afterwards. The
// automatic gain control panel runs the control once or continuously, and
// sets its region, averaging, pause condition and sync mode.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_Gain.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QButtonGroup;
class QSignalMapper;
class QTableWidget;
class SvgView;

class GainWidget : public BasePluginWidget, public Ui::Gain {
public:
    GainWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host, QWidget* parent);
    ~GainWidget() override;

protected:
    void updateInit() override;

private:
    // ---- the channel tables and the panels
    void setupUIInternal();
    void getChannelList();
    void initCurrentGainEntriesInWidget();
    void initManualGainEntriesInWidget();
    void initAutoGainEntriesInWidget();
    void onGainValueChanged(const QString& channel);
    void onGainControlValueChanged(const QString& channel);
    void saveSelectorState(const QString& selector, QString& saved);
    void retainSelectorState(const QString& selector, const QString& saved);
    void configureUIGain();
    void configureUIGainControlRegionTarget();
    void configureUIGainControlRegionCurrent();
    void togglePanels(bool checked);

    // ---- the automatic gain control
    void onPushButtonContinuousClicked();
    void onPushButtonAdjustGainOnceClicked();
    void configGainAuto();
    void updateTargetTableVisibility();
    void notifyGainAdjustment(const QString& mode);
    void onGainAutoStopCtrlEnableChanged(int state);
    void updateGainAutoSyncModeImage();

    // Runs `action` for each channel with `selector` on that channel's entry,
    // then puts the selector back. A channel the selector refuses is skipped.
    template <typename Action>
    void forEachChannel(const QString& selector, Action action);
    void addChannelHeader(QTableWidget* table, int column, const QString& channel);
    void finishTable(QTableWidget* table);
    void selectChannel(const QString& selector, const QString& channel);
    void chooseAutoGainChannel();
    void writeGainAuto(const QString& mode, bool checkTaken);
    void logError(const QString& text);

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    int m_stopFactorPower = 2;
    int m_pictureWidth = 500;
    // The automatic gain mode the tab last started or last saw the camera run.
    QString m_gainAutoMode;
    QStringList m_channels;
    QSignalMapper* m_signalMapper = nullptr;
    QButtonGroup* m_panelGroup = nullptr;
    SvgView* m_picture = nullptr;

    std::vector<std::unique_ptr<DoubleSpinBox>> m_gainViews;
    QMap<QString, DoubleSpinBox*> m_gainMap;
    std::vector<std::unique_ptr<SpinBox>> m_targetViews;
    QMap<QString, SpinBox*> m_targetMap;

    std::unique_ptr<CheckBox> m_syncModeView;
    std::unique_ptr<CheckBox> m_regionVisibleView;
    std::unique_ptr<CheckBox> m_stopControlView;
    std::unique_ptr<DoubleSpinBox> m_stopFactorView;
    std::unique_ptr<SpinBox> m_offsetXView;
    std::unique_ptr<SpinBox> m_offsetYView;
    std::unique_ptr<SpinBox> m_widthView;
    std::unique_ptr<SpinBox> m_heightView;
    std::unique_ptr<SpinBox> m_averageSamplesView;
};
