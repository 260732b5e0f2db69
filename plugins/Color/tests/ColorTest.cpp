// The "Color" tab through its entry class on a camera of its own description
// (tests/data/colorcam.xml), with a fake host: the coefficient ranges and
// values, the two transformations' switches and the coefficient writes.
#include "ColorPlugin.h"
#include "ColorWidget.h"

#include "FakeHost.h"
#include "FeatureWrapper.h"
#include "CameraAccess.h"
#include "PluginTestCamera.h"
#include "TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kGroup = "Pixel processing";
using Journal = std::vector<std::string>;
using Features = std::vector<std::shared_ptr<KYR::Feature>>;

// Object names of the spin boxes as the form gives them. Tests loop over each list because all
// boxes of a group must share one range.
const char* const kMatrix[] = {"dsb_gain00", "dsb_gain01", "dsb_gain02", "dsb_gain10", "dsb_gain11",
                               "dsb_gain12", "dsb_gain20", "dsb_gain21", "dsb_gain22"};
const char* const kOffsets[] = {"dsb_gainoffset0", "dsb_gainoffset1", "dsb_gainoffset2"};
const char* const kWeights[] = {"dsb_gain0", "dsb_gain1", "dsb_gain2"};

// Fixture for the tab tests. Each test gets its own camera, and the host hands the plug-in
// recording wrappers of that camera's features. Writes by the tab therefore land in the journal,
// while the helpers that use the camera directly leave no entry there. That split is what lets a
// test change the camera and then assert exactly what the tab wrote.
class ColorTest : public testing::Test, protected CameraAccess {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is built, so this comes before
        // anything that creates the host.
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::dataFile("colorcam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        setText("DeviceSerialNumber", "40123-1");
        setText("DeviceProductNumber", "VLS-4K");
        setText("PixelFormat", "RGB8");
        setCoefficient("ColortoColor", "Gain00", 1.0);
        setCoefficient("ColortoColor", "Gain11", 1.0);
        setCoefficient("ColortoColor", "Gain22", 1.0);
        // The weights are multiples of 0.125, so they lie on the step the tests expect. The last
        // call also leaves the selectors on ColortoGrey and Gain2.
        setCoefficient("ColortoGrey", "Gain0", 0.25);
        setCoefficient("ColortoGrey", "Gain1", 0.5);
        setCoefficient("ColortoGrey", "Gain2", 0.125);
        journal = std::make_shared<Journal>();
        // The wrappers share ownership of the journal, and are made after the setup values are
        // written, so a test starts with an empty journal.
        host = std::make_unique<FakeHost>(FeatureWrapper::recordAll(camera->features(), journal));
    }
    void TearDown() override
    {
        // The tab holds a reference to the host, so the plug-in is unloaded while the host still
        // exists. This also runs after tests that never called load().
        plugin.Unload(*host);
        host.reset();
    }

    // ---- the camera, behind the tab's back
    void setCoefficient(const char* transformation, const char* entry, double value)
    {
        // The transformation comes first because it decides which entries the value selector
        // offers: the matrix entries do not exist under the grey conversion.
        setText("ColorTransformationSelector", transformation);
        setText("ColorTransformationValueSelector", entry);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_EQ(camera->feature("ColorTransformationValue")->SetValue(value), 0);
    }
    // Reads one coefficient from the camera itself and leaves both selectors on it. A test that
    // depends on the selection must set it again afterwards.
    double coefficient(const char* transformation, const char* entry)
    {
        setText("ColorTransformationSelector", transformation);
        setText("ColorTransformationValueSelector", entry);
        double value = 0;
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_EQ(camera->feature("ColorTransformationValue")->GetValue(value), 0);
        return value;
    }
    void setSwitch(const char* transformation, bool on)
    {
        setText("ColorTransformationSelector", transformation);
        setBool("ColorTransformationEnable", on);
    }
    // Moves the transformation selector as a side effect and does not put it back.
    bool switchOf(const char* transformation)
    {
        setText("ColorTransformationSelector", transformation);
        bool on = false;
        EXPECT_EQ(camera->feature("ColorTransformationEnable")->GetValue(on), 0);
        return on;
    }

    // ---- the tab
    ColorWidget* load()
    {
        EXPECT_TRUE(plugin.Load(*host));
        QTabWidget* group = host->groupTab(kGroup);
        // Index 0 below is the Color tab only when the group holds exactly one page. The callers
        // check the returned pointer and stop on null.
        if (group == nullptr || group->count() != 1) {
            ADD_FAILURE() << "no Color tab";
            return nullptr;
        }
        EXPECT_EQ(group->tabText(0), "Color");
        // ColorWidget declares no Q_OBJECT, so qobject_cast is not available for it.
        return dynamic_cast<ColorWidget*>(group->widget(0));
    }
    void show(ColorWidget* tab)
    {
        QTabWidget* top = host->TabWidget(QString());
        // The group page must be the current one, or the tab stays hidden although the top widget
        // is shown.
        top->setCurrentWidget(host->groupTab(kGroup));
        top->show();
        // From here updates come from tick(), so the journal does not depend on timing.
        tab->pauseUpdateTimer();
        QApplication::setActiveWindow(top);
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    static void tick(ColorWidget* tab)
    {
        // Pending events are delivered first, so the update that follows already sees their
        // effects.
        QCoreApplication::processEvents();
        tab->updateTimer();
    }
    // Lets one update use up what the first show leaves to do, then drops its writes and messages.
    // What a test finds afterwards comes from its own steps.
    void settle(ColorWidget* tab)
    {
        tick(tab);
        journal->clear();
        host->clearLogs();
    }
    template <typename T>
    static T* child(QWidget* tab, const char* name)
    {
        // findChild searches all levels, so controls inside the group boxes are found from the
        // tab.
        T* found = tab->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QDoubleSpinBox* box(QWidget* tab, const char* name) { return child<QDoubleSpinBox>(tab, name); }
    // The label texts in the order R, G, B. The three object names differ in spelling and case and
    // must match the form exactly.
    static QStringList multipliers(QWidget* tab)
    {
        return {child<QLabel>(tab, "lbl_bimultiplierR")->text(), child<QLabel>(tab, "lbl_bitmultiplierG")->text(),
                child<QLabel>(tab, "lbl_bitMultiplierB")->text()};
    }

    // Writes made through the host's features, one "Name=value" string each, in the order they
    // happened.
    std::shared_ptr<Journal> journal;
    std::unique_ptr<FakeHost> host;
    ColorPlugin plugin;
};

} // namespace

TEST_F(ColorTest, LoadGate)
{
    struct Case {
        const char* what;
        unsigned version;
        const char* serial;
        const char* product;
        bool loads;
        int warnings;
    };
    // Each row after the first changes one thing against it (host version, product number or
    // serial number), so a refusal has a single cause. The expected warning count is for the
    // version message alone.
    const Case cases[] = {
        {"Tiravel camera", 2, "40123-1", "VLS-4K", true, 0},
        {"host of version 1", 1, "40123-1", "VLS-4K", false, 1},
        {"SWIR camera", 2, "40123-1", "QX418263", false, 0},
        {"not a Tiravel camera", 2, "abc-1", "VLS-4K", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both numbers are set before Load, which decides from them whether the tab is made.
        setText("DeviceSerialNumber", c.serial);
        setText("DeviceProductNumber", c.product);
        FakeHost gateHost(camera->features(), c.version);
        ColorPlugin entry;
        EXPECT_EQ(entry.Load(gateHost), c.loads);
        EXPECT_EQ(gateHost.countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), c.warnings);
        EXPECT_EQ(entry.widgets().size(), c.loads ? 1 : 0);
        // Unload is called for refused entries as well, where no tab was made.
        entry.Unload(gateHost);
    }
}

TEST_F(ColorTest, ACameraWithPixelFormatAloneGetsATabThatReportsWhatItLacks)
{
    Features pixelFormatOnly;
    for (const auto& feature : camera->features()) {
        std::string name;
        feature->GetName(name);
        // With position 0, rfind can match only at the start, so this drops the features whose
        // names begin with ColorTransformation. All others stay, among them the serial and product
        // numbers that loading depends on.
        if (name.rfind("ColorTransformation", 0) != 0) {
            pixelFormatOnly.push_back(feature);
        }
    }
    FakeHost bare(pixelFormatOnly);
    ColorPlugin entry;
    ASSERT_TRUE(entry.Load(bare));
    // Adjacent literals join without a space, so the expected text runs from "widget" straight
    // into "Feature". The range setup and the two coefficient reads each report once.
    EXPECT_EQ(bare.countLogs(PlugInHostLogError, "Error in initializing the \"Color\" plugin widget"
                                                 "Feature ColorTransformationValueSelector was not found!"),
              1);
    EXPECT_EQ(bare.countLogs(PlugInHostLogError, "Error in setting Color transformation gain values in widget"
                                                 "Feature ColorTransformationSelector was not found!"),
              1);
    EXPECT_EQ(bare.countLogs(PlugInHostLogError, "Error in setting Gray transformation gain values in widget"
                                                 "Feature ColorTransformationSelector was not found!"),
              1);
    // Nothing is connected, so nothing is written or reported.
    ColorWidget* tab = entry.widgets().value(0);
    ASSERT_NE(tab, nullptr);
    bare.clearLogs();
    child<QCheckBox>(tab, "chb_colorCorrectionEnable")->click();
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
    box(tab, "dsb_gain00")->setValue(2.0);
    EXPECT_TRUE(bare.logs().empty());
    entry.Unload(bare);
}

TEST_F(ColorTest, ConstructionReadsTheRangesAndEveryCoefficient)
{
    // -3.0 lies outside the ranges of the offsets (-1 to 1) and the weights (0 to 1). The box can
    // show it only when the matrix range was set before the value, since setValue clamps.
    setCoefficient("ColortoColor", "Gain12", -3.0);
    setCoefficient("ColortoColor", "Offset2", 0.5);
    struct Case {
        const char* transformation;
        const char* entry;
    };
    // Each group's range is its own, whichever coefficient the camera has
    // selected when the tab is built (here also one of another group).
    for (const Case& c : {Case{"ColortoGrey", "Gain2"}, Case{"ColortoColor", "Offset1"}}) {
        SCOPED_TRACE(c.entry);
        setText("ColorTransformationSelector", c.transformation);
        setText("ColorTransformationValueSelector", c.entry);
        // Drops the selector writes of the previous pass, so that each pass judges its own
        // construction.
        journal->clear();
        ColorPlugin entry;
        ASSERT_TRUE(entry.Load(*host));
        ColorWidget* tab = entry.widgets().value(0);
        ASSERT_NE(tab, nullptr);

        for (const char* name : kMatrix) {
            SCOPED_TRACE(name);
            EXPECT_DOUBLE_EQ(box(tab, name)->minimum(), -4.0);
            EXPECT_DOUBLE_EQ(box(tab, name)->maximum(), 4.0);
            EXPECT_DOUBLE_EQ(box(tab, name)->singleStep(), 0.125);
        }
        for (const char* name : kOffsets) {
            EXPECT_DOUBLE_EQ(box(tab, name)->minimum(), -1.0);
            EXPECT_DOUBLE_EQ(box(tab, name)->maximum(), 1.0);
        }
        for (const char* name : kWeights) {
            EXPECT_DOUBLE_EQ(box(tab, name)->minimum(), 0.0);
            EXPECT_DOUBLE_EQ(box(tab, name)->maximum(), 1.0);
        }
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gain00")->value(), 1.0);
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gain12")->value(), -3.0);
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gainoffset2")->value(), 0.5);
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gain0")->value(), 0.25);
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gain1")->value(), 0.5);
        // The camera holds 0.125, but the box rounds to its two decimals and shows 0.13.
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gain2")->value(), 0.13);
        // The selectors stay where the grey weights were read, and nothing
        // but selectors was written.
        EXPECT_EQ(text("ColorTransformationSelector"), "ColortoGrey");
        EXPECT_EQ(text("ColorTransformationValueSelector"), "Gain2");
        // Without an entry the loop below would pass without checking anything.
        EXPECT_FALSE(journal->empty());
        for (const std::string& write : *journal) {
            // "Selector=" occurs in writes to both selectors, but not in
            // "ColorTransformationValue=" or "ColorTransformationEnable=", so a coefficient or
            // switch write fails here.
            EXPECT_NE(write.find("Selector="), std::string::npos) << write;
        }
        EXPECT_FALSE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
        EXPECT_FALSE(child<QGroupBox>(tab, "gb_GrayTransform")->isEnabled());
        EXPECT_TRUE(host->logs().empty());
        // Takes the tab out of the shared host before the next pass loads another one.
        entry.Unload(*host);
    }
}

TEST_F(ColorTest, TheFirstShowFollowsTheTransformationTheSelectorNames)
{
    setSwitch("ColortoColor", true);
    setSwitch("ColortoGrey", false);
    ColorWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    // Construction left the selector on the grey conversion, which is off.
    EXPECT_FALSE(child<QCheckBox>(tab, "chb_colorCorrectionEnable")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(tab, "chb_colorToGrayEnable")->isChecked());
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
    // The tab shows the correction as off while the camera still has it on: showing the tab must
    // not write the displayed state back. The call also moves the selector to ColortoColor.
    EXPECT_TRUE(switchOf("ColortoColor"));
    // RGB8 has 8 bits per channel, and 2^8 - 1 = 255.
    EXPECT_EQ(multipliers(tab), (QStringList{"255", "255", "255"}));

    // Selected elsewhere, the colour correction's switch is shown and
    // written again.
    setText("ColorTransformationSelector", "ColortoColor");
    setSwitch("ColortoColor", true);
    journal->clear();
    tick(tab);
    EXPECT_TRUE(child<QCheckBox>(tab, "chb_colorCorrectionEnable")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(tab, "chb_colorToGrayEnable")->isChecked());
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
    // Both writes repeat what the camera already holds, because checking the box from the update
    // runs its handler. The grey conversion, whose box was already unchecked, gets no write.
    EXPECT_EQ(*journal, (Journal{"ColorTransformationSelector=ColortoColor", "ColorTransformationEnable=1"}));
}

TEST_F(ColorTest, SwitchingOneTransformationOnSwitchesTheOtherOff)
{
    ColorWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    auto* colour = child<QCheckBox>(tab, "chb_colorCorrectionEnable");
    auto* grey = child<QCheckBox>(tab, "chb_colorToGrayEnable");

    grey->click();
    // The colour correction was not on, so there is no switch-off ahead of these two writes.
    EXPECT_EQ(*journal, (Journal{"ColorTransformationSelector=ColortoGrey", "ColorTransformationEnable=1"}));
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_GrayTransform")->isEnabled());

    journal->clear();
    colour->click();
    // The order is part of the contract: the grey conversion goes off before the colour correction
    // goes on, so the two are not on together in between. Each enable write follows the selector
    // write that aims it.
    EXPECT_EQ(*journal, (Journal{"ColorTransformationSelector=ColortoGrey", "ColorTransformationEnable=0",
                                 "ColorTransformationSelector=ColortoColor", "ColorTransformationEnable=1"}));
    EXPECT_FALSE(grey->isChecked());
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_GrayTransform")->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
    EXPECT_TRUE(switchOf("ColortoColor"));
    EXPECT_FALSE(switchOf("ColortoGrey"));

    // The last switchOf left the selector on ColortoGrey, so it is put back before the switch-off
    // is recorded.
    setText("ColorTransformationSelector", "ColortoColor");
    journal->clear();
    colour->click();
    // Switching one transformation off does not switch the other on.
    EXPECT_EQ(*journal, (Journal{"ColorTransformationSelector=ColortoColor", "ColorTransformationEnable=0"}));
    EXPECT_FALSE(grey->isChecked());
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
}

TEST_F(ColorTest, ACoefficientIsWrittenOnTheGridUnderItsEntry)
{
    ColorWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // Switching the correction on also selects ColortoColor on the camera. The matrix entries are
    // offered only then, and a coefficient write sets just the value selector.
    child<QCheckBox>(tab, "chb_colorCorrectionEnable")->click();
    journal->clear();

    box(tab, "dsb_gain01")->setValue(1.3);
    // The matrix grid starts at -4 with a step of 0.125. 1.3 lies 42.4 steps up, and 42 whole
    // steps give -4 + 5.25 = 1.25.
    EXPECT_EQ(*journal,
              (Journal{"ColorTransformationValueSelector=Gain01", "ColorTransformationValue=1.25"}));
    EXPECT_DOUBLE_EQ(box(tab, "dsb_gain01")->value(), 1.3);  // kept as entered
    EXPECT_DOUBLE_EQ(coefficient("ColortoColor", "Gain01"), 1.25);

    setText("ColorTransformationSelector", "ColortoColor");
    box(tab, "dsb_gainoffset1")->setValue(-0.8);
    // Shows the direction of rounding. With a step of 0.125 from -1, -0.8 lies 1.6 steps up and
    // one whole step gives -0.875, so values go down to the grid; the nearest point would be
    // -0.75.
    EXPECT_DOUBLE_EQ(coefficient("ColortoColor", "Offset1"), -0.875);
}

TEST_F(ColorTest, ACoefficientTheTransformationLacksIsNotWrittenUnderAnother)
{
    ColorWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // The grey conversion is selected: the matrix entries are not offered.
    setText("ColorTransformationSelector", "ColortoGrey");
    setText("ColorTransformationValueSelector", "Gain2");
    // The box holds 1.0 from the setup, so 2.0 is a real change and emits valueChanged.
    box(tab, "dsb_gain00")->setValue(2.0);
    // Neither the refused entry nor a value may show up as a write. Going on after the refusal
    // would put 2.0 into Gain2, the entry still selected.
    EXPECT_TRUE(journal->empty());
    EXPECT_DOUBLE_EQ(coefficient("ColortoGrey", "Gain2"), 0.125);
    EXPECT_EQ(host->countLogsContaining("Error in setting the Color transforamtion Gain00 value."), 1);
    EXPECT_EQ(host->countLogsContaining("did not take the entry Gain00"), 1);
}

TEST_F(ColorTest, ARefusedTransformationIsNotSwitchedUnderAnother)
{
    ColorWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    setText("ColorTransformationSelector", "ColortoGrey");
    // Makes the camera refuse ColortoColor, so the selector stays on ColortoGrey when the tab asks
    // for it.
    setInt("HasColorToColor", 0);
    child<QCheckBox>(tab, "chb_colorCorrectionEnable")->click();
    // An enable write after the refused selection would have switched the grey conversion on
    // instead.
    EXPECT_FALSE(switchOf("ColortoGrey"));
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_ColorTransform")->isEnabled());
    EXPECT_EQ(host->countLogsContaining(
                  "Error in setting \"ColorTransform\" to \"ColorToColor\" and using the transforamtion"),
              1);
}

TEST_F(ColorTest, TheMultipliersFollowThePixelFormat)
{
    setText("PixelFormat", "RGB10p32");
    ColorWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Checked before the first show, so the labels are already filled during construction.
    // RGB10p32 has 10 bits per channel: 2^10 - 1 = 1023.
    EXPECT_EQ(multipliers(tab), (QStringList{"1023", "1023", "1023"}));
    show(tab);
    settle(tab);
    setText("PixelFormat", "rgb10p32");
    tick(tab);
    // The format name is compared with regard to case: the lower-case spelling does not count as
    // the 10-bit format and gets 255.
    EXPECT_EQ(multipliers(tab), (QStringList{"255", "255", "255"}));
    setText("PixelFormat", "RGB10p32");
    tick(tab);
    EXPECT_EQ(multipliers(tab), (QStringList{"1023", "1023", "1023"}));
    EXPECT_TRUE(journal->empty());
}

// Loads the built plug-in file through Qt instead of using the linked class, which also covers its
// metadata and the cast to the interface.
TEST(ColorPluginFile, LoadsAsAQtPluginAndAddsItsTab)
{
    testApplication();
    PluginTestCamera::Options options;
    options.description = PluginTestCamera::dataFile("colorcam.xml");
    PluginTestCamera camera(options);
    ASSERT_EQ(camera.feature("DeviceSerialNumber")->SetValue(std::string("41000-7")), 0);
    FakeHost host(camera.features());

    // The environment variable PLUGIN_FILE must hold the path of the built plug-in.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("PLUGIN_FILE")));
    // The metadata is readable before instance() loads the library. The identifier must match the
    // one compiled into the plug-in.
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.ColorPlugin/1.0");
    auto* entry = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    ASSERT_NE(entry, nullptr) << loader.errorString().toStdString();
    ASSERT_TRUE(entry->Load(host));
    QTabWidget* group = host.groupTab(kGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->tabText(0), "Color");
    EXPECT_TRUE(entry->Unload(host));
    // Unload removes the page but leaves the group's tab widget in place, so the pointer is still
    // used here.
    EXPECT_EQ(group->count(), 0);
}
