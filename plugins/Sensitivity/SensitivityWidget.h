// The "Sensitivity" tab: the sensor's full-well capacity mode per colour
// channel, shown as a gain factor.
//
// The camera keeps one small integer index in "SensorSensitivity" for the
// channel that "SensorSensitivityChannelSelector" names; the maximum of that
// index tells the sensor type and with it the factor that each index stands
// for. The tab shows one combo box of factors per channel and writes the
// index of the factor that the user picks.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_Sensitivity.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QSignalMapper;

class SensitivityWidget : public BasePluginWidget, public Ui::Sensitivity {
public:
    SensitivityWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~SensitivityWidget() override;

    // Whether the sensor type is known, i.e. whether the factor table exists.
    bool isSensorDefined() const { return m_sensorDefined; }

protected:
    void updateInit() override;

private:
    void setUiInternal();
    bool initSensitivityValueMap();
    void getChannelsList();
    void initSensitivityChannelEntriesinWidget();
    void onSenorCapacityValueChanged(const QString& channel);
    void configureSensorSensitivity();

    // The factor of an index; 0 for an index the table lacks.
    double factorOf(int index) const;
    void logError(const QString& text);
    void messageLog(const QString& text);

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    bool m_sensorDefined = false;
    std::map<int, double> m_factors;
    QStringList m_channels;
    std::vector<std::unique_ptr<ComboBox>> m_channelBoxes;
    QMap<QString, ComboBox*> m_channelMap;
    QSignalMapper* m_signalMapper = nullptr;
};
