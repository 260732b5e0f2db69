#pragma once

#include <QAbstractSpinBox>
#include <QList>
#include <QString>

#include <vector>

class SpinBoxTextStart;

// Spin box over signed 64-bit values with a value model of its own. Any text
// may be typed; when the edit ends, a number outside the range is replaced by
// the nearer bound (with the "Invalid Value" balloon) and a text that is no
// number by the current value. It can be restricted to a list of valid values,
// which the arrows then step through. The line edit shows the value as decimal
// text directly followed by the suffix; a box too narrow for its text shows
// the number's leading digits rather than the suffix's tail.
class LongLongSpinBox : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit LongLongSpinBox(QWidget* parent = nullptr);

    long long value() const;
    long long minimum() const;
    long long maximum() const;
    // The bounds leave the value and its text as they are.
    void setMinimum(long long minimum);
    void setMaximum(long long maximum);
    void setRange(long long minimum, long long maximum);
    void setSuffix(const QString& suffix);
    void setSingleStep(int step);

    // Ignores values outside the range and the current value; otherwise shows
    // and takes `v` and emits valueChanged().
    void setValue(long long v);
    // Adds the values (two at least) to the valid values, keeps them in
    // ascending order and makes their first and last entry the range.
    void setValidValues(const std::vector<long long>& values);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    void stepByIntern(int steps);
    void stepByInternWithValidValues(int steps, const QList<long long>& list);

    // The whole text read as a decimal signed 64-bit number, 0 when it is none.
    virtual long long valueFromText(const QString& text) const;
    virtual QString textFromValue(long long value) const;

signals:
    void valueChanged(long long value);

public slots:
    void onEditingFinished();

protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString withoutSuffix(const QString& text) const;

    SpinBoxTextStart* m_textStart;
    mutable bool m_outOfRange = false;
    long long m_minimum = 0;
    long long m_maximum = 0;
    long long m_value = 0;
    int m_singleStep = 0;
    QString m_suffix;
    QList<long long> m_validValues;
};
