// The "Image Format" tab: pixel format and colour filter, vertical binning
// (time delay integration), horizontal binning and scaling, and the region
// of interest (OffsetX, Width, Height, with the trigger delay lines as its
// vertical offset). Changes of width and offset that binning or scaling
// cause, and edits of the trigger delay lines made here, are reported in the
// host's message log.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "FeatureManager.h"

#include "ui_ImageFormat.h"

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

class InfoIcon;
class SvgView;

class ImageFormatWidget : public BasePluginWidget, public Ui::ImageFormat {
    Q_OBJECT

public:
    ImageFormatWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~ImageFormatWidget() override;

    // ---- handlers of the tab's own widgets
    void onPixelFormatChanged(const QString& text);
    void onColorFilterChanged(const QString& text);
    void onBinningHorizontalChanged(int value);
    void onBinningVerticalChanged(int value);
    void onOffsetYChanged(int value);

    // ---- steps of set-up and refresh
    void setupUiInternal();
    void initializeCBPixelFormat();
    void configurePixelFormat();
    void configureUIColorFilter();
    void configureHeightWidget();
    void setROIDisplayImage();

    // ---- LUT and colour-transformation helpers (no flow of the tab uses them)
    void saveLUTStates();
    void restoreLUTStates();
    void setColorTransformationEnable(const QString& selectorEntry, double enable);

protected:
    void updateInit() override;

private:
    void logError(const QString& text);
    void messageLog(const QString& text);
    // The scaled value of `feature` (divided by the scale factor), as text.
    QString scaledValue(const QString& feature);
    // Fills the pixel-format list with the entries available now, selects the
    // camera's format and applies it (the list's signals blocked).
    void refillPixelFormats();
    static void updateControl(FeatureView* control);

    FeatureManager m_featureManager;
    PlugInHostBaseInterface& m_host;

    std::unique_ptr<SpinBox> m_timeDelayIntegration;
    std::unique_ptr<LogSpinBox> m_binningHorizontal;
    std::unique_ptr<LineEdit> m_sensorWidth;
    std::unique_ptr<DoubleSpinBox> m_scaleFactor;
    std::unique_ptr<LineEdit> m_maxImageWidth;
    std::unique_ptr<LineEdit> m_widthBeforeScaling;
    std::unique_ptr<LineEdit> m_widthAfterScaling;
    std::unique_ptr<LineEdit> m_offsetBeforeScaling;
    std::unique_ptr<LineEdit> m_offsetAfterScaling;
    std::unique_ptr<SpinBox> m_offsetX;
    std::unique_ptr<SpinBox> m_offsetY;
    std::unique_ptr<SpinBox> m_width;
    std::unique_ptr<SpinBox> m_height;

    int lastWidth = 0;
    int lastOffsetX = 0;
    QString currentPixelFormat;
    SvgView* roiView = nullptr;
    int roiImageWidth = 600;
    bool roiImageLoaded = false;
    QMap<QString, double> lutStates;
    QMap<QWidget*, InfoIcon*> infoIcons;
};
