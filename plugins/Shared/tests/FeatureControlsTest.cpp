// The feature view and the feature-bound controls on real widgets over the
// simulated test camera.
#include "FeatureControls.h"

#include "FeatureManager.h"
#include "FeatureWrapper.h"
#include "InfoIcon.h"
#include "PluginLog.h"
#include "PluginTestCamera.h"
#include "TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Binds controls to real widgets on one form over the simulated camera. Tests change the camera
// with setInt and call update() on the control, or change the widget and read the camera back. Log
// records and notifications are collected in `logs` and `notices`.
class FeatureControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        manager = std::make_unique<FeatureManager>(camera->features());
        form = std::make_unique<QWidget>();
        layout = new QVBoxLayout(form.get());
        PluginLog::get().init(
            [this](PlugInHostLogLevel level, const QString& text) {
                // Makes each record of another level fail the running test, so the controls may
                // log errors only.
                EXPECT_EQ(level, PlugInHostLogError);
                logs << text;
            },
            [this](PlugInHostLogLevel, const QString& title, const QString& text) { notices << title + "|" + text; });
    }
    void TearDown() override
    {
        // The callbacks capture this fixture and the log object outlives it, so they are removed
        // first; whatever the form's widgets log while being deleted then goes nowhere.
        PluginLog::get().init(nullptr, nullptr);
        form.reset();
    }

    // The form owns the new widget, so tests never delete it. Being in the form's layout also
    // matters for the info icons, which need a widget that sits in a layout of its parent.
    template <typename W>
    W* add()
    {
        auto* widget = new W(form.get());
        layout->addWidget(widget);
        return widget;
    }
    void showForm()
    {
        form->show();
        QApplication::setActiveWindow(form.get());
        // Keyboard focus needs an active window, so a test that calls setFocus depends on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void setInt(const char* feature, long value) { ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature; }
    long intOf(const char* feature)
    {
        long value = 0;
        // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
        // return void.
        EXPECT_EQ(camera->feature(feature)->GetValue(value), 0) << feature;
        return value;
    }
    double floatOf(const char* feature)
    {
        double value = 0;
        EXPECT_EQ(camera->feature(feature)->GetValue(value), 0) << feature;
        return value;
    }
    // Reads through the manager, so any type of feature can be compared as text.
    QString textOf(const char* feature) { return manager->GetStringValue(feature); }
    static QStringList items(const QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }

    std::unique_ptr<PluginTestCamera> camera;
    std::unique_ptr<FeatureManager> manager;
    std::unique_ptr<QWidget> form;
    // Owned by the form and deleted with it.
    QVBoxLayout* layout = nullptr;
    QStringList logs;
    QStringList notices;
};

// One line of the tooltip table. It has to match the markup of the controls character for
// character, as the tests compare whole tooltips.
QString row(const QString& label, const QString& value)
{
    return "<tr><td width=\"100\"><b>" + label + "</b></td><td>" + value + "</td></tr>";
}

} // namespace

TEST_F(FeatureControlsTest, TooltipsDescribeTheFeatureAndItsRange)
{
    SpinBox number(add<QSpinBox>(), *manager, "SnapInt", {}, false, true);
    number.update();
    EXPECT_EQ(number.getWidget()->toolTip(), "<table>" + row("Info:", "An integer on a grid") +
                                                 row("Feature name:", "SnapInt") + row("Min:", "0") +
                                                 row("Max:", "1000") + row("Increment:", "4") + "</table>");
    // An enumeration has no range, so the rows for minimum, maximum and increment are left out.
    ComboBox choice(add<QComboBox>(), *manager, "GainMode", {}, false);
    choice.update();
    EXPECT_EQ(choice.getWidget()->toolTip(),
              "<table>" + row("Info:", "Low gain") + row("Feature name:", "GainMode") + "</table>");
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(FeatureControlsTest, AMissingFeatureKeepsItsWidgetsHidden)
{
    auto* label = add<QLabel>();
    SpinBox missing(add<QSpinBox>(), *manager, "Missing", {label}, false, true);
    // Hidden by the constructor already, before the first update.
    EXPECT_TRUE(missing.getWidget()->isHidden());
    EXPECT_TRUE(label->isHidden());
    // Showing a parent does not show children that were hidden explicitly, so the checks below
    // hold on a visible form too.
    showForm();
    missing.update();
    // Repeated, because a second update must not bring the widgets back.
    missing.update();
    EXPECT_TRUE(missing.getWidget()->isHidden());
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(missing.getWidget()->isEnabled());
    EXPECT_TRUE(logs.contains("Feature Missing was not found!"));
}

TEST_F(FeatureControlsTest, HideModeShowsAndHidesWithAvailability)
{
    auto* label = add<QLabel>();
    SpinBox optional(add<QSpinBox>(), *manager, "OptionalInt", {label}, false, true);

    // While the tab is not shown nothing is hidden.
    setInt("AvailableSwitch", 0);
    optional.update();
    // isHidden() reports an explicit hide, whether or not the form is on screen; isVisible() would
    // be false here in any case.
    EXPECT_FALSE(optional.getWidget()->isHidden());

    showForm();
    optional.update();
    EXPECT_TRUE(optional.getWidget()->isHidden());
    EXPECT_TRUE(label->isHidden());
    // The hidden label must give up its space, or the layout would keep a gap.
    EXPECT_FALSE(label->sizePolicy().retainSizeWhenHidden());

    setInt("AvailableSwitch", 1);
    optional.update();
    EXPECT_TRUE(optional.getWidget()->isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(optional.getWidget()->isEnabled());
    // The update that shows the box again also fills it with the camera's value.
    EXPECT_EQ(static_cast<QSpinBox*>(optional.getWidget())->value(), 3);
}

TEST_F(FeatureControlsTest, EnableModeFollowsAvailabilityAndTheFlags)
{
    auto* label = add<QLabel>();
    // The last argument chooses the mode: true hides an unavailable control, false only disables
    // it. The argument before it keeps the control disabled whatever the camera reports.
    SpinBox optional(add<QSpinBox>(), *manager, "OptionalInt", {label}, false, false);
    auto* lockedLabel = add<QLabel>();
    SpinBox locked(add<QSpinBox>(), *manager, "LockedInt", {lockedLabel}, false, false);
    auto* other = add<QLabel>();
    SpinBox forced(add<QSpinBox>(), *manager, "SnapInt", {other}, true, false);
    SpinBox conditional(add<QSpinBox>(), *manager, "SnapInt", {}, false, false);
    showForm();

    optional.update();
    EXPECT_TRUE(optional.getWidget()->isEnabled());
    setInt("AvailableSwitch", 0);
    optional.update();
    EXPECT_FALSE(optional.getWidget()->isEnabled());
    // In this mode the control stays on the form, only greyed.
    EXPECT_TRUE(optional.getWidget()->isVisible());
    // The refresh had disabled the control before the availability step, so
    // the companion keeps its state.
    EXPECT_TRUE(label->isEnabled());
    setInt("AvailableSwitch", 1);
    optional.update();
    EXPECT_TRUE(optional.getWidget()->isEnabled());

    // Available but locked: the writability test disables the control, the
    // availability step enables it again, with its companion.
    setInt("LockSwitch", 1);
    // Disabled by hand, so that finding it enabled afterwards proves the availability step reached
    // the companion.
    lockedLabel->setEnabled(false);
    locked.update();
    EXPECT_TRUE(locked.getWidget()->isEnabled());
    EXPECT_TRUE(lockedLabel->isEnabled());

    // Forced disabled, or a failing condition: disabled through every update,
    // companions untouched.
    forced.update();
    forced.update();
    EXPECT_FALSE(forced.getWidget()->isEnabled());
    EXPECT_TRUE(other->isEnabled());
    bool allowed = false;
    // The condition is asked again on each update. It captures `allowed` by reference, so flipping
    // the variable and updating is enough.
    conditional.setEnabledCondition([&] { return allowed; });
    conditional.update();
    EXPECT_FALSE(conditional.getWidget()->isEnabled());
    allowed = true;
    conditional.update();
    EXPECT_TRUE(conditional.getWidget()->isEnabled());
}

TEST_F(FeatureControlsTest, SpinBoxShowsWhatTheCameraKept)
{
    setInt("SnapIntMax", 2000);
    auto* box = add<QSpinBox>();
    SpinBox control(box, *manager, "SnapInt", {}, false, true);
    control.update();
    // The range comes from the camera on each update: the limit written above replaces the 1000 it
    // had before.
    EXPECT_EQ(box->maximum(), 2000);
    EXPECT_EQ(box->singleStep(), 4);
    // With tracking off, Qt reports a typed number when editing ends, so typing 1000 does not
    // write 1, 10 and 100 on the way.
    EXPECT_FALSE(box->keyboardTracking());

    // 1001 is off the grid of 4. The camera keeps 1000, and the control reads that back into the
    // box, so box and camera agree.
    box->setValue(1001);
    EXPECT_EQ(intOf("SnapInt"), 1000);
    EXPECT_EQ(box->value(), 1000);
    EXPECT_TRUE(logs.isEmpty());

    // A device value above the new maximum is not shown.
    setInt("SnapIntMax", 800);
    control.update();
    EXPECT_EQ(box->maximum(), 800);
    EXPECT_TRUE(logs.contains("The value is not in range!"));

    // A refused write is logged and the device's value shown again.
    logs.clear();
    auto* readOnly = add<QSpinBox>();
    SpinBox refused(readOnly, *manager, "ReadOnlyInt", {}, false, true);
    refused.update();
    readOnly->setEnabled(true);
    readOnly->setValue(9);
    // The 9 does not stay on show: after the refusal the box has to present the 7 the camera still
    // holds.
    EXPECT_EQ(readOnly->value(), 7);
    EXPECT_EQ(intOf("ReadOnlyInt"), 7);
    ASSERT_FALSE(logs.isEmpty());
    // The refusal comes first in the log and names the feature, the rejected value and the error.
    EXPECT_EQ(logs[0], "Failed to set value to feature: ReadOnlyInt Value: 9 Err: " +
                           QString::fromStdString(KYR::errForLog(KYR::KYR_ERR_NO_ACCESS)));
}

TEST_F(FeatureControlsTest, DoubleSpinBoxScalesAndWritesOnlyWhatTheUserTyped)
{
    ASSERT_EQ(camera->feature("SnapFloatInc")->SetValue(0.01), 0);
    ASSERT_EQ(camera->feature("SnapFloat")->SetValue(0.5), 0);
    auto* box = add<QDoubleSpinBox>();
    // The last argument is a power of ten between camera and box. With 2, the camera's 0.5 shows
    // as 50, its increment of 0.01 as a step of 1 and its maximum of 10 as 1000.
    DoubleSpinBox percent(box, *manager, "SnapFloat", {}, false, 0.1, 2);
    percent.update();
    EXPECT_DOUBLE_EQ(box->value(), 50);
    EXPECT_DOUBLE_EQ(box->singleStep(), 1);
    EXPECT_DOUBLE_EQ(box->maximum(), 1000);

    // Set by code while the user is elsewhere: not written.
    box->setValue(42);
    // A value set without focus stays in the box, and the camera keeps 0.5.
    EXPECT_DOUBLE_EQ(floatOf("SnapFloat"), 0.5);

    showForm();
    // Focus is how the control tells typing from a change by code, so the next value is written.
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    box->setValue(37);
    // Divided by the same power of ten on the way back: 37 becomes 0.37.
    EXPECT_DOUBLE_EQ(floatOf("SnapFloat"), 0.37);
    EXPECT_TRUE(logs.isEmpty());

    auto* plain = add<QDoubleSpinBox>();
    DoubleSpinBox unstepped(plain, *manager, "PlainFloat", {}, false, 0.1, 0);
    unstepped.update();
    // The feature offers no increment, so the step is the default 0.1, unscaled because the
    // exponent is 0.
    EXPECT_DOUBLE_EQ(plain->singleStep(), 0.1);

    auto* forced = add<QDoubleSpinBox>();
    DoubleSpinBox disabled(forced, *manager, "PlainFloat", {}, true, 0.1, 0);
    disabled.update();
    disabled.update();
    EXPECT_FALSE(forced->isEnabled());
    // Disabling blocks input only; the camera's value is still shown.
    EXPECT_DOUBLE_EQ(forced->value(), 0.5);
}

// A float feature that reports the given increment.
class IncrementOf : public FeatureWrapper {
public:
    IncrementOf(std::shared_ptr<KYR::Feature> inner, double increment)
        : FeatureWrapper(std::move(inner)), m_increment(increment)
    {
    }
    kyrErr GetIncrement(double& increment) const override
    {
        increment = m_increment;
        // Reports success together with the odd increment, so the control has to judge the value
        // itself and cannot rely on an error code.
        return KYR::KYR_SUCCESS;
    }

private:
    double m_increment;
};

// A float whose increment is not positive and finite has no grid: its spin
// box steps by the control's default step.
TEST_F(FeatureControlsTest, DoubleSpinBoxWithoutAGridStepsByItsDefault)
{
    // Zero, a negative number, infinity and not-a-number are the ways to miss "positive and
    // finite". Not-a-number fails each ordered comparison, so a test written as "reject if not
    // above zero" and one written as "reject if zero or less" treat it differently.
    for (double increment : {0.0, -0.5, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(increment);
        // This manager knows only the wrapped feature, which keeps the name "SnapFloat", so the
        // control cannot reach the original with its real increment.
        FeatureManager stepped({std::make_shared<IncrementOf>(camera->feature("SnapFloat"), increment)});
        auto* box = add<QDoubleSpinBox>();
        DoubleSpinBox percent(box, stepped, "SnapFloat", {}, false, 0.1, 2);
        percent.update();
        // The default step is scaled like the value: 0.1 times 100 is 10.
        EXPECT_DOUBLE_EQ(box->singleStep(), 10);
        EXPECT_DOUBLE_EQ(box->maximum(), 1000);
    }
    // A float without a grid is an ordinary case and leaves no record.
    EXPECT_TRUE(logs.isEmpty()) << logs.join("\n").toStdString();
}

TEST_F(FeatureControlsTest, LineEditShowsValuesAsTextAndWritesEachChange)
{
    auto* edit = add<QLineEdit>();
    LineEdit text(edit, *manager, "TextValue", {}, false);
    text.update();
    EXPECT_EQ(edit->text(), "");
    // Each change of the text is written at once, first "1" and then "12", unlike the spin box,
    // which waits until editing ends.
    edit->setText("1");
    EXPECT_EQ(textOf("TextValue"), "1");
    edit->setText("12");
    EXPECT_EQ(textOf("TextValue"), "12");

    setInt("HugeInt", 4711);
    // The maximum has to be raised and the increment set to 1 first, or the camera would not hold
    // 1234567 as it is.
    ASSERT_EQ(camera->feature("SnapFloatMax")->SetValue(1e7), 0);
    ASSERT_EQ(camera->feature("SnapFloatInc")->SetValue(1.0), 0);
    ASSERT_EQ(camera->feature("SnapFloat")->SetValue(1234567.0), 0);
    ASSERT_EQ(camera->feature("FlagBool")->SetValue(false), 0);
    auto* intEdit = add<QLineEdit>();
    auto* floatEdit = add<QLineEdit>();
    auto* boolEdit = add<QLineEdit>();
    LineEdit integer(intEdit, *manager, "HugeInt", {}, false);
    LineEdit floating(floatEdit, *manager, "SnapFloat", {}, false);
    LineEdit flag(boolEdit, *manager, "FlagBool", {}, true);
    integer.update();
    floating.update();
    flag.update();
    EXPECT_EQ(intEdit->text(), "4711");
    // Floats are shown with six significant digits, so 1234567 becomes 1.23457e+06.
    EXPECT_EQ(floatEdit->text(), "1.23457e+06");
    EXPECT_EQ(boolEdit->text(), "Off");
    EXPECT_TRUE(intEdit->isEnabled());
    // This edit was constructed as forced disabled, yet it still shows its text.
    EXPECT_FALSE(boolEdit->isEnabled());

    // A refused text is replaced by the getter's text; a getter that fails
    // there is logged, not thrown into Qt.
    auto* enumEdit = add<QLineEdit>();
    LineEdit choice(enumEdit, *manager, "GainMode", {}, false);
    choice.update();
    enumEdit->setText("Nope");
    // "Nope" is no entry of the enumeration, so the write fails and the current entry's name
    // replaces it.
    EXPECT_EQ(enumEdit->text(), "Lo");
    auto* failingEdit = add<QLineEdit>();
    // This form of the constructor takes the function that supplies the text; here it throws at
    // the moment the refused text is to be replaced.
    LineEdit failing(
        failingEdit, *manager, "GainMode", []() -> QString { throw std::runtime_error("getter failed"); }, {}, false);
    // The write runs inside Qt's signal handling, through which an exception must not pass, so the
    // control has to catch it.
    EXPECT_NO_THROW(failingEdit->setText("Nope"));
    // The prefix "AGAIN" marks the failure of the reading back that follows a failed write, and
    // the error is the getter's.
    EXPECT_TRUE(logs.contains("AGAIN Failed to set value to feature: GainMode Value: Nope Err: getter failed"));
}

TEST_F(FeatureControlsTest, ComboBoxShowsDisplayNamesAndWritesEntryNames)
{
    auto* box = add<QComboBox>();
    ComboBox gain(box, *manager, "GainMode", {}, false);
    gain.update();
    // Sorted by entry name, "Hi" before "Lo", and not in the camera's order, which has "Lo" first.
    EXPECT_EQ(items(box), QStringList({"High", "Low"}));
    EXPECT_EQ(box->currentText(), "Low");
    EXPECT_EQ(gain.entries(), (QMap<QString, QString>{{"Hi", "High"}, {"Lo", "Low"}}));
    EXPECT_TRUE(notices.isEmpty());

    box->setCurrentText("High");
    // The user picks "High", but the camera understands only the entry's own name.
    EXPECT_EQ(textOf("GainMode"), "Hi");

    // init alone refills the list and shows its first entry.
    ASSERT_EQ(camera->feature("GainMode")->SetValue(std::string("Lo")), 0);
    gain.init();
    // The box differs from the camera for the moment, so a caller of init() has to follow it with
    // update().
    EXPECT_EQ(box->currentText(), "High");
    gain.update();
    EXPECT_EQ(box->currentText(), "Low");
    // Refilling the list moved the selection to "High", and that must not be written to the camera
    // as if the user had chosen it.
    EXPECT_EQ(textOf("GainMode"), "Lo");

    // Two entries of one display name: the one whose name sorts first.
    auto* twins = add<QComboBox>();
    ComboBox twin(twins, *manager, "TwinMode", {}, false);
    twin.update();
    EXPECT_EQ(items(twins), QStringList({"Same", "Same", "Other"}));
    twins->setCurrentIndex(2);
    EXPECT_EQ(textOf("TwinMode"), "Gamma");
    twins->setCurrentIndex(1);
    // The choice is looked up by its display name, so the second "Same" also leads to "Alpha", the
    // first match in the order of the entry names.
    EXPECT_EQ(textOf("TwinMode"), "Alpha");
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(FeatureControlsTest, ComboBoxReportsTheCamerasErrorWhenAChoiceIsRefused)
{
    // Reads go through to "GainMode" under a second name, while each write is refused. The tests
    // can therefore check the original for an unwanted change.
    auto refusing = std::make_shared<FeatureWrapper>(camera->feature("GainMode"), "RefusingMode");
    refusing->fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    auto features = camera->features();
    features.push_back(refusing);
    FeatureManager withRefusing(features);
    setInt("DeviceErrorCode", 26);
    ASSERT_EQ(camera->feature("DeviceErrorMessage")->SetValue(std::string("LineRate")), 0);

    auto* box = add<QComboBox>();
    ComboBox control(box, withRefusing, "RefusingMode", {}, false);
    control.update();
    box->setCurrentText("High");
    EXPECT_EQ(textOf("GainMode"), "Lo");
    // After the refusal the box returns to the entry the camera still has.
    EXPECT_EQ(box->currentText(), "Low");
    ASSERT_EQ(notices.size(), 1);
    // The title carries the code in eight hexadecimal digits: 26 is 0x0000001a. The fixture joins
    // title and text with a bar.
    EXPECT_EQ(notices[0], "DeviceErrorCode: 0x0000001a|Lower the line rate.\nLine rate too high");
}

TEST_F(FeatureControlsTest, CheckBoxWritesTheStateAndShowsTheCamerasValue)
{
    auto* box = add<QCheckBox>();
    CheckBox flag(box, *manager, "FlagBool", {}, false, "Flag", true);
    // The caption is set on construction, before any update.
    EXPECT_EQ(box->text(), "Flag");
    flag.update();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    box->setCheckState(Qt::Checked);
    bool value = false;
    // Read from the camera and not from the box, which would show the new state even if nothing
    // had been written.
    camera->feature("FlagBool")->GetValue(value);
    EXPECT_TRUE(value);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    box->setCheckState(Qt::Unchecked);
    camera->feature("FlagBool")->GetValue(value);
    EXPECT_FALSE(value);
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(FeatureControlsTest, CustomSpinBoxDoublesAndHalves)
{
    struct Case {
        int min, start, steps, expected;
    };
    // One step up doubles and one step down halves, without the remainder: 3 becomes 1, and 1
    // becomes 0, from where doubling cannot leave again. The range still applies: 3 halved is 1
    // but is raised to the minimum 2, and 600 doubled is cut to 1000. Larger steps such as 10 or
    // -3 change nothing.
    const Case cases[] = {
        {0, 1, -1, 0}, {0, 0, 1, 0}, {0, 3, -1, 1}, {0, 5, 1, 10}, {2, 3, -1, 2}, {0, 600, 1, 1000}, {0, 8, 10, 8},
        {0, 8, -3, 8},
    };
    for (const Case& c : cases) {
        customSpinBox box;
        box.setRange(c.min, 1000);
        box.setValue(c.start);
        box.stepBy(c.steps);
        EXPECT_EQ(box.value(), c.expected) << c.start << " by " << c.steps;
    }
}

TEST_F(FeatureControlsTest, LogSpinBoxCarriesTheValueInABoxOverTheGivenOne)
{
    // With an increment of 1 every doubled or halved value is on the grid, so the camera keeps
    // exactly what the box shows.
    setInt("SnapIntInc", 1);
    setInt("SnapIntMax", 4096);
    setInt("SnapInt", 16);
    auto* given = add<QSpinBox>();
    // A value of its own, to show later that the given box is not the one being filled.
    given->setValue(5);
    LogSpinBox control(given, *manager, "SnapInt", {}, false, true);
    customSpinBox* carrier = control.getSpinBox();
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->parentWidget(), given);
    control.update();
    EXPECT_EQ(carrier->value(), 16);
    EXPECT_EQ(given->value(), 5);

    showForm();
    // The form is shown by now, so Qt delivers the resize at once and the inner box can follow
    // before the next check.
    given->resize(120, 30);
    EXPECT_EQ(carrier->geometry(), given->rect());
    carrier->stepBy(1);
    EXPECT_EQ(intOf("SnapInt"), 32);
    carrier->stepBy(-1);
    EXPECT_EQ(intOf("SnapInt"), 16);
    // Callers still get the given box. The inner one is its child, so hiding or disabling the
    // given box takes the inner one along.
    EXPECT_EQ(control.getWidget(), given);
}

TEST_F(FeatureControlsTest, InfoIconsFollowTheTextForTheFeaturesAvailability)
{
    auto* box = add<QSpinBox>();
    SpinBox control(box, *manager, "OptionalInt", {}, false, false);
    control.setGeneralInfo("");
    showForm();
    auto* icon = form->findChild<InfoIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    // The icon sits right of the control, in the control's place.
    EXPECT_EQ(icon->parentWidget(), box->parentWidget());
    // Adding the icon moved the box into a container of its own, so code that relies on the box's
    // parent must ask for it again afterwards.
    EXPECT_NE(box->parentWidget(), form.get());
    control.update();
    EXPECT_FALSE(icon->isVisible());

    control.setGeneralInfo("general");
    control.update();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->infoText(), "general");

    setInt("AvailableSwitch", 0);
    control.update();
    EXPECT_FALSE(icon->isVisible());
    control.setInfoIfNotAvailable("not now");
    control.update();
    EXPECT_TRUE(icon->isVisible());
    // While the feature is unavailable its own text takes the place of the general one.
    EXPECT_EQ(icon->infoText(), "not now");

    control.hideInfoIcon(false);
    EXPECT_TRUE(icon->isVisible());
    control.hideInfoIcon(true);
    EXPECT_FALSE(icon->isVisible());
    // Changing the text or the visibility reuses the one icon; a second would push the layout
    // further.
    EXPECT_EQ(form->findChildren<InfoIcon*>().size(), 1);
}

// A control's failed write keeps its record, less the value for a feature
// whose values are secrets, under every name that reaches it or its register
// or differs from one only in case, blanks or a broken namespace. The test
// camera has no such feature, so each write fails as one to a missing
// feature.
TEST_F(FeatureControlsTest, FailedWritesOfASecretFeatureLeaveOutOnlyTheValue)
{
    const QString code = "981210585";
    // Each row pairs a spelling of the name with whether its value has to be left out. The last
    // one merely begins like the secret name and shows that similar names keep their full record.
    struct Row {
        QString feature;
        bool secret;
    } rows[] = {{"MaintenanceAccessCode", true},
                {"Std::MaintenanceAccessCode", true},
                {"Cust::MaintenanceAccessCode", true},
                {"Std::Cust::MaintenanceAccessCode", true},
                {"MaintenanceAccessCodeReg", true},
                {"maintenanceaccesscode", true},
                {" MaintenanceAccessCode ", true},
                {"Std:MaintenanceAccessCode", true},
                {"MaintenanceAccessCodeHint", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.feature.toStdString());
        // Cleared for each row, so the records searched below belong to this spelling alone.
        logs.clear();
        auto* edit = add<QLineEdit>();
        LineEdit control(edit, *manager, r.feature, {}, false);
        // Setting the text triggers the write, which fails because the manager does not know the
        // feature.
        edit->setText(code);
        const QString error = "Feature " + r.feature + " was not found!";
        // For a secret the whole " Value: " part disappears, not just the number; the feature's
        // name and the error stay in the record.
        const QString value = r.secret ? QString() : " Value: " + code;
        EXPECT_TRUE(logs.contains("Failed to set value to feature: " + r.feature + value + " Err: " + error))
            << logs.join("\n").toStdString();
        // Every record of the row is searched, since one failed write can leave more than one,
        // such as that of the reading back.
        for (const QString& record : logs) {
            EXPECT_FALSE(r.secret && record.contains(code)) << record.toStdString();
        }
    }
}
