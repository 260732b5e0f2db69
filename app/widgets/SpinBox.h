#pragma once

#include <QSpinBox>

// Integer spin box that lets any number be typed, also one outside its range.
// When the edit ends, a number outside the range is replaced by the nearer
// bound and a balloon tells the user the allowed minimum and maximum.
class SpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

public slots:
    void _onEditingFinished();

private:
    // Set when the correction of the current edit replaced a number by a bound.
    mutable bool m_outOfRange = false;
};
