/*
 * Keeps a source list and two direction buttons in step with the camera, in both directions. User
 * input runs through Qt signals to applySource or writeDirection, which write the feature. Camera
 * changes arrive as names in m_changedFeatures and are shown by updateInit, with the widgets'
 * signals blocked so that showing a value is not taken for user input. Exceptions from the feature
 * layer end in the host's log instead of leaving the slots.
 */
#include "ScanEnvironmentWidget.h"

#include "Utils.h"

#include <QButtonGroup>
#include <QSignalBlocker>

namespace {

const char* const kSource = "ScanDirectionSource";
const char* const kDirection = "ImageCalibrationScanDirection";

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

void setEnabledIfDifferent(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() != enabled) {
        widget->setEnabled(enabled);
    }
}

} // namespace

ScanEnvironmentWidget::ScanEnvironmentWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                             PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_featureManager(features), m_host(&host)
{
    // The widgets exist only after setupUi, and setupUiInternal fills and connects them, so this
    // order must stay.
    setupUi(this);
    m_requiredFeatures = QStringList{kDirection, kSource};
    setupUiInternal();
}

ScanEnvironmentWidget::~ScanEnvironmentWidget() = default;

void ScanEnvironmentWidget::logError(const QString& text) { m_host->Log(PlugInHostLogError, text); }

void ScanEnvironmentWidget::setupUiInternal()
{
    Utils::setInvisibleIfFeatureNotExisting(&m_featureManager, kDirection, rb_forward, widgetsvec({gb_ScanDirection}));

    // The list is filled and the current source selected before the signal is connected below; the
    // other way round, opening the tab would write to the camera. A source missing from the list
    // gives index -1, which means no selection.
    try {
        cb_scanDirectionSource->clear();
        cb_scanDirectionSource->addItems(m_featureManager.GetAvailableEnumEntries(kSource));
        const QString source = m_featureManager.GetStringValue(kSource);
        cb_scanDirectionSource->setCurrentIndex(
            cb_scanDirectionSource->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } catch (const std::exception& e) {
        logError("Error in getting values of the ScanDirectionSource and ScanDirectionSource" + what(e));
    }

    connect(cb_scanDirectionSource, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        try {
            applySource(text);
        } catch (const std::exception& e) {
            logError("Error in setting the feature \"ScanDirectionSource\" with the value \"" + text +
                     "\". Error: " + what(e));
        }
    });

    // In an exclusive group one click toggles both buttons: the newly checked one reports true,
    // the released one false. Both slots run, and writeDirection ignores the false.
    auto* group = new QButtonGroup(this);
    group->addButton(rb_forward);
    group->addButton(rb_backward);
    group->setExclusive(true);

    connect(rb_forward, &QRadioButton::toggled, this, &ScanEnvironmentWidget::onForwardClicked);
    connect(rb_backward, &QRadioButton::toggled, this, &ScanEnvironmentWidget::onBackwardClicked);
}

// The buttons are set before the write, so they follow the new source even if SetValue throws. A
// text without a rule leaves them as they are but is still written.
void ScanEnvironmentWidget::applySource(const QString& text)
{
    // The checked state stays: a disabled button may remain checked.
    if (text == "Internal") {
        setEnabledIfDifferent(rb_forward, true);
        setEnabledIfDifferent(rb_backward, true);
    } else if (text == "Line3") {
        setEnabledIfDifferent(rb_forward, false);
        setEnabledIfDifferent(rb_backward, true);
    } else if (text == "Encoder0") {
        setEnabledIfDifferent(rb_forward, true);
        setEnabledIfDifferent(rb_backward, false);
    }
    m_featureManager.SetValue(kSource, text);
}

void ScanEnvironmentWidget::writeDirection(bool checked, const QString& direction)
{
    try {
        // Read at every toggle, because the available directions can change while the tab is open.
        // An unavailable direction is skipped without a log entry, and the button stays checked.
        const QStringList entries = m_featureManager.GetAvailableEnumEntries(kDirection);
        if (checked && entries.contains(direction)) {
            m_featureManager.SetValue(kDirection, direction);
        }
    } catch (const std::exception& e) {
        logError("Error in setting the feature \"Image Calibration Direction\" with the value \"" + direction +
                 "\". Error: " + what(e));
    }
}

void ScanEnvironmentWidget::onForwardClicked(bool checked) { writeDirection(checked, "Forward"); }

void ScanEnvironmentWidget::onBackwardClicked(bool checked) { writeDirection(checked, "Backward"); }

void ScanEnvironmentWidget::configScanDirection()
{
    // Both buttons need blocking: checking one releases the other, and either toggled signal would
    // call writeDirection, sending the value just read back to the camera.
    const QSignalBlocker forward(rb_forward);
    const QSignalBlocker backward(rb_backward);
    try {
        const QStringList entries = m_featureManager.GetAvailableEnumEntries(kDirection);
        const QString direction = m_featureManager.GetStringValue(kDirection);
        // A current direction that is not available leaves the buttons as they were.
        if (!entries.contains(direction)) {
            return;
        }
        if (direction == "Forward") {
            rb_forward->setChecked(true);
        } else if (direction == "Backward") {
            rb_backward->setChecked(true);
        }
    } catch (const std::exception& e) {
        logError("Error in updating the feature \"Image Calibration Direction\". Error: " + what(e));
    }
}

void ScanEnvironmentWidget::updateInit()
{
    if (m_changedFeatures.contains(kDirection)) {
        try {
            configScanDirection();
            Utils::updateWidgetVisibility(&m_featureManager, kDirection, rb_forward, widgetsvec({gb_ScanDirection}));
        } catch (const std::exception&) {
            // The direction display has reported its own failure.
        }
    }
    if (m_changedFeatures.contains(kSource)) {
        try {
            const QString source = m_featureManager.GetStringValue(kSource);
            const QString before = cb_scanDirectionSource->currentText();
            {
                // With the signal blocked, the lambda does not run, so the rule is applied below,
                // inside this function's own error handling. Example: the list shows "Internal"
                // and the camera reports "Encoder0"; the texts differ, so backward is disabled and
                // "Encoder0" written. If the camera reports "Internal" again, nothing is written.
                const QSignalBlocker blocker(cb_scanDirectionSource);
                cb_scanDirectionSource->setCurrentIndex(
                    cb_scanDirectionSource->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive));
            }
            // A changed selection applies the source's rule and writes it
            // back, as a choice in the list does.
            if (cb_scanDirectionSource->currentText() != before) {
                applySource(cb_scanDirectionSource->currentText());
            }
        } catch (const std::exception& e) {
            logError("Error in updating the feature \"ScanDirectionSource\". Error: " + what(e));
        }
    }
}
