// The validating spin boxes: typing policy, correction at the end of an edit,
// the out-of-range balloon, and the 64-bit spin box's value model and stepping.
#include "widgets/DoubleSpinBox.h"
#include "widgets/LongLongSpinBox.h"
#include "widgets/SpinBox.h"
#include "WidgetTestSupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Gives the tests the protected validation and correction.
struct OpenSpinBox : SpinBox {
    using SpinBox::fixup;
    using SpinBox::SpinBox;
    using SpinBox::validate;
};
// The using lines only make inherited members public and inherit the constructors, so the calls
// still run the box's own code.
struct OpenDoubleSpinBox : DoubleSpinBox {
    using DoubleSpinBox::DoubleSpinBox;
    using DoubleSpinBox::fixup;
    using DoubleSpinBox::validate;
};

// Finds the line edit inside the spin box. It takes a plain QWidget so that one helper serves each
// kind of box, and gives null if there is none.
QLineEdit* editOf(QWidget* box)
{
    return box->findChild<QLineEdit*>();
}

// Replaces the box's text by typing `text`, then presses Enter.
void typeAndEnter(QWidget* box, const QString& text)
{
    // The selection covers prefix and suffix as well, so the typed text has to do without them or
    // bring its own.
    editOf(box)->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

// A window with the box under test and a line edit to move the focus to.
class SpinBoxWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        layout->addWidget(other);
    }
    void TearDown() override { BalloonTip::hideBalloon(); }

    // Builds a box of the wanted type below the line edit. The window owns it, so the pointer is
    // good until the test ends.
    template <typename Box>
    Box* add()
    {
        auto* box = new Box(&window);
        layout->addWidget(box);
        return box;
    }

    QWidget window;
    QVBoxLayout* layout = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

// English comes first, so the comma in "1,234.5" separates thousands. "1,5" is no valid English
// number and is then read as German, where the comma is the decimal sign. If both fail, the result
// is 0 and ok is false.
TEST(StringToDouble, ReadsEnglishThenGermanNumbers)
{
    struct Case {
        const char* text;
        double number;
        bool ok;
    };
    const Case cases[] = {
        {"1.5", 1.5, true}, {"1,5", 1.5, true}, {"1,234.5", 1234.5, true}, {"-2,25", -2.25, true},
        {"abc", 0.0, false}, {"", 0.0, false},
    };
    for (const Case& c : cases) {
        // Starts with the opposite of the expected answer, so the check fails if the function does
        // not write to ok.
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(StringToDouble(QString::fromLatin1(c.text), &ok), c.number) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_DOUBLE_EQ(StringToDouble(QStringLiteral("3,5")), 3.5); // ok is optional
}

// A number outside the range is Intermediate, not Invalid, so it can be typed in full and
// corrected at the end of the edit. Even "-" may be typed although the minimum is 0. The suffix
// may be missing or in other case, but other letters are refused.
TEST(SpinBox, LetsOutOfRangeNumbersBeTypedButNoLetters)
{
    OpenSpinBox box;
    box.setRange(0, 100);
    box.setSuffix(QStringLiteral(" ms"));
    struct Case {
        const char* text;
        QValidator::State state;
    };
    const Case cases[] = {
        {"50 ms", QValidator::Acceptable}, {"500", QValidator::Intermediate},
        {"500 MS", QValidator::Intermediate}, {"-", QValidator::Intermediate},
        {"-20", QValidator::Intermediate}, {"abc", QValidator::Invalid}, {"5x", QValidator::Invalid},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        EXPECT_EQ(box.validate(text, pos), c.state) << c.text;
    }
}

TEST(SpinBox, CorrectionKeepsPrefixAndSuffixAndClampsToTheNearerBound)
{
    OpenSpinBox box;
    box.setRange(0, 100);
    // This is the number that the correction falls back on when the text holds none, as in "x ms"
    // and the empty text.
    box.setValue(42);
    box.setPrefix(QStringLiteral("x"));
    box.setSuffix(QStringLiteral(" ms"));
    struct Case {
        const char* input;
        const char* corrected;
    };
    const Case cases[] = {
        {"x500 ms", "x100 ms"}, {"x-7 ms", "x0 ms"}, {"X500 MS", "X100 MS"}, {"x50 ms", "x50 ms"},
        {"x ms", "x42 ms"}, {"", "x42 ms"},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.input);
        // fixup rewrites the text in place. Prefix and suffix stay as they were typed, so "X500
        // MS" becomes "X100 MS", and the empty text gets both from the box.
        box.fixup(text);
        EXPECT_EQ(text, QString::fromLatin1(c.corrected)) << c.input;
    }
}

TEST_F(SpinBoxWindow, SpinBoxReplacesANumberAboveTheMaximumAndShowsTheRange)
{
    auto* box = add<SpinBox>();
    box->setRange(0, 100);
    WidgetTest::showActive(&window);
    box->setFocus();

    typeAndEnter(box, QStringLiteral("500"));
    EXPECT_EQ(box->value(), 100);
    EXPECT_EQ(editOf(box)->text(), QStringLiteral("100"));
    ASSERT_TRUE(BalloonTip::isVisible());
    // The balloon holds two texts, the title and the range that was broken.
    EXPECT_EQ(WidgetTest::balloonTexts(), (QStringList{QStringLiteral("Invalid Value"), QStringLiteral("Minimum:0 Maximum:100")}));

    // Closes the balloon so that the second Enter is judged alone: the text is 100 by now, which
    // needs no correction and must not bring it back.
    BalloonTip::hideBalloon();
    QTest::keyClick(box, Qt::Key_Enter);
    EXPECT_EQ(box->value(), 100);
    EXPECT_FALSE(BalloonTip::isVisible());

    typeAndEnter(box, QStringLiteral("-20"));
    EXPECT_EQ(box->value(), 0);
    EXPECT_TRUE(BalloonTip::isVisible());
}

TEST_F(SpinBoxWindow, BalloonPointsBelowTheBoxesBottomLeftCorner)
{
    auto* box = add<SpinBox>();
    box->setRange(0, 100);
    WidgetTest::showActive(&window);
    box->setFocus();
    typeAndEnter(box, QStringLiteral("500"));

    const QList<BalloonTip*> tips = WidgetTest::balloons();
    ASSERT_EQ(tips.size(), 1);
    // The box is a direct child of the window, so its position counts in window coordinates and
    // the window does the mapping. The target is 5 pixels in from the left, on the lower edge.
    const QPoint target = window.mapToGlobal(box->pos() + QPoint(5, box->height()));
    // Arrow on top at the left: its tip is 18 pixels in from the balloon's left side.
    EXPECT_EQ(tips.first()->pos(), QPoint(qMax(target.x() - 18, 2), target.y()));
}

TEST_F(SpinBoxWindow, ClickingAwayFromAnOutOfRangeNumberLeavesTheBalloonOnScreen)
{
    auto* box = add<SpinBox>();
    box->setRange(0, 100);
    WidgetTest::showActive(&window);
    box->setFocus();
    // The number is typed without Enter, so it is still uncorrected when the click comes.
    editOf(box)->selectAll();
    QTest::keyClicks(box, QStringLiteral("500"));

    // The click that takes the focus away ends the edit and brings the balloon;
    // that same click must not close it again.
    QTest::mouseClick(other, Qt::LeftButton);
    WidgetTest::settle();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(box->value(), 100);
    EXPECT_TRUE(BalloonTip::isVisible());

    // The next press anywhere does.
    QTest::mouseClick(other, Qt::LeftButton);
    WidgetTest::settle();
    EXPECT_FALSE(BalloonTip::isVisible());
}

TEST(DoubleSpinBox, AcceptsBothDecimalSeparatorsWhileTyping)
{
    OpenDoubleSpinBox box;
    box.setLocale(QLocale(QLocale::English));
    box.setRange(0, 5.5);
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"-", true}, {".", true}, {",", true}, {"1,5", true}, {"1.5", true}, {"17,25", true},
        {"abc", false}, {"1,5x", false},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        // Only refused or not refused matters here. "17,25" is above the maximum and a lone sign
        // or separator is no number yet, but both must be typeable.
        EXPECT_EQ(box.validate(text, pos) != QValidator::Invalid, c.valid) << c.text;
    }
}

// The text is read with either separator and written with that of the box, so "1,2345" becomes
// "1.23" in English and the bound is "5,5" in German. Spaces and suffix around the number are
// kept, as " -3 s" to " 0 s" shows, and text without a number gets the current value 2.5.
TEST(DoubleSpinBox, CorrectionRoundsToTheDecimalsAndWritesBoundsInTheBoxesLocale)
{
    struct Case {
        QLocale::Language language;
        const char* input;
        const char* corrected;
    };
    const Case cases[] = {
        {QLocale::English, "1,2345", "1.23"},  {QLocale::English, "1.2351", "1.24"},
        {QLocale::English, "7", "5.5"},        {QLocale::German, "7", "5,5"},
        {QLocale::English, " -3 s", " 0 s"},    {QLocale::English, "abc s", "2.5 s"},
    };
    for (const Case& c : cases) {
        OpenDoubleSpinBox box;
        box.setLocale(QLocale(c.language));
        // The decimals are set before range and value, because a Qt double spin box rounds both to
        // the decimals it has at that moment.
        box.setDecimals(2);
        box.setRange(0, 5.5);
        box.setValue(2.5);
        box.setSuffix(QStringLiteral(" s"));
        QString text = QString::fromLatin1(c.input);
        box.fixup(text);
        EXPECT_EQ(text, QString::fromLatin1(c.corrected)) << c.input;
    }
}

TEST_F(SpinBoxWindow, DoubleSpinBoxTakesACommaNumberAndReportsItsKeptRange)
{
    auto* box = add<DoubleSpinBox>();
    box->setLocale(QLocale(QLocale::English));
    box->setDecimals(2);
    box->setRange(0, 5.5);
    // The same bounds go in a second time here; getMinimumVal and getMaximunVal below read them
    // back.
    box->setminMaxVal(0, 5.5);
    WidgetTest::showActive(&window);
    box->setFocus();

    typeAndEnter(box, QStringLiteral("1,2345"));
    // The English box takes the comma as a decimal sign, and 1.2345 is rounded to its two
    // decimals. Rounding is no range error, so no balloon appears.
    EXPECT_DOUBLE_EQ(box->value(), 1.23);
    EXPECT_FALSE(BalloonTip::isVisible());

    typeAndEnter(box, QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(box->value(), 5.5);
    EXPECT_EQ(WidgetTest::balloonTexts(), (QStringList{QStringLiteral("Invalid Value"), QStringLiteral("Minimum:0 Maximum:5.5")}));
    EXPECT_DOUBLE_EQ(box->getMinimumVal(), 0.0);
    EXPECT_DOUBLE_EQ(box->getMaximunVal(), 5.5);
}

TEST_F(SpinBoxWindow, LongLongSpinBoxTakesLargeNumbersWithItsSuffix)
{
    auto* box = add<LongLongSpinBox>();
    box->setSuffix(QStringLiteral("us"));
    // The maximum is beyond 32 bits, so a value cut down to an int on the way would show up below.
    box->setRange(0, 1000000000000LL);
    QSignalSpy changed(box, &LongLongSpinBox::valueChanged);
    WidgetTest::showActive(&window);
    box->setFocus();

    typeAndEnter(box, QStringLiteral("5000000000us"));
    EXPECT_EQ(box->value(), 5000000000LL);
    // Twelve keys were typed but only one change is reported: the value is taken at Enter, not
    // with each key.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), 5000000000LL);
    EXPECT_EQ(editOf(box)->text(), QStringLiteral("5000000000us"));
    EXPECT_FALSE(BalloonTip::isVisible());

    typeAndEnter(box, QStringLiteral("2000000000000"));
    EXPECT_EQ(box->value(), 1000000000000LL);
    // This time the number was typed without its suffix, and the correction puts it back.
    EXPECT_EQ(editOf(box)->text(), QStringLiteral("1000000000000us"));
    const QStringList texts = WidgetTest::balloonTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.at(1).endsWith(QStringLiteral("Maximum:1000000000000"))) << texts.at(1).toStdString();
}

TEST_F(SpinBoxWindow, LongLongSpinBoxShowsItsValueAgainAfterACorrectionThatChangesNothing)
{
    auto* box = add<LongLongSpinBox>();
    box->setSuffix(QStringLiteral("us"));
    box->setRange(0, 100);
    box->setValue(100);
    QSignalSpy changed(box, &LongLongSpinBox::valueChanged);
    WidgetTest::showActive(&window);
    box->setFocus();

    // Text without a number restores the value silently. The balloon is kept for numbers out of
    // range, as in the second half.
    typeAndEnter(box, QStringLiteral("abc"));
    EXPECT_EQ(box->value(), 100);
    EXPECT_EQ(editOf(box)->text(), QStringLiteral("100us"));
    EXPECT_FALSE(BalloonTip::isVisible());

    // Clamped to the value it already has: the typed text must not stay.
    typeAndEnter(box, QStringLiteral("900us"));
    EXPECT_EQ(box->value(), 100);
    EXPECT_EQ(editOf(box)->text(), QStringLiteral("100us"));
    EXPECT_TRUE(BalloonTip::isVisible());
    // The value stayed 100 throughout, so there was no signal, and the text has to be written
    // again without relying on one.
    EXPECT_EQ(changed.count(), 0);
}

// setValue drops a value outside the range, whereas a typed number is moved to the nearer bound.
// The bounds themselves are allowed, as -5 shows, and setting the current value sends no signal.
TEST(LongLongSpinBox, SetValueIgnoresValuesOutsideTheRangeAndTheCurrentValue)
{
    LongLongSpinBox box;
    box.setRange(-5, 5);
    QSignalSpy changed(&box, &LongLongSpinBox::valueChanged);
    box.setValue(6);
    box.setValue(-6);
    box.setValue(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box.value(), 0);
    box.setValue(-5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(box.value(), -5);

    // New bounds leave the value as it is.
    box.setRange(0, 10);
    EXPECT_EQ(box.value(), -5);
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 10);
}

TEST(LongLongSpinBox, StepsThroughValidValuesAndWrapsToTheFirst)
{
    LongLongSpinBox box;
    // The list is sorted to 1, 3, 5, and its ends become the range.
    box.setValidValues({5, 1, 3});
    EXPECT_EQ(box.minimum(), 1);
    EXPECT_EQ(box.maximum(), 5);
    struct Case {
        long long from;
        int steps;
        long long to;
    };
    // From 5 a step up wraps round to 1, but from 1 a step down stays at 1. A value that is not in
    // the list, such as 2, goes to the first one in either direction. Ten steps up from 1 end on
    // 3, just as one step does.
    const Case cases[] = {
        {5, 1, 1}, {1, -1, 1}, {2, 1, 1}, {2, -1, 1}, {1, 1, 3}, {3, 1, 5}, {3, -1, 1}, {1, 10, 3},
    };
    for (const Case& c : cases) {
        box.setValue(c.from);
        // 2 lies in the range but not in the list. setValue takes it unchanged, which the case of
        // an unlisted start depends on.
        ASSERT_EQ(box.value(), c.from);
        box.stepBy(c.steps);
        EXPECT_EQ(box.value(), c.to) << c.from << " by " << c.steps;
    }

    // Fewer than two values change nothing.
    box.setValidValues({100});
    EXPECT_EQ(box.maximum(), 5);
}

TEST(LongLongSpinBox, StepsByTheSingleStepAndIgnoresTargetsOutsideTheRange)
{
    LongLongSpinBox box;
    box.setRange(0, 100);
    box.setSingleStep(10);
    box.setValue(95);
    // 95 + 10 would pass the maximum, so the step is dropped as a whole instead of stopping at
    // 100.
    box.stepBy(1);
    EXPECT_EQ(box.value(), 95);
    box.stepBy(-1);
    EXPECT_EQ(box.value(), 85);

    // A page of a large single step does not wrap around in 32 bits.
    LongLongSpinBox wide;
    wide.setRange(std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
    wide.setSingleStep(std::numeric_limits<int>::max());
    wide.stepBy(10);
    // Ten steps of 2147483647 are 21474836470, which is right only if the product is formed in 64
    // bits.
    EXPECT_EQ(wide.value(), 10LL * std::numeric_limits<int>::max());
    // Here even 64 bits are too few for the sum. With the whole number range allowed, a sum that
    // wrapped round to a negative number would pass a plain range check, so the overflow has to be
    // noticed by itself.
    wide.setValue(std::numeric_limits<long long>::max() - 1);
    wide.stepBy(1); // past the largest number: ignored
    EXPECT_EQ(wide.value(), std::numeric_limits<long long>::max() - 1);
}

TEST_F(SpinBoxWindow, LongLongSpinBoxStepsWithTheArrowKeys)
{
    auto* box = add<LongLongSpinBox>();
    box->setRange(0, 100);
    box->setSingleStep(3);
    box->setValue(10);
    WidgetTest::showActive(&window);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->value(), 13);
    // A page key counts as ten steps, so the target is 13 - 30 = -17.
    QTest::keyClick(box, Qt::Key_PageDown);
    EXPECT_EQ(box->value(), 13); // -30 would leave the range
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->value(), 10);
}

TEST(LongLongSpinBox, ReadsAndWritesDecimalText)
{
    LongLongSpinBox box;
    // The smallest 64-bit number has no positive counterpart, so reading the digits first and
    // turning the sign afterwards would fail on it.
    EXPECT_EQ(box.valueFromText(QStringLiteral("-9223372036854775808")), std::numeric_limits<long long>::min());
    // The text must come without the suffix. Anything unreadable gives 0, which the caller cannot
    // tell from a real 0.
    EXPECT_EQ(box.valueFromText(QStringLiteral("12us")), 0);
    EXPECT_EQ(box.valueFromText(QString()), 0);
    EXPECT_EQ(box.textFromValue(-42), QStringLiteral("-42"));
}
