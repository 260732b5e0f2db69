// The "Intensity" tab through its entry class on a camera of its own
// description (tests/data/intensitycam.xml), with a fake host: brightness
// and contrast per channel under the channel selector, and the gamma options
// on the gamma table of "LUTSelector".
#include "IntensityPlugin.h"
#include "IntensityWidget.h"

#include "FakeHost.h"
#include "FeatureWrapper.h"
#include "CameraAccess.h"
#include "PluginTestCamera.h"
#include "SvgView.h"
#include "TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPluginLoader>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The tab widget under this name in the fake host is where load(), show() and the gate tests look
// for the plug-in's page.
const QString kGroup = "Pixel processing";
using Journal = std::vector<std::string>;
using Features = std::vector<std::shared_ptr<KYR::Feature>>;

// The camera is ready after SetUp, but the host is made on first demand. A test can therefore
// still change the camera, or leave features out through makeHost(), before load() builds the tab
// from them.
class IntensityTest : public testing::Test, protected CameraAccess {
protected:
    void SetUp() override
    {
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::dataFile("intensitycam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        setText("DeviceSerialNumber", "40123-1");
        setText("DeviceProductNumber", "VLS-4K");
        for (const char* channel : {"Red", "Green", "Blue"}) {
            // Contrast starts at 1.0 in every channel, which later tests rely on when they check
            // that a failed write left 1.0 in place.
            setChannel("BrightnessContrastGain", channel, 1.0);
        }
        // The loop leaves the selector on Blue, so both selectors are put on known entries here.
        // Tests that check for a restored selector start from these.
        setText("BrightnessContrastChannelSelector", "Red");
        setText("LUTSelector", "Gamma");
        // Must exist before the first makeHost(), which hands this pointer to the recording
        // wrappers.
        journal = std::make_shared<Journal>();
    }
    void TearDown() override
    {
        // hostOr() makes a host if the test had none, so Unload gets a valid reference in any
        // case. The tab is unloaded while its host still exists; only then is the host dropped.
        plugin.Unload(*hostOr());
        host.reset();
    }
    FakeHost* hostOr()
    {
        // An existing host is kept, so one made by makeHost() with fewer features is the one
        // load() uses.
        if (!host) {
            makeHost(camera->features());
        }
        return host.get();
    }
    void makeHost(const Features& features)
    {
        // The wrappers note each write in the shared journal as "Feature=value". Tests empty the
        // journal with clear() and do not replace it, because the wrappers go on writing to this
        // same vector.
        host = std::make_unique<FakeHost>(FeatureWrapper::recordAll(features, journal));
    }
    // The camera's features without those named.
    Features without(std::initializer_list<const char*> names)
    {
        Features kept;
        for (const auto& feature : camera->features()) {
            std::string name;
            feature->GetName(name);
            // Whole names are compared, so leaving out "Gamma" does not touch a feature whose name
            // merely contains it.
            if (std::none_of(names.begin(), names.end(), [&](const char* n) { return name == n; })) {
                kept.push_back(feature);
            }
        }
        return kept;
    }

    // ---- the camera, behind the tab's back
    void setChannel(const char* feature, const char* channel, double value)
    {
        // The selector stays on this channel afterwards. A test that later checks the selector has
        // to set it again first.
        setText("BrightnessContrastChannelSelector", channel);
        setFloat(feature, value);
    }
    double channelValue(const char* feature, const char* channel)
    {
        // Reading moves the selector as well, for the same reason: the feature holds one value per
        // channel and shows that of the selected one.
        setText("BrightnessContrastChannelSelector", channel);
        return number(feature);
    }
    void setLutEnable(const char* table, bool on)
    {
        // Leaves LUTSelector on the given table; lutEnabled() below, in contrast, puts it back.
        setText("LUTSelector", table);
        setBool("LUTEnable", on);
    }
    bool lutEnabled(const char* table)
    {
        // The selector is remembered and restored, so a test can look into both tables and still
        // check afterwards which entry the tab left selected.
        const std::string before = text("LUTSelector");
        setText("LUTSelector", table);
        const bool on = flag("LUTEnable");
        setText("LUTSelector", before);
        return on;
    }
    bool wrote(const std::string& write) const
    {
        // Looks for the exact text, for example "Gamma=1", at any position; tests that care about
        // order compare the whole journal or its ends.
        return std::find(journal->begin(), journal->end(), write) != journal->end();
    }

    // ---- the tab
    IntensityWidget* load()
    {
        FakeHost* h = hostOr();
        EXPECT_TRUE(plugin.Load(*h));
        QTabWidget* group = h->groupTab(kGroup);
        // Exactly one page is expected, so a test that loads repeatedly must unload in between.
        if (group == nullptr || group->count() != 1) {
            ADD_FAILURE() << "no Intensity tab";
            return nullptr;
        }
        EXPECT_EQ(group->tabText(0), "Intensity");
        // Null if the page is of another type, which is why each caller asserts the result before
        // using it.
        return dynamic_cast<IntensityWidget*>(group->widget(0));
    }
    void show(IntensityWidget* tab)
    {
        QTabWidget* top = host->TabWidget(QString());
        top->setCurrentWidget(host->groupTab(kGroup));
        top->show();
        // From here on a refresh comes from tick() alone, so the journal of a test does not depend
        // on timing. The timer is stopped before the wait below, which runs the event loop.
        tab->pauseUpdateTimer();
        QApplication::setActiveWindow(top);
        // A fatal assertion needs a function returning void; that is why show() does not return
        // the tab.
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    static void tick(IntensityWidget* tab)
    {
        // Events still queued are handled first, so the refresh works on the final state of the
        // widgets.
        QCoreApplication::processEvents();
        tab->updateTimer();
    }
    void settle(IntensityWidget* tab)
    {
        // One refresh is let through before journal and logs are emptied. What a test finds in
        // them afterwards was caused by its own steps.
        tick(tab);
        journal->clear();
        host->clearLogs();
    }
    template <typename T>
    static T* child(QWidget* tab, const char* name)
    {
        T* found = tab->findChild<T*>(name);
        // A missing child is reported by its name; the check is not fatal because this function
        // returns a value.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QDoubleSpinBox* box(QWidget* tab, const char* name) { return child<QDoubleSpinBox>(tab, name); }
    static QString dn(QWidget* tab, const char* name) { return child<QLineEdit>(tab, name)->text(); }
    static QString checkedOption(QWidget* tab)
    {
        // The names are the object names from the form. "none" is a real result: the gamma test
        // expects it between loading and the first show.
        for (const char* name : {"rb_disableGamma", "rb_enableSrgbGamma", "rb_enableCustomGamma"}) {
            if (child<QRadioButton>(tab, name)->isChecked()) {
                return name;
            }
        }
        return "none";
    }

    // Members are destroyed from the bottom up: plug-in, host, then the fixture's hold on the
    // journal.
    std::shared_ptr<Journal> journal;
    std::unique_ptr<FakeHost> host;
    IntensityPlugin plugin;
};

} // namespace

// ------------------------------------------------------------------ loading

TEST_F(IntensityTest, LoadGate)
{
    // One row per reason to accept or refuse a camera, with the number of version warnings the
    // host should receive.
    struct Case {
        const char* what;
        unsigned version;
        const char* serial;
        const char* product;
        bool features;
        bool loads;
        int warnings;
    };
    // Each refused row differs from the first in a single value, so a failure points to one
    // condition: host version, product number, serial number or features. Only the version
    // mismatch is logged; the other refusals are silent.
    const Case cases[] = {
        {"Tiravel camera", 2, "40123-1", "VLS-4K", true, true, 0},
        {"host of version 1", 1, "40123-1", "VLS-4K", true, false, 1},
        {"SWIR camera", 2, "40123-1", "QX418263", true, false, 0},
        {"not a Tiravel camera", 2, "39999-1", "VLS-4K", true, false, 0},
        {"none of the tab's features", 2, "40123-1", "VLS-4K", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the entry loads, since the gate reads the serial and product number from the
        // camera.
        setText("DeviceSerialNumber", c.serial);
        setText("DeviceProductNumber", c.product);
        FakeHost gateHost(c.features ? camera->features()
                                     : without({"Gamma", "BrightnessContrastEnable", "BrightnessContrastGain",
                                                "BrightnessContrastOffset", "LUTEnable"}),
                          c.version);
        // A new entry for each row, so widgets() counts the tabs of this load alone.
        IntensityPlugin entry;
        EXPECT_EQ(entry.Load(gateHost), c.loads);
        EXPECT_EQ(gateHost.countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), c.warnings);
        EXPECT_EQ(entry.widgets().size(), c.loads ? 1 : 0);
        QTabWidget* group = gateHost.groupTab(kGroup);
        // For a refused row both a missing group and an empty one are accepted: the left side is
        // false either way.
        EXPECT_EQ(group != nullptr && group->count() == 1, c.loads);
        // The total is compared too, so a refusal that logs something other than the version
        // warning also fails.
        EXPECT_TRUE(gateHost.logs().size() == static_cast<size_t>(c.warnings));
        // Unload is called after a refused Load as well, which must do no harm.
        entry.Unload(gateHost);
    }
}

// ------------------------------------------------------------------ brightness and contrast

TEST_F(IntensityTest, ConstructionLoadsEveryChannelAndTheRanges)
{
    setChannel("BrightnessContrastOffset", "Red", 0.5);
    setChannel("BrightnessContrastOffset", "Green", -0.3);
    setChannel("BrightnessContrastGain", "Blue", 1.25);
    // An entry other than the default one, so the check below can tell a restored selector from
    // one left on the last channel read.
    setText("BrightnessContrastChannelSelector", "Green");
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);

    // Brightness is shown in percent of the offset: 0.5 gives 50. The DN field matches the offset
    // times 255 without its fraction: 0.5 gives 127.5 and shows 127, -0.3 gives -76.5 and shows
    // -76.
    EXPECT_DOUBLE_EQ(box(tab, "dsb_brightR")->value(), 50);
    EXPECT_EQ(dn(tab, "le_DN_R"), "127");
    EXPECT_DOUBLE_EQ(box(tab, "dsb_brightG")->value(), -30);
    EXPECT_EQ(dn(tab, "le_DN_G"), "-76");
    EXPECT_DOUBLE_EQ(box(tab, "dsb_contrastB")->value(), 1.25);
    EXPECT_DOUBLE_EQ(box(tab, "dsb_contrastR")->value(), 1.0);
    EXPECT_EQ(text("BrightnessContrastChannelSelector"), "Green");

    QDoubleSpinBox* bright = box(tab, "dsb_brightB");
    EXPECT_DOUBLE_EQ(bright->minimum(), -100);
    EXPECT_DOUBLE_EQ(bright->maximum(), 100);
    EXPECT_DOUBLE_EQ(bright->singleStep(), 5);  // no increment: 0.05 of the full scale
    EXPECT_EQ(bright->decimals(), 0);
    QDoubleSpinBox* contrast = box(tab, "dsb_contrastG");
    EXPECT_DOUBLE_EQ(contrast->minimum(), 0);
    EXPECT_DOUBLE_EQ(contrast->maximum(), 2);
    EXPECT_DOUBLE_EQ(contrast->singleStep(), 0.01);
    EXPECT_EQ(contrast->decimals(), 2);
    // isVisibleTo() asks whether the group would appear if the tab were shown. isVisible() would
    // be false for every child here, because the tab is not on screen yet.
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_comboCh")->isVisibleTo(tab));
    for (const std::string& write : *journal) {
        // rfind with position 0 tests for a prefix. Loading may move the channel selector to read
        // each channel, but must not write any other feature.
        EXPECT_EQ(write.rfind("BrightnessContrastChannelSelector=", 0), 0u) << write;
    }
}

TEST_F(IntensityTest, TheFirstShowRefreshesTheTableAndShowsThePictures)
{
    setChannel("BrightnessContrastOffset", "Red", 0.5);
    setBool("BrightnessContrastEnable", true);
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // The pictures are made by the first show, not by the constructor.
    EXPECT_TRUE(tab->findChildren<SvgView*>().isEmpty());
    show(tab);
    // The refresh keeps the fraction: the same offset of 0.5 reads 127 after construction and
    // 127.5 now.
    EXPECT_EQ(dn(tab, "le_DN_R"), "127.5");
    EXPECT_TRUE(child<QCheckBox>(tab, "chb_enableBrightnessContrast")->isChecked());
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_brightnessContrastRGB")->isEnabled());
    const auto pictures = tab->findChildren<SvgView*>();
    // Fatal on purpose, so the sizes below are checked for exactly the two pictures expected.
    ASSERT_EQ(pictures.size(), 2);
    for (SvgView* picture : pictures) {
        EXPECT_EQ(picture->width(), 400);
        EXPECT_EQ(picture->height(), 180);
    }
    EXPECT_EQ(text("BrightnessContrastChannelSelector"), "Red");
}

TEST_F(IntensityTest, EditsWriteUnderTheirChannelAndPutTheSelectorBack)
{
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // Written straight to the camera and not through the host, so it leaves no entry in the
    // journal compared below.
    setText("BrightnessContrastChannelSelector", "Red");

    box(tab, "dsb_brightG")->setValue(30);
    EXPECT_EQ(dn(tab, "le_DN_G"), "76");
    // The whole journal is compared: select the channel, write, put the selector back, and nothing
    // else. The percent value 30 reaches the camera as 0.3.
    EXPECT_EQ(*journal, (Journal{"BrightnessContrastChannelSelector=Green", "BrightnessContrastOffset=0.3",
                                 "BrightnessContrastChannelSelector=Red"}));
    EXPECT_NEAR(channelValue("BrightnessContrastOffset", "Green"), 0.3, 1e-12);
    EXPECT_DOUBLE_EQ(channelValue("BrightnessContrastOffset", "Red"), 0.0);

    // channelValue() has just moved the selector, so Red is selected again for the next check of
    // the restore step.
    setText("BrightnessContrastChannelSelector", "Red");
    journal->clear();
    // Contrast goes out unscaled, unlike brightness: 1.25 in the box is 1.25 in the camera.
    box(tab, "dsb_contrastB")->setValue(1.25);
    EXPECT_EQ(*journal, (Journal{"BrightnessContrastChannelSelector=Blue", "BrightnessContrastGain=1.25",
                                 "BrightnessContrastChannelSelector=Red"}));

    journal->clear();
    box(tab, "dsb_brightR")->setValue(-30);
    // -0.3 times 255 is -76.5; an edit cuts it towards zero, to -76.
    EXPECT_EQ(dn(tab, "le_DN_R"), "-76");
}

TEST_F(IntensityTest, TheEnableSwitchWritesAndGatesOnlyTheChannelTable)
{
    setBool("BrightnessContrastEnable", true);
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    auto* enable = child<QCheckBox>(tab, "chb_enableBrightnessContrast");
    // The switch is on at this point, so the first click turns it off and the second one on again.
    enable->click();
    EXPECT_EQ(*journal, (Journal{"BrightnessContrastEnable=0"}));
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_brightnessContrastRGB")->isEnabled());
    // The switch must stay usable while the table is disabled, or it could not be turned on again.
    EXPECT_TRUE(enable->isEnabled());
    enable->click();
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_brightnessContrastRGB")->isEnabled());
    EXPECT_TRUE(flag("BrightnessContrastEnable"));
}

TEST_F(IntensityTest, ARefreshShowsChangesMadeElsewhere)
{
    setBool("BrightnessContrastEnable", true);
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // Changes the camera directly, as another program would. The tab can learn of it only by its
    // refresh.
    setChannel("BrightnessContrastOffset", "Blue", -0.5);
    setChannel("BrightnessContrastGain", "Green", 0.75);
    setText("BrightnessContrastChannelSelector", "Red");
    journal->clear();
    tick(tab);
    EXPECT_DOUBLE_EQ(box(tab, "dsb_brightB")->value(), -50);
    // -0.5 times 255 with the fraction kept, as after any refresh.
    EXPECT_EQ(dn(tab, "le_DN_B"), "-127.5");
    EXPECT_DOUBLE_EQ(box(tab, "dsb_contrastG")->value(), 0.75);
    EXPECT_EQ(text("BrightnessContrastChannelSelector"), "Red");
    for (const std::string& write : *journal) {
        // A refresh has to visit each channel, so selector writes are fine; writing a value back
        // would turn showing into changing.
        EXPECT_EQ(write.rfind("BrightnessContrastChannelSelector=", 0), 0u) << write;
    }

    // A contrast that is locked cannot be edited.
    ASSERT_TRUE(box(tab, "dsb_contrastR")->isEnabled());
    // This node of the camera description locks the contrast alone, so brightness must stay
    // editable in the same refresh.
    setInt("ContrastLocked", 1);
    tick(tab);
    EXPECT_FALSE(box(tab, "dsb_contrastR")->isEnabled());
    EXPECT_TRUE(box(tab, "dsb_brightR")->isEnabled());
    setInt("ContrastLocked", 0);
    tick(tab);
    EXPECT_TRUE(box(tab, "dsb_contrastR")->isEnabled());
}

TEST_F(IntensityTest, AChannelTheCameraRefusesIsNotWrittenUnderAnother)
{
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    setText("BrightnessContrastChannelSelector", "Red");
    // Takes the entry Green away from the camera, so selecting it fails before any value is
    // written.
    setInt("HasGreen", 0);

    box(tab, "dsb_brightG")->setValue(40);
    // Neither the refused selection nor an offset is in the journal. Had the tab gone on after the
    // refusal, 0.4 would have landed in Red, the channel still selected.
    EXPECT_TRUE(journal->empty());
    EXPECT_DOUBLE_EQ(channelValue("BrightnessContrastOffset", "Red"), 0.0);
    EXPECT_EQ(host->countLogsContaining("Error in setting the brightness of the channel Green. Error: "), 1);
    EXPECT_EQ(host->countLogsContaining("did not take the entry Green"), 1);
}

TEST_F(IntensityTest, AFailedWriteIsReported)
{
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // The fault has to be set on the wrapper the tab itself uses, so it is fetched from the host;
    // camera->features() holds the features beneath the wrappers.
    auto list = host->Features(ModuleTypeRemoteDevice);
    FeatureManager manager(Features(list.begin(), list.end()));
    auto wrapper = std::dynamic_pointer_cast<FeatureWrapper>(manager.GetFeatureByName("BrightnessContrastGain"));
    ASSERT_NE(wrapper, nullptr);
    wrapper->fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_IO);

    box(tab, "dsb_contrastG")->setValue(1.5);
    EXPECT_EQ(host->countLogsContaining("Error in setting the contrast of the channel Green. Error: "), 1);
    // The gain is still the 1.0 written by SetUp.
    EXPECT_DOUBLE_EQ(channelValue("BrightnessContrastGain", "Green"), 1.0);
}

TEST_F(IntensityTest, WithoutTheEnableSwitchTheGroupIsHiddenAndNoPictureComes)
{
    // Made before load(), which then takes this host instead of building one with all features.
    makeHost(without({"BrightnessContrastEnable"}));
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    tick(tab);
    EXPECT_FALSE(child<QGroupBox>(tab, "gb_brightnessContrast")->isVisibleTo(tab));
    EXPECT_TRUE(tab->findChildren<SvgView*>().isEmpty());
}

// ------------------------------------------------------------------ gamma

TEST_F(IntensityTest, TheFirstShowDerivesTheGammaOption)
{
    struct Case {
        double gamma;
        bool lutEnable;
        QString option;
        bool valueEnabled;
        bool lutEnableAfter;
    };
    // Gamma 1.0 means disabled, 0.1 stands for the sRGB curve and any other value is custom, the
    // one option whose value box can be edited. The switch of the gamma table is made to agree:
    // the first row turns it off, the third and fourth turn it on.
    const Case cases[] = {
        {1.0, true, "rb_disableGamma", false, false},
        {1.0, false, "rb_disableGamma", false, false},
        {2.2, false, "rb_enableCustomGamma", true, true},
        {0.1, false, "rb_enableSrgbGamma", false, true},
        {0.1, true, "rb_enableSrgbGamma", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        SCOPED_TRACE(c.lutEnable);
        setFloat("Gamma", c.gamma);
        // The luminance table is a control: it is on before and must still be on after, which
        // shows that only the gamma table was switched.
        setLutEnable("Luminance", true);
        // Comes second, so LUTSelector stands on Gamma when the tab loads.
        setLutEnable("Gamma", c.lutEnable);
        journal->clear();
        IntensityWidget* tab = load();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(checkedOption(tab), "none");
        show(tab);
        EXPECT_EQ(checkedOption(tab), c.option);
        EXPECT_EQ(box(tab, "dsb_gammaVal")->isEnabled(), c.valueEnabled);
        EXPECT_DOUBLE_EQ(box(tab, "dsb_gammaVal")->value(), c.gamma);
        EXPECT_EQ(lutEnabled("Gamma"), c.lutEnableAfter);
        EXPECT_TRUE(lutEnabled("Luminance"));
        EXPECT_DOUBLE_EQ(number("Gamma"), c.gamma);
        EXPECT_EQ(text("LUTSelector"), "Gamma");
        if (c.gamma == 1.0) {
            EXPECT_TRUE(wrote("Gamma=1"));  // the table's switch brought in line
        }
        // All rows share one host. Without the unload the next load() would find two pages, and
        // without hiding the window the next show() would not be a fresh one.
        plugin.Unload(*host);
        host->TabWidget(QString())->hide();
    }
}

TEST_F(IntensityTest, ChoosingSrgbWritesTheGammaTableAndPutsTheSelectorBack)
{
    setFloat("Gamma", 1.0);
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // Another table is selected and off, so a switch written without selecting Gamma first would
    // show up in Luminance.
    setText("LUTSelector", "Luminance");
    setBool("LUTEnable", false);

    child<QRadioButton>(tab, "rb_enableSrgbGamma")->click();
    EXPECT_TRUE(lutEnabled("Gamma"));
    EXPECT_FALSE(lutEnabled("Luminance"));
    EXPECT_DOUBLE_EQ(number("Gamma"), 0.1);
    EXPECT_EQ(text("LUTSelector"), "Luminance");
    EXPECT_FALSE(box(tab, "dsb_gammaVal")->isEnabled());
    // First and last entry are enough to show that the writes are enclosed by the selection of
    // Gamma and the return to Luminance.
    EXPECT_EQ(journal->front(), "LUTSelector=Gamma");
    EXPECT_EQ(journal->back(), "LUTSelector=Luminance");

    // Custom without a value of its own keeps 0.1, which the next refresh
    // shows as the sRGB curve again.
    child<QRadioButton>(tab, "rb_enableCustomGamma")->click();
    EXPECT_TRUE(box(tab, "dsb_gammaVal")->isEnabled());
    EXPECT_DOUBLE_EQ(number("Gamma"), 0.1);
    tick(tab);
    EXPECT_EQ(checkedOption(tab), "rb_enableSrgbGamma");

    // Disabling switches the table off and shows 1.00.
    child<QRadioButton>(tab, "rb_disableGamma")->click();
    EXPECT_FALSE(lutEnabled("Gamma"));
    EXPECT_DOUBLE_EQ(number("Gamma"), 1.0);
    EXPECT_DOUBLE_EQ(box(tab, "dsb_gammaVal")->value(), 1.0);
    EXPECT_FALSE(box(tab, "dsb_gammaVal")->isEnabled());
}

TEST_F(IntensityTest, TheGammaTableSwitchedElsewhereIsFollowedOnlyUnderTheGammaEntry)
{
    setFloat("Gamma", 1.0);
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    ASSERT_EQ(checkedOption(tab), "rb_disableGamma");

    // Another table selected: nothing follows.
    setText("LUTSelector", "Luminance");
    // Switches on the luminance table, the one selected just before. The gamma option must not
    // react to it.
    setBool("LUTEnable", true);
    tick(tab);
    EXPECT_EQ(checkedOption(tab), "rb_disableGamma");
    // The refresh writes nothing at all in this state, not even the selector.
    EXPECT_TRUE(journal->empty());

    // The gamma table switched on: the sRGB curve.
    setLutEnable("Gamma", true);
    tick(tab);
    EXPECT_EQ(checkedOption(tab), "rb_enableSrgbGamma");
    EXPECT_DOUBLE_EQ(number("Gamma"), 0.1);
    EXPECT_DOUBLE_EQ(box(tab, "dsb_gammaVal")->value(), 0.1);
}

TEST_F(IntensityTest, AGammaTableTheCameraRefusesIsNotSwitchedUnderAnother)
{
    setFloat("Gamma", 1.0);
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    setText("LUTSelector", "Luminance");
    setBool("LUTEnable", false);
    // Takes the entry Gamma away, so the tab cannot select the table it wants to switch.
    setInt("HasGammaTable", 0);

    child<QRadioButton>(tab, "rb_enableSrgbGamma")->click();
    // Luminance is still the selected table; a switch written in spite of the refusal would have
    // turned it on.
    EXPECT_FALSE(lutEnabled("Luminance"));
    EXPECT_DOUBLE_EQ(number("Gamma"), 1.0);
    // The number of attempts is left open; at least one report with the reason is required.
    EXPECT_GE(host->countLogsContaining("Error in applying the gamma correction option. Error: "), 1);
    EXPECT_GE(host->countLogsContaining("did not take the entry Gamma"), 1);
}

TEST_F(IntensityTest, WithoutGammaTheOptionsAreHidden)
{
    makeHost(without({"Gamma"}));
    IntensityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    for (const char* name : {"rb_disableGamma", "rb_enableSrgbGamma", "rb_enableCustomGamma"}) {
        EXPECT_FALSE(child<QRadioButton>(tab, name)->isVisibleTo(tab)) << name;
    }
    EXPECT_FALSE(box(tab, "dsb_gammaVal")->isVisibleTo(tab));
    // Only the options disappear, the group box around them stays.
    EXPECT_TRUE(child<QGroupBox>(tab, "groupBox_2")->isVisibleTo(tab));
}

TEST(IntensityPluginFile, LoadsAsAQtPluginAndAddsItsTab)
{
    // No fixture here: this test loads the built library file and does not use the plug-in class
    // linked into the test.
    testApplication();
    PluginTestCamera::Options options;
    options.description = PluginTestCamera::dataFile("intensitycam.xml");
    PluginTestCamera camera(options);
    ASSERT_EQ(camera.feature("DeviceSerialNumber")->SetValue(std::string("41000-7")), 0);
    FakeHost host(camera.features());

    // The path of the library comes from the environment variable PLUGIN_FILE, which whoever runs
    // the test must set.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("PLUGIN_FILE")));
    // Meta data can be read without loading the library, so a wrong IID shows up before instance()
    // runs.
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.IntensityPlugin/1.0");
    // instance() loads the library. Null means that loading failed or that the object lacks the
    // interface; errorString() tells more about the first case.
    auto* entry = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    ASSERT_NE(entry, nullptr) << loader.errorString().toStdString();
    ASSERT_TRUE(entry->Load(host));
    QTabWidget* group = host.groupTab(kGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->tabText(0), "Intensity");
    EXPECT_TRUE(entry->Unload(host));
    // The page is gone but the group widget itself is still there.
    EXPECT_EQ(group->count(), 0);
}
