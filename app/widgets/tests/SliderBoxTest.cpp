// The slider and the two slider boxes: scales, snapping, valid values, the
// coupling of slider and spin box and the end of an edit.
#include "widgets/DoubleSliderBox.h"
#include "widgets/DoubleSpinBox.h"
#include "widgets/LongLongSpinBox.h"
#include "widgets/Slider.h"
#include "widgets/SliderBox.h"
#include "WidgetTestSupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Finds the slider by its type among all descendants of the box, which keeps owning it. The result
// is null if there is none, and most callers use it unchecked.
template <typename Box>
Slider* sliderOf(Box& box)
{
    return box.template findChild<Slider*>();
}

// A window with the box under test and a line edit to move the focus to.
template <typename Box>
class BoxWindow : public ::testing::Test
{
protected:
    // The window is the parent of both widgets and deletes them with itself, so the raw pointers
    // need no cleanup. The second constructor argument is false, which makes the spin box the
    // focus proxy of the box.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        box = new Box(&window, false);
        other = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(other);
    }
    // Whether a balloon is visible is asked without naming a box, so one left open here would show
    // up in the next test.
    void TearDown() override { BalloonTip::hideBalloon(); }

    QWidget window;
    Box* box = nullptr;
    QLineEdit* other = nullptr;
};
using SliderBoxWindow = BoxWindow<SliderBox>;
using DoubleSliderBoxWindow = BoxWindow<DoubleSliderBox>;

} // namespace

TEST(Slider, LinearScalePassesValuesThrough)
{
    Slider slider(Qt::Horizontal);
    // With 0 and 0 as the last two arguments there is no separate position scale: positions and
    // values are the same numbers.
    slider.SetRange(-10, 10, 0, 0);
    EXPECT_EQ(slider.minimum(), -10);
    EXPECT_EQ(slider.maximum(), 10);
    slider.SetSingleStep(4);
    EXPECT_EQ(slider.singleStep(), 4);
    QSignalSpy values(&slider, &Slider::ValueChanged);
    slider.SetValue(7);
    EXPECT_EQ(slider.value(), 7);
    EXPECT_EQ(slider.GetValue(), 7);
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toInt(), 7);
}

// The slider has two sets of accessors. The inherited ones (value, setValue, minimum, maximum)
// speak of positions, here 0 to 99; the capitalised ones (GetValue, SetValue, Minimum, Maximum)
// speak of values, here 1 to 1000000. Mixing them up goes unnoticed on a linear scale, where both
// agree.
TEST(Slider, LogarithmicScaleMapsPositionsThroughTheLogarithm)
{
    Slider slider(Qt::Horizontal);
    slider.SetRange(1, 1000000, 0, 99);
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 99);
    EXPECT_EQ(slider.Minimum(), 1);
    EXPECT_EQ(slider.Maximum(), 1000000);
    slider.SetSingleStep(1000);
    // On the logarithmic scale a step of 1000 has no fixed length in positions, so the slider
    // moves by one position.
    EXPECT_EQ(slider.singleStep(), 1);

    QSignalSpy values(&slider, &Slider::ValueChanged);
    slider.setValue(50);
    // Position 50 of 99 stands for 1000000 to the power 50/99, about 1072.3, which is given as the
    // whole number 1072.
    EXPECT_EQ(slider.GetValue(), 1072);
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toInt(), 1072);

    struct Case {
        int value;
        int position;
    };
    // The way back for 1072 is 99 * log(1072) / log(1000000), about 49.998, so it has to be
    // rounded; cutting off would give 49. Zero and negative values have no logarithm and go to
    // position 0, and values past the maximum go to position 99.
    const Case cases[] = {{1, 0}, {1072, 50}, {1000000, 99}, {0, 0}, {-5, 0}, {2000000000, 99}};
    for (const Case& c : cases) {
        slider.SetValue(c.value);
        EXPECT_EQ(slider.value(), c.position) << c.value;
    }
}

TEST(Slider, ScaleWithoutAPositiveMinimumStaysLinear)
{
    // A logarithmic scale cannot start at zero or below, so the wanted positions 0 to 99 are
    // dropped and the slider uses the values themselves as positions.
    for (int minimum : {0, -100}) {
        Slider slider(Qt::Horizontal);
        slider.SetRange(minimum, 1000, 0, 99);
        EXPECT_EQ(slider.minimum(), minimum);
        EXPECT_EQ(slider.maximum(), 1000);
        slider.SetValue(500);
        EXPECT_EQ(slider.value(), 500);
        EXPECT_EQ(slider.GetValue(), 500);
    }
}

TEST(SliderBox, BuildsARowOfFixedHeight)
{
    SliderBox box(nullptr, false);
    EXPECT_EQ(box.minimumHeight(), 22);
    EXPECT_EQ(box.maximumHeight(), 22);
    auto* spin = box.findChild<LongLongSpinBox*>();
    ASSERT_TRUE(spin);
    // Giving the focus to the box hands it to the spin box, or to the slider if the box was built
    // with true, as below.
    EXPECT_EQ(box.focusProxy(), spin);
    EXPECT_EQ(spin->minimumWidth(), 60);
    EXPECT_EQ(sliderOf(box)->focusPolicy(), Qt::StrongFocus);

    SliderBox sliderFirst(nullptr, true);
    EXPECT_EQ(sliderFirst.focusProxy(), sliderOf(sliderFirst));
}

// A position becomes the minimum plus a whole number of steps, the nearest one. With -10 to 10 and
// step 4 the grid is -10, -6, -2, 2, 6, 10: position 3 is 13 / 4 = 3.25 steps up, so three steps,
// which give 2. Position 10 of 0 to 10 is 2.5 steps and would round up to 12, so the last grid
// point inside, 8, is taken.
TEST(SliderBox, SliderPositionsSnapToTheStepGridFromTheMinimum)
{
    struct Case {
        long long minimum, maximum, step;
        int position;
        long long value;
    };
    const Case cases[] = {
        {0, 100, 5, 12, 10}, {0, 100, 5, 13, 15}, {-10, 10, 4, 3, 2}, {-10, 10, 4, -9, -10},
        {0, 10, 4, 10, 8},   // the grid point 12 lies past the maximum
        {0, 100, 0, 37, 37}, // no step: no snapping
    };
    for (const Case& c : cases) {
        // Each case gets a new box, so no value or range is left over from the case before.
        SliderBox box(nullptr, false);
        box.setRange(c.minimum, c.maximum);
        box.setSingleStep(c.step);
        sliderOf(box)->setValue(c.position);
        EXPECT_EQ(box.value(), c.value) << c.minimum << ".." << c.maximum << " step " << c.step << " at " << c.position;
        // The slider's handle itself must jump to the snapped value too, or slider and spin box
        // would show different numbers.
        EXPECT_EQ(sliderOf(box)->value(), c.value);
    }
}

TEST(SliderBox, SpinBoxValueMovesTheSlider)
{
    SliderBox box(nullptr, false);
    box.setRange(0, 100);
    box.setSingleStep(5);
    box.setValue(40);
    EXPECT_EQ(sliderOf(box)->value(), 40);
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 100);
}

TEST(SliderBox, RangeBeyondIntDisablesTheSliderButNotTheSpinBox)
{
    SliderBox box(nullptr, false);
    // 2 to the power 40 does not fit into an int, and slider positions are ints. The spin box
    // counts in 64 bits and goes on working.
    const long long big = 1LL << 40;
    box.setRange(0, big);
    EXPECT_FALSE(sliderOf(box)->isEnabled());
    box.setValue(big);
    EXPECT_EQ(box.value(), big);
    EXPECT_EQ(box.maximum(), big);

    // The slider no longer drives the spin box, and enabling the box leaves it off.
    sliderOf(box)->setValue(3);
    EXPECT_EQ(box.value(), big);
    box.setEnabled(true);
    EXPECT_FALSE(sliderOf(box)->isEnabled());
    EXPECT_TRUE(box.findChild<LongLongSpinBox*>()->isEnabled());
    box.setEnabled(false);
    EXPECT_FALSE(box.findChild<LongLongSpinBox*>()->isEnabled());
}

TEST_F(SliderBoxWindow, ValidValuesGoToTheNearestOne)
{
    box->setRange(0, 100);
    // The list may come unsorted. It is ordered to 1, 2, 4, 8, the slider then runs over the
    // indexes 0 to 3, and the smallest and largest entries replace the range set before.
    box->setValidValues({8, 2, 4, 1});
    Slider* slider = sliderOf(*box);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 3);
    EXPECT_EQ(box->minimum(), 1);
    EXPECT_EQ(box->maximum(), 8);

    // A position is now an index: 1 picks the second smallest value, 2.
    slider->setValue(1);
    EXPECT_EQ(box->value(), 2);

    auto* spin = box->findChild<LongLongSpinBox*>();
    WidgetTest::showActive(&window);
    spin->setFocus();
    struct Case {
        const char* typed;
        long long value;
        int position;
        bool balloon;
    };
    // A tie goes to the lower value: 6 lies midway between 4 and 8 and becomes 4, 3 becomes 2,
    // while 7 is nearer to 8. Moving to a neighbour inside 1 to 8 is silent; only 100 and 0, which
    // lie outside these bounds, bring the balloon.
    const Case cases[] = {{"6", 4, 2, false}, {"7", 8, 3, false}, {"1", 1, 0, false}, {"3", 2, 1, false},
                          {"100", 8, 3, true}, {"0", 1, 0, true}};
    for (const Case& c : cases) {
        // Closes the balloon of the case before, so that the check below sees only what this case
        // brought up.
        BalloonTip::hideBalloon();
        spin->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(spin, QString::fromLatin1(c.typed));
        QTest::keyClick(spin, Qt::Key_Enter);
        EXPECT_EQ(box->value(), c.value) << c.typed;
        EXPECT_EQ(slider->value(), c.position) << c.typed;
        EXPECT_EQ(BalloonTip::isVisible(), c.balloon) << c.typed;
    }
}

TEST_F(SliderBoxWindow, EditEndsWhenTheFocusLeavesTheBoxOrEnterIsReleased)
{
    box->setRange(0, 100);
    QSignalSpy finished(box, &SliderBox::editingFinished);
    auto* spin = box->findChild<LongLongSpinBox*>();
    WidgetTest::showActive(&window);

    spin->setFocus();
    // From spin box to slider and back the focus stays within the box, so the edit goes on. Only
    // the move to the other line edit ends it.
    sliderOf(*box)->setFocus(); // moving inside the box is no end
    EXPECT_EQ(finished.count(), 0);
    spin->setFocus();
    EXPECT_EQ(finished.count(), 0);
    other->setFocus();
    EXPECT_EQ(finished.count(), 1);

    spin->setFocus();
    // A key click is a press and a release. Together they must count as one end of the edit, from
    // the spin box as well as from the slider.
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 2);
    QTest::keyClick(sliderOf(*box), Qt::Key_Enter);
    EXPECT_EQ(finished.count(), 3);
}

TEST_F(SliderBoxWindow, EndOfEditByFocusLossReportsTheTypedValue)
{
    box->setRange(0, 100);
    auto* spin = box->findChild<LongLongSpinBox*>();
    // -1 lies outside the range, so it can remain only if the signal never came.
    long long reported = -1;
    // Reads the value while the signal is being sent. It is right only if the typed text was taken
    // over before the box reports the end of the edit.
    QObject::connect(box, &SliderBox::editingFinished, [&]() { reported = box->value(); });
    WidgetTest::showActive(&window);
    spin->setFocus();
    QTest::keyClicks(spin, QStringLiteral("42"));
    other->setFocus();
    EXPECT_EQ(reported, 42);
    EXPECT_EQ(sliderOf(*box)->value(), 42);
}

// The multiplier turns a fractional value into a whole slider position. It grows tenfold with each
// decimal place of the step, so 0.1, 0.01 and so on down each cover 1000 positions: 0.001 *
// 1000000 = 1000. A step of 0.5 shares the factor of 0.1. Steps of 1 and more, and a step that is
// not a number, use 1.
TEST(DoubleSliderBox, MultiplierFollowsTheStep)
{
    DoubleSliderBox box(nullptr, false);
    struct Case {
        double step;
        double multiplier;
    };
    const Case cases[] = {
        {0.00000001, 100000000000.0}, {0.0000001, 10000000000.0}, {0.000001, 1000000000.0},
        {0.00001, 100000000.0},       {0.0001, 10000000.0},       {0.001, 1000000.0},
        {0.01, 100000.0},             {0.1, 10000.0},             {0.5, 10000.0},
        {1, 1.0},                     {25, 1.0},                  {std::nan(""), 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(box.calcSliderMultiplier(c.step), c.multiplier) << c.step;
}

TEST(DoubleSliderBox, StepAndRangeSetTheSliderPositions)
{
    DoubleSliderBox box(nullptr, false);
    auto* spin = box.findChild<DoubleSpinBox*>();
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->decimals(), 6);

    box.setSingleStep(0.1);
    box.setRange(0, 10, 0, 0);
    Slider* slider = sliderOf(box);
    // The step 0.1 has the multiplier 10000, so one step is 1000 positions and the range 0 to 10
    // becomes 0 to 100000.
    EXPECT_EQ(slider->singleStep(), 1000);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100000);
    EXPECT_DOUBLE_EQ(spin->getMinimumVal(), 0.0);
    EXPECT_DOUBLE_EQ(spin->getMaximunVal(), 10.0);

    // Slider positions snap to the step; spin box values move the slider.
    QSignalSpy changed(&box, &DoubleSliderBox::valueChanged);
    // 12345 stands for 1.2345, which snaps to 1.2. The count below shows that only the snapped
    // value is reported, not the raw one before it.
    slider->setValue(12345);
    EXPECT_DOUBLE_EQ(box.value(), 1.2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed.at(0).at(0).toDouble(), 1.2);
    box.setValue(3.7);
    EXPECT_EQ(slider->value(), 37000);
    EXPECT_DOUBLE_EQ(box.minimum(), 0.0);
    EXPECT_DOUBLE_EQ(box.maximum(), 10.0);
}

TEST(DoubleSliderBox, RangeBeyondIntDisablesTheSliderButNotTheSpinBox)
{
    DoubleSliderBox box(nullptr, false);
    box.setSingleStep(0.5);
    // With the multiplier 10000 the maximum would be position 10000000000, too large for an int,
    // although the value itself would fit.
    box.setRange(0, 1000000, 0, 0);
    EXPECT_FALSE(sliderOf(box)->isEnabled());
    box.setValue(999999.5);
    EXPECT_DOUBLE_EQ(box.value(), 999999.5);

    DoubleSliderBox negative(nullptr, false);
    negative.setSingleStep(0.1);
    // Here only the lower end is out of reach: -1000000 * 10000 does not fit, while 10 * 10000
    // does. Both ends need the check.
    negative.setRange(-1000000, 10, 0, 0);
    EXPECT_FALSE(sliderOf(negative)->isEnabled());
    negative.setValue(-999999.9);
    EXPECT_DOUBLE_EQ(negative.value(), -999999.9);
}

TEST(DoubleSliderBox, LogarithmicSliderMeetsTheSpinBox)
{
    DoubleSliderBox box(nullptr, false);
    box.setSingleStep(1);
    box.setRange(1, 1000000, 0, 99);
    Slider* slider = sliderOf(box);
    // Step 1 has the multiplier 1, so the scale maps the plain values 1 to 1000000 and position 50
    // gives 1072.
    slider->setValue(50);
    EXPECT_DOUBLE_EQ(box.value(), 1072.0);
    // Moves the slider away first; otherwise position 50 would still be there from above and the
    // way from spin box to slider would go unproved.
    slider->setValue(0);
    box.setValue(1072);
    EXPECT_EQ(slider->value(), 50);
}

TEST_F(DoubleSliderBoxWindow, EndOfEditByFocusLossReportsTheTypedValue)
{
    box->setSingleStep(0.1);
    box->setRange(0, 10, 0, 0);
    // Without keyboard tracking the spin box reports no value while keys are typed, so 2.5 must be
    // picked up when the focus leaves.
    box->setKeyboardTracking(false);
    auto* spin = box->findChild<DoubleSpinBox*>();
    // The text is typed with a decimal point, so the locale is fixed and the result does not hang
    // on the system's settings.
    spin->setLocale(QLocale(QLocale::English));
    double reported = -1;
    QSignalSpy finished(box, &DoubleSliderBox::editingFinished);
    QObject::connect(box, &DoubleSliderBox::editingFinished, [&]() { reported = box->value(); });
    WidgetTest::showActive(&window);
    spin->setFocus();
    spin->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(spin, QStringLiteral("2.5"));
    other->setFocus();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_DOUBLE_EQ(reported, 2.5);
    // 2.5 times the multiplier 10000 of step 0.1.
    EXPECT_EQ(sliderOf(*box)->value(), 25000);
}

namespace {

// The part of a line edit's text that is in view.
QString visibleText(QLineEdit* edit)
{
    const QRect inside = edit->contentsRect();
    // Asks which text positions lie at the left and right edge halfway up the field. The
    // characters between the two are those in view, however far the text is scrolled.
    const int first = edit->cursorPositionAt(QPoint(inside.left(), inside.center().y()));
    const int last = edit->cursorPositionAt(QPoint(inside.right(), inside.center().y()));
    return edit->text().mid(first, last - first);
}

// The text of a spin box too narrow for it shows its start, at least three
// characters of the number.
void expectTextStartInView(QWidget* spin, QLineEdit* edit)
{
    spin->grab(); // lays the text out as it is painted
    // Text that fits would always show its start and prove nothing. This assertion leaves only the
    // helper when it fails; the calling loop goes on.
    ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width())
        << "the text fits: " << edit->text().toStdString();
    const QString shown = visibleText(edit);
    // Every text starts with the empty string, so this check needs the length check after it.
    EXPECT_TRUE(edit->text().startsWith(shown)) << shown.toStdString() << " of " << edit->text().toStdString();
    EXPECT_GE(shown.size(), 3) << shown.toStdString();
}

} // namespace

// A float editor as narrow as the feature tree's value column makes it,
// with more text than room: whatever put its text there, the number's
// leading digits are in view, not the tail of its suffix; the number stays
// selected where it was.
TEST_F(DoubleSliderBoxWindow, NarrowSpinBoxShowsTheNumbersLeadingDigits)
{
    box->setKeyboardTracking(false);
    box->setSingleStep(1);
    // The value range is large enough for five digits before the point, and six decimals and the
    // suffix follow them.
    box->setRange(1, 10000, 0, 99);
    box->setSuffix("us");
    auto* spin = box->findChild<DoubleSpinBox*>();
    spin->setLocale(QLocale(QLocale::English));
    // The fixed width keeps the layout from giving the spin box the room it would like.
    window.setFixedWidth(140);
    WidgetTest::showActive(&window);
    auto* edit = spin->findChild<QLineEdit*>();
    // The cases run in order on the same box, so each starts from the text, focus and selection
    // that the one before left. The actions capture by reference and must not outlive this test.
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* selected; // null: a selection from the number's start
    };
    const Case cases[] = {
        {"value set, box without focus", [&] { other->setFocus(); box->setValue(50); }, ""},
        {"value set while the number is selected",
         [&] {
             // Focus by Tab selects the number, and the new value then arrives on top of that
             // selection. How much stays selected is left open; it only has to begin at the
             // number's start.
             spin->setFocus(Qt::TabFocusReason);
             box->setValue(10000);
         },
         nullptr},
        {"focus by a shortcut, which selects the whole text",
         [&] {
             other->setFocus();
             box->setValue(50);
             // Although the shortcut selects everything, the suffix must end up outside the
             // selection: "50.000000" without "us".
             spin->setFocus(Qt::ShortcutFocusReason);
         },
         "50.000000"},
        {"double click on the digits after the point, as an editor of the tree is opened",
         [&] {
             other->setFocus();
             box->setValue(50);
             spin->setFocus(Qt::MouseFocusReason);
             const QRect inside = edit->contentsRect();
             // Four pixels in from the right edge the click lands on the last characters in view.
             // A plain double click would take only the digits around that spot, but the whole
             // number is expected.
             QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(inside.right() - 4, inside.center().y()));
         },
         "50.000000"},
        {"number typed, then the focus leaves",
         [&] {
             spin->setFocus(Qt::MouseFocusReason);
             // The nine characters are "50.000000", so typing replaces the number and leaves the
             // suffix in place.
             edit->setSelection(0, 9);
             QTest::keyClicks(spin, QStringLiteral("1234.5678"));
             other->setFocus();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        expectTextStartInView(spin, edit);
        if (c.selected == nullptr) {
            // The number's start: what was selected of it before.
            EXPECT_EQ(edit->selectionStart(), 0);
        } else {
            // An empty string here means that nothing may be selected.
            EXPECT_EQ(edit->selectedText(), c.selected);
        }
    }
    // The last case typed this number, and the loss of the focus made it the value.
    EXPECT_DOUBLE_EQ(box->value(), 1234.5678);
}

// The same for the integer editor, whose text is a long number and a unit.
TEST_F(SliderBoxWindow, NarrowSpinBoxShowsTheNumbersLeadingDigits)
{
    // The maximum lies beyond an int, so the slider is off and only the spin box takes part.
    box->setRange(1, 9000000000000);
    box->setSuffix("us");
    auto* spin = box->findChild<LongLongSpinBox*>();
    window.setFixedWidth(140);
    WidgetTest::showActive(&window);
    auto* edit = spin->findChild<QLineEdit*>();
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* selected;
    };
    const Case cases[] = {
        {"value set, box without focus", [&] { other->setFocus(); box->setValue(8765432109876); }, ""},
        {"focus by the keyboard, which selects the whole text",
         [&] {
             // Moves the focus away first, since giving it to a widget that already has it brings
             // no new focus event and thus no selection.
             other->setFocus();
             spin->setFocus(Qt::TabFocusReason);
         },
         "8765432109876"},
        {"double click at the end of the text",
         [&] {
             other->setFocus();
             spin->setFocus(Qt::MouseFocusReason);
             const QRect inside = edit->contentsRect();
             QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(inside.right() - 4, inside.center().y()));
         },
         "8765432109876"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        expectTextStartInView(spin, edit);
        EXPECT_EQ(edit->selectedText(), c.selected);
    }
    // Focus and clicks must not touch the value that the first case set.
    EXPECT_EQ(box->value(), 8765432109876);
}
