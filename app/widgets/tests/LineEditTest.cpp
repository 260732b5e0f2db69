// Hexadecimal line edits and the search field.
#include "widgets/HexDoubleLineEdit.h"
#include "widgets/HexIntLineEdit.h"
#include "widgets/SearchLineEdit.h"
#include "WidgetTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QStyle>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Asks the validator directly instead of typing, because keystrokes would not tell Intermediate
// from Invalid. The edit must have a validator, as the pointer is used unchecked.
QValidator::State check(const QLineEdit& edit, const char* text)
{
    QString input = QString::fromLatin1(text);
    int pos = input.size();
    return edit.validator()->validate(input, pos);
}

// The spy must hold at least one signal, since last() needs a non-empty list. Callers check the
// count first.
QRegExp lastExpression(const QSignalSpy& spy)
{
    return spy.last().at(0).value<QRegExp>();
}

} // namespace

// The prefix must be a small "0x", while the digits after it may be in either case, eight at most:
// "0xdeadBEEF" passes and the nine digits of "0x123456789" do not. "0x" alone is Intermediate
// because a digit can still follow. Without the prefix only decimal digits count, so "1F" is
// refused.
TEST(HexIntLineEdit, AcceptsDecimalOrLowerCaseHexPrefixedNumbers)
{
    HexIntLineEdit edit;
    struct Case {
        const char* text;
        QValidator::State state;
    };
    const Case cases[] = {
        {"0x1F", QValidator::Acceptable}, {"0xdeadBEEF", QValidator::Acceptable}, {"123", QValidator::Acceptable},
        {"0", QValidator::Acceptable},    {"0x", QValidator::Intermediate},      {"0X1F", QValidator::Invalid},
        {"-5", QValidator::Invalid},      {"1F", QValidator::Invalid},            {"0x123456789", QValidator::Invalid},
        {" 12", QValidator::Invalid},     {"0x1G", QValidator::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(edit, c.text), c.state) << c.text;
}

// A fraction may start with its point, as in ".5", but signs, a decimal comma and a second point
// are refused at once.
TEST(HexDoubleLineEdit, AcceptsHexOrDecimalFractions)
{
    HexDoubleLineEdit edit;
    struct Case {
        const char* text;
        QValidator::State state;
    };
    const Case cases[] = {
        {"3.25", QValidator::Acceptable}, {".5", QValidator::Acceptable},  {"0xFF", QValidator::Acceptable},
        {"7", QValidator::Acceptable},    {"0x", QValidator::Intermediate}, {"1.2.3", QValidator::Invalid},
        {"-1.5", QValidator::Invalid},    {"1,5", QValidator::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(edit, c.text), c.state) << c.text;
}

TEST(HexLineEdits, IsHexNeedsTheWholeTextInHexForm)
{
    HexIntLineEdit intEdit;
    HexDoubleLineEdit doubleEdit;
    struct Case {
        const char* text;
        bool hex;
    };
    const Case cases[] = {{"0x1F", true}, {"0X1F", true}, {"0xFFFFFFFF", true}, {"123", false},
                          {"0x", false},  {"0x123456789", false}, {"x1F", false}};
    for (const Case& c : cases) {
        // setText does not hold back text that the validator refuses, so forms that could not be
        // typed reach isHex too. That is why "0X1F" counts as hex here although the validator
        // calls it Invalid.
        intEdit.setText(QString::fromLatin1(c.text));
        doubleEdit.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(intEdit.isHex(), c.hex) << c.text;
        EXPECT_EQ(doubleEdit.isHex(), c.hex) << c.text;
    }
}

TEST(SearchLineEdit, EmitsALiteralCaseInsensitiveExpressionPerKeystroke)
{
    SearchLineEdit field;
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Search for feature...."));
    QSignalSpy words(&field, &SearchLineEdit::searchWordEntered);
    QTest::keyClicks(&field, QStringLiteral("a.b*"));
    // One signal per typed character, so the last one carries the whole text.
    ASSERT_EQ(words.count(), 4);
    const QRegExp expression = lastExpression(words);
    EXPECT_EQ(expression.pattern(), QStringLiteral("a.b*"));
    EXPECT_EQ(expression.caseSensitivity(), Qt::CaseInsensitive);
    // The pair of samples tells a literal search from a pattern: "xA.B*y" holds the text itself in
    // other case, while "axbbb" would match only if the point and the star had their special
    // meaning.
    EXPECT_GE(expression.indexIn(QStringLiteral("xA.B*y")), 0);
    EXPECT_LT(expression.indexIn(QStringLiteral("axbbb")), 0);
}

TEST(SearchLineEdit, ButtonClearsTheFieldOnlyWhileItHoldsText)
{
    SearchLineEdit field;
    auto* button = field.findChild<QToolButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->size(), QSize(18, 18));
    QSignalSpy words(&field, &SearchLineEdit::searchWordEntered);

    // On an empty field the click must send no search word, and the button has no hover picture in
    // its style sheet.
    button->click();
    EXPECT_EQ(words.count(), 0);
    EXPECT_FALSE(button->styleSheet().contains(QStringLiteral("hover")));

    field.setText(QStringLiteral("Gain"));
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral(":/search_line_edit_hover.png")));
    button->click();
    EXPECT_TRUE(field.text().isEmpty());
    // One signal came from setText and one from the clearing, whose empty expression tells
    // listeners that the search is over.
    ASSERT_EQ(words.count(), 2);
    EXPECT_TRUE(lastExpression(words).pattern().isEmpty());
    EXPECT_FALSE(button->styleSheet().contains(QStringLiteral("hover")));

    // Setting the text twice must not clear it twice per click.
    field.setText(QStringLiteral("a"));
    field.setText(QStringLiteral("ab"));
    button->click();
    // Two signals from before, one for "a", one for "ab" and one for the single clearing make
    // five.
    EXPECT_EQ(words.count(), 5);
}

TEST(SearchLineEdit, PicturesAreProgramResources)
{
    SearchLineEdit field;
    // A style sheet that names a missing picture still applies, so the resource paths are looked
    // up here by themselves.
    for (const char* name : {":/discovery.png", ":/search_line_edit_clear.png", ":/search_line_edit_hover.png",
                             ":/search_line_edit_active.png"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(name))) << name;
}

TEST(SearchLineEdit, TakesTheFocusOnlyWhenClicked)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new SearchLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    layout->addWidget(field);
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    // The window has to be active, because hasFocus() is false for widgets in an inactive window.
    WidgetTest::showActive(&window);
    other->setFocus();

    QTest::keyClick(other, Qt::Key_Tab);
    EXPECT_FALSE(field->hasFocus());
    // Under the NoFocus policy seen above Qt gives no focus on a click, so the field has to take
    // it by itself.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
}

TEST(SearchLineEdit, ButtonSitsAtTheRightEdge)
{
    SearchLineEdit field;
    field.resize(200, 30);
    // Showing the field delivers the pending resize event, without which the button would not yet
    // be placed for 200 x 30.
    field.show();
    auto* button = field.findChild<QToolButton*>();
    const int frame = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = button->sizeHint();
    // With a frame of 2 and a hint of 18 x 18, for example, x is 200 - 2 - 18 - 3 = 177 and y is
    // 31 - 18 = 13, halved to 6 by integer division.
    EXPECT_EQ(button->pos(), QPoint(200 - frame - hint.width() - 3, (30 + 1 - hint.height()) / 2));
}
