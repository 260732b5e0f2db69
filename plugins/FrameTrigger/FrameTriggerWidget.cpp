/*
 * Shows a camera's trigger settings in a tab and writes the user's choices back. Construction
 * fills the controls from the camera before connectSignals attaches the handlers that write. After
 * that, control goes two ways: widget signals lead to the set and on...Changed methods, and
 * updateInit leads changed features to the configureUI methods. Most trigger features are read and
 * written under the current TriggerSelector entry, so the selector has to be set first. Signal
 * blockers keep a refresh from being taken for user input. The line maps translate between shown
 * texts and entry names and remember each line's format.
 */
#include "FrameTriggerWidget.h"

#include "NumberConversion.h"
#include "PluginLog.h"
#include "SetSelectorTempScoped.h"
#include "SvgView.h"

#include "core/Log.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// TriggerMode, TriggerSource, TriggerActivation and TriggerSignalDetectionMode are accessed for
// whichever entry this feature currently holds. Code that moves it must therefore either put it
// back or mean to leave it there.
const char* const kSelector = "TriggerSelector";
const char* const kFrameStart = "FrameStart";
const char* const kFrameActive = "FrameActive";
const char* const kFrameBurstStart = "FrameBurstStart";
// Above this many lines the trigger delay collides with the LED flash.
constexpr int kDelayLimitWithFlash = 16382;

// The text is decoded as UTF-8, so messages that hold other characters than ASCII stay readable in
// the log.
QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

bool containsCi(const QString& text, const char* part) { return text.contains(QLatin1String(part), Qt::CaseInsensitive); }

// The selector entry that a text names: the shown texts ("Frame Active") and
// the entry names ("FrameActive") alike.
QString selectorOf(const QString& text)
{
    // The order of the three tests does not matter, because no name contains another:
    // "FrameBurstStart" has "Burst" between the two words and so does not match "framestart". Text
    // that names none of them gives an empty string, which equals no selector constant.
    if (containsCi(text, "frame start") || containsCi(text, "framestart")) {
        return kFrameStart;
    }
    if (containsCi(text, "frame active") || containsCi(text, "frameactive")) {
        return kFrameActive;
    }
    if (containsCi(text, "frame burst start") || containsCi(text, "frameburststart")) {
        return kFrameBurstStart;
    }
    return QString();
}

} // namespace

// The order of the steps matters. The controls must exist before they are initialised, and the
// line maps must be filled before the source and format lists are built from them. The signals are
// connected after the lists are filled, so showing the camera's state does not write it back.
// initLineFormatMap has no handler of its own: if the lines cannot be read, the exception leaves
// this constructor, whereas the init steps that read trigger features log their failures and go
// on.
FrameTriggerWidget::FrameTriggerWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                       PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_featureManager(features), m_host(host)
{
    setupUi(this);
    // Apart from TriggerSelector, these are the names that updateInit looks for among the changed
    // features.
    m_requiredFeatures = QStringList{"TriggerSelector",
                                     "TriggerSource",
                                     "TriggerMode",
                                     "TriggerActivation",
                                     "TriggerDelayLines",
                                     "FrameActiveExtendLines",
                                     "TriggerSignalDetectionMode",
                                     "AcquisitionBurstFrameCount",
                                     "Height",
                                     "MasterSlaveMode",
                                     "LineFormat"};
    setupUiInternal();
    initlineEntriesMap();
    initLineFormatMap();
    initSignalTypeSrcActivationFromFTree();
    configureImage();
    initUITriggerSignalDetectionMode();
    initUITriggerDelayLines();
    initUIFrameActiveExtendLines();
    connectSignals();
    initResultingImageHeight();
}

FrameTriggerWidget::~FrameTriggerWidget() = default;

void FrameTriggerWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

// Needs the extended host interface. A host that does not implement PlugInHostInterface1 makes the
// cast yield null and the message is dropped without an error, whereas logError works through the
// base interface.
void FrameTriggerWidget::messageLog(const QString& text)
{
    if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
        host->MessageLog(PlugInHostLogInfo, text);
    }
}

// Depends on the same extended interface as messageLog, so a caller cannot count on the user
// seeing the text.
void FrameTriggerWidget::notify(int level, const QString& title, const QString& text)
{
    if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
        host->Notification(NotificationInfo{level, title, text});
    }
}

// ------------------------------------------------------------------ construction

void FrameTriggerWidget::setupUiInternal()
{
    // If building one control throws, the members after it stay null and the tab still opens. That
    // is why the methods below test these pointers before they use them.
    try {
        gb_FTUnavailable->hide();
        m_triggerDelayLines = std::make_unique<SpinBox>(sb_TriggerDelayLines, m_featureManager, "TriggerDelayLines",
                                                        std::vector<QWidget*>(), false, true);
        m_burstFrameCount = std::make_unique<SpinBox>(sb_burstFrameCount, m_featureManager,
                                                      "AcquisitionBurstFrameCount", widgetsvec({l_frameBurstCount}),
                                                      false, true);
        m_frameActiveExtendLines =
            std::make_unique<SpinBox>(sb_FrameActiveExtendLines, m_featureManager, "FrameActiveExtendLines",
                                      widgetsvec({lbl_FrameActiveExtendLines}), false, true);
        m_signalDetectionMode = std::make_unique<ComboBox>(cb_TriggerSignalDetection, m_featureManager,
                                                           "TriggerSignalDetectionMode",
                                                           widgetsvec({lbl_signalDetection}), false);
        // The group makes the two buttons exclusive, so checking one unchecks the other and both
        // emit toggled. Its parent is this widget, which deletes it.
        auto* modes = new QButtonGroup(this);
        modes->addButton(rb_TriggerModeInternal);
        modes->addButton(rb_TriggerModeExternal);
        modes->setExclusive(true);
        cb_TriggerSource->setToolTip("Each trigger source has a corresponding IO pin combination");
        // After the control's own connection: the value is written first.
        connect(sb_TriggerDelayLines, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &FrameTriggerWidget::onTriggerDelayLinesChanged);
    } catch (const std::exception& e) {
        logError("Error in initializing the \"Frame-Trigger\" plugin widget" + what(e));
    }
}

void FrameTriggerWidget::connectSignals()
{
    // Both buttons drive the same container with opposite meaning: External on enables it,
    // Internal on disables it. configureUITriggerMode relies on the Internal connection when it
    // has blocked the External button.
    connect(rb_TriggerModeExternal, &QRadioButton::toggled, externalFeaturesContainer, &QWidget::setEnabled);
    connect(rb_TriggerModeInternal, &QRadioButton::toggled, externalFeaturesContainer, &QWidget::setDisabled);
    connect(rb_TriggerModeExternal, &QRadioButton::toggled, this, &FrameTriggerWidget::setFrameTriggerExternal);
    // onLineFormatChanged lets its exceptions out, and Qt does not support exceptions that pass
    // through signal delivery, so they have to end here.
    connect(cb_signalType2, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        try {
            onLineFormatChanged(text);
        } catch (const std::exception& e) {
            LogE("Error in setting the line format of the trigger source. Error: " + what(e));
        }
    });
    // The source is written first. updateLineFormat then refills the format list for the new line
    // from the stored maps, without asking the camera.
    connect(cb_TriggerSource, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        setSignalSrc(text);
        updateLineFormat(text);
    });
    // Choosing another selector arms it at once: the same routine that serves the External button
    // turns the other two entries off and this one on.
    connect(cb_triggerSelector, &QComboBox::currentTextChanged, this,
            [this](const QString&) { setFrameTriggerExternal(true); });
    connect(cb_triggerActivation, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setTriggerActivation(text); });
}

void FrameTriggerWidget::initlineEntriesMap()
{
    for (int line = 1; line <= 11; ++line) {
        m_lineNames["Line" + QString::number(line)] = "Line " + QString::number(line);
    }
    m_lineNames["Off"] = "Off";
}

// Visits each available line once and stores its possible formats and its present format under the
// line's shown text. Later changes of the source can then fill the format list without moving
// LineSelector.
void FrameTriggerWidget::initLineFormatMap()
{
    // Declared before the loop because the loop moves LineSelector. Its destructor runs on every
    // way out, also when a read throws halfway.
    const SelectorRestorer restorer(m_featureManager, "LineSelector");
    const QMap<QString, QString> lines = m_featureManager.GetAvailableEnumEntriesWithDisplayName("LineSelector");
    for (auto line = lines.constBegin(); line != lines.constEnd(); ++line) {
        m_featureManager.SetValue("LineSelector", line.key());
        m_lineFormatEntries[line.value()] = m_featureManager.GetAvailableEnumEntriesWithDisplayName("LineFormat");
        m_lineFormats[line.value()] = m_featureManager.GetDisplayName("LineFormat");
    }
}

// Takes the first picture of the camera: which trigger is armed, its activation and its source. It
// needs the maps from initLineFormatMap, and it runs before connectSignals, so changing the lists
// here does not start the handlers that write.
void FrameTriggerWidget::initSignalTypeSrcActivationFromFTree()
{
    try {
        QString sourceText;
        QString lastArmed;
        // Looks at the entry now selected and does nothing unless its mode is "On". Each armed
        // entry overwrites what an earlier one left, so the last armed one in the order of the
        // calls decides the source, the activation and lastArmed. With FrameStart and
        // FrameBurstStart both armed, FrameBurstStart decides.
        const auto readArmed = [&](const QString& selector, bool level) {
            if (m_featureManager.GetStringValue("TriggerMode") != "On") {
                return;
            }
            sourceText = m_featureManager.GetDisplayName("TriggerSource");
            const QString activation = m_featureManager.GetStringValue("TriggerActivation");
            // FrameActive works with levels, shown in rows 2 (high) and 3 (low); the other two
            // work with edges, shown in rows 0 (rising) and 1 (falling). An activation of the
            // wrong kind matches nothing and leaves the row as it was.
            if (level) {
                if (containsCi(activation, "high")) {
                    cb_triggerActivation->setCurrentIndex(2);
                } else if (containsCi(activation, "low")) {
                    cb_triggerActivation->setCurrentIndex(3);
                }
            } else if (containsCi(activation, "Rising")) {
                cb_triggerActivation->setCurrentIndex(0);
            } else if (containsCi(activation, "Falling")) {
                cb_triggerActivation->setCurrentIndex(1);
            }
            lastArmed = selector;
        };

        // The three scopes stay alive together until the end of the try block and are then
        // destroyed in reverse order, burst first and start last. The code after the last
        // readArmed call therefore still runs inside all of them.
        const SetSelectorTempScoped start(kSelector, kFrameStart, m_featureManager);
        readArmed(kFrameStart, false);
        const SetSelectorTempScoped active(kSelector, kFrameActive, m_featureManager);
        readArmed(kFrameActive, true);
        const SetSelectorTempScoped burst(kSelector, kFrameBurstStart, m_featureManager);
        readArmed(kFrameBurstStart, false);

        // With no armed entry lastArmed is empty, none of the branches applies and the control
        // keeps its state.
        if (m_frameActiveExtendLines) {
            if (lastArmed == kFrameStart) {
                m_frameActiveExtendLines->setDisabled(true);
            } else if (lastArmed == kFrameActive) {
                m_frameActiveExtendLines->setEnabled(true);
            } else if (lastArmed == kFrameBurstStart) {
                m_frameActiveExtendLines->setEnabled(false);
            }
        }

        cb_TriggerSource->clear();
        cb_TriggerSource->addItems(m_featureManager.GetAvailableEnumEntriesWithDisplayName("TriggerSource").values());
        // sourceText is empty when no entry was armed; the first source in the list is then shown.
        if (!sourceText.isEmpty()) {
            cb_TriggerSource->setCurrentText(sourceText);
        } else {
            cb_TriggerSource->setCurrentIndex(0);
        }

        const QString line = cb_TriggerSource->currentText();
        cb_signalType2->clear();
        // A source without stored formats, such as one that is no line, gets an empty entry from
        // the subscript and so an empty list.
        cb_signalType2->addItems(m_lineFormatEntries[line].values());
        cb_signalType2->setCurrentText(m_lineFormats[line]);

        updateSubWidgetVisibility(cb_TriggerSource, "TriggerSource");
    } catch (const std::exception& e) {
        LogE("Error in initializing signal type's source" + what(e));
    }
}

void FrameTriggerWidget::initUITriggerSignalDetectionMode()
{
    try {
        // The control is initialised with FrameActive selected, because the value of this feature
        // is read under the current selector.
        const SetSelectorTempScoped scope(kSelector, kFrameActive, m_featureManager);
        if (m_signalDetectionMode) {
            m_signalDetectionMode->init();
        }
    } catch (const std::exception& e) {
        LogE("Error in initializing widgets for Trigger-Signal Detection mode feature" + what(e));
    }
}

void FrameTriggerWidget::initUITriggerDelayLines()
{
    try {
        if (m_triggerDelayLines) {
            m_triggerDelayLines->init();
        }
    } catch (const std::exception& e) {
        LogE("Error in initializing and displaying Trigger Delay lines" + what(e));
    }
}

void FrameTriggerWidget::initUIFrameActiveExtendLines()
{
    try {
        // FrameActive has to be selected while the control reads its first value; it is the entry
        // that these extra lines belong to.
        const SetSelectorTempScoped scope(kSelector, kFrameActive, m_featureManager);
        if (m_frameActiveExtendLines) {
            m_frameActiveExtendLines->init();
        }
    } catch (const std::exception& e) {
        LogE("Error in initializing Frame-Active extend lines" + what(e));
    }
}

void FrameTriggerWidget::initResultingImageHeight() { configureResultingImgHeight(); }

// ------------------------------------------------------------------ refresh

void FrameTriggerWidget::updateInit()
{
    const auto changed = [this](const char* name) { return m_changedFeatures.contains(QString::fromLatin1(name)); };

    if (changed("TriggerMode")) {
        configureUITriggerMode();
    }
    // The rest only while the camera stands on the selector shown here.
    try {
        // Values read under another entry would be displayed as if they belonged to the shown one.
        // If the camera stands on FrameStart while the tab shows Frame Active, the method stops
        // here.
        if (m_featureManager.GetStringValue(kSelector) != getTriggerSelectorValueFromUI()) {
            return;
        }
    } catch (const std::exception&) {
        LogE("Error in updating the value of feature \"Trigger selector\" and its value in widget.");
    }
    if (changed("TriggerActivation")) {
        configureTriggerActivation();
    }
    if (changed("TriggerSignalDetectionMode")) {
        configureUITriggerSignalDetectionMode();
    }
    if (changed("TriggerSource")) {
        configureUITriggerSource();
    }
    if (changed("TriggerDelayLines")) {
        configureUITriggerDelayLines();
    }
    if (changed("AcquisitionBurstFrameCount") && m_burstFrameCount) {
        m_burstFrameCount->update();
    }
    if (changed("FrameActiveExtendLines")) {
        configureUIFrameActiveExtendLines();
    }
    // The displayed height is the sum of both features, so a change of either one calls for a new
    // sum.
    if (changed("FrameActiveExtendLines") || changed("Height")) {
        configureResultingImgHeight();
    }
    if (changed("MasterSlaveMode")) {
        disableWidgetInSlaveMode();
    }
    if (changed("LineFormat")) {
        try {
            configureUILineFormat();
        } catch (const std::exception& e) {
            LogE("Error in updating the line format of the trigger source. Error: " + what(e));
        }
    }
}

// In a slave mode the two trigger boxes give way to the notice box, and they come back when the
// mode no longer contains "Slave". A camera without the feature keeps the layout it has.
void FrameTriggerWidget::disableWidgetInSlaveMode()
{
    try {
        if (!m_featureManager.GetIsFeatureAvailable("MasterSlaveMode")) {
            return;
        }
        const bool slave = m_featureManager.GetStringValue("MasterSlaveMode").contains("Slave");
        gb_FTUnavailable->setVisible(slave);
        gb_TriggerModeExternal->setVisible(!slave);
        gb_TriggerModeInternal->setVisible(!slave);
    } catch (const std::exception& e) {
        logError(" Error in updating the widget usability for change in \"MasterSlaveMode\" value. Error:" + what(e));
    }
}

void FrameTriggerWidget::configureUITriggerDelayLines()
{
    if (m_triggerDelayLines) {
        m_triggerDelayLines->update();
    }
}

// Checks the new delay against the limit that applies while the LED flash is on. With the flash
// on, 16382 passes and 16383 is set back to 16382; with the flash off, both stay.
void FrameTriggerWidget::onTriggerDelayLinesChanged(int value)
{
    // Stays false if the flash state cannot be read, so the delay is then left as entered.
    bool flashOn = false;
    try {
        flashOn = m_featureManager.GetValue("LedFlashEnable") != 0;
        messageLog("[Acquisition control: Frame Trigger] The \"Trigger Delay Lines\" value of the \"Acquisiton "
                   "Control's\" \"Image Format\" tab is also changed.");
    } catch (const std::exception& e) {
        logError("Error:" + what(e));
    }
    if (value > kDelayLimitWithFlash && flashOn) {
        try {
            // The limit is written before the warning opens, because the message box blocks until
            // the user closes it and the camera should not keep the larger value meanwhile.
            m_featureManager.SetValue("TriggerDelayLines", static_cast<double>(kDelayLimitWithFlash));
            QMessageBox::warning(this, "Failed to set trigger delay lines.",
                                 "The trigger delay value exceeds the limit: \"16382\". Turn of the led flash to "
                                 "raise it.",
                                 QMessageBox::Ok);
        } catch (const std::exception& e) {
            KLOG_ERROR << e.what();
        }
    }
}

void FrameTriggerWidget::configureUIFrameActiveExtendLines()
{
    try {
        // The mode tested below must be that of FrameActive, whichever entry the camera stood on
        // before. Unless that mode is "On", the control is only disabled and its value is not
        // refreshed.
        const SetSelectorTempScoped scope(kSelector, kFrameActive, m_featureManager);
        if (m_frameActiveExtendLines == nullptr) {
            return;
        }
        if (m_featureManager.GetStringValue("TriggerMode") == "On") {
            m_frameActiveExtendLines->update();
        } else {
            m_frameActiveExtendLines->setDisabled(true);
        }
    } catch (const std::exception&) {
        LogE("Error in updating the vlaue of feature \"FrameActiveExtendLines\" and in its widget.");
    }
}

void FrameTriggerWidget::configureUITriggerSignalDetectionMode()
{
    if (m_signalDetectionMode) {
        m_signalDetectionMode->update();
    }
}

// Translates the shown text back to the entry name. The result is empty if the control was not
// built or the text is not among its entries; setFrameTriggerExternal then skips the write.
QString FrameTriggerWidget::getTriggerSignalDetectionModeValueFromUI() const
{
    if (m_signalDetectionMode == nullptr) {
        return QString();
    }
    return getKeyByValue(cb_TriggerSignalDetection->currentText(), m_signalDetectionMode->entries());
}

// The sum is only made while the camera stands on FrameActive; otherwise the field keeps its old
// text. A Height of 1080 with 100 extension lines shows 1180.
void FrameTriggerWidget::configureResultingImgHeight()
{
    try {
        if (m_featureManager.GetStringValue(kSelector) != kFrameActive) {
            return;
        }
        const qint64 extension = PluginNumbers::toInt(m_featureManager.GetValue("FrameActiveExtendLines"));
        const qint64 height = PluginNumbers::toInt(m_featureManager.GetValue("Height"));
        le_rsltImgHeight->setText(QString::number(extension + height));
    } catch (const std::exception&) {
        LogE("Error in initializing and displaying the resulting image height value with Frame-Active extend lines");
    }
}

// ------------------------------------------------------------------ mode, selector and activation

QString FrameTriggerWidget::getTriggerSelectorValueFromUI() const
{
    return selectorOf(cb_triggerSelector->currentText());
}

// A failed read gives an empty string instead of an exception, so callers can compare the result
// directly.
QString FrameTriggerWidget::getTriggerSelectorValueFromFeatureTree() const
{
    try {
        return selectorOf(m_featureManager.GetStringValue(kSelector));
    } catch (const std::exception&) {
        return QString();
    }
}

// Writes the mode for all three entries. External arms the shown selector and turns the others
// off, then writes source and detection mode for it; internal turns all three off. The picture is
// redrawn in both cases, also after a failure. An exception on the external path is shown to the
// user, and writes made before it remain in the camera.
void FrameTriggerWidget::setFrameTriggerExternal(bool external)
{
    const QSignalBlocker blocker(cb_triggerSelector);
    if (external) {
        try {
            const QString armed = getTriggerSelectorValueFromUI();
            QStringList off;
            QString on;
            if (armed == kFrameActive) {
                off = QStringList{kFrameStart, kFrameBurstStart};
                on = kFrameActive;
            } else if (armed == kFrameStart) {
                off = QStringList{kFrameActive, kFrameBurstStart};
                on = kFrameStart;
            } else {
                // Reached for FrameBurstStart and also for a text that names no selector, since
                // selectorOf returns an empty string for that.
                off = QStringList{kFrameActive, kFrameStart};
                on = kFrameBurstStart;
            }
            // The other entries are turned off before the chosen one is turned on, so this routine
            // does not add a second armed trigger to an existing one. For Frame Active the
            // sequence is FrameStart off, FrameBurstStart off, FrameActive on.
            for (const QString& selector : off) {
                m_featureManager.SetValue(kSelector, selector);
                m_featureManager.SetValue("TriggerMode", QStringLiteral("Off"));
            }
            // The selector must precede the mode, which applies to the entry selected at that
            // moment. It is left on the armed entry on purpose: the source and detection writes
            // below need it, and updateInit refreshes most parts only while camera and tab agree
            // on it.
            m_featureManager.SetValue(kSelector, on);
            m_featureManager.SetValue("TriggerMode", QStringLiteral("On"));

            const QString source = getTriggerSourceValueFromUI();
            if (!source.isEmpty()) {
                m_featureManager.SetValue("TriggerSource", source);
            }
            // Only reads: it shows the activation that the newly selected entry has in the camera.
            // The activation is written by setTriggerActivation.
            configureTriggerActivation();
            const QString detection = getTriggerSignalDetectionModeValueFromUI();
            if (!detection.isEmpty()) {
                m_featureManager.SetValue("TriggerSignalDetectionMode", detection);
            }
        } catch (const std::exception& e) {
            notify(0, "Error enabling external tigger", what(e));
        }
    } else {
        try {
            // Each scope is followed by a write of its selector and mode, so Off reaches all three
            // entries in turn. The scopes end together when the block is left.
            const SetSelectorTempScoped start(kSelector, kFrameStart, m_featureManager);
            m_featureManager.SetValue(kSelector, QString(kFrameStart));
            m_featureManager.SetValue("TriggerMode", QStringLiteral("Off"));
            const SetSelectorTempScoped active(kSelector, kFrameActive, m_featureManager);
            m_featureManager.SetValue(kSelector, QString(kFrameActive));
            m_featureManager.SetValue("TriggerMode", QStringLiteral("Off"));
            const SetSelectorTempScoped burst(kSelector, kFrameBurstStart, m_featureManager);
            m_featureManager.SetValue(kSelector, QString(kFrameBurstStart));
            m_featureManager.SetValue("TriggerMode", QStringLiteral("Off"));
        } catch (const std::exception& e) {
            LogE("Error enabling internal tigger" + what(e));
        }
    }
    configureImage();
}

// Shows one armed entry; index is its row in the selector list. The caller must have put the
// camera on the same selector, because the reads here and any write that follows from the
// activation list go to the current entry. Exceptions pass to configureUITriggerMode.
void FrameTriggerWidget::showArmedSelector(const QString& selector, int index)
{
    {
        // Without the blocker, a changed row would call setFrameTriggerExternal(true) and turn a
        // mere display into a rearming of the camera.
        const QSignalBlocker blocker(cb_triggerSelector);
        cb_triggerSelector->setCurrentIndex(index);
    }
    m_featureManager.GetStringValue("TriggerSource");
    // Read before the activation list is touched, since moving that list can write to the camera.
    const QString activation = m_featureManager.GetStringValue("TriggerActivation");
    const QString detection = m_featureManager.GetStringValue("TriggerSignalDetectionMode");
    m_featureManager.GetValue("TriggerDelayLines");

    auto* model = qobject_cast<QStandardItemModel*>(cb_triggerActivation->model());
    // Not blocked: a changed activation is written back under this selector.
    if (selector == kFrameActive) {
        // Levels are selectable for FrameActive only, edges for the other two. An activation of
        // "LevelLow" under FrameActive enables rows 2 and 3 and selects row 3.
        setActivationItemStatus(model, false, false, true, true);
        if (containsCi(activation, "high")) {
            cb_triggerActivation->setCurrentIndex(2);
        } else if (containsCi(activation, "low")) {
            cb_triggerActivation->setCurrentIndex(3);
        }
    } else {
        setActivationItemStatus(model, true, true, false, false);
        if (containsCi(activation, "Rising")) {
            cb_triggerActivation->setCurrentIndex(0);
        } else if (containsCi(activation, "Falling")) {
            cb_triggerActivation->setCurrentIndex(1);
        }
    }
    if (m_signalDetectionMode) {
        // An entry name that the control does not know gives an empty text, and the list is then
        // left alone.
        const QString shown = m_signalDetectionMode->entries().value(detection);
        if (!shown.isEmpty()) {
            cb_TriggerSignalDetection->setCurrentText(shown);
        }
    }
}

// Brings the tab in line with the modes of all three entries. They are visited in the order
// FrameActive, FrameStart, FrameBurstStart, and each armed one is shown over the one before, so
// the last armed entry remains visible. No armed entry means internal triggering.
void FrameTriggerWidget::configureUITriggerMode()
{
    // Checking the External button below must not start setFrameTriggerExternal, which would write
    // to the camera in answer to a change that came from it.
    const QSignalBlocker blocker(rb_TriggerModeExternal);
    if (qobject_cast<QStandardItemModel*>(cb_triggerActivation->model()) == nullptr) {
        return;
    }
    try {
        const SetSelectorTempScoped active(kSelector, kFrameActive, m_featureManager);
        const bool activeArmed = m_featureManager.GetStringValue("TriggerMode") != "Off";
        if (activeArmed) {
            showArmedSelector(kFrameActive, 1);
        }
        const SetSelectorTempScoped start(kSelector, kFrameStart, m_featureManager);
        const bool startArmed = m_featureManager.GetStringValue("TriggerMode") != "Off";
        if (startArmed) {
            showArmedSelector(kFrameStart, 0);
        }
        const SetSelectorTempScoped burst(kSelector, kFrameBurstStart, m_featureManager);
        const bool burstArmed = m_featureManager.GetStringValue("TriggerMode") != "Off";
        if (burstArmed) {
            showArmedSelector(kFrameBurstStart, 2);
        }

        // Extension lines and resulting height go with FrameActive, the burst count with
        // FrameBurstStart; each follows the mode of its own entry, not the selector on display.
        if (m_frameActiveExtendLines) {
            m_frameActiveExtendLines->setDisabled(!activeArmed);
        }
        lbl_rsltImgHeight->setVisible(activeArmed);
        le_rsltImgHeight->setVisible(activeArmed);
        if (m_burstFrameCount) {
            m_burstFrameCount->setDisabled(!burstArmed);
        }

        if (activeArmed || startArmed || burstArmed) {
            // Done by hand because the External button's toggled signal is blocked here. In the
            // other branch the Internal button still emits and disables the container through its
            // connection.
            externalFeaturesContainer->setEnabled(true);
            rb_TriggerModeExternal->setChecked(true);
            configureTriggerActivation();
        } else {
            rb_TriggerModeInternal->setChecked(true);
        }
    } catch (const std::exception&) {
        // The widgets keep what was shown before the failure.
    }
}

// Shows the activation of the current selector entry. The kind of value decides which rows can be
// chosen: an edge enables rows 0 and 1, a level rows 2 and 3. Unlike showArmedSelector it blocks
// the list, so nothing is written back. With the mode not "On", the rows stay as they are.
void FrameTriggerWidget::configureTriggerActivation()
{
    const QSignalBlocker blocker(cb_triggerActivation);
    try {
        const QString activation = m_featureManager.GetStringValue("TriggerActivation");
        const QString mode = m_featureManager.GetStringValue("TriggerMode");
        auto* model = qobject_cast<QStandardItemModel*>(cb_triggerActivation->model());
        if (mode == "On" && model != nullptr) {
            if (activation == "RisingEdge") {
                setActivationItemStatus(model, true, true, false, false);
                cb_triggerActivation->setCurrentIndex(0);
            } else if (activation == "FallingEdge") {
                setActivationItemStatus(model, true, true, false, false);
                cb_triggerActivation->setCurrentIndex(1);
            } else if (activation == "LevelLow") {
                setActivationItemStatus(model, false, false, true, true);
                cb_triggerActivation->setCurrentIndex(3);
            } else if (activation == "LevelHigh") {
                setActivationItemStatus(model, false, false, true, true);
                cb_triggerActivation->setCurrentIndex(2);
            }
        }
        updateSubWidgetVisibility(cb_triggerActivation, "TriggerActivation");
    } catch (const std::exception&) {
    }
}

void FrameTriggerWidget::setActivationItemStatus(QStandardItemModel* model, bool item0, bool item1, bool item2,
                                                 bool item3)
{
    if (model == nullptr) {
        return;
    }
    const bool enabled[] = {item0, item1, item2, item3};
    // The four flags belong to rows 0 to 3: rising, falling, level high, level low. A row that the
    // model lacks is skipped.
    for (int row = 0; row < 4; ++row) {
        if (QStandardItem* item = model->item(row, 0)) {
            item->setEnabled(enabled[row]);
        }
    }
}

// Accepts the shown text and the entry name alike, so "Level High" and "LevelHigh" both write
// "LevelHigh". The write goes to the entry on which the camera's selector stands.
void FrameTriggerWidget::setTriggerActivation(const QString& text)
{
    const QSignalBlocker blocker(cb_triggerActivation);
    try {
        QString activation;
        if (containsCi(text, "rising edge") || containsCi(text, "risingedge")) {
            activation = "RisingEdge";
        } else if (containsCi(text, "falling edge") || containsCi(text, "fallingedge")) {
            activation = "FallingEdge";
        } else if (containsCi(text, "level high") || containsCi(text, "levelhigh")) {
            activation = "LevelHigh";
        } else if (containsCi(text, "level low") || containsCi(text, "levellow")) {
            activation = "LevelLow";
        }
        m_featureManager.SetValue("TriggerActivation", activation);
    } catch (const std::exception& e) {
        LogE("Error in setting the Trigger Activation value: " + what(e));
    }
}

// ------------------------------------------------------------------ source, line formats and picture

QString FrameTriggerWidget::getTriggerSourceValueFromUI() const
{
    try {
        return getKeyByValue(cb_TriggerSource->currentText(), m_lineNames);
    } catch (const std::exception&) {
        return QString();
    }
}

void FrameTriggerWidget::setSignalSrc(QString text)
{
    const QSignalBlocker blocker(cb_TriggerSource);
    try {
        // The source is stored per selector entry, so the camera is first moved to the entry shown
        // in the tab.
        m_featureManager.SetValue(kSelector, getTriggerSelectorValueFromUI());
        // Lines 1 to 10, with or without a blank before the number.
        static const QRegularExpression line("line ?(10|[1-9])(?!\\d)", QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            m_featureManager.SetValue("TriggerSource", "Line" + match.captured(1));
        }
    } catch (const std::exception& e) {
        LogE("Error in setting the Trigger source value. Error: " + what(e));
    }
}

void FrameTriggerWidget::updateLineFormat(QString sourceText)
{
    // Clearing and refilling change the current text several times. Unblocked, each change would
    // reach onLineFormatChanged and write a format to the camera.
    const QSignalBlocker blocker(cb_signalType2);
    cb_signalType2->clear();
    cb_signalType2->addItems(m_lineFormatEntries[sourceText].values());
    cb_signalType2->setCurrentText(m_lineFormats[sourceText]);
    configureImage();
}

// Stores and writes the format that the user chose for the shown line. Failures pass to the
// caller, and configureImage runs only after the write succeeded.
void FrameTriggerWidget::onLineFormatChanged(QString formatText)
{
    const QSignalBlocker blocker(cb_TriggerSource);
    const QString source = cb_TriggerSource->currentText();
    // LineFormat applies to the line on which LineSelector stands, so the selector must point to
    // the shown source first. It is moved only when it differs and is not moved back.
    if (m_featureManager.GetDisplayName("LineSelector") != source) {
        m_featureManager.SetValue("LineSelector", getKeyByValue(source, m_lineNames));
    }
    m_lineFormats[source] = formatText;
    m_featureManager.SetValue("LineFormat", getKeyByValue(formatText, m_lineFormatEntries[source]));
    configureImage();
}

// The format is remembered for whichever line the camera has selected, even if the tab shows
// another one; it then appears when that line is chosen as source. List and picture change only if
// it is the line on display.
void FrameTriggerWidget::configureUILineFormat()
{
    const QSignalBlocker blocker(cb_signalType2);
    const QString line = m_featureManager.GetDisplayName("LineSelector");
    const QString format = m_featureManager.GetDisplayName("LineFormat");
    m_lineFormats[line] = format;
    if (cb_TriggerSource->currentText() == line) {
        cb_signalType2->setCurrentText(format);
        configureImage();
    }
}

// Follows a source change from the camera, but only with external triggering on and with camera
// and tab on the same selector. Otherwise the source of another entry would be displayed here.
void FrameTriggerWidget::configureUITriggerSource()
{
    if (!rb_TriggerModeExternal->isChecked() ||
        getTriggerSelectorValueFromFeatureTree() != getTriggerSelectorValueFromUI()) {
        return;
    }
    // Both lists are blocked, since this shows what the camera already holds and must write
    // neither source nor line format.
    const QSignalBlocker sourceBlocker(cb_TriggerSource);
    const QSignalBlocker formatBlocker(cb_signalType2);
    try {
        const QString source = m_featureManager.GetDisplayName("TriggerSource");
        cb_TriggerSource->setCurrentText(source);
        updateLineFormat(source);
        updateSubWidgetVisibility(cb_TriggerSource, "TriggerSource");
    } catch (const std::exception&) {
        LogE("Error in updating the value of feature \"Trigger source\" and its value in widget.");
    }
}

// Reduces the shown format to the two kinds that have a picture: a text with "RS422" counts as
// differential. Any other format gives an empty string, for which configureImage hides the
// picture.
QString FrameTriggerWidget::getSignalTypeValueFromUI() const
{
    const QString format = cb_signalType2->currentText();
    if (containsCi(format, "single ended")) {
        return "Single-Ended";
    }
    if (containsCi(format, "rs422")) {
        return "Differential";
    }
    return QString();
}

// Joins two drawings, one for the signal type and one for the selector. RS422 with Frame Active
// gives differentialTrigger.svg and frameActive.svg. If either half is unknown, the view is
// cleared and hidden so that no outdated picture remains.
void FrameTriggerWidget::configureImage()
{
    try {
        const QString selector = getTriggerSelectorValueFromUI();
        const QString signalType = getSignalTypeValueFromUI();
        QString left;
        if (signalType == "Single-Ended") {
            left = ":/singleEndedTrigger.svg";
        } else if (signalType == "Differential") {
            left = ":/differentialTrigger.svg";
        }
        QString right;
        if (selector == kFrameActive) {
            right = ":/frameActive.svg";
        } else if (selector == kFrameStart) {
            right = ":/frameStart.svg";
        } else if (selector == kFrameBurstStart) {
            right = ":/frameBurstStart.svg";
        }
        if (!left.isEmpty() && !right.isEmpty()) {
            showSvg(left, right, m_svgWidth, l_svgView);
            l_svgView->show();
        } else {
            l_svgView->clear();
            l_svgView->hide();
        }
    } catch (const std::exception&) {
    }
}

// Searches from value to key and returns the first match in key order, or an empty string if there
// is none. Shown texts should therefore be unique within a map.
QString FrameTriggerWidget::getKeyByValue(const QString& text, const std::map<QString, QString>& map) const
{
    for (const auto& entry : map) {
        if (entry.second == text) {
            return entry.first;
        }
    }
    return QString();
}

// The same search for Qt maps, which also iterate in key order, so both overloads settle
// duplicates alike.
QString FrameTriggerWidget::getKeyByValue(const QString& text, const QMap<QString, QString>& map) const
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value() == text) {
            return it.key();
        }
    }
    return QString();
}
