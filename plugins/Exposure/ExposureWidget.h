// The "Exposure" tab: the camera's exposure time in microseconds, one common
// value or, on cameras whose sensor has several sensitivity channels, one
// per colour channel; below it the line and frame rates that the exposure
// time allows.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "FeatureManager.h"

#include "ui_Exposure.h"

#include <QStringList>

#include <memory>
#include <vector>

class QDoubleSpinBox;
class QSignalMapper;
class QTableWidget;

class ExposureWidget : public BasePluginWidget, public Ui::Exposure {
    Q_OBJECT

public:
    ExposureWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                   QWidget* parent);
    ~ExposureWidget() override;

    // Whether the Common/Individual layout was built.
    bool isIndividualLayout() const { return m_individual; }

protected:
    void updateInit() override;

private:
    void initialWidgetsInExposureTimeGroupBox();
    void setupUiInternal();
    void initEntriesInExposureTableWidget(QTableWidget* table);
    void onExposureValueChanged(const QString& channel);
    void updateIndividualExposureTime();
    void updateStackedWidget();

    void logError(const QString& text);
    // A horizontal row of the exposure-time label and its spin box.
    void addSingleExposureRow(QWidget* page);
    QTableWidget* channelTable() const;
    // The cell editor of `channel`'s column, null when there is none.
    QDoubleSpinBox* channelEditor(const QString& channel) const;

    FeatureManager m_featureManager;
    PlugInHostBaseInterface* m_host;
    QStringList m_channels;
    QSignalMapper* m_mapper = nullptr;
    bool m_individual = false;
    std::unique_ptr<DoubleSpinBox> m_exposureTime;
    std::unique_ptr<LineEdit> m_frameRate;
    std::unique_ptr<LineEdit> m_lineRate;
    std::unique_ptr<ComboBox> m_exposureTimeMode;
};
