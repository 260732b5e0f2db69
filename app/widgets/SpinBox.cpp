/*
 * Accepts out-of-range integers while they are typed and corrects them when the edit ends.
 * validate() calls them Intermediate, so Qt runs fixup() before it emits editingFinished; fixup()
 * leaves its finding in m_outOfRange, which _onEditingFinished() turns into the balloon.
 */
#include "widgets/SpinBox.h"

#include "widgets/SpinBoxSupport.h"

SpinBox::SpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    connect(this, &QAbstractSpinBox::editingFinished, this, &SpinBox::_onEditingFinished);
}

QValidator::State SpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    const QString stripped = SpinBoxSupport::stripAffixes(input, prefix(), suffix());
    bool ok = false;
    // With a range of 0 to 100, "150" parses and stays typeable; digits too many for an int fail
    // here and are refused.
    stripped.toInt(&ok, 10);
    if (ok || stripped == QLatin1String("-"))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

void SpinBox::fixup(QString& input) const
{
    const QString stripped = SpinBoxSupport::stripAffixes(input, prefix(), suffix());
    bool ok = false;
    const int number = stripped.toInt(&ok, 10);
    // Without a readable number, such as a lone "-", the last valid value returns and no balloon
    // is due.
    if (!ok) {
        SpinBoxSupport::replaceStripped(input, stripped, QString::number(value()), prefix(), suffix());
        m_outOfRange = false;
    } else if (number > maximum()) {
        SpinBoxSupport::replaceStripped(input, stripped, QString::number(maximum()), prefix(), suffix());
        m_outOfRange = true;
    } else if (number < minimum()) {
        SpinBoxSupport::replaceStripped(input, stripped, QString::number(minimum()), prefix(), suffix());
        m_outOfRange = true;
    } else {
        m_outOfRange = false;
    }
}

void SpinBox::_onEditingFinished()
{
    if (!m_outOfRange)
        return;
    SpinBoxSupport::showRangeBalloon(this, QString::number(minimum()), QString::number(maximum()));
    // Qt skips fixup() for acceptable text, so a flag left set would show the balloon again after
    // a valid edit.
    m_outOfRange = false;
}
