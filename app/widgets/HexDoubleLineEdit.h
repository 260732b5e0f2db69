#pragma once

#include <QLineEdit>

class QRegularExpressionValidator;

// Line edit for a number written as "0x" and one to eight hexadecimal digits,
// or as decimal digits with an optional fractional part ("3.25", ".5").
class HexDoubleLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit HexDoubleLineEdit(QWidget* parent = nullptr);

    // Whether the whole text is "0x" (either case) and one to eight hex digits.
    bool isHex() const;

private:
    QRegularExpressionValidator* m_validator = nullptr;
};
