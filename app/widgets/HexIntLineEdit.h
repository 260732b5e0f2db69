#pragma once

#include <QLineEdit>

class QRegularExpressionValidator;

// Line edit for an integer written in decimal or as "0x" and one to eight
// hexadecimal digits; no sign, no blanks.
class HexIntLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit HexIntLineEdit(QWidget* parent = nullptr);

    // Whether the whole text is "0x" (either case) and one to eight hex digits.
    bool isHex() const;

private:
    QRegularExpressionValidator* m_validator = nullptr;
};
