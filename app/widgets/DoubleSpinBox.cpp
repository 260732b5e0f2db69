/*
 * Lets text the base class rejects stay while it is being typed, and repairs it when the edit
 * ends. validate() keeps such text as intermediate, fixup() turns it into a number in range and
 * notes in m_outOfRange whether a bound was used, and _onEditingFinished() then shows the balloon
 * and resets that flag.
 */
#include "widgets/DoubleSpinBox.h"

#include "widgets/SpinBoxSupport.h"
#include "widgets/SpinBoxTextStart.h"

#include <QLocale>

#include <cmath>

double StringToDouble(const QString& text, bool* ok)
{
    bool read = false;
    // The English reading wins where both would work: "1,234" is 1234, while "1,5" fails there and
    // becomes 1.5 by the German rules.
    double number = QLocale(QLocale::English).toDouble(text, &read);
    if (!read)
        number = QLocale(QLocale::German).toDouble(text, &read);
    if (!read)
        number = 0.0;
    if (ok)
        *ok = read;
    return number;
}

DoubleSpinBox::DoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent),
      m_textStart(new SpinBoxTextStart(this, lineEdit(), [this] {
          // Read at the time of the call, so a prefix or suffix set later is counted too.
          return std::make_pair(static_cast<int>(prefix().size()), static_cast<int>(suffix().size()));
      }))
{
    connect(this, &QAbstractSpinBox::editingFinished, this, &DoubleSpinBox::_onEditingFinished);
    // The new text of a new value keeps the cursor or the selection where it
    // was, at the end of the selection: the text's tail would be in view.
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_textStart, &SpinBoxTextStart::show);
}

void DoubleSpinBox::focusInEvent(QFocusEvent* event)
{
    // The line edit selects its whole text for some reasons of focus, with
    // the cursor after the suffix.
    QDoubleSpinBox::focusInEvent(event);
    m_textStart->show();
}

void DoubleSpinBox::focusOutEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusOutEvent(event);
    m_textStart->show();
}

void DoubleSpinBox::setminMaxVal(double minimum, double maximum)
{
    m_minimumVal = minimum;
    m_maximumVal = maximum;
}

double DoubleSpinBox::getMinimumVal() const
{
    return m_minimumVal;
}

double DoubleSpinBox::getMaximunVal() const
{
    return m_maximumVal;
}

QValidator::State DoubleSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    const QString stripped = SpinBoxSupport::stripAffixes(input, prefix(), suffix()).trimmed();
    bool ok = false;
    StringToDouble(stripped, &ok);
    // A lone sign or separator is not a number yet but may be the start of one.
    if (ok || stripped == QLatin1String("-") || stripped == QLatin1String(".") || stripped == QLatin1String(","))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

QString DoubleSpinBox::localeText(double value) const
{
    // Without group separators, which the box would not read back.
    QString text = locale().toString(value, 'g', 6);
    text.remove(locale().groupSeparator());
    return text;
}

void DoubleSpinBox::fixup(QString& input) const
{
    const QString stripped = SpinBoxSupport::stripAffixes(input, prefix(), suffix()).trimmed();
    bool ok = false;
    const double number = StringToDouble(stripped, &ok);
    // Unreadable text falls back to the box's current value and raises no balloon.
    if (!ok) {
        SpinBoxSupport::replaceStripped(input, stripped, QString::number(value(), 'g', 6), prefix(), suffix());
        m_outOfRange = false;
    } else if (number > maximum()) {
        // With a maximum of 10, a typed 12 becomes 10 here and the flag makes the balloon appear.
        SpinBoxSupport::replaceStripped(input, stripped, localeText(maximum()), prefix(), suffix());
        m_outOfRange = true;
    } else if (number < minimum()) {
        SpinBoxSupport::replaceStripped(input, stripped, localeText(minimum()), prefix(), suffix());
        m_outOfRange = true;
    } else {
        m_outOfRange = false;
        // Rounds to the box's decimals: with two of them, 1.237 is scaled to 123.7, rounded to 124
        // and becomes 1.24.
        const double scale = std::pow(10.0, decimals());
        const double rounded = std::round(number * scale) / scale;
        SpinBoxSupport::replaceStripped(input, stripped, localeText(rounded), prefix(), suffix());
    }
}

void DoubleSpinBox::_onEditingFinished()
{
    if (!m_outOfRange)
        return;
    SpinBoxSupport::showRangeBalloon(this, QString::number(m_minimumVal, 'g', 6), QString::number(m_maximumVal, 'g', 6));
    // Reset so that the next end of an edit does not repeat the balloon.
    m_outOfRange = false;
}
