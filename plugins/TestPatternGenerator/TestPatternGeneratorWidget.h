// The "Test Pattern Generator" tab: switches the camera's test pattern
// generator on and off, chooses the pattern and shows a preview of it.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_TestPatternGenerator.h"

#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class TestPatternGeneratorWidget : public BasePluginWidget, public Ui::TestPatternGenerator {
public:
    TestPatternGeneratorWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                               QWidget* parent);
    ~TestPatternGeneratorWidget() override;

    void onTestpatternValueChanged(const QString& text);
    void ontestPatternEnableChanged(int state);
    // Check box and group box from the camera's pattern.
    void updateTestPatternEnable();
    // The preview of the camera's pattern, or none.
    void updateTestPatternImage();

    // The size a preview picture is shown at: the largest that fits into
    // 400 x 160 with the picture's aspect ratio.
    static QSize previewSize(const QSize& picture);
    // The preview picture of a pattern; empty for a pattern without one.
    static QString previewPicture(const QString& pattern);

protected:
    void updateInit() override;

private:
    void setupUIInternal();
    void logError(const QString& text, const std::exception& e) const;

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    std::unique_ptr<ComboBox> m_pattern;
};
