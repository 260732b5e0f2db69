/*
 * Binds Qt input widgets to camera features through views built on FeatureView. A user's edit goes
 * from the widget's change signal to a handler that writes the feature and compares SetValue's
 * answer with what was sent; on a difference or an exception it reads the feature back into the
 * widget. In the other direction, onInit, where it has work, prepares the widget with signals
 * blocked, and onUpdate refreshes it. The handlers capture the view but are tied to the widget, so
 * each view cuts its connection in its destructor: a widget outliving its view would otherwise
 * call a destroyed object.
 */
#include "FeatureControls.h"

#include "DeviceErrorNotifier.h"
#include "FeatureManager.h"
#include "NumberConversion.h"
#include "PluginLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cmath>
#include <cstdint>
#include <limits>

using PluginNumbers::toInt;

namespace {

void logError(const QString& text) { PluginLog::Log(PlugInHostLogError, text); }

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Writes a spin box's new value to its feature; when the camera takes
// another value (or none), the box shows what the camera holds.
void writeIntegerValue(FeatureManager& manager, const QString& feature, QSpinBox* box, int value)
{
    // A double holds each int exactly, so the comparison with == below is reliable.
    const double written = value;
    try {
        if (manager.SetValue(feature, written) == written) {
            return;
        }
    } catch (const std::exception& e) {
        logError(failedWriteText(feature, QString::number(value), what(e)));
    }
    try {
        // Reached after a differing answer as well as after an exception. Setting the box emits
        // valueChanged again and re-enters this function: if 7 is sent and the camera holds 6, the
        // box goes to 6, 6 is written, and the matching answer ends the chain.
        box->setValue(toInt(manager.GetValue(feature)));
    } catch (const std::exception& e) {
        // "AGAIN " marks the failed read-back, to tell it from the failed write logged before it.
        // The box keeps the user's value.
        logError("AGAIN " + failedWriteText(feature, QString::number(value), what(e)));
    }
}

// Keeps the value-carrying spin box of a LogSpinBox laid over the spin box it
// belongs to, so that the user sees and edits that one.
class OverlayFollower : public QObject {
public:
    // The overlay is the parent, so the follower is deleted with it and needs no other owner. Qt
    // then drops it from the base's event filters by itself.
    OverlayFollower(QWidget* overlay, QWidget* base) : QObject(overlay), m_overlay(overlay)
    {
        base->installEventFilter(this);
        // Uses rect() and not geometry(), because the overlay is a child of the base and its
        // coordinates start at the base's corner. For the same reason a move of the base needs no
        // handling, only a resize.
        m_overlay->setGeometry(base->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            m_overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        // Returning false passes the event on; the base still has to process its own resize.
        return false;
    }

private:
    QWidget* m_overlay;
};

} // namespace

// ------------------------------------------------------------------ customSpinBox

customSpinBox::customSpinBox(QWidget* parent) : QSpinBox(parent) {}

// Steps by doubling and halving in place of the single step: up from 8 gives 16, down gives 4, and
// 5 goes down to 2 since the division drops the remainder. Other step counts, such as the 10 of a
// page key, do nothing.
void customSpinBox::stepBy(int steps)
{
    try {
        // Doubled in 64 bits because 1500000000 * 2 does not fit an int. setValue then limits the
        // result to the box's range.
        const int64_t current = value();
        if (steps == 1) {
            setValue(PluginNumbers::saturatingCast<int>(static_cast<double>(current * 2)));
        } else if (steps == -1) {
            setValue(static_cast<int>(current / 2));
        }
    } catch (const std::exception&) {
    }
}

// ------------------------------------------------------------------ SpinBox

SpinBox::SpinBox(QSpinBox* spinBox, FeatureManager& featureManager, const QString& feature,
                 std::vector<QWidget*> companionWidgets, bool disabled, bool hideWhenNotAvailable)
    : FeatureView(spinBox, featureManager, feature, std::move(companionWidgets), disabled, hideWhenNotAvailable),
      m_spinBox(spinBox)
{
    // Without tracking, typing 120 sends one valueChanged when the entry is finished, and not a
    // write to the camera for 1, 12 and 120.
    m_spinBox->setKeyboardTracking(false);
    // The direct connection runs the handler inside setValue, before it returns. A QSignalBlocker
    // around a setter therefore reliably keeps that setter from writing to the camera.
    m_connection = QObject::connect(
        m_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), m_spinBox, [this](int value) { onValueChanged(value); },
        Qt::DirectConnection);
}

SpinBox::~SpinBox() { QObject::disconnect(m_connection); }

void SpinBox::onValueChanged(int value)
{
    writeIntegerValue(m_featureManager, m_feature, m_spinBox, value);
}

void SpinBox::onInit()
{
    // Narrowing the range can move the current value and emit valueChanged, which would write a
    // mere by-product of the set-up to the camera.
    const QSignalBlocker blocker(m_spinBox);
    try {
        double min = 0, max = 0, increment = 0;
        const double value = m_featureManager.GetValueRangeIncrement(m_feature, &min, &max, &increment);
        // The range comes before the value, since setValue clamps to the range in force. With the
        // old maximum of 99, a value of 500 would end as 99.
        m_spinBox->setMinimum(toInt(min));
        m_spinBox->setMaximum(toInt(max));
        // A feature without a grid gives no usable increment, so the arrows then step by 1.
        m_spinBox->setSingleStep(FeatureManager::HasGrid(increment) ? toInt(increment) : 1);
        // An out-of-range value is logged and not set, as setValue would clamp it and show a
        // number the camera does not hold.
        if (value >= min && value <= max) {
            m_spinBox->setValue(toInt(value));
        } else {
            logError("The value is not in range!");
        }
    } catch (const std::exception& e) {
        logError("Failed to init feature UI element: " + m_feature + " Err: " + what(e));
    }
}

void SpinBox::onUpdate()
{
    // A disabled box is passed over entirely: neither its value nor its enabled state is refreshed
    // here.
    if (!m_spinBox->isEnabled()) {
        return;
    }
    try {
        m_spinBox->setEnabled(m_featureManager.GetIsFeatureWritable(m_feature));
        // Signals are not blocked here, so a value that differs from the box's also runs
        // onValueChanged.
        m_spinBox->setValue(toInt(m_featureManager.GetValue(m_feature)));
    } catch (const std::exception& e) {
        logError("Failed to update value of feature UI element: " + m_feature + " Err: " + what(e));
    }
}

// ------------------------------------------------------------------ LogSpinBox

LogSpinBox::LogSpinBox(QSpinBox* spinBox, FeatureManager& featureManager, const QString& feature,
                       std::vector<QWidget*> companionWidgets, bool disabled, bool hideWhenNotAvailable)
    : FeatureView(spinBox, featureManager, feature, std::move(companionWidgets), disabled, hideWhenNotAvailable),
      m_spinBox(new customSpinBox(spinBox))
{
    // Laid over the given spin box, which keeps its own range and value.
    new OverlayFollower(m_spinBox, spinBox);
    // Focus given to the covered spin box, by code or by the tab key, goes to the overlay, which
    // is the one that takes input.
    spinBox->setFocusProxy(m_spinBox);
    m_spinBox->setKeyboardTracking(false);
    m_connection = QObject::connect(
        m_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), m_spinBox, [this](int value) { onValueChanged(value); },
        Qt::DirectConnection);
}

// The overlay belongs to the given spin box and is not deleted here, so it can still emit signals
// after this view has gone.
LogSpinBox::~LogSpinBox() { QObject::disconnect(m_connection); }

void LogSpinBox::onValueChanged(int value)
{
    // Passes the overlay, not the given spin box, so a value read back appears where the user
    // edits.
    writeIntegerValue(m_featureManager, m_feature, m_spinBox, value);
}

void LogSpinBox::onInit()
{
    const QSignalBlocker blocker(m_spinBox);
    try {
        double min = 0, max = 0, increment = 0;
        const double value = m_featureManager.GetValueRangeIncrement(m_feature, &min, &max, &increment);
        m_spinBox->setMinimum(toInt(min));
        m_spinBox->setMaximum(toInt(max));
        m_spinBox->setSingleStep(FeatureManager::HasGrid(increment) ? toInt(increment) : 1);
        // Unlike SpinBox, it makes no range check: with a minimum of 1, a value of 0 is clamped
        // and shown as 1.
        m_spinBox->setValue(toInt(value));
    } catch (const std::exception& e) {
        logError("Failed to init feature UI element: " + m_feature + " Err: " + what(e));
    }
}

void LogSpinBox::onUpdate()
{
    // Outside the own handler: a failure here ends the owner's update().
    m_spinBox->setEnabled(m_featureManager.GetIsFeatureWritable(m_feature));
    try {
        // The value is read only for a writable feature; otherwise the box keeps the number it
        // last showed.
        if (m_spinBox->isEnabled()) {
            m_spinBox->setValue(toInt(m_featureManager.GetValue(m_feature)));
        }
    } catch (const std::exception& e) {
        logError("Failed to update value of feature UI element: " + m_feature + " Err: " + what(e));
    }
}

// ------------------------------------------------------------------ DoubleSpinBox

DoubleSpinBox::DoubleSpinBox(QDoubleSpinBox* spinBox, FeatureManager& featureManager, const QString& feature,
                             std::vector<QWidget*> companionWidgets, bool disabled, double defaultStep, int power)
    : FeatureView(spinBox, featureManager, feature, std::move(companionWidgets), disabled, true),
      m_spinBox(spinBox),
      m_defaultStep(defaultStep),
      m_power(power)
{
    m_spinBox->setKeyboardTracking(false);
    m_connection = QObject::connect(
        m_spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_spinBox,
        [this](double value) { onValueChanged(value); }, Qt::DirectConnection);
}

DoubleSpinBox::~DoubleSpinBox() { QObject::disconnect(m_connection); }

// The scale between the two sides: the box shows the camera's value times 10 to the power m_power.
// With a power of 3, a feature at 0.25 shows as 250, and 300 typed in the box is written as 0.3.
double DoubleSpinBox::factor() const { return std::pow(10.0, m_power); }

void DoubleSpinBox::onValueChanged(double value)
{
    // Values set by code while the user is elsewhere are not written.
    if (!m_spinBox->hasFocus()) {
        return;
    }
    // Dividing undoes the factor that onInit and onUpdate multiply by; the three must stay in
    // step. The camera's answer is compared in its own unit, before any scaling.
    const double written = value / factor();
    try {
        if (m_featureManager.SetValue(m_feature, written) == written) {
            return;
        }
    } catch (const std::exception& e) {
        logError(failedWriteText(m_feature, QString::number(written, 'g', 6), what(e)));
    }
    try {
        // The box has focus at this point, so a changed number passes the focus check and is
        // written once more.
        m_spinBox->setValue(m_featureManager.GetValue(m_feature) * factor());
    } catch (const std::exception& e) {
        logError("AGAIN " + failedWriteText(m_feature, QString::number(written, 'g', 6), what(e)));
    }
}

void DoubleSpinBox::onInit()
{
    const QSignalBlocker blocker(m_spinBox);
    try {
        double min = 0, max = 0, increment = 0;
        const double value = m_featureManager.GetValueRangeIncrement(m_feature, &min, &max, &increment);
        m_spinBox->setMinimum(min * factor());
        m_spinBox->setMaximum(max * factor());
        // m_defaultStep is in the camera's unit like the increment, so both are scaled: a default
        // of 0.01 with a power of 3 gives steps of 10 in the box.
        m_spinBox->setSingleStep((FeatureManager::HasGrid(increment) ? increment : m_defaultStep) * factor());
        m_spinBox->setValue(value * factor());
    } catch (const std::exception& e) {
        logError("Failed to init feature UI element: " + m_feature + " Err: " + what(e));
    }
}

void DoubleSpinBox::onUpdate()
{
    try {
        m_spinBox->setEnabled(!m_disabled && m_featureManager.GetIsFeatureWritable(m_feature));
        // Without focus on the box, onValueChanged returns at once and this refresh writes nothing
        // back.
        m_spinBox->setValue(m_featureManager.GetValue(m_feature) * factor());
    } catch (const std::exception& e) {
        logError("Failed to update value of feature UI element: " + m_feature + " Err: " + what(e));
    }
}

// ------------------------------------------------------------------ LineEdit

LineEdit::LineEdit(QLineEdit* lineEdit, FeatureManager& featureManager, const QString& feature,
                   std::function<QString()> valueGetter, std::vector<QWidget*> companionWidgets, bool disabled)
    : FeatureView(lineEdit, featureManager, feature, std::move(companionWidgets), disabled, true),
      m_lineEdit(lineEdit),
      m_valueGetter(std::move(valueGetter))
{
    // The delegating constructor passes an empty function to get the built-in getter. Calling an
    // empty std::function would throw.
    if (!m_valueGetter) {
        m_valueGetter = [this] { return defaultValueGetter(); };
    }
    m_connection = QObject::connect(
        m_lineEdit, &QLineEdit::textChanged, m_lineEdit, [this](const QString& text) { onTextChanged(text); },
        Qt::DirectConnection);
}

LineEdit::LineEdit(QLineEdit* lineEdit, FeatureManager& featureManager, const QString& feature,
                   std::vector<QWidget*> companionWidgets, bool disabled)
    : LineEdit(lineEdit, featureManager, feature, std::function<QString()>(), std::move(companionWidgets), disabled)
{
}

LineEdit::~LineEdit() { QObject::disconnect(m_connection); }

// Turns the feature's value into text according to its data type. A failed read is logged here and
// gives an empty text, so callers using this getter see no exception.
QString LineEdit::defaultValueGetter() const
{
    const QSignalBlocker blocker(m_lineEdit);
    try {
        switch (m_featureManager.GetDataType(m_feature)) {
        case KYR::KYR_STRING_TYPE:
        case KYR::KYR_ENUMERATION_TYPE:
            return m_featureManager.GetStringValue(m_feature);
        case KYR::KYR_FLOAT_TYPE:
            // Six significant digits: 0.123456789 becomes "0.123457" and 1234567 becomes
            // "1.23457e+06".
            return QString::number(m_featureManager.GetValue(m_feature), 'g', 6);
        case KYR::KYR_BOOLEAN_TYPE:
            return m_featureManager.GetValue(m_feature) > 0 ? "On" : "Off";
        default:
            // Going through a 64-bit integer prints all digits: 12345678 stays "12345678", where
            // the float format above would give "1.23457e+07".
            return QString::number(static_cast<qlonglong>(PluginNumbers::toInt64(m_featureManager.GetValue(m_feature))));
        }
    } catch (const std::exception& e) {
        logError("Failed to init feature UI element: " + m_feature + " Err: " + what(e));
        return QString();
    }
}

void LineEdit::setCurrentValue()
{
    // setText emits textChanged when the text differs; unblocked, showing a value would write it
    // straight back to the feature.
    const QSignalBlocker blocker(m_lineEdit);
    // A getter supplied by the owner may throw. The text and the enabled state then stay as they
    // were and the exception goes to the caller.
    m_lineEdit->setText(m_valueGetter());
    m_lineEdit->setEnabled(!m_disabled);
}

// textChanged comes with each edit, so the feature is written at each keystroke and not only when
// the entry is finished. When the answer differs, the getter's text replaces what was typed.
void LineEdit::onTextChanged(const QString& text)
{
    try {
        if (m_featureManager.SetValue(m_feature, text) == text) {
            return;
        }
    } catch (const std::exception& e) {
        logError(failedWriteText(m_feature, text, what(e)));
    }
    try {
        setCurrentValue();
    } catch (const std::exception& e) {
        // A getter of the owner's that fails must not reach Qt's dispatch.
        logError("AGAIN " + failedWriteText(m_feature, text, what(e)));
    }
}

// Nothing to prepare, as a line edit has no range or entry list; onUpdate supplies the text.
void LineEdit::onInit() {}

// Has no handler of its own, so an exception from an owner's getter passes through to the caller.
void LineEdit::onUpdate() { setCurrentValue(); }

// ------------------------------------------------------------------ ComboBox

ComboBox::ComboBox(QComboBox* comboBox, FeatureManager& featureManager, const QString& feature,
                   std::vector<QWidget*> companionWidgets, bool disabled)
    : FeatureView(comboBox, featureManager, feature, std::move(companionWidgets), disabled, true),
      m_comboBox(comboBox)
{
    try {
        // m_entries maps entry names to the texts shown. It is loaded before the signal is
        // connected because the handler looks entries up in it.
        m_entries = m_featureManager.GetAvailableEnumEntriesWithDisplayName(m_feature);
    } catch (const std::exception& e) {
        logError("Error on getting available num entries with display name from feature" + m_feature +
                 " Err: " + what(e));
    }
    m_connection = QObject::connect(
        m_comboBox, &QComboBox::currentTextChanged, m_comboBox,
        [this](const QString& text) { onCurrentTextChanged(text); }, Qt::DirectConnection);
}

ComboBox::~ComboBox() { QObject::disconnect(m_connection); }

void ComboBox::onCurrentTextChanged(const QString& text)
{
    // The first entry, in entry-name order, that shows this text.
    QString entry;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (it.value() == text) {
            entry = it.key();
            break;
        }
    }
    try {
        if (m_featureManager.SetValue(m_feature, entry) == entry) {
            return;
        }
    } catch (const std::exception& e) {
        logError(failedWriteText(m_feature, entry, what(e)));
    }
    // Reached after an exception and also when the camera answers with another entry, so both are
    // brought to the user's notice.
    DeviceErrorNotifier::Warning(m_featureManager, m_feature, QString());
    try {
        // The feature holds the entry name while the box lists display texts, so the name is
        // translated back. If the selection moves, this handler runs again with the camera's own
        // entry.
        m_comboBox->setCurrentText(m_entries.value(m_featureManager.GetStringValue(m_feature)));
    } catch (const std::exception& e) {
        logError(failedWriteText(m_feature, entry, what(e)));
    }
}

void ComboBox::onInit()
{
    // The first item added to an empty combo box becomes current and emits currentTextChanged.
    // Unblocked, filling the list would write the first entry to the camera.
    const QSignalBlocker blocker(m_comboBox);
    try {
        // Cleared before the query, so the list stays empty when the query fails instead of
        // offering outdated entries.
        m_comboBox->clear();
        m_entries = m_featureManager.GetAvailableEnumEntriesWithDisplayName(m_feature);
        for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
            m_comboBox->addItem(it.value());
        }
    } catch (const std::exception& e) {
        logError("Failed to init feature ui element: " + m_feature + " Err: " + what(e));
    }
}

void ComboBox::onUpdate()
{
    try {
        m_comboBox->setEnabled(!m_disabled && m_featureManager.GetIsFeatureWritable(m_feature));
        // Filling the list leaves its first item selected; this call moves the selection to the
        // camera's entry. Signals are live, so such a move also runs the handler.
        m_comboBox->setCurrentText(m_entries.value(m_featureManager.GetStringValue(m_feature)));
    } catch (const std::exception& e) {
        logError("Failed to update value of feature UI element: " + m_feature + " Err: " + what(e));
    }
}

// ------------------------------------------------------------------ CheckBox

CheckBox::CheckBox(QCheckBox* checkBox, FeatureManager& featureManager, const QString& feature,
                   std::vector<QWidget*> companionWidgets, bool disabled, const QString& text,
                   bool hideWhenNotAvailable)
    : FeatureView(checkBox, featureManager, feature, std::move(companionWidgets), disabled, hideWhenNotAvailable),
      m_checkBox(checkBox)
{
    m_connection = QObject::connect(
        m_checkBox, &QCheckBox::stateChanged, m_checkBox, [this](int state) { onStateChanged(state); },
        Qt::DirectConnection);
    m_checkBox->setText(text);
}

CheckBox::~CheckBox() { QObject::disconnect(m_connection); }

// Changes the box only, but emits stateChanged if the state differs, so callers that must not
// trigger a write block signals first. Read errors are left to the caller.
void CheckBox::showDeviceState()
{
    // A value that is not a number counts as set.
    m_checkBox->setCheckState(m_featureManager.GetValue(m_feature) != 0 ? Qt::Checked : Qt::Unchecked);
}

void CheckBox::onStateChanged(int state)
{
    // Qt reports a ticked box as 2, not 1, so 2.0 is sent. If the answer is 1, the comparison
    // fails and showDeviceState reads the feature; as nonzero counts as ticked, the box stays as
    // it is and no further signal follows.
    const double written = state;
    try {
        if (m_featureManager.SetValue(m_feature, written) == written) {
            return;
        }
    } catch (const std::exception& e) {
        logError(failedWriteText(m_feature, QString::number(state), what(e)));
    }
    try {
        showDeviceState();
    } catch (const std::exception& e) {
        logError("AGAIN " + failedWriteText(m_feature, QString::number(state), what(e)));
    }
}

void CheckBox::onInit()
{
    // Showing the initial state must not count as a click, which would write it to the feature.
    const QSignalBlocker blocker(m_checkBox);
    try {
        showDeviceState();
    } catch (const std::exception& e) {
        logError("Failed to init feature UI element: " + m_feature + " Err: " + what(e));
    }
}

void CheckBox::onUpdate()
{
    // As in SpinBox, a disabled box keeps both its tick and its enabled state.
    if (!m_checkBox->isEnabled()) {
        return;
    }
    try {
        // Comes before the read, so if reading the value fails the box still has the right enabled
        // state and only the tick is outdated.
        m_checkBox->setEnabled(m_featureManager.GetIsFeatureWritable(m_feature));
        showDeviceState();
    } catch (const std::exception& e) {
        logError("Failed to update value of feature UI element: " + m_feature + " Err: " + what(e));
    }
}
