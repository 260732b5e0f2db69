/*
 * Edits the camera's LED flash patterns through two panels, of which one at a time is in use: in
 * the basic one pattern n drives output n alone, in the advanced one a pattern may drive several
 * outputs. On-times, off delay and duration belong to the pattern that LedFlashPatternSelector
 * names, so the methods save the selector, move it, read or write, and put it back. Slots carry
 * edits to the camera; updateInit carries changed features back to the widgets. Signals are
 * blocked where showing a value must not write it. The saved selector is a single member, so a
 * nested save replaces the outer one.
 */
#include "FlashControllerWidget.h"

#include "NumberConversion.h"
#include "SvgView.h"

#include "core/Log.h"
#include "object/Exceptions.h"

#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {

// The on-times, the off delay and the duration are read and written for whichever pattern
// kSelector stands on; the selector has to be set before any of them is touched.
const QString kEnable = "LedFlashEnable";
const QString kNumberOfPattern = "LedFlashNumberOfPattern";
const QString kSequenceTime = "LedFlashSequenceTime";
const QString kSelector = "LedFlashPatternSelector";
const QString kDuration = "LedFlashPatternDuration";
const QString kOffDelay = "LedFlashPatternOffDelay";
const QString kFrameControl = "LedFlashFrameControl";
const QString kTriggerSelector = "TriggerSelector";
const QString kTriggerMode = "TriggerMode";
const QString kTriggerDelay = "TriggerDelayLines";

// The LED flash cannot run behind a longer trigger delay.
const long long kTriggerDelayLimit = 16382;

const QString kSequenceTimeInfo = "If the external line trigger is activated, this parameter has no influence.";

// Patterns and outputs count from 1 in the feature names but from 0 in the widget arrays, which is
// why the arrays are indexed with n - 1 or p - 1.
QString pattern(int n) { return QString("LedFlashPattern%1").arg(n); }
QString onTime(int output) { return QString("LedFlashOut%1OnTime").arg(output); }

// 1 to 4 for "LedFlashPattern1" to "LedFlashPattern4", else 0.
int patternNumber(const QString& entry)
{
    for (int n = 1; n <= 4; ++n) {
        if (entry == pattern(n)) {
            return n;
        }
    }
    return 0;
}

// what() may return null in a foreign exception type; the placeholder keeps such a case visible in
// the log instead of ending the message with nothing.
QString exceptionText(const std::exception& e)
{
    const char* text = e.what();
    return text != nullptr ? QString::fromUtf8(text) : QString("(null)");
}

// Maximum from the feature's range, then the value; signals not blocked.
void updateWidget4FeatureValueAndUpperBound(const QString& name, FeatureManager& featureManager,
                                            QDoubleSpinBox* spinBox)
{
    // The maximum is set before the value because a spin box cuts a value to its current range:
    // with a form maximum of 100, a camera value of 500 set first would end up as 100. A feature
    // that is neither float nor integer keeps the form's maximum.
    const KYR::kyrFeatureParameter parameter = featureManager.GetFeatureParameter(name);
    if (parameter.type == KYR::KYR_FLOAT_TYPE) {
        spinBox->setMaximum(parameter.maximumFloat);
    } else if (parameter.type == KYR::KYR_INT_TYPE) {
        spinBox->setMaximum(static_cast<double>(parameter.maximumInt));
    }
    spinBox->setValue(featureManager.GetValue(name));
}

// The size of a picture drawn at `width` pixels with its aspect ratio kept.
QSize pictureSize(const QString& file, int width)
{
    QSvgRenderer renderer(file);
    const QSize size = renderer.defaultSize();
    // The width check also guards the division below. The invalid QSize returned here tells
    // setSVGImages to leave the view's size alone.
    if (!renderer.isValid() || size.width() <= 0) {
        return QSize();
    }
    // A picture of 400 by 200 drawn 200 wide becomes 200 * 200 / 400 = 100 high. The product is
    // formed in 64 bits so that large pictures do not overflow int.
    return QSize(width, static_cast<int>(static_cast<qint64>(size.height()) * width / size.width()));
}

// Blocks the signals of several widgets for the length of a scope.
class SignalsBlocked {
public:
    // Each blocker puts back the state it found when it is destroyed, so these scopes may nest.
    // The object needs a name: an unnamed temporary would release the signals at the end of its
    // own statement.
    explicit SignalsBlocked(std::initializer_list<QObject*> objects)
    {
        for (QObject* object : objects) {
            m_blockers.emplace_back(std::make_unique<QSignalBlocker>(object));
        }
    }
    template <size_t N>
    explicit SignalsBlocked(const std::array<QDoubleSpinBox*, N>& boxes)
    {
        for (QObject* object : boxes) {
            m_blockers.emplace_back(std::make_unique<QSignalBlocker>(object));
        }
    }

private:
    std::vector<std::unique_ptr<QSignalBlocker>> m_blockers;
};

} // namespace

// The order matters. setupUi creates the widgets that everything else uses, setupUIInternal
// connects the slots, and the init methods then load camera values with the slots already live, so
// those that must not write to the camera block signals themselves.
FlashControllerWidget::FlashControllerWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                             PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_features(std::make_unique<FeatureManager>(features)), m_host(host)
{
    setupUi(this);
    // These are the features whose changes updateInit tests by name; a new branch there belongs in
    // this list too. The pattern selector and the trigger delay are not in it and are read
    // directly when needed.
    m_requiredFeatures = QStringList{kEnable,     kNumberOfPattern, kTriggerSelector, kTriggerMode,
                                     kSequenceTime, kOffDelay,      kFrameControl,    kDuration,
                                     onTime(1),    onTime(2),       onTime(3),        onTime(4)};
    setupUIInternal();
    initLEDFlashEnable();
    initNumFlashPatternCBs();
    initPatternOnTimeBasicMode();
    initPatternDurationBasicMode();
    initAccesibilityOfFlashSeqTime();
    initPatternOnTimeAdvMode();
    initPatternOffDelayAdvMode();
    initPatternDurationAdvMode();
    // Cleared last, because only after initPatternOffDelayAdvMode do the advanced off-delay boxes
    // hold camera values that updatePatternColumn may write.
    m_constructing = false;
}

FlashControllerWidget::~FlashControllerWidget() = default;

void FlashControllerWidget::logError(const QString& text, const std::exception& e) const
{
    m_host.Log(PlugInHostLogError, text + exceptionText(e));
}

// Index i is the box of output i + 1. Since basic mode pairs each pattern with the output of the
// same number, the index stands for the pattern as well.
std::array<QDoubleSpinBox*, 4> FlashControllerWidget::basicOnTimes() const
{
    return {sb_onTimeCh1, sb_onTimeCh2, sb_onTimeCh3, sb_onTimeCh4};
}

std::array<QDoubleSpinBox*, 4> FlashControllerWidget::basicDurations() const
{
    return {sb_durationCh1, sb_durationCh2, sb_durationCh3, sb_durationCh4};
}

// One row of the advanced grid: the cells of one output, indexed by pattern - 1. Any number other
// than 1, 2 or 3 yields the row of output 4, so callers keep to 1 to 4.
std::array<QDoubleSpinBox*, 4> FlashControllerWidget::advancedOnTimes(int output) const
{
    switch (output) {
    case 1:
        return {sb_ch1Pattern1, sb_ch1Pattern2, sb_ch1Pattern3, sb_ch1Pattern4};
    case 2:
        return {sb_ch2Pattern1, sb_ch2Pattern2, sb_ch2Pattern3, sb_ch2Pattern4};
    case 3:
        return {sb_ch3Pattern1, sb_ch3Pattern2, sb_ch3Pattern3, sb_ch3Pattern4};
    default:
        return {sb_ch4Pattern1, sb_ch4Pattern2, sb_ch4Pattern3, sb_ch4Pattern4};
    }
}

std::array<QDoubleSpinBox*, 4> FlashControllerWidget::advancedOffDelays() const
{
    return {sb_OffDelPattern1, sb_OffDelPattern2, sb_OffDelPattern3, sb_OffDelPattern4};
}

std::array<QDoubleSpinBox*, 4> FlashControllerWidget::advancedDurations() const
{
    return {sb_durationPattern1, sb_durationPattern2, sb_durationPattern3, sb_durationPattern4};
}

// ------------------------------------------------------------------ set-up

void FlashControllerWidget::setupUIInternal()
{
    // An exception ends the set-up at that point and is only logged; the constructor goes on with
    // the parts made so far. That is why later code tests the sequence-time views for null.
    try {
        // This view and m_seqTimeAdv below show the same camera feature, one in each panel, so
        // updateInit refreshes both when it changes.
        m_seqTimeBasic = std::make_unique<DoubleSpinBox>(sb_seqTimeBasic, *m_features, kSequenceTime,
                                                         widgetsvec({label_2}), false, 1.0, 0);
        m_seqTimeBasic->setGeneralInfo(kSequenceTimeInfo);

        m_svgBasic = new SvgView(this);
        svgImgHolderBasic->layout()->addWidget(m_svgBasic);
        m_svgAdv = new SvgView(this);
        svgImageHolderAdv->layout()->addWidget(m_svgAdv);
        // Both views must exist by now, since setSVGImages passes over a null one and is not
        // called again here.
        setSVGImages();

        connect(cb_numBscFlshPattern, &QComboBox::currentTextChanged, this,
                &FlashControllerWidget::onCBFlashPatternBasicChanged);
        connect(chk_enableBasic, &QCheckBox::stateChanged, this,
                [this](int state) { onchk_enableBasicEnabled(state != Qt::Unchecked); });
        connect(cb_flashCtrl, &QComboBox::currentTextChanged, this,
                &FlashControllerWidget::onFlashControllerTextChanged);
        // The check boxes of both panels share one slot and one camera feature. After a click on
        // one, the other catches up when configLEDFlashFrameControl handles the reported change.
        connect(chk_genFlashSignals, &QCheckBox::stateChanged, this,
                &FlashControllerWidget::onchk_genFlashSignalsChanged);
        connect(sb_offDelayBasic, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &FlashControllerWidget::onsb_OffDelayBasicChanged);
        // valueChanged can have a text overload beside the one with a double, so the wanted
        // signature is named explicitly.
        const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
        connect(sb_onTimeCh1, valueChanged, this, &FlashControllerWidget::onsb_onTimeCh1Changed);
        connect(sb_onTimeCh2, valueChanged, this, &FlashControllerWidget::onsb_onTimeCh2Changed);
        connect(sb_onTimeCh3, valueChanged, this, &FlashControllerWidget::onsb_onTimeCh3Changed);
        connect(sb_onTimeCh4, valueChanged, this, &FlashControllerWidget::onsb_onTimeCh4Changed);

        m_seqTimeAdv = std::make_unique<DoubleSpinBox>(sb_seqTimeAdv, *m_features, kSequenceTime,
                                                       widgetsvec({label_10}), false, 1.0, 0);
        m_seqTimeAdv->setGeneralInfo(kSequenceTimeInfo);

        connect(cb_numAdvFlshPattern, &QComboBox::currentTextChanged, this,
                &FlashControllerWidget::onCBFlashPatternAdvChanged);
        connect(chk_enableAdv, &QCheckBox::stateChanged, this,
                [this](int state) { onchk_enableAdvEnabled(state != Qt::Unchecked); });
        connect(chk_genFlashSigAdv, &QCheckBox::stateChanged, this,
                &FlashControllerWidget::onchk_genFlashSignalsChanged);
        // Each cell has its own small slot. The duration boxes get no connection at all: they show
        // what the camera reports and are not for editing.
        connect(sb_ch1Pattern1, valueChanged, this, &FlashControllerWidget::onsb_ch1Pattern1Changed);
        connect(sb_ch2Pattern1, valueChanged, this, &FlashControllerWidget::onsb_ch2Pattern1Changed);
        connect(sb_ch3Pattern1, valueChanged, this, &FlashControllerWidget::onsb_ch3Pattern1Changed);
        connect(sb_ch4Pattern1, valueChanged, this, &FlashControllerWidget::onsb_ch4Pattern1Changed);
        connect(sb_ch1Pattern2, valueChanged, this, &FlashControllerWidget::onsb_ch1Pattern2Changed);
        connect(sb_ch2Pattern2, valueChanged, this, &FlashControllerWidget::onsb_ch2Pattern2Changed);
        connect(sb_ch3Pattern2, valueChanged, this, &FlashControllerWidget::onsb_ch3Pattern2Changed);
        connect(sb_ch4Pattern2, valueChanged, this, &FlashControllerWidget::onsb_ch4Pattern2Changed);
        connect(sb_ch1Pattern3, valueChanged, this, &FlashControllerWidget::onsb_ch1Pattern3Changed);
        connect(sb_ch2Pattern3, valueChanged, this, &FlashControllerWidget::onsb_ch2Pattern3Changed);
        connect(sb_ch3Pattern3, valueChanged, this, &FlashControllerWidget::onsb_ch3Pattern3Changed);
        connect(sb_ch4Pattern3, valueChanged, this, &FlashControllerWidget::onsb_ch4Pattern3Changed);
        connect(sb_ch1Pattern4, valueChanged, this, &FlashControllerWidget::onsb_ch1Pattern4Changed);
        connect(sb_ch2Pattern4, valueChanged, this, &FlashControllerWidget::onsb_ch2Pattern4Changed);
        connect(sb_ch3Pattern4, valueChanged, this, &FlashControllerWidget::onsb_ch3Pattern4Changed);
        connect(sb_ch4Pattern4, valueChanged, this, &FlashControllerWidget::onsb_ch4Pattern4Changed);
        connect(sb_OffDelPattern1, valueChanged, this, &FlashControllerWidget::onsb_OffDelayPattern1Changed);
        connect(sb_OffDelPattern2, valueChanged, this, &FlashControllerWidget::onsb_OffDelayPattern2Changed);
        connect(sb_OffDelPattern3, valueChanged, this, &FlashControllerWidget::onsb_OffDelayPattern3Changed);
        connect(sb_OffDelPattern4, valueChanged, this, &FlashControllerWidget::onsb_OffDelayPattern4Changed);

        disableKeyboardtrackingInSB();
    } catch (const std::exception& e) {
        logError("Error in setting up the internal elements of Flash controller widget. Error: ", e);
    }
}

// With keyboard tracking off, a spin box reports a typed number when editing ends. Otherwise
// typing 125 would write 1, 12 and 125 to the camera, each with its own round of selector changes.
void FlashControllerWidget::disableKeyboardtrackingInSB()
{
    try {
        for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>()) {
            box->setKeyboardTracking(false);
        }
    } catch (const std::exception&) {
    }
}

void FlashControllerWidget::setSVGImages()
{
    try {
        const std::pair<SvgView*, std::pair<QString, int>> pictures[] = {
            {m_svgBasic, {":/flash_basic.svg", m_basicPictureWidth}},
            {m_svgAdv, {":/flash_advanced.svg", m_advancedPictureWidth}},
        };
        // The scroll bars are off, so the view has to be as large as the picture; hence the fixed
        // size computed from the same width that openFile receives. A picture without a usable
        // size leaves the view as the layout makes it.
        for (const auto& [view, picture] : pictures) {
            if (view == nullptr) {
                continue;
            }
            view->openFile(picture.first, picture.second);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            const QSize size = pictureSize(picture.first, picture.second);
            if (size.isValid()) {
                view->setFixedSize(size);
            }
        }
    } catch (const std::exception& e) {
        logError("Error in setting SVG images. Error: ", e);
    }
}

// ------------------------------------------------------------------ shared functions

void FlashControllerWidget::savePatternSelectorVal()
{
    // There is one saved value, not a stack. A method that calls another saving method while its
    // own value is still needed must keep a copy, as updatePatternColumn does. When the read
    // fails, the member keeps its earlier value.
    try {
        m_savedPatternSelector = m_features->GetStringValue(kSelector);
    } catch (const std::exception& e) {
        logError("Error in saving the flash pattern selector value. Error: ", e);
    }
}

// Handles its own errors, so it can be called from a catch block without hiding the error being
// reported there.
void FlashControllerWidget::restorePatternSelectorVal()
{
    try {
        m_features->SetValue(kSelector, m_savedPatternSelector);
    } catch (const std::exception& e) {
        logError("Error in restoring the saved flash pattern selector value. Error: ", e);
    }
}

// Runs `step` for each of the patterns 1 to 4 that the camera lists, with the selector already
// standing on it, and then restores the selector. It does not save it: the caller must call
// savePatternSelectorVal first.
void FlashControllerWidget::forEachOfferedPattern(const std::function<void(int)>& step)
{
    try {
        const QStringList patterns = m_features->GetAvailableEnumEntries(kSelector);
        for (int p = 1; p <= 4; ++p) {
            if (patterns.contains(pattern(p))) {
                m_features->SetValue(kSelector, pattern(p));
                step(p);
            }
        }
    } catch (...) {
        // The selector is put back before the exception travels on, so the caller's handler has
        // only to log its own message.
        restorePatternSelectorVal();
        throw;
    }
    restorePatternSelectorVal();
}

// Compares what SetValue returns with what was asked for, so a request that ends on another
// pattern gives false. Loops use this answer to skip the pattern; slots use requirePattern.
bool FlashControllerWidget::selectPattern(int n)
{
    return m_features->SetValue(kSelector, pattern(n)) == pattern(n);
}

// For edits by the user: the exception leaves the slot before its value is written, because the
// write would otherwise go to whichever pattern is selected.
void FlashControllerWidget::requirePattern(int n)
{
    if (!selectPattern(n)) {
        throw KYR::InvalidValueException("The camera does not offer the flash pattern " + pattern(n).toStdString() +
                                         ".");
    }
}

void FlashControllerWidget::displayErrorMessageBox()
{
    // Code 0 means that the camera has no error to show, and the caller's log entry is then the
    // only report. The method catches its own failures, so a handler that calls it still gets to
    // its remaining steps.
    try {
        const long long code = PluginNumbers::toInt64(m_features->GetValue("DeviceErrorCode"));
        if (code == 0) {
            return;
        }
        const QString name = m_features->GetDisplayName("DeviceErrorMessage");
        const QString tooltip = m_features->GetTooltip("DeviceErrorMessage");
        // The code is shown as eight hexadecimal digits padded with zeros: 4660 becomes
        // 0x00001234.
        QMessageBox::warning(this, "DeviceErrorCode: " + QString("0x%1").arg(code, 8, 16, QChar('0')),
                             name + "\n" + tooltip, QMessageBox::Ok);
    } catch (const std::exception& e) {
        logError("Error in getting the error message code and displaying the device error message. Error: ", e);
    }
}

// With n = 2 the boxes of outputs 1 and 2 are enabled and 3 and 4 disabled. 0 disables all four,
// and anything above 4 acts like 4.
void FlashControllerWidget::activateReqrdChannelOut(int n)
{
    try {
        const auto boxes = basicOnTimes();
        for (int i = 0; i < 4; ++i) {
            boxes[i]->setEnabled(i < n);
        }
    } catch (const std::exception& e) {
        logError("Error in activating the number of channel out related widgets in basic setup mode panel. Error: ", e);
    }
}

// Works by column: a pattern in use enables its on-time cell in each of the four rows and its off
// delay. The duration boxes are left alone, since onchk_enableAdvEnabled keeps them disabled.
void FlashControllerWidget::activateReqrdPatterns(int n)
{
    try {
        const auto offDelays = advancedOffDelays();
        for (int p = 0; p < 4; ++p) {
            const bool active = p < n;
            for (int output = 1; output <= 4; ++output) {
                advancedOnTimes(output)[p]->setEnabled(active);
            }
            offDelays[p]->setEnabled(active);
        }
    } catch (const std::exception& e) {
        logError("Error in activating the number of channel out related widgets in basic setup mode panel. Error: ", e);
    }
}

// ------------------------------------------------------------------ common settings

void FlashControllerWidget::initLEDFlashEnable()
{
    try {
        // Read before the check box is touched: checking it runs onchk_enableAdvEnabled, which
        // fills the columns pattern by pattern and moves the selector. The value is written back
        // at the end.
        const QString selected = m_features->GetStringValue(kSelector);
        if (m_features->GetValue(kEnable) != 0) {
            // A camera whose LED flash is on opens in the advanced mode.
            chk_enableAdv->setChecked(true);
            // The slot started by the line above has by then cleared a checked basic box with its
            // signals blocked. This call then changes nothing and does not run the basic slot,
            // which would switch the flash off.
            chk_enableBasic->setChecked(false);
        }
        m_features->SetValue(kSelector, selected);
    } catch (const std::exception& e) {
        logError("Error in initializing the flash controller setting panels. Error: ", e);
    }
}

void FlashControllerWidget::initNumFlashPatternCBs()
{
    // The first item added to an empty combo box becomes current and emits currentTextChanged.
    // Unblocked, the slot would write the smallest number of patterns to the camera.
    const SignalsBlocked blocked{cb_numBscFlshPattern, cb_numAdvFlshPattern};
    try {
        double minimum = 0;
        double maximum = 0;
        const double value = m_features->GetValueRange(kNumberOfPattern, &minimum, &maximum);
        // A range of 1 to 4 gives the entries "1", "2", "3" and "4". If either bound is 0, both
        // lists stay empty.
        if (minimum != 0 && maximum != 0) {
            for (double number = minimum; number <= maximum; number += 1) {
                // configBasicNumFlashPattern and configAdvNumFlashPattern look an entry up by its
                // exact text, so they have to format the number in the same way.
                const QString text = QString::number(number, 'g', 6);
                cb_numBscFlshPattern->addItem(text);
                cb_numAdvFlshPattern->addItem(text);
            }
        }
        m_features->SetValue(kNumberOfPattern, value);
    } catch (const std::exception& e) {
        logError("Error in initializing the number of . Error: ", e);
    }
}

void FlashControllerWidget::configLEDFLashSeqTimeAccessibility()
{
    // The trigger mode belongs to the selected trigger, so the selector goes to LineStart for the
    // read and back afterwards. If it already stands there, neither write takes place.
    try {
        const QString selector = m_features->GetStringValue(kTriggerSelector);
        const bool switched = selector != "LineStart";
        if (switched) {
            m_features->SetValue(kTriggerSelector, QString("LineStart"));
        }
        const bool lineTrigger = m_features->GetStringValue(kTriggerMode) != "Off";
        // A line trigger sets the pace itself, so both sequence-time boxes are disabled and the
        // icon with the text of kSequenceTimeInfo tells the user why.
        sb_seqTimeBasic->setEnabled(!lineTrigger);
        sb_seqTimeAdv->setEnabled(!lineTrigger);
        for (DoubleSpinBox* view : {m_seqTimeBasic.get(), m_seqTimeAdv.get()}) {
            // Null when setupUIInternal stopped before the view was made.
            if (view == nullptr) {
                continue;
            }
            if (lineTrigger) {
                view->showInfoIcon();
            } else {
                view->hideInfoIcon(true);
            }
        }
        if (switched) {
            m_features->SetValue(kTriggerSelector, selector);
        }
    } catch (const std::exception& e) {
        logError("Error in configuring the accesability property of the LEDFlashSeqTime widget. Error: ", e);
    }
}

void FlashControllerWidget::initAccesibilityOfFlashSeqTime()
{
    try {
        configLEDFLashSeqTimeAccessibility();
    } catch (const std::exception& e) {
        logError("Error in initializing the accesibility property of the LED Flash Seq Time widget. Error: ", e);
    }
}

void FlashControllerWidget::configFlashControl()
{
    try {
        const double offDelay = m_features->GetValue(kOffDelay);
        // Without the blocker, changing the text would run onFlashControllerTextChanged, which
        // writes off delays to all the patterns during what should be a plain display.
        const QSignalBlocker blocker(cb_flashCtrl);
        // A user's choice of "Custom" stays whatever the camera reports.
        if (cb_flashCtrl->currentText() == "Custom") {
            sb_offDelayBasic->setEnabled(true);
            return;
        }
        // The off delay identifies the entry: 1 and 20 belong to the two fixed controllers and
        // lock the off-delay box, while any other value, such as 35, selects "Custom" and opens
        // it.
        if (offDelay == 1) {
            cb_flashCtrl->setCurrentText("QX529174-2B/2GB");
            sb_offDelayBasic->setEnabled(false);
        } else if (offDelay == 20) {
            cb_flashCtrl->setCurrentText("QX529174");
            sb_offDelayBasic->setEnabled(false);
        } else {
            cb_flashCtrl->setCurrentText("Custom");
            sb_offDelayBasic->setEnabled(true);
        }
    } catch (const std::exception& e) {
        logError("Error in updating flash control Pattern off delay value: Basic setup mode group. Error: ", e);
    }
}

void FlashControllerWidget::onFlashControllerTextChanged(const QString& text)
{
    try {
        savePatternSelectorVal();
        // Basic mode uses one off delay for all patterns, so a fixed controller's value goes to
        // each entry the selector offers, not just to the selected one.
        for (const QString& entry : m_features->GetAvailableEnumEntries(kSelector)) {
            m_features->SetValue(kSelector, entry);
            if (text == "QX529174") {
                m_features->SetValue(kOffDelay, 20.0);
                sb_offDelayBasic->setEnabled(false);
            } else if (text == "QX529174-2B/2GB") {
                m_features->SetValue(kOffDelay, 1.0);
                sb_offDelayBasic->setEnabled(false);
            } else {
                // "Custom" has no value of its own: each pattern gets back the off delay it has,
                // and the real effect is that the box opens for editing.
                m_features->SetValue(kOffDelay, m_features->GetValue(kOffDelay));
                sb_offDelayBasic->setEnabled(true);
            }
        }
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        logError("Error in setting flash control Pattern off delay value: Basic setup mode group. Error: ", e);
    }
}

// The boxes are not blocked, so one that changes runs onchk_genFlashSignalsChanged, which writes
// the value just read. A value other than the two named here leaves the boxes as they are.
void FlashControllerWidget::configLEDFlashFrameControl()
{
    try {
        const QString frameControl = m_features->GetStringValue(kFrameControl);
        if (frameControl == "ImageFrame") {
            chk_genFlashSignals->setChecked(true);
            chk_genFlashSigAdv->setChecked(true);
        } else if (frameControl == "Continuous") {
            chk_genFlashSignals->setChecked(false);
            chk_genFlashSigAdv->setChecked(false);
        }
    } catch (const std::exception& e) {
        logError("Error in configuring the LED flash frame control value: Basic setup mode group. Error: ", e);
    }
}

// The box stands for one of two frame control values. A partially checked state matches neither
// branch and writes nothing.
void FlashControllerWidget::onchk_genFlashSignalsChanged(int state)
{
    try {
        if (state == Qt::Checked) {
            m_features->SetValue(kFrameControl, QString("ImageFrame"));
        } else if (state == Qt::Unchecked) {
            m_features->SetValue(kFrameControl, QString("Continuous"));
        }
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        logError("Error in setting the LED flash frame control value: Basic setup mode group. Error: ", e);
    }
}

void FlashControllerWidget::configLEDFlashEnable()
{
    long long delay = 0;
    try {
        delay = PluginNumbers::toInt64(m_features->GetValue(kTriggerDelay));
    } catch (const std::exception& e) {
        KLOG_ERROR << exceptionText(e).toStdString();
        return;
    }
    // A delay of 16382 passes; from 16383 on the method ends here and leaves the check boxes and
    // panels as they were, just as it does when the delay cannot be read.
    if (delay > kTriggerDelayLimit) {
        KLOG_DEBUG << "The trigger delay value exceeds the limit: \"16382\". The led flash will be disabled.";
        return;
    }
    try {
        const bool writable = m_features->GetIsFeatureWritable(kEnable);
        chk_enableBasic->setEnabled(writable);
        chk_enableAdv->setEnabled(writable);
        // A panel is usable only while its own mode is on: the basic panel's
        // writes would break the patterns of the advanced mode and the other
        // way round.
        ct_basicFlashSettings->setEnabled(writable && chk_enableBasic->isChecked());
        ct_advFlashSettings->setEnabled(writable && chk_enableAdv->isChecked());
        if (!writable) {
            return;
        }
        // The rest brings the check boxes in line with a camera that was switched elsewhere. If
        // flash and boxes already agree, nothing is done and the chosen mode stays.
        const bool on = m_features->GetValue(kEnable) != 0;
        const bool anyMode = chk_enableAdv->isChecked() || chk_enableBasic->isChecked();
        if (on && !anyMode) {
            // The camera does not tell which panel its settings came from, so the advanced one
            // opens, since it can show any combination of patterns and outputs. Its slot runs and
            // fills the columns.
            chk_enableAdv->setChecked(true);
        } else if (!on && anyMode) {
            // The flash is already off, so the slots need not write that again. As they do not
            // run, the two panels have to be disabled by hand below.
            const SignalsBlocked blocked{chk_enableAdv, chk_enableBasic};
            chk_enableAdv->setChecked(false);
            ct_advFlashSettings->setEnabled(false);
            chk_enableBasic->setChecked(false);
            ct_basicFlashSettings->setEnabled(false);
        }
    } catch (const std::exception& e) {
        logError("Error in initializing the number of flash controller value in combobox of basic panel. Error: ", e);
    }
}

// ------------------------------------------------------------------ basic setup mode

void FlashControllerWidget::onchk_enableBasicEnabled(bool on)
{
    if (!on) {
        try {
            // The camera comes first: if it rejects the write, the exception skips the next two
            // lines and the panel stays usable.
            m_features->SetValue(kEnable, 0.0);
            ct_basicFlashSettings->setEnabled(false);
            sb_offDelayBasic->setEnabled(false);
        } catch (const std::exception& e) {
            displayErrorMessageBox();
            logError("Error in enabling the Flash controller: Basic setup mode group. Error: ", e);
        }
        return;
    }

    double delay = 0;
    try {
        delay = m_features->GetValue(kTriggerDelay);
    } catch (const std::exception& e) {
        KLOG_ERROR << exceptionText(e).toStdString();
        return;
    }
    // The limit is tested before anything is written, so a refused request leaves the camera and
    // the advanced panel untouched.
    if (PluginNumbers::toInt64(delay) > kTriggerDelayLimit) {
        {
            // Without the blocker, unchecking would call this slot again with `on` false and write
            // a 0 to the enable feature.
            const QSignalBlocker blocker(chk_enableBasic);
            chk_enableBasic->setChecked(false);
        }
        QMessageBox::warning(this, "Failed to enable led flash.",
                             "The trigger delay value exceeds the limit: \"16382\". Reduce the value to turn on the "
                             "led flash.",
                             QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    try {
        if (chk_enableAdv->isChecked()) {
            // The advanced box is cleared silently for the same reason: its own slot would switch
            // the flash off. Its panel is therefore disabled here as well.
            const QSignalBlocker blocker(chk_enableAdv);
            chk_enableAdv->setChecked(false);
            ct_advFlashSettings->setEnabled(false);
        }
        m_features->SetValue(kEnable, 1.0);
        ct_basicFlashSettings->setEnabled(true);
        // Enabling the panel also enables its children unless they were disabled one by one, so
        // the display-only duration boxes are disabled after it.
        for (QDoubleSpinBox* box : basicDurations()) {
            box->setEnabled(false);
        }
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        logError("Error in enabling the Flash controller: Basic setup mode group. Error: ", e);
        return;
    }
    // These three steps turn whatever patterns the camera holds into the basic form: one off delay
    // for all, then zeros for the outputs a pattern may not use. The boxes are filled last, so
    // that they show the result of those writes.
    switchPatternOffDelBasicMode();
    setRemainingChannelOutTimeBasicMode();
    updateAllChannelElementsBasicMode();
    // The off-delay box starts locked each time the mode is switched on and opens when "Custom" is
    // chosen or found by configFlashControl.
    sb_offDelayBasic->setEnabled(false);
}

// Two passes over the offered patterns: the first finds the largest off delay, the second gives it
// to all of them. Delays of 5, 20 and 1 all become 20, so no pattern ends up with a shorter delay
// than it had.
void FlashControllerWidget::switchPatternOffDelBasicMode()
{
    try {
        savePatternSelectorVal();
        const QStringList patterns = m_features->GetAvailableEnumEntries(kSelector);
        double largest = 0;
        for (const QString& entry : patterns) {
            m_features->SetValue(kSelector, entry);
            const double offDelay = m_features->GetValue(kOffDelay);
            // A comparison with NaN is false, so std::max would return the NaN and lose the
            // largest value found so far.
            if (!std::isnan(offDelay)) {
                largest = std::max(offDelay, largest);
            }
        }
        for (const QString& entry : patterns) {
            m_features->SetValue(kSelector, entry);
            m_features->SetValue(kOffDelay, largest);
        }
        QMessageBox box(QMessageBox::Information, "Led flash pattern's off delay value in basic mode",
                        "In Basic mode, the off delay values of all the led flash patterns is set to the same value",
                        QMessageBox::Ok);
        box.exec();
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        restorePatternSelectorVal();
        logError("Error in updating flash control Pattern off delay value: Basic setup mode group. Error: ", e);
    }
}

// For pattern 2 this sets outputs 1, 3 and 4 to 0 and leaves the on-time of output 2 as it is.
// Patterns beyond the number in use are not touched, and the count is capped at the four that the
// panel knows.
void FlashControllerWidget::setRemainingChannelOutTimeBasicMode()
{
    try {
        const int patterns = PluginNumbers::toInt(m_features->GetValue(kNumberOfPattern));
        savePatternSelectorVal();
        for (int n = 1; n <= std::min(patterns, 4); ++n) {
            // Zeros meant for a pattern the camera does not select would
            // land in another one.
            if (!selectPattern(n)) {
                continue;
            }
            for (int output = 1; output <= 4; ++output) {
                if (output != n) {
                    m_features->SetValue(onTime(output), 0.0);
                }
            }
        }
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        restorePatternSelectorVal();
        logError("Error in setting the remaining channel out time values to zero in basic setup mode panel. Error: ",
                 e);
    }
}

void FlashControllerWidget::updateAllChannelElementsBasicMode()
{
    try {
        savePatternSelectorVal();
        const auto boxes = basicOnTimes();
        for (int n = 1; n <= 4; ++n) {
            // A pattern the camera does not select would show another
            // pattern's values.
            if (!selectPattern(n)) {
                continue;
            }
            const double value = m_features->GetValue(onTime(n));
            // Blocked, because the slot would write the value straight back and save the selector
            // again in the middle of this loop.
            const QSignalBlocker blocker(boxes[n - 1]);
            boxes[n - 1]->setValue(value);
            // Finds its box from the current selector, so it has to run while pattern n is still
            // selected.
            configBasicFlashPatternDuration();
        }
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        logError("Error in updating the channel out time of all flash patterns in basic setup mode. Error: ", e);
    }
}

// Shows the duration for the pattern that the selector stands on; an entry outside the four known
// patterns shows nothing. It catches its own errors, so a failed duration read does not abort the
// slot or loop that called it.
void FlashControllerWidget::configBasicFlashPatternDuration()
{
    try {
        const int n = patternNumber(m_features->GetStringValue(kSelector));
        const double duration = m_features->GetValue(kDuration);
        if (n != 0) {
            basicDurations()[n - 1]->setValue(duration);
        }
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError, exceptionText(e));
    }
}

// Common part of the four basic on-time slots. A value of 10 for pattern 3 writes 0, 0, 10 and 0
// to outputs 1 to 4, which keeps the rule that a basic pattern drives just its own output.
void FlashControllerWidget::onTimeBasicChanged(int n, double value)
{
    try {
        savePatternSelectorVal();
        requirePattern(n);
        for (int output = 1; output <= 4; ++output) {
            m_features->SetValue(onTime(output), output == n ? value : 0.0);
        }
        // The duration can change with the on-time, so it is read again after the writes and
        // before the selector moves away.
        configBasicFlashPatternDuration();
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        try {
            // Replaces the rejected entry with what the camera holds. It is blocked so that the
            // correction is not taken for a new edit, and a second failure is dropped so that the
            // selector is still restored below.
            const double shown = m_features->GetValue(onTime(n));
            const QSignalBlocker blocker(basicOnTimes()[n - 1]);
            basicOnTimes()[n - 1]->setValue(shown);
        } catch (const std::exception&) {
        }
        restorePatternSelectorVal();
        logError("Error in setting the channel out on time of flash pattern in Basic setup mode panel. Error: ", e);
    }
}

// The single box stands for all patterns: each offered entry receives the value, and its duration
// is read again while it is selected.
void FlashControllerWidget::onsb_OffDelayBasicChanged(double value)
{
    try {
        savePatternSelectorVal();
        for (const QString& entry : m_features->GetAvailableEnumEntries(kSelector)) {
            m_features->SetValue(kSelector, entry);
            m_features->SetValue(kOffDelay, value);
            configBasicFlashPatternDuration();
        }
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        restorePatternSelectorVal();
        logError("Error in setting the off delay values of all flash patterns in Basic setup mode panel. Error: ", e);
    }
}

void FlashControllerWidget::onCBFlashPatternBasicChanged(const QString& text)
{
    try {
        // Read from the camera before the write, because the combo box already shows the new
        // choice and cannot supply the old one. The handler below uses it to go back.
        m_previousNumberOfPatterns = PluginNumbers::toInt(m_features->GetValue(kNumberOfPattern));
        m_features->SetValue(kNumberOfPattern, text.toDouble());
        activateReqrdChannelOut(text.toInt());
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        {
            // Going back to the old number must not count as a new choice, or the slot would write
            // to the camera once more.
            const QSignalBlocker blocker(cb_numBscFlshPattern);
            cb_numBscFlshPattern->setCurrentText(QString::number(m_previousNumberOfPatterns));
        }
        logError("Error in setting the flash pattern value in basic setup mode panel. Error: ", e);
    }
}

void FlashControllerWidget::initPatternOnTimeBasicMode()
{
    savePatternSelectorVal();
    const SignalsBlocked blocked(basicOnTimes());
    try {
        // Box n takes the on-time of output n under pattern n, the diagonal of the grid that the
        // advanced panel shows in full. The signals are blocked because loading a value must not
        // set the other outputs to 0.
        forEachOfferedPattern([this](int n) {
            updateWidget4FeatureValueAndUpperBound(onTime(n), *m_features, basicOnTimes()[n - 1]);
        });
    } catch (const std::exception& e) {
        logError("Error in initializing the On-Time of channels in widgets for different LED flash patterns: Basic "
                 "Mode. Error: ",
                 e);
    }
}

// Saves the selector for forEachOfferedPattern, which restores it. The box of a pattern that the
// camera does not offer keeps the form's value.
void FlashControllerWidget::initPatternDurationBasicMode()
{
    savePatternSelectorVal();
    const SignalsBlocked blocked(basicDurations());
    try {
        forEachOfferedPattern([this](int n) { basicDurations()[n - 1]->setValue(m_features->GetValue(kDuration)); });
    } catch (const std::exception& e) {
        logError("Error in initializing the pattern duration time in widgets for different LED flash patterns. "
                 "Error: ",
                 e);
    }
}

void FlashControllerWidget::configBasicNumFlashPattern()
{
    try {
        const QString text = QString::number(m_features->GetValue(kNumberOfPattern), 'g', 6);
        // A number that is not in the list leaves both the combo box and the enabled outputs
        // unchanged.
        const int index = cb_numBscFlshPattern->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            {
                const QSignalBlocker blocker(cb_numBscFlshPattern);
                cb_numBscFlshPattern->setCurrentIndex(index);
            }
            // The slot that normally does this is blocked above, so the outputs are enabled from
            // here.
            activateReqrdChannelOut(text.toInt());
        }
    } catch (const std::exception& e) {
        logError("Error in configuring the number of flash controller value in combobox of basic panel. Error: ", e);
    }
}

void FlashControllerWidget::configPatternOffDelBasicMode()
{
    try {
        // Shows the off delay of the pattern selected at the moment. Unblocked, the slot would
        // copy it to all the other patterns.
        const QSignalBlocker blocker(sb_offDelayBasic);
        // The range comes from the camera, so that a longer off delay than
        // the form's shows as it is.
        updateWidget4FeatureValueAndUpperBound(kOffDelay, *m_features, sb_offDelayBasic);
    } catch (const std::exception& e) {
        restorePatternSelectorVal();
        logError("Error in updating channel's Pattern off delay value: Basic setup mode group. Error: ", e);
    }
}

// The panel has no place for output n under another pattern, so a change of output 2 while pattern
// 1 is selected is not shown. A value equal to the shown one emits no signal, so the write-back
// does not repeat itself.
void FlashControllerWidget::configBasicFlashOutOnTime(int n)
{
    try {
        const QString selected = m_features->GetStringValue(kSelector);
        const double value = m_features->GetValue(onTime(n));
        if (selected == pattern(n)) {
            // Not blocked: the slot writes the shown value back with the
            // other outputs of the pattern at 0.
            basicOnTimes()[n - 1]->setValue(value);
        }
    } catch (const std::exception& e) {
        logError(QString("Error in configuring the Channel %1 out-time value in widgets of Flash control: Basic panel. "
                         "Error: ")
                     .arg(n),
                 e);
    }
}

// ------------------------------------------------------------------ advanced setup mode

void FlashControllerWidget::onchk_enableAdvEnabled(bool on)
{
    try {
        if (on) {
            if (chk_enableBasic->isChecked()) {
                // Silent, because the basic slot would write 0 to the enable feature right before
                // the 1 below.
                const QSignalBlocker blocker(chk_enableBasic);
                chk_enableBasic->setChecked(false);
                ct_basicFlashSettings->setEnabled(false);
            }
            m_features->SetValue(kEnable, 1.0);
            ct_advFlashSettings->setEnabled(true);
            // As in the basic panel, this follows the enabling of the whole panel, and the
            // duration boxes stay display-only.
            for (QDoubleSpinBox* box : advancedDurations()) {
                box->setEnabled(false);
            }
            updateAllChannelElementsAdvMode();
        } else {
            m_features->SetValue(kEnable, 0.0);
            ct_advFlashSettings->setEnabled(false);
        }
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        logError("Error in enabling the Flash controller: Advanced setup mode group. Error: ", e);
    }
}

// Each column saves and restores the selector by itself, so the four calls do not depend on one
// another, and a failure in one is logged without stopping the next.
void FlashControllerWidget::updateAllChannelElementsAdvMode()
{
    updatePattern1Column();
    updatePattern2Column();
    updatePattern3Column();
    updatePattern4Column();
}

// Loads the four on-times of pattern p from the camera, but sends the off delay the other way,
// from the box to the camera. The boxes therefore have to hold real values before this may run in
// full.
void FlashControllerWidget::updatePatternColumn(int p)
{
    try {
        savePatternSelectorVal();
        // The cells' own slots save the selector again; the column puts back
        // the one it found.
        const QString found = m_savedPatternSelector;
        // A pattern the camera does not select would fill the column from
        // another pattern and give that one this column's off delay.
        if (!selectPattern(p)) {
            restorePatternSelectorVal();
            return;
        }
        for (int output = 1; output <= 4; ++output) {
            const double value = m_features->GetValue(onTime(output));
            // The cells are not blocked, so a changed one runs onTimeAdvChanged. That slot saves
            // and restores the selector around its write; as it finds pattern p selected, it
            // leaves p selected for the next read.
            advancedOnTimes(output)[p - 1]->setValue(value);
        }
        // While the widget is built the off-delay boxes are not loaded yet.
        if (!m_constructing) {
            m_features->SetValue(kOffDelay, advancedOffDelays()[p - 1]->value());
        }
        // Read after the off delay was written, so that the box shows the duration that results
        // from it.
        advancedDurations()[p - 1]->setValue(m_features->GetValue(kDuration));
        // By now the member may hold pattern p, saved by a cell's slot. Without the copy, the
        // restore would leave the selector on p instead of the entry found at the start.
        m_savedPatternSelector = found;
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        logError(QString("Error in updating the channel out time of flash pattern %1 in advanced setup mode. Error: ")
                     .arg(p),
                 e);
    }
}

// The column follows from the current selector, so callers that change a pattern call this before
// they restore it. An unknown entry shows nothing.
void FlashControllerWidget::configFlashPatternDuration()
{
    try {
        const int n = patternNumber(m_features->GetStringValue(kSelector));
        const double duration = m_features->GetValue(kDuration);
        if (n != 0) {
            advancedDurations()[n - 1]->setValue(duration);
        }
    } catch (const std::exception& e) {
        logError("Error in configuring the flash pattern duration value in widgets of Flash control: advanced panel. "
                 "Error: ",
                 e);
    }
}

// Common part of the sixteen advanced on-time slots. Unlike the basic one it writes a single
// output and leaves the other three of the pattern as they are, since here several outputs may
// share a pattern.
void FlashControllerWidget::onTimeAdvChanged(int output, int p, double value)
{
    try {
        savePatternSelectorVal();
        requirePattern(p);
        m_features->SetValue(onTime(output), value);
        configFlashPatternDuration();
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        restorePatternSelectorVal();
        logError("Error in setting the channel out on time of flash pattern in Advanced setup mode panel. Error: ", e);
    }
}

// Changes the off delay of pattern p alone, where the basic slot changes all of them, and then
// reads that pattern's duration again.
void FlashControllerWidget::offDelayAdvChanged(int p, double value)
{
    try {
        savePatternSelectorVal();
        requirePattern(p);
        m_features->SetValue(kOffDelay, value);
        configFlashPatternDuration();
        restorePatternSelectorVal();
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        restorePatternSelectorVal();
        logError("Error in setting the channel Off Delay time of flash pattern in Advanced setup mode panel. Error: ",
                 e);
    }
}

// Works like the basic slot on the same camera feature, but a number of patterns here enables
// whole columns instead of single outputs. The basic combo box follows at the next reported
// change.
void FlashControllerWidget::onCBFlashPatternAdvChanged(const QString& text)
{
    try {
        m_previousNumberOfPatterns = PluginNumbers::toInt(m_features->GetValue(kNumberOfPattern));
        m_features->SetValue(kNumberOfPattern, text.toDouble());
        activateReqrdPatterns(text.toInt());
    } catch (const std::exception& e) {
        displayErrorMessageBox();
        {
            const QSignalBlocker blocker(cb_numAdvFlshPattern);
            cb_numAdvFlshPattern->setCurrentText(QString::number(m_previousNumberOfPatterns));
        }
        logError("Error in setting the flash pattern value in Advanced setup mode panel. Error: ", e);
    }
}

void FlashControllerWidget::initPatternOnTimeAdvMode()
{
    savePatternSelectorVal();
    // One flat list of all cells, so that a single object can block them: output 1 fills indices 0
    // to 3, output 2 fills 4 to 7, and so on up to 15.
    std::array<QDoubleSpinBox*, 16> cells{};
    for (int output = 1; output <= 4; ++output) {
        const auto row = advancedOnTimes(output);
        std::copy(row.begin(), row.end(), cells.begin() + (output - 1) * 4);
    }
    const SignalsBlocked blocked(cells);
    try {
        forEachOfferedPattern([this](int p) {
            // The pattern is selected once and all four outputs are read under it, which takes
            // four selector changes instead of sixteen.
            for (int output = 1; output <= 4; ++output) {
                updateWidget4FeatureValueAndUpperBound(onTime(output), *m_features, advancedOnTimes(output)[p - 1]);
            }
        });
    } catch (const std::exception& e) {
        logError("Error in initializing the On-Time of all channels in widgets for different LED flash patterns. "
                 "Error: ",
                 e);
    }
}

void FlashControllerWidget::initPatternOffDelayAdvMode()
{
    savePatternSelectorVal();
    // Blocked, as each box would otherwise send its newly loaded value back and save the selector
    // inside the walk over the patterns.
    const SignalsBlocked blocked(advancedOffDelays());
    try {
        forEachOfferedPattern([this](int p) {
            // The range comes from the camera: a box that cut a longer off
            // delay to the form's maximum would write the cut value back.
            updateWidget4FeatureValueAndUpperBound(kOffDelay, *m_features, advancedOffDelays()[p - 1]);
        });
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError, exceptionText(e));
    }
}

void FlashControllerWidget::initPatternDurationAdvMode()
{
    savePatternSelectorVal();
    const SignalsBlocked blocked(advancedDurations());
    try {
        forEachOfferedPattern([this](int p) { advancedDurations()[p - 1]->setValue(m_features->GetValue(kDuration)); });
    } catch (const std::exception& e) {
        logError("Error in initializing the pattern duration time in widgets for different LED flash patterns. "
                 "Error: ",
                 e);
    }
}

void FlashControllerWidget::configAdvNumFlashPattern()
{
    try {
        const QString text = QString::number(m_features->GetValue(kNumberOfPattern), 'g', 6);
        // The text is formatted as in initNumFlashPatternCBs, so an exact match finds it; a number
        // outside the list changes nothing. The columns are enabled by hand because the slot is
        // blocked.
        const int index = cb_numAdvFlshPattern->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            {
                const QSignalBlocker blocker(cb_numAdvFlshPattern);
                cb_numAdvFlshPattern->setCurrentIndex(index);
            }
            activateReqrdPatterns(text.toInt());
        }
    } catch (const std::exception& e) {
        logError("Error in configuring the number of flash controller value in combobox of Flash control: advanced "
                 "panel. Error: ",
                 e);
    }
}

// The camera reports an off delay without saying whose it is, so the selector decides which column
// shows it. An entry outside the four patterns is ignored.
void FlashControllerWidget::configPatternOffDelAdvMode()
{
    try {
        const int n = patternNumber(m_features->GetStringValue(kSelector));
        const double offDelay = m_features->GetValue(kOffDelay);
        if (n != 0) {
            // Not blocked: the slot writes the shown value back.
            advancedOffDelays()[n - 1]->setValue(offDelay);
        }
    } catch (const std::exception& e) {
        logError("Error in updating channel's Pattern off delay value: Advanced setup mode group. Error: ", e);
    }
}

// The row comes from the changed feature and the column from the selector: output 3 with
// LedFlashPattern2 selected goes to sb_ch3Pattern2. The cell is not blocked, so a changed value
// passes through its slot and also brings the duration up to date.
void FlashControllerWidget::configAdvFlashOutOnTime(int output)
{
    try {
        const int n = patternNumber(m_features->GetStringValue(kSelector));
        const double value = m_features->GetValue(onTime(output));
        if (n != 0) {
            advancedOnTimes(output)[n - 1]->setValue(value);
        }
    } catch (const std::exception& e) {
        logError(QString("Error in configuring the Channel %1 out-time value in widgets of Flash control: advanced "
                         "panel. Error: ")
                     .arg(output),
                 e);
    }
}

// ------------------------------------------------------------------ refresh

void FlashControllerWidget::updateInit()
{
    // Handles the features reported as changed since the last refresh. The branches run in a fixed
    // order, and an exception that reaches this level skips the ones that remain.
    try {
        const auto changed = [this](const QString& name) { return m_changedFeatures.contains(name); };
        // Comes first because configLEDFlashEnable can check or clear the mode boxes, and the
        // branches below ask those boxes which panel to refresh.
        if (changed(kEnable)) {
            configLEDFlashEnable();
        }
        if (changed(kNumberOfPattern)) {
            // Both combo boxes are refreshed whatever the mode, so they agree when the user
            // changes over to the other panel.
            configBasicNumFlashPattern();
            configAdvNumFlashPattern();
        }
        if (changed(kTriggerSelector) || changed(kTriggerMode)) {
            configLEDFLashSeqTimeAccessibility();
        }
        if (changed(kSequenceTime)) {
            if (m_seqTimeBasic) {
                m_seqTimeBasic->update();
            }
            if (m_seqTimeAdv) {
                m_seqTimeAdv->update();
            }
            // Repeated after the views were updated, so that the rule about the line trigger has
            // the last word on whether the boxes are enabled.
            configLEDFLashSeqTimeAccessibility();
        }
        if (changed(kOffDelay)) {
            // The controller entry is refreshed in either mode; after it, only the panel in use
            // shows the off delay. With both modes off neither panel takes it, which also keeps
            // the unblocked advanced boxes from writing.
            configFlashControl();
            if (chk_enableAdv->isChecked()) {
                configPatternOffDelAdvMode();
            } else if (chk_enableBasic->isChecked()) {
                configPatternOffDelBasicMode();
            }
        }
        if (changed(kFrameControl)) {
            configLEDFlashFrameControl();
        }
        if (changed(kDuration)) {
            if (chk_enableAdv->isChecked()) {
                configFlashPatternDuration();
            } else if (chk_enableBasic->isChecked()) {
                configBasicFlashPatternDuration();
            }
        }
        // Only the outputs that changed are read. The advanced panel takes them into the selected
        // pattern's column, the basic one only where output and pattern have the same number.
        for (int n = 1; n <= 4; ++n) {
            if (!changed(onTime(n))) {
                continue;
            }
            if (chk_enableAdv->isChecked()) {
                configAdvFlashOutOnTime(n);
            } else if (chk_enableBasic->isChecked()) {
                configBasicFlashOutOnTime(n);
            }
        }
    } catch (const std::exception& e) {
        logError("Error in enabling the Flash controller: Advanced setup mode group. Error: ", e);
    }
}
