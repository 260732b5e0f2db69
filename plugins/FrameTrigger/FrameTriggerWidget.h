// The "Frame Trigger" tab: how the camera starts each frame, continuously
// after each image ("internal") or from an external signal under one of the
// trigger selectors "FrameStart", "FrameActive" and "FrameBurstStart"
// ("external"), with the source line and its electrical format, activation,
// signal detection, trigger delay, frame-active extension, burst length and
// the resulting image height; a picture shows the wiring of the signal type
// beside the timing of the selector. A slave camera gets only a notice.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "FeatureManager.h"

#include "ui_FrameTriggerWidget.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QStandardItemModel;

class FrameTriggerWidget : public BasePluginWidget, public Ui::FrameTriggerWidget {
    Q_OBJECT

public:
    // Throws when the camera's lines cannot be read (no "LineSelector" or
    // "LineFormat"); the line selector is then put back.
    FrameTriggerWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                       QWidget* parent);
    ~FrameTriggerWidget() override;

    // ---- mode, selector and activation
    QString getTriggerSelectorValueFromUI() const;
    QString getTriggerSelectorValueFromFeatureTree() const;
    void setFrameTriggerExternal(bool external);
    void configureUITriggerMode();
    void configureTriggerActivation();
    void setActivationItemStatus(QStandardItemModel* model, bool item0, bool item1, bool item2, bool item3);
    void setTriggerActivation(const QString& text);

    // ---- source, line formats and picture
    QString getTriggerSourceValueFromUI() const;
    void setSignalSrc(QString text);
    // Throw nothing of their own; failures of the camera go to the caller.
    void updateLineFormat(QString sourceText);
    void onLineFormatChanged(QString formatText);
    void configureUILineFormat();
    void configureUITriggerSource();
    QString getSignalTypeValueFromUI() const;
    void configureImage();
    QString getKeyByValue(const QString& text, const std::map<QString, QString>& map) const;
    QString getKeyByValue(const QString& text, const QMap<QString, QString>& map) const;

    // ---- this tab's own controls
    void disableWidgetInSlaveMode();
    void onTriggerDelayLinesChanged(int value);
    QString getTriggerSignalDetectionModeValueFromUI() const;
    void configureResultingImgHeight();

protected:
    void updateInit() override;

private:
    void setupUiInternal();
    void connectSignals();
    void initlineEntriesMap();
    void initLineFormatMap();
    void initSignalTypeSrcActivationFromFTree();
    void initUITriggerDelayLines();
    void configureUITriggerDelayLines();
    void initUIFrameActiveExtendLines();
    void configureUIFrameActiveExtendLines();
    void initUITriggerSignalDetectionMode();
    void configureUITriggerSignalDetectionMode();
    void initResultingImageHeight();

    // The steps of configureUITriggerMode for one armed selector.
    void showArmedSelector(const QString& selector, int index);
    void logError(const QString& text);
    void messageLog(const QString& text);
    void notify(int level, const QString& title, const QString& text);

    FeatureManager m_featureManager;
    PlugInHostBaseInterface& m_host;
    std::unique_ptr<SpinBox> m_triggerDelayLines;
    std::unique_ptr<SpinBox> m_frameActiveExtendLines;
    std::unique_ptr<SpinBox> m_burstFrameCount;
    std::unique_ptr<ComboBox> m_signalDetectionMode;
    std::map<QString, QString> m_lineNames;
    int m_svgWidth = 600;
    std::map<QString, QMap<QString, QString>> m_lineFormatEntries;
    std::map<QString, QString> m_lineFormats;
};
