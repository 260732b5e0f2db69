#pragma once

#include <QDoubleSpinBox>

class QString;
class SpinBoxTextStart;

// The number in `text`, read by the number rules of the English locale, else
// by those of the German locale (so both '.' and ',' work as the decimal
// separator); 0 when neither reads it. `ok`, when given, tells whether one
// reading succeeded.
double StringToDouble(const QString& text, bool* ok = nullptr);

// Floating-point spin box with the input policy of SpinBox: any number may be
// typed, '.' and ',' both serve as the decimal separator, and a number outside
// the range is replaced by the nearer bound when the edit ends, with a balloon
// that reports the range kept by setminMaxVal(). A box too narrow for its
// text shows the number's leading digits rather than the suffix's tail.
class DoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    // The bounds that the out-of-range balloon reports; the owner keeps them
    // equal to the box's range.
    void setminMaxVal(double minimum, double maximum);
    double getMinimumVal() const;
    double getMaximunVal() const;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

public slots:
    void _onEditingFinished();

private:
    QString localeText(double value) const;

    SpinBoxTextStart* m_textStart;
    mutable bool m_outOfRange = false;
    double m_minimumVal = 0.0;
    double m_maximumVal = 0.0;
};
