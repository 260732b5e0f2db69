/*
 * Shows a camera's colour matrix with offsets and its three grey gains, and writes the user's
 * changes back. The camera features work like an address: one selector names the transformation,
 * another the coefficient, and the value feature then means that coefficient. Methods share these
 * selectors, so a selection has to precede the read or write that depends on it. The constructor
 * sets ranges, connects signals and then loads values with signals blocked; later, updateInit
 * brings the switches and multiplier labels in line with changed features.
 */
#include "ColorWidget.h"

#include "FeatureControls.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QString kSelector = QStringLiteral("ColorTransformationSelector");
const QString kEnable = QStringLiteral("ColorTransformationEnable");
const QString kValueSelector = QStringLiteral("ColorTransformationValueSelector");
const QString kValue = QStringLiteral("ColorTransformationValue");
const QString kPixelFormat = QStringLiteral("PixelFormat");
// Compared case-sensitively with what the camera gives back, so the small "to" in these entries
// matters.
const QString kColorToColor = QStringLiteral("ColortoColor");
const QString kColorToGrey = QStringLiteral("ColortoGrey");

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

ColorWidget::ColorWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                         QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_features(std::make_unique<FeatureManager>(features)),
      m_host(host)
{
    setupUi(this);
    // At least 20 pixels wide, and never narrower than its text.
    label_6->setMinimumWidth(std::max(label_6->minimumWidth(), label_6->minimumSizeHint().width()));
    m_requiredFeatures = QStringList{kEnable, kValue, kPixelFormat};
    // Ranges must be in place before the values are loaded, because a spin box clamps what it is
    // given: with a minimum of 0, a gain of -0.5 would show as 0.
    setupUIInternal();
    initTransformColor();
    initTransformGrey();
}

// Defaulted here, where FeatureManager is a complete type, as the unique_ptr needs in order to
// delete it.
ColorWidget::~ColorWidget() = default;

void ColorWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

void ColorWidget::select(const QString& selector, const QString& entry)
{
    // A refused entry leaves the selector on another transformation or
    // coefficient, which must not be read or written instead.
    const QString held = m_features->SetValue(selector, entry);
    // SetValue returns the entry held after the attempt, so a difference means refusal. The
    // exception ends the caller's sequence before it touches a value; the callers' try blocks log
    // it.
    if (held != entry) {
        throw KYR::InvalidValueException("Feature " + selector.toStdString() + " did not take the entry " +
                                         entry.toStdString() + " (it holds " + held.toStdString() + ")");
    }
}

std::vector<std::pair<QString, QDoubleSpinBox*>> ColorWidget::colourBoxes() const
{
    return {{"Gain00", dsb_gain00},      {"Gain01", dsb_gain01},      {"Gain02", dsb_gain02},
            {"Gain10", dsb_gain10},      {"Gain11", dsb_gain11},      {"Gain12", dsb_gain12},
            {"Gain20", dsb_gain20},      {"Gain21", dsb_gain21},      {"Gain22", dsb_gain22},
            {"Offset0", dsb_gainoffset0}, {"Offset1", dsb_gainoffset1}, {"Offset2", dsb_gainoffset2}};
}

std::vector<std::pair<QString, QDoubleSpinBox*>> ColorWidget::greyBoxes() const
{
    return {{"Gain0", dsb_gain0}, {"Gain1", dsb_gain1}, {"Gain2", dsb_gain2}};
}

// ------------------------------------------------------------------ construction

void ColorWidget::readRange(double fallbackStep, double& minimum, double& maximum, double& step)
{
    // The framework's control puts the feature's range and step into a
    // spin box; a scratch one serves to read them.
    QDoubleSpinBox scratch;
    // The view is declared after the scratch box it points to, so it is destroyed first. The range
    // read belongs to whichever coefficient is selected at this moment.
    DoubleSpinBox view(&scratch, *m_features, kValue, std::vector<QWidget*>{}, false, fallbackStep, 0);
    view.init();
    minimum = scratch.minimum();
    maximum = scratch.maximum();
    step = scratch.singleStep();
}

void ColorWidget::setRange(const std::vector<QDoubleSpinBox*>& boxes, double minimum, double maximum, double step)
{
    for (QDoubleSpinBox* box : boxes) {
        box->setMaximum(maximum);
        box->setMinimum(minimum);
        box->setSingleStep(step);
    }
}

// Returns false when the camera refuses either entry, and the boxes then keep the range they had.
// Both selectors are left moved, so the caller has to save and restore them.
bool ColorWidget::readGroupRange(const QString& transformation, const QString& entry, double fallbackStep,
                                const std::vector<QDoubleSpinBox*>& boxes)
{
    // Ranges differ by kind of coefficient, and a camera may offer a
    // coefficient under its own transformation only: the range is read under
    // a coefficient of the group itself.
    if (m_features->SetValue(kSelector, transformation) != transformation ||
        m_features->SetValue(kValueSelector, entry) != entry) {
        return false;
    }
    double minimum = 0, maximum = 0, step = 0;
    readRange(fallbackStep, minimum, maximum, step);
    setRange(boxes, minimum, maximum, step);
    return true;
}

void ColorWidget::setupUIInternal()
{
    try {
        const QString savedValue = m_features->GetStringValue(kValueSelector);
        const QString savedTransformation = m_features->GetStringValue(kSelector);
        readGroupRange(kColorToColor, "Gain00", 0.1,
                       {dsb_gain00, dsb_gain01, dsb_gain02, dsb_gain10, dsb_gain11, dsb_gain12, dsb_gain20,
                        dsb_gain21, dsb_gain22});
        readGroupRange(kColorToColor, "Offset0", 0.05, {dsb_gainoffset0, dsb_gainoffset1, dsb_gainoffset2});
        readGroupRange(kColorToGrey, "Gain0", 0.1, {dsb_gain0, dsb_gain1, dsb_gain2});
        // The transformation goes back first, because a coefficient may exist only under its own
        // one: after the grey range is read, a saved Gain11 could be refused while ColortoGrey is
        // still selected.
        m_features->SetValue(kSelector, savedTransformation);
        m_features->SetValue(kValueSelector, savedValue);
        connect(chb_colorCorrectionEnable, &QCheckBox::stateChanged, this,
                [this](int state) { onColorTransformationColorEnableChanged(state != Qt::Unchecked); });

        connect(chb_colorToGrayEnable, &QCheckBox::stateChanged, this,
                [this](int state) { onColorTransformationGrayEnableChanged(state != Qt::Unchecked); });

        // Connected after the ranges are set, since a new range can move a box's value and emit
        // valueChanged, which would run a handler without any change by the user.
        connectSignals();
        ConfigureBitMultiplier();
    } catch (const std::exception& e) {
        logError("Error in initializing the \"Color\" plugin widget" + what(e));
    }
}

void ColorWidget::connectSignals()
{
    // qOverload names the double version of valueChanged, which has a text overload in some Qt
    // versions. With this as context, the connections end with the widget.
    const auto bind = [this](QDoubleSpinBox* box, void (ColorWidget::*handler)(double)) {
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, handler](double value) { (this->*handler)(value); });
    };
    bind(dsb_gain00, &ColorWidget::onGain00Changed);
    bind(dsb_gain01, &ColorWidget::onGain01Changed);
    bind(dsb_gain02, &ColorWidget::onGain02Changed);
    bind(dsb_gain10, &ColorWidget::onGain10Changed);
    bind(dsb_gain11, &ColorWidget::onGain11Changed);
    bind(dsb_gain12, &ColorWidget::onGain12Changed);
    bind(dsb_gain20, &ColorWidget::onGain20Changed);
    bind(dsb_gain21, &ColorWidget::onGain21Changed);
    bind(dsb_gain22, &ColorWidget::onGain22Changed);
    bind(dsb_gainoffset0, &ColorWidget::onGainOffset0Changed);
    bind(dsb_gainoffset1, &ColorWidget::onGainOffset1Changed);
    bind(dsb_gainoffset2, &ColorWidget::onGainOffset2Changed);
    bind(dsb_gain0, &ColorWidget::onGain0Changed);
    bind(dsb_gain1, &ColorWidget::onGain1Changed);
    bind(dsb_gain2, &ColorWidget::onGain2Changed);
}

void ColorWidget::readCoefficients(const QString& transformation,
                                   const std::vector<std::pair<QString, QDoubleSpinBox*>>& boxes)
{
    // Without the blockers, setValue would run the change handlers in the middle of the loop,
    // although the values come from the camera. They last until the function exits, also by an
    // exception.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (const auto& box : boxes) {
        blockers.push_back(std::make_unique<QSignalBlocker>(box.second));
    }
    select(kSelector, transformation);
    for (const auto& box : boxes) {
        // Each value is read right after its own entry is selected. The selectors are not put
        // back, so they stay on the last pair in the list.
        select(kValueSelector, box.first);
        box.second->setValue(m_features->GetValue(kValue));
    }
}

void ColorWidget::initTransformColor()
{
    try {
        readCoefficients(kColorToColor, colourBoxes());
    } catch (const std::exception& e) {
        logError("Error in setting Color transformation gain values in widget" + what(e));
    }
}

void ColorWidget::initTransformGrey()
{
    // Caught separately from the colour values, so a failure in one group does not keep the other
    // from loading.
    try {
        readCoefficients(kColorToGrey, greyBoxes());
    } catch (const std::exception& e) {
        logError("Error in setting Gray transformation gain values in widget" + what(e));
    }
}

// ------------------------------------------------------------------ the user's changes

void ColorWidget::onColorTransformationColorEnableChanged(bool enable)
{
    try {
        if (enable) {
            // Only one transformation runs: the grey one goes off first.
            chb_colorToGrayEnable->setChecked(false);
            // Must follow the unticking above: if the grey box was ticked, its handler runs inside
            // setChecked, selects ColortoGrey and writes 0 there. Without this selection, the 1
            // below would switch grey on again.
            select(kSelector, kColorToColor);
            m_features->SetValue(kEnable, 1.0);
            // Comes last, so the boxes open for editing only once the camera calls have gone
            // through without an exception.
            gb_ColorTransform->setEnabled(true);
        } else {
            gb_ColorTransform->setEnabled(false);
            select(kSelector, kColorToColor);
            m_features->SetValue(kEnable, 0.0);
        }
    } catch (const std::exception& e) {
        logError("Error in setting \"ColorTransform\" to \"ColorToColor\" and using the transforamtion" + what(e));
    }
}

void ColorWidget::onColorTransformationGrayEnableChanged(bool enable)
{
    try {
        if (enable) {
            // This runs the colour handler with enable false, a branch that touches no check box,
            // so the two handlers cannot call each other endlessly. Going from colour to grey thus
            // writes 0 under ColortoColor, then 1 under ColortoGrey.
            chb_colorCorrectionEnable->setChecked(false);
            select(kSelector, kColorToGrey);
            m_features->SetValue(kEnable, 1.0);
            gb_GrayTransform->setEnabled(true);
        } else {
            gb_GrayTransform->setEnabled(false);
            select(kSelector, kColorToGrey);
            m_features->SetValue(kEnable, 0.0);
        }
    } catch (const std::exception& e) {
        logError("Error in setting \"ColorTransform\" to \"ColortoGrey\" and using the transforamtion" + what(e));
    }
}

void ColorWidget::writeCoefficient(const QString& entry, double value)
{
    try {
        // The transformation is the one whose group is enabled: its check
        // box selected it.
        select(kValueSelector, entry);
        // Reached only if the entry was accepted; otherwise the value would land in another
        // coefficient.
        m_features->SetValue(kValue, value);
    } catch (const std::exception& e) {
        logError("Error in setting the Color transforamtion " + entry + " value." + what(e));
    }
}

// ------------------------------------------------------------------ refreshes

void ColorWidget::ConfigureBitMultiplier()
{
    try {
        // 1023 is the largest 10-bit value and 255 the largest 8-bit one; every format other than
        // RGB10p32 shows 255.
        const QString multiplier =
            m_features->GetStringValue(kPixelFormat) == "RGB10p32" ? QStringLiteral("1023") : QStringLiteral("255");
        lbl_bimultiplierR->setText(multiplier);
        lbl_bitMultiplierB->setText(multiplier);
        lbl_bitmultiplierG->setText(multiplier);
    } catch (const std::exception& e) {
        logError("Error in updating the bit multiplier values of the Color transformation matrix in widget" +
                 what(e));
    }
}

void ColorWidget::ConfigureColorTransformationEnable()
{
    try {
        // The check boxes' handlers run on a change and write the switch again.
        const QString transformation = m_features->GetStringValue(kSelector);
        // The enable feature speaks for the selected transformation alone, so only that check box
        // is updated; with any other selector entry both stay as they are.
        if (transformation == kColorToGrey) {
            // Setting the state a box already has emits nothing, so a refresh that follows the
            // widget's own write does not start another one.
            chb_colorToGrayEnable->setChecked(m_features->GetValue(kEnable) != 0);
        } else if (transformation == kColorToColor) {
            chb_colorCorrectionEnable->setChecked(m_features->GetValue(kEnable) != 0);
        }
    } catch (const std::exception& e) {
        logError("Error in updating the Color transforamtion enable value in widget" + what(e));
    }
}

// Both checks can apply in one refresh. Coefficient values and ranges are not read again here.
void ColorWidget::updateInit()
{
    if (m_changedFeatures.contains(kEnable)) {
        ConfigureColorTransformationEnable();
    }
    if (m_changedFeatures.contains(kPixelFormat)) {
        ConfigureBitMultiplier();
    }
}
