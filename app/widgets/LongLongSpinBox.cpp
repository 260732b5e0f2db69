/*
 * Keeps the value apart from the text: typing alters the line edit, while m_value moves only in
 * setValue(). When an edit ends, onEditingFinished() parses the text, has fixup() replace what
 * cannot be used, and passes the result to setValue(); the arrows arrive there through stepBy().
 * The range starts as 0 to 0, so it has to be set before setValue() accepts another number.
 */
#include "widgets/LongLongSpinBox.h"

#include "widgets/SpinBoxSupport.h"
#include "widgets/SpinBoxTextStart.h"

#include <QLineEdit>

#include <algorithm>

LongLongSpinBox::LongLongSpinBox(QWidget* parent)
    : QAbstractSpinBox(parent),
      m_textStart(new SpinBoxTextStart(this, lineEdit(), [this] { return std::make_pair(0, static_cast<int>(m_suffix.size())); }))
{
    connect(this, &QAbstractSpinBox::editingFinished, this, &LongLongSpinBox::onEditingFinished);
}

void LongLongSpinBox::focusInEvent(QFocusEvent* event)
{
    // Focus by the keyboard selects the whole text, with the cursor after
    // the suffix.
    QAbstractSpinBox::focusInEvent(event);
    m_textStart->show();
}

void LongLongSpinBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // The base class emits editingFinished() while it handles the focus loss, which may replace
    // the text, so the start is shown only afterwards.
    m_textStart->show();
}

long long LongLongSpinBox::value() const
{
    return m_value;
}

long long LongLongSpinBox::minimum() const
{
    return m_minimum;
}

long long LongLongSpinBox::maximum() const
{
    return m_maximum;
}

void LongLongSpinBox::setMinimum(long long minimum)
{
    m_minimum = minimum;
}

void LongLongSpinBox::setMaximum(long long maximum)
{
    m_maximum = maximum;
}

void LongLongSpinBox::setRange(long long minimum, long long maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

void LongLongSpinBox::setSuffix(const QString& suffix)
{
    m_suffix = suffix;
}

void LongLongSpinBox::setSingleStep(int step)
{
    m_singleStep = step;
}

void LongLongSpinBox::setValue(long long v)
{
    // Dropping the current value also ends the signal loop with a connected slider that sends the
    // same value back.
    if (v > m_maximum || v < m_minimum || v == m_value)
        return;
    lineEdit()->setText(textFromValue(v) + m_suffix);
    m_textStart->show();
    // Stored before the signal goes out, so that a slot reading value() gets the new number.
    m_value = v;
    emit valueChanged(v);
}

void LongLongSpinBox::setValidValues(const std::vector<long long>& values)
{
    if (values.size() < 2)
        return;
    for (long long v : values)
        m_validValues.append(v);
    std::sort(m_validValues.begin(), m_validValues.end());
    setRange(m_validValues.front(), m_validValues.back());
}

QValidator::State LongLongSpinBox::validate(QString&, int&) const
{
    // Everything may be typed; the text is checked when the edit ends.
    return QValidator::Acceptable;
}

QString LongLongSpinBox::withoutSuffix(const QString& text) const
{
    return SpinBoxSupport::stripAffixes(text, QString(), m_suffix);
}

// With a range of 0 to 100 and a value of 7, "250" is replaced by 100 and sets m_outOfRange, while
// "abc" is replaced by 7 without setting it. A number too long for 64 bits fails to parse and so
// counts as no number.
void LongLongSpinBox::fixup(QString& input) const
{
    const QString stripped = withoutSuffix(input);
    bool ok = false;
    const long long number = stripped.toLongLong(&ok, 10);
    if (!ok) {
        SpinBoxSupport::replaceStripped(input, stripped, textFromValue(m_value), QString(), m_suffix);
        m_outOfRange = false;
    } else if (number > m_maximum) {
        SpinBoxSupport::replaceStripped(input, stripped, textFromValue(m_maximum), QString(), m_suffix);
        m_outOfRange = true;
    } else if (number < m_minimum) {
        SpinBoxSupport::replaceStripped(input, stripped, textFromValue(m_minimum), QString(), m_suffix);
        m_outOfRange = true;
    } else {
        m_outOfRange = false;
    }
}

void LongLongSpinBox::stepBy(int steps)
{
    if (m_validValues.size() < 2)
        stepByIntern(steps);
    else
        stepByInternWithValidValues(steps, m_validValues);
}

void LongLongSpinBox::stepByIntern(int steps)
{
    // In 64 bits: a large single step times the page step must not wrap.
    const long long delta = static_cast<long long>(steps) * m_singleStep;
    long long target = 0;
    if (__builtin_add_overflow(m_value, delta, &target))
        return; // beyond any range
    // A step past a bound is dropped, not clamped: at 95 with a maximum of 100, a step of 10
    // leaves 95.
    setValue(target);
}

void LongLongSpinBox::stepByInternWithValidValues(int steps, const QList<long long>& list)
{
    if (list.isEmpty())
        return;
    const int index = list.indexOf(m_value);
    // In a list of four, one step up from the last entry gives 4 % 4 = 0, the first entry; one
    // step down from the first gives -1 and stays there. A value not in the list has index -1, so
    // one step up also leads to the first entry.
    const int position = (steps + index) % list.size();
    if (position <= 0)
        setValue(list.first());
    else
        setValue(list.at(position));
}

QAbstractSpinBox::StepEnabled LongLongSpinBox::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

long long LongLongSpinBox::valueFromText(const QString& text) const
{
    bool ok = false;
    const long long number = text.toLongLong(&ok, 10);
    return ok ? number : 0;
}

QString LongLongSpinBox::textFromValue(long long value) const
{
    return QString::number(value);
}

void LongLongSpinBox::onEditingFinished()
{
    QString text = lineEdit()->text();
    bool ok = false;
    const long long typed = withoutSuffix(text).toLongLong(&ok, 10);
    // fixup() works on the local copy; the line edit itself is rewritten further down.
    if (!ok || typed > m_maximum || typed < m_minimum)
        fixup(text);

    const long long corrected = valueFromText(withoutSuffix(text));
    if (corrected != m_value)
        setValue(corrected);
    // A correction back to the current value changes no value; the line edit
    // must not keep showing the text that was replaced.
    bool shown = false;
    if (withoutSuffix(lineEdit()->text()).toLongLong(&shown, 10) != m_value || !shown)
        lineEdit()->setText(textFromValue(m_value) + m_suffix);

    if (m_outOfRange) {
        SpinBoxSupport::showRangeBalloon(this, textFromValue(m_minimum), textFromValue(m_maximum));
        // Cleared so that a second run for the same edit, as when SliderBox calls this slot ahead
        // of the focus loss, raises no second balloon.
        m_outOfRange = false;
    }
}
