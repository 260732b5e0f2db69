/*
 * Both edits hand a regular-expression validator of their own to QLineEdit and answer isHex()
 * through one shared, anchored match.
 */
#include "widgets/HexDoubleLineEdit.h"
#include "widgets/HexIntLineEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

bool isHexText(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("\\A0[xX][0-9A-Fa-f]{1,8}\\z"));
    return hex.match(text).hasMatch();
}

} // namespace

HexIntLineEdit::HexIntLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // While "0x" stands alone the validator treats it as unfinished and leaves it in the field;
    // isHex() is false until a digit follows.
    m_validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("0x[0-9A-Fa-f]{1,8}|[0-9]+")), this);
    setValidator(m_validator);
}

bool HexIntLineEdit::isHex() const
{
    return isHexText(text());
}

HexDoubleLineEdit::HexDoubleLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    m_validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("0x[0-9A-Fa-f]{1,8}|[0-9]+\\.?[0-9]*|\\.[0-9]+")), this);
    setValidator(m_validator);
}

bool HexDoubleLineEdit::isHex() const
{
    return isHexText(text());
}
