/*
 * Keeps a check box, a combo box and a preview picture in step with the camera's "TestPattern"
 * feature. A user's change is written to the camera first, and the preview is then drawn from the
 * value read back, so the camera holds the state that the controls share. Changes made elsewhere
 * come in through updateInit, which sets the controls from the camera. Exceptions caught on these
 * paths go to the host's log, each with the text of the step that failed.
 */
#include "TestPatternGeneratorWidget.h"

#include <QHash>
#include <QPixmap>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QString kPattern = "TestPattern";
const int kPreviewWidth = 400;
const int kPreviewHeight = 160;

} // namespace

TestPatternGeneratorWidget::TestPatternGeneratorWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                                       PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_features(std::make_unique<FeatureManager>(features)), m_host(host)
{
    // Creates the controls, so it has to run before setupUIInternal, which connects and wraps
    // them.
    setupUi(this);
    m_requiredFeatures = QStringList{kPattern};
    setupUIInternal();
}

TestPatternGeneratorWidget::~TestPatternGeneratorWidget() = default;

void TestPatternGeneratorWidget::logError(const QString& text, const std::exception& e) const
{
    m_host.Log(PlugInHostLogError, text + QString::fromUtf8(e.what()));
}

void TestPatternGeneratorWidget::setupUIInternal()
{
    const QString error =
        "Error in initializing the UI elements and features of \"TestPatternGenerator\" plugin widget. Error: ";
    try {
        // At least 180 pixels wide, and wide enough for its patterns' names.
        cb_testPattern->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Read once, before the lambda raises the minimum; otherwise the box could only grow and
        // never return to its designed width. With least 180, a hint of 150 gives 180 and a hint
        // of 230 gives 230.
        const int least = cb_testPattern->minimumWidth();
        connect(cb_testPattern->model(), &QAbstractItemModel::rowsInserted, this, [this, least] {
            cb_testPattern->setMinimumWidth(std::max(least, cb_testPattern->sizeHint().width()));
        });
        // Has to be made before the connection below: Qt runs slots in the order they were
        // connected, and the preview reads the pattern back from the camera.
        m_pattern = std::make_unique<ComboBox>(cb_testPattern, *m_features, kPattern,
                                               widgetsvec({label, gb_testPattern}), false);
        // The pattern control has written the choice before this runs.
        connect(cb_testPattern, &QComboBox::currentTextChanged, this,
                &TestPatternGeneratorWidget::onTestpatternValueChanged);
    } catch (const std::exception& e) {
        logError(error, e);
        // Without the pattern control the check box is left unconnected too.
        return;
    }
    try {
        connect(chk_testPatternEnable, &QCheckBox::stateChanged, this,
                &TestPatternGeneratorWidget::ontestPatternEnableChanged);
    } catch (const std::exception& e) {
        logError(error, e);
    }
}

void TestPatternGeneratorWidget::onTestpatternValueChanged(const QString& text)
{
    // A combo box reports an empty text when it loses its entries; that is no choice of a pattern.
    if (text.isEmpty()) {
        return;
    }
    try {
        gb_testPattern->setEnabled(text != "Off");
        updateTestPatternImage();
    } catch (const std::exception& e) {
        logError("Error in setting the changed test pattern value and updating the panel. Error: ", e);
    }
}

// The pattern in use before switching off is not remembered: PinStripes, then off and on again,
// gives GreyHorizontalRamp. The group box changes before the write, so it keeps its new state even
// if the write throws.
void TestPatternGeneratorWidget::ontestPatternEnableChanged(int state)
{
    try {
        if (state != 0) {
            gb_testPattern->setEnabled(true);
            m_features->SetValue(kPattern, QString("GreyHorizontalRamp"));
        } else {
            gb_testPattern->setEnabled(false);
            m_features->SetValue(kPattern, QString("Off"));
        }
        updateTestPatternImage();
    } catch (const std::exception& e) {
        logError("Error in enabling/disabling the test pattern panel. Error: ", e);
    }
}

void TestPatternGeneratorWidget::updateTestPatternEnable()
{
    try {
        const QString pattern = m_features->GetStringValue(kPattern);
        // Without the blocker setChecked would run ontestPatternEnableChanged, which would
        // overwrite a pattern set elsewhere, say ColorRamps, with GreyHorizontalRamp. It unblocks
        // on each way out, the early return and exceptions included.
        const QSignalBlocker blocker(chk_testPatternEnable);
        if (pattern.isEmpty()) {
            return;
        }
        const bool on = pattern != "Off";
        gb_testPattern->setEnabled(on);
        chk_testPatternEnable->setChecked(on);
        updateTestPatternImage();
    } catch (const std::exception& e) {
        logError("Error in getting the test pattern value and enabling the panel. Error: ", e);
    }
}

// Looks the name up exactly, case included. "Off" and other names not in the table give an empty
// string, which clears the preview.
QString TestPatternGeneratorWidget::previewPicture(const QString& pattern)
{
    static const QHash<QString, QString> pictures = {
        {"GreyHorizontalRamp", ":/horizontalRamp.png"},
        {"GreyVerticalRamp", ":/verticalRamp.png"},
        {"GreyHorizontalRampMoving", ":/horizontalRampMoving.png"},
        {"GreyVerticalRampMoving", ":/verticalRampMoving.png"},
        {"ColorRamps", ":/colorRamps.png"},
        {"TogglingPixels", ":/togglingPixels.png"},
        {"PinStripes", ":/pinStripes.png"},
    };
    return pictures.value(pattern);
}

// Tries the full height first and falls back to the full width if that is too wide. 500 x 100
// would need a width of 160 * 500 / 100 = 800, so it becomes 400 x 80.
QSize TestPatternGeneratorWidget::previewSize(const QSize& picture)
{
    // Keeps the divisions below from dividing by zero; the result is an invalid size.
    if (picture.width() <= 0 || picture.height() <= 0) {
        return QSize();
    }
    // The product is formed in 64 bits so that a large picture cannot overflow int; the division
    // rounds down.
    const int width = static_cast<int>(static_cast<qint64>(kPreviewHeight) * picture.width() / picture.height());
    if (width <= kPreviewWidth) {
        return QSize(width, kPreviewHeight);
    }
    return QSize(kPreviewWidth, static_cast<int>(static_cast<qint64>(kPreviewWidth) * picture.height() / picture.width()));
}

void TestPatternGeneratorWidget::updateTestPatternImage()
{
    try {
        const QString file = previewPicture(m_features->GetStringValue(kPattern));
        const QPixmap picture = file.isEmpty() ? QPixmap() : QPixmap(file);
        // True both for a pattern without a picture and for a picture that could not be loaded.
        if (picture.isNull()) {
            imgLabel->clear();
            return;
        }
        const QSize size = previewSize(picture.size());
        // The size already has the picture's proportions, up to rounding, so scaled need not keep
        // them itself.
        imgLabel->setPixmap(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    } catch (const std::exception& e) {
        logError("Error in updating the display image for the selected test pattern. Error: ", e);
    }
}

void TestPatternGeneratorWidget::updateInit()
{
    try {
        if (m_changedFeatures.contains(kPattern)) {
            updateTestPatternEnable();
            // Null if setupUIInternal failed to make the control.
            if (m_pattern) {
                m_pattern->update();
            }
        }
    } catch (const std::exception& e) {
        logError("Error in updating the values in the \"Test Pattern Generator\" plugin. Error: ", e);
    }
}
