// The "Flash controller" tab through its entry object on the simulated camera
// of specialcam.xml: the load gate, construction, the common settings (number
// of patterns, sequence time, controller type, frame control, the LED flash
// enable with its trigger-delay limit), the device error box, both setup
// modes with their exact writes and selector restores, the refresh and the
// failure texts.
#include "FlashControllerPlugin.h"

#include "FakeHost.h"
#include "InfoIcon.h"
#include "SpecialTestCamera.h"
#include "TestApplication.h"

#include <QMessageBox>
#include <QPluginLoader>
#include <QSignalBlocker>
#include <QTabWidget>

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;
const QString kGroup = "Special Functions";
// Off delay, duration and on times exist once per flash pattern; this selector decides which
// pattern a read or write of them reaches. Code that moves it has to put the old value back, which
// many tests check.
const std::string kSelector = "LedFlashPatternSelector";
// Features whose writes would land in whichever pattern is selected. Filtering the write log by
// this set leaves out selector moves, so a test can demand that no pattern value was written while
// the selector itself may still move.
const std::set<std::string> kPatternValues = {"LedFlashPatternOffDelay", "LedFlashOut1OnTime", "LedFlashOut2OnTime",
                                              "LedFlashOut3OnTime", "LedFlashOut4OnTime"};

// Patterns and outputs count from 1, as in the camera's names: pattern(3) gives "LedFlashPattern3"
// and onTime(2) gives "LedFlashOut2OnTime".
std::string pattern(int p) { return "LedFlashPattern" + std::to_string(p); }
std::string onTime(int output) { return "LedFlashOut" + std::to_string(output) + "OnTime"; }

QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i) {
        list << box->itemText(i);
    }
    return list;
}

// Each test gets its own camera, host, log capture and box catcher. Members are destroyed in
// reverse order of declaration, so the plugin goes first, while the host and the camera it works
// on still exist.
class FlashControllerTest : public testing::Test {
protected:
    // The values tell their origin: the on time of pattern p at output n is 10 * p + n, so 32 can
    // only be pattern 3, output 2, and the duration is 100 + p. A value read from the wrong
    // pattern or output therefore shows up as a wrong number.
    void SetUp() override
    {
        // Comes first because the widgets the plugin builds need a running Qt application.
        testApplication();
        log = std::make_unique<ProcessLogCapture>();
        camera = std::make_unique<SpecialTestCamera>();  // a Tiravel camera
        camera->set("LedFlashNumberOfPattern", 4);
        camera->set("LedFlashSequenceTime", 500);
        // All different and not in rising order, so that a maximum over some of the patterns can
        // be told from the first or the last one: over patterns 1 to 3 it is 12, over all four it
        // is 30.
        const double offDelays[] = {5, 12, 8, 30};
        for (int p = 1; p <= 4; ++p) {
            setPattern(p, "LedFlashPatternOffDelay", offDelays[p - 1]);
            setPattern(p, "LedFlashPatternDuration", 100 + p);
            for (int output = 1; output <= 4; ++output) {
                setPattern(p, onTime(output), 10 * p + output);
            }
        }
        // The starting point for the restore checks: tests that do not move the selectors
        // themselves expect pattern 1 and FrameStart again after an operation.
        camera->set(kSelector, pattern(1));
        camera->set("TriggerSelector", "FrameStart");
        camera->set("LedFlashFrameControl", "ImageFrame");
        catcher = std::make_unique<ModalCatcher>();
    }
    // Runs after failed loads too, and after tests that have already unloaded, so Unload has to
    // cope with having nothing left to remove.
    void TearDown() override { plugin.Unload(*host); }

    // Goes through setUnder, which leaves neither an entry in the write log nor a moved selector:
    // tests call this after clearWrites() and still compare the complete list of writes.
    void setPattern(int p, const std::string& feature, double value)
    {
        camera->setUnder(kSelector, pattern(p), feature, value);
    }
    double valueOf(int p, const std::string& feature) { return camera->numberUnder(kSelector, pattern(p), feature); }

    // Builds a new host from the camera's present features, so changes to the camera must come
    // before the call. The assignment destroys the previous host; a test that loads twice has to
    // call Unload with the old host first. Returns null if the plugin refuses.
    FlashControllerWidget* load()
    {
        host = std::make_unique<FakeHost>(camera->features());
        if (!plugin.Load(*host)) {
            return nullptr;
        }
        return plugin.widgets().value(0);
    }
    // The tests that run the refresh through tick() load this way, so that the tab is visible when
    // the update runs. With plain load() it stays hidden, and visibility has to be asked relative
    // to the tab.
    FlashControllerWidget* loadShown()
    {
        FlashControllerWidget* tab = load();
        if (tab != nullptr) {
            host->TabWidget(QString())->show();
        }
        return tab;
    }
    static void tick(FlashControllerWidget* tab)
    {
        // Calls the slot by name through Qt's meta-object system, so the string must match the
        // slot's name. The direct connection runs it before invokeMethod returns, and the results
        // can be checked at once without waiting for a timer.
        QMetaObject::invokeMethod(tab, "updateTimer", Qt::DirectConnection);
    }
    // Switches the basic mode on and forgets the writes and boxes that took.
    void basicOn(FlashControllerWidget* tab)
    {
        // Checking the box runs the same handler as a user's click. The message box about the
        // common off delay stays in the catcher, so the next box a test provokes is the second one
        // in boxes().
        tab->chk_enableBasic->setChecked(true);
        camera->clearWrites();
    }
    int boxes() const { return static_cast<int>(catcher->boxes().size()); }

    std::unique_ptr<ProcessLogCapture> log;
    std::unique_ptr<SpecialTestCamera> camera;
    std::unique_ptr<ModalCatcher> catcher;
    // Never null, so that TearDown can dereference it even if a test ends before its first load().
    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
    FlashControllerPlugin plugin;
};

} // namespace

TEST_F(FlashControllerTest, LoadGate)
{
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(host->groupTab(kGroup)->tabText(0), "Flash controller");
    plugin.Unload(*host);

    // The first pair has the same product number as the combination accepted further down, so
    // there the serial number alone causes the refusal.
    for (const auto& [serial, product] : {std::pair<std::string, std::string>{"VS21000001", "QX410040"},
                                          {"41234-0001", "QX418263-1A"}}) {
        camera->set("DeviceSerialNumber", serial);
        camera->set("DeviceProductNumber", product);
        // A fresh host per case: a group left over from the successful load would otherwise hide
        // whether this refused load created one.
        host = std::make_unique<FakeHost>(camera->features());
        EXPECT_FALSE(plugin.Load(*host)) << serial << " " << product;
        EXPECT_TRUE(plugin.widgets().isEmpty());
        EXPECT_EQ(host->groupTab(kGroup), nullptr);
    }
    camera->set("DeviceSerialNumber", "40123-9");
    camera->set("DeviceProductNumber", "QX410040");

    // The group is asked for after the tab is built, which then stays.
    host = std::make_unique<FakeHost>(camera->features());
    host->refuseGroupTabs(true);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(plugin.widgets().size(), 1);
    // Needed although Load returned false: the widget is still there, and the next assignment
    // destroys the host it was built for. The empty widget list checked after the next refused
    // load also depends on it.
    plugin.Unload(*host);

    const std::set<std::string> required = {"LedFlashEnable",       "LedFlashNumberOfPattern", "TriggerSelector",
                                            "TriggerMode",          "LedFlashSequenceTime",    "LedFlashPatternOffDelay",
                                            "LedFlashFrameControl", "LedFlashPatternDuration", "LedFlashOut1OnTime",
                                            "LedFlashOut2OnTime",   "LedFlashOut3OnTime",      "LedFlashOut4OnTime"};
    host = std::make_unique<FakeHost>(camera->features(required));
    // Unlike the refused group, this refusal comes before any widget is built, hence the empty
    // list.
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());

    // The camera offers its full feature set here, so the host's version number is the only reason
    // left for the refusal.
    host = std::make_unique<FakeHost>(camera->features(), 1);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), 1);

    // SPECIAL_PLUGIN_FILE must name the built plugin library when the test runs. The metadata is
    // read without loading the library; only instance() loads it, and the cast then proves that
    // the object offers the interface under which the viewer looks for it.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("SPECIAL_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.FlashControllerPlugin/1.0");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

TEST_F(FlashControllerTest, ConstructionLoadsBothModesAndWritesNoSetting)
{
    // Pattern 4 is taken away before loading, so the test can tell values read from the camera
    // (patterns 1 to 3) from those the form brings along.
    camera->set("LedFlashPattern4Available", 0);
    camera->clearWrites();
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);

    EXPECT_FALSE(tab->chk_enableBasic->isChecked());
    EXPECT_FALSE(tab->chk_enableAdv->isChecked());
    EXPECT_FALSE(tab->ct_basicFlashSettings->isEnabled());
    EXPECT_FALSE(tab->ct_advFlashSettings->isEnabled());
    // The entries come from the range of LedFlashNumberOfPattern and not from the available
    // patterns: 4 is listed although pattern 4 is missing.
    EXPECT_EQ(items(tab->cb_numBscFlshPattern), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(items(tab->cb_numAdvFlshPattern), (QStringList{"1", "2", "3", "4"}));
    // Pattern 1 has an off delay of 5, which fits no known controller, yet loading alone leaves
    // the preset entry. The refresh test, which shows the tab, finds "Custom" for the same delay.
    EXPECT_EQ(tab->cb_flashCtrl->currentText(), "QX529174");

    // In the basic mode channel n shows output n of pattern n, so channel 3 reads 10 * 3 + 3 = 33.
    // The advanced table has a box for each pair: channel 2 of pattern 3 reads 32.
    EXPECT_EQ(tab->sb_onTimeCh3->value(), 33);
    // The camera's maximum, taken over with the value. The form's own is 3495.04, as the untouched
    // channel 4 shows.
    EXPECT_EQ(tab->sb_onTimeCh3->maximum(), 3000);
    EXPECT_EQ(tab->sb_durationCh2->value(), 102);
    EXPECT_EQ(tab->sb_ch2Pattern3->value(), 32);
    EXPECT_EQ(tab->sb_OffDelPattern2->value(), 12);
    EXPECT_EQ(tab->sb_durationPattern1->value(), 101);
    // Pattern 4 is not offered: its boxes keep the form's values.
    EXPECT_EQ(tab->sb_onTimeCh4->value(), 0);
    EXPECT_EQ(tab->sb_onTimeCh4->maximum(), 3495.04);
    EXPECT_EQ(tab->sb_ch1Pattern4->value(), 0);
    EXPECT_EQ(tab->sb_OffDelPattern4->value(), 0);

    // Reading the values of each pattern needs selector moves, and reading the line trigger's mode
    // needs a move of TriggerSelector. The only other write let through repeats the camera's own
    // pattern count; rfind(x, 0) == 0 tests for a prefix.
    for (const std::string& write : camera->writes()) {
        const bool harmless = write.rfind(kSelector + "=", 0) == 0 || write.rfind("TriggerSelector=", 0) == 0 ||
                              write == "LedFlashNumberOfPattern=4";
        EXPECT_TRUE(harmless) << write;
    }
    EXPECT_EQ(camera->text(kSelector), pattern(1));
    EXPECT_EQ(camera->text("TriggerSelector"), "FrameStart");

    // A range from 0 gives no number items.
    plugin.Unload(*host);
    camera->set("LedFlashNumberOfPatternMin", 0);
    tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->cb_numBscFlshPattern->count(), 0);
    EXPECT_EQ(tab->cb_numAdvFlshPattern->count(), 0);
}

TEST_F(FlashControllerTest, ALitFlashOpensTheAdvancedModeWithTheCamerasOffDelays)
{
    camera->set("LedFlashEnable", 1);
    // Pattern 3 rather than 1, so that the check at the end can tell a restored selector from one
    // simply left at the first pattern.
    camera->set(kSelector, pattern(3));
    camera->clearWrites();
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->chk_enableAdv->isChecked());
    EXPECT_FALSE(tab->chk_enableBasic->isChecked());
    EXPECT_TRUE(tab->ct_advFlashSettings->isEnabled());
    // Durations are shown only; the box stays disabled even inside an enabled panel.
    EXPECT_FALSE(tab->sb_durationPattern1->isEnabled());

    // The boxes were not loaded when the mode came on: their zeros must not
    // reach the camera.
    EXPECT_EQ(camera->writesOf({"LedFlashPatternOffDelay"}), Writes{});
    EXPECT_EQ(valueOf(1, "LedFlashPatternOffDelay"), 5);
    EXPECT_EQ(valueOf(4, "LedFlashPatternOffDelay"), 30);
    EXPECT_EQ(tab->sb_OffDelPattern4->value(), 30);
    // Checking the mode box runs its handler, which writes the state the camera already has. One
    // such echo is expected, and no 0 before it.
    EXPECT_EQ(camera->writesOf({"LedFlashEnable"}), Writes{"LedFlashEnable=1"});
    // The cells echo the camera's own values and leave them as they were.
    for (int p = 1; p <= 4; ++p) {
        for (int output = 1; output <= 4; ++output) {
            EXPECT_EQ(valueOf(p, onTime(output)), 10 * p + output);
        }
    }
    EXPECT_EQ(camera->text(kSelector), pattern(3));
}

TEST_F(FlashControllerTest, ALongerOffDelayThanTheFormsIsShownAndKept)
{
    setPattern(2, "LedFlashPatternOffDelay", 150);
    FlashControllerWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->sb_OffDelPattern2->value(), 150);
    // A Qt spin box cuts a value down to its range, so the camera's maximum has to be set before
    // the value. In the other order 150 would be cut to the form's limit, and the cut value could
    // be written back to the camera.
    EXPECT_EQ(tab->sb_OffDelPattern2->maximum(), 1000);

    tab->chk_enableAdv->setChecked(true);
    camera->set(kSelector, pattern(2));
    // inner() changes the feature beneath the recording wrapper, as if the camera had changed by
    // itself. The selector is moved first because the off delay belongs to the selected pattern.
    camera->inner("LedFlashPatternOffDelay")->SetValue(150.0);
    tick(tab);
    EXPECT_EQ(valueOf(2, "LedFlashPatternOffDelay"), 150);
    EXPECT_EQ(tab->sb_OffDelPattern2->value(), 150);

    // The basic mode's box takes the camera's range too.
    tab->chk_enableBasic->setChecked(true);
    // Switching the basic mode on gave every pattern the largest off delay, here max(5, 150, 8,
    // 30) = 150, so the box shows 150 whichever pattern it reads.
    tab->configPatternOffDelBasicMode();
    EXPECT_EQ(tab->sb_offDelayBasic->value(), 150);
}

TEST_F(FlashControllerTest, TheControllerTypeFollowsTheOffDelayAndSetsItForEveryPattern)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    struct Case {
        double offDelay;
        QString shown;
        bool editable;
    };
    // Only exact matches name a controller: 20 and 1 do, 20.5 and 0 fall to "Custom", the one
    // entry that lets the user edit the off delay.
    for (const Case& c : std::vector<Case>{{20, "QX529174", false},
                                           {1, "QX529174-2B/2GB", false},
                                           {20.5, "Custom", true},
                                           {0, "Custom", true}}) {
        SCOPED_TRACE(c.offDelay);
        {
            // Without the blocker the change of index would run the handler that writes an off
            // delay to the patterns. The reset is needed because a "Custom" left by one case would
            // stay for the next.
            const QSignalBlocker blocker(tab->cb_flashCtrl);
            tab->cb_flashCtrl->setCurrentIndex(0);
        }
        setPattern(1, "LedFlashPatternOffDelay", c.offDelay);
        camera->clearWrites();
        tab->configFlashControl();
        EXPECT_EQ(tab->cb_flashCtrl->currentText(), c.shown);
        // No mode is on, so the panel is disabled and isEnabled() would be false in every case.
        // isEnabledTo ignores the panel's own state and shows what was decided for the box itself.
        EXPECT_EQ(tab->sb_offDelayBasic->isEnabledTo(tab->ct_basicFlashSettings), c.editable);
        // Following the camera only reads. The selector already stands at pattern 1, so not even a
        // selector write appears.
        EXPECT_TRUE(camera->writes().empty());
    }
    // "Custom" stays whatever the camera reports.
    setPattern(1, "LedFlashPatternOffDelay", 20);
    // A delay of 20 selected QX529174 in the first case, but the last case left the box at
    // "Custom", which is the user's choice and is not overruled.
    tab->configFlashControl();
    EXPECT_EQ(tab->cb_flashCtrl->currentText(), "Custom");

    camera->set("LedFlashPattern3Available", 0);
    camera->set(kSelector, pattern(2));
    camera->clearWrites();
    tab->cb_flashCtrl->setCurrentText("QX529174");
    // The exact order matters: each off delay follows the selection of its own pattern, pattern 3
    // is skipped because the camera does not offer it, and the last write returns the selector to
    // pattern 2, where it stood.
    EXPECT_EQ(camera->writes(),
              (Writes{"LedFlashPatternSelector=LedFlashPattern1", "LedFlashPatternOffDelay=20",
                      "LedFlashPatternSelector=LedFlashPattern2", "LedFlashPatternOffDelay=20",
                      "LedFlashPatternSelector=LedFlashPattern4", "LedFlashPatternOffDelay=20",
                      "LedFlashPatternSelector=LedFlashPattern2"}));
    EXPECT_FALSE(tab->sb_offDelayBasic->isEnabledTo(tab->ct_basicFlashSettings));
    // Pattern 3 must be available again to be read; it still holds the 8 from SetUp. It is then
    // removed once more for the "Custom" step.
    camera->set("LedFlashPattern3Available", 1);
    EXPECT_EQ(valueOf(3, "LedFlashPatternOffDelay"), 8);
    camera->set("LedFlashPattern3Available", 0);

    camera->clearWrites();
    setPattern(4, "LedFlashPatternOffDelay", 7.5);
    tab->cb_flashCtrl->setCurrentText("Custom");
    // "Custom" brings no delay of its own: each available pattern is written with the value it
    // already has, so 7.5 survives in pattern 4 beside the two 20s.
    EXPECT_EQ(camera->writesOf({"LedFlashPatternOffDelay"}),
              (Writes{"LedFlashPatternOffDelay=20", "LedFlashPatternOffDelay=20", "LedFlashPatternOffDelay=7.5"}));
    EXPECT_TRUE(tab->sb_offDelayBasic->isEnabledTo(tab->ct_basicFlashSettings));
    EXPECT_EQ(camera->text(kSelector), pattern(2));
}

TEST_F(FlashControllerTest, TheEnableRefreshStopsAtTheTriggerDelayLimit)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    const std::string function = "void FlashControllerWidget::configLEDFlashEnable()";
    const std::string limit = "The trigger delay value exceeds the limit: \"16382\". The led flash will be disabled.";

    camera->set("LedFlashEnable", 1);
    // One above the limit. The camera reports the flash as on, but the tab does not follow; 16382
    // itself, tried next, is still accepted.
    camera->set("TriggerDelayLines", 16383);
    tab->configLEDFlashEnable();
    EXPECT_FALSE(tab->chk_enableAdv->isChecked());
    EXPECT_EQ(log->count(spdlog::level::debug, limit), 1);
    for (const auto& record : log->records()) {
        if (record.message == limit) {
            EXPECT_EQ(record.function, function);
        }
    }

    camera->set("TriggerDelayLines", 16382);
    camera->clearWrites();
    tab->configLEDFlashEnable();
    EXPECT_TRUE(tab->chk_enableAdv->isChecked());
    EXPECT_TRUE(tab->ct_advFlashSettings->isEnabled());
    EXPECT_FALSE(tab->ct_basicFlashSettings->isEnabled());
    EXPECT_EQ(camera->writesOf({"LedFlashEnable"}), Writes{"LedFlashEnable=1"});

    // Off in the camera while a mode is on: both boxes go, nothing is written.
    camera->set("LedFlashEnable", 0);
    camera->clearWrites();
    tab->configLEDFlashEnable();
    // A user's uncheck writes LedFlashEnable=0. The refresh must clear the boxes without that
    // write, since it only follows what the camera has already done.
    EXPECT_FALSE(tab->chk_enableAdv->isChecked());
    EXPECT_FALSE(tab->chk_enableBasic->isChecked());
    EXPECT_FALSE(tab->ct_advFlashSettings->isEnabled());
    EXPECT_TRUE(camera->writes().empty());

    // Not writable: boxes and panels disabled, whatever the state.
    camera->set("LedFlashEnableLocked", 1);
    tab->configLEDFlashEnable();
    for (QWidget* widget : {static_cast<QWidget*>(tab->chk_enableBasic), static_cast<QWidget*>(tab->chk_enableAdv),
                            tab->ct_basicFlashSettings, tab->ct_advFlashSettings}) {
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    }

    // A failed read goes to the process log only.
    camera->wrapper("TriggerDelayLines").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    // Cleared so that the empty host log below speaks for this failed read alone.
    host->clearLogs();
    tab->configLEDFlashEnable();
    EXPECT_EQ(log->count(spdlog::level::err, exceptionText(KYR::KYR_ERR_IO).toStdString()), 1);
    EXPECT_TRUE(host->logs().empty());
}

TEST_F(FlashControllerTest, TheSequenceTimeYieldsToTheLineTrigger)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    const auto icons = tab->findChildren<InfoIcon*>();
    ASSERT_EQ(icons.size(), 2);

    camera->setUnder("TriggerSelector", "LineStart", "TriggerMode", "On");
    camera->clearWrites();
    tab->configLEDFLashSeqTimeAccessibility();
    // TriggerMode is kept per trigger, so LineStart has to be selected to read its mode, and
    // FrameStart is put back afterwards.
    EXPECT_EQ(camera->writes(), (Writes{"TriggerSelector=LineStart", "TriggerSelector=FrameStart"}));
    EXPECT_FALSE(tab->sb_seqTimeBasic->isEnabledTo(tab->ct_basicFlashSettings));
    EXPECT_FALSE(tab->sb_seqTimeAdv->isEnabledTo(tab->ct_advFlashSettings));
    for (const InfoIcon* icon : icons) {
        // The tab was never shown, so isVisible() would be false for both icons; isVisibleTo(tab)
        // tells whether an icon would appear together with the tab.
        EXPECT_TRUE(icon->isVisibleTo(tab));
    }

    camera->set("TriggerSelector", "LineStart");
    camera->set("TriggerMode", "Off");
    camera->clearWrites();
    tab->configLEDFLashSeqTimeAccessibility();
    // The selector already stands at LineStart, so there is nothing to move or restore and no
    // write may appear.
    EXPECT_TRUE(camera->writes().empty());
    EXPECT_TRUE(tab->sb_seqTimeBasic->isEnabledTo(tab->ct_basicFlashSettings));
    EXPECT_TRUE(tab->sb_seqTimeAdv->isEnabledTo(tab->ct_advFlashSettings));
    for (const InfoIcon* icon : icons) {
        EXPECT_FALSE(icon->isVisibleTo(tab));
    }
}

TEST_F(FlashControllerTest, FrameControlBothWays)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    camera->set("LedFlashFrameControl", "ImageFrame");
    tab->configLEDFlashFrameControl();
    EXPECT_TRUE(tab->chk_genFlashSignals->isChecked());
    EXPECT_TRUE(tab->chk_genFlashSigAdv->isChecked());
    camera->set("LedFlashFrameControl", "Gated");
    tab->configLEDFlashFrameControl();
    // Any gating by the image frame is not told apart here: "Gated" shows as checked, just like
    // "ImageFrame".
    EXPECT_TRUE(tab->chk_genFlashSignals->isChecked());

    camera->clearWrites();
    tab->chk_genFlashSigAdv->setChecked(false);
    tab->chk_genFlashSignals->setCheckState(Qt::PartiallyChecked);
    tab->chk_genFlashSignals->setChecked(true);
    // Three changes but two writes: unchecking writes Continuous, checking writes ImageFrame, and
    // the partly checked state in between writes nothing.
    EXPECT_EQ(camera->writes(), (Writes{"LedFlashFrameControl=Continuous", "LedFlashFrameControl=ImageFrame"}));
}

TEST_F(FlashControllerTest, TheDeviceErrorBoxShowsTheCamerasReport)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // The camera has no error to report yet, so the call must stay silent.
    tab->displayErrorMessageBox();
    EXPECT_EQ(boxes(), 0);

    camera->set("DeviceErrorCode", 26);
    camera->set("DeviceErrorMessage", "OutOfRange");
    tab->displayErrorMessageBox();
    ASSERT_EQ(boxes(), 1);
    // The code is shown in hexadecimal, padded to eight digits: 26 becomes 0x0000001a. The text
    // below is the readable wording for the entry, not its raw name OutOfRange.
    EXPECT_EQ(catcher->boxes()[0].title, "DeviceErrorCode: 0x0000001a");
    EXPECT_EQ(catcher->boxes()[0].text, "Value out of range\nThe value is outside the allowed range.");
    EXPECT_EQ(catcher->boxes()[0].icon, QMessageBox::Warning);
}

TEST_F(FlashControllerTest, SwitchingTheBasicModeOn)
{
    camera->set("LedFlashPattern4Available", 0);
    // Two patterns in use, three available and the selector at the third: the three numbers
    // differ, so the writes show which of them each step goes by.
    camera->set("LedFlashNumberOfPattern", 2);
    camera->set("LedFlashEnable", 1);
    camera->set(kSelector, pattern(3));
    FlashControllerWidget* tab = load();  // in the advanced mode
    ASSERT_NE(tab, nullptr);
    camera->clearWrites();

    tab->chk_enableBasic->setChecked(true);
    EXPECT_FALSE(tab->chk_enableAdv->isChecked());
    EXPECT_FALSE(tab->ct_advFlashSettings->isEnabled());
    EXPECT_TRUE(tab->ct_basicFlashSettings->isEnabled());
    EXPECT_FALSE(tab->sb_durationCh1->isEnabled());
    EXPECT_FALSE(tab->sb_offDelayBasic->isEnabled());
    // Not switched off in between.
    EXPECT_EQ(camera->writesOf({"LedFlashEnable"}), Writes{"LedFlashEnable=1"});

    // The largest off delay of the offered patterns (5, 12, 8) for all.
    EXPECT_EQ(camera->writesOf({"LedFlashPatternOffDelay"}), Writes(3, "LedFlashPatternOffDelay=12"));
    ASSERT_EQ(boxes(), 1);
    EXPECT_EQ(catcher->boxes()[0].title, "Led flash pattern's off delay value in basic mode");
    EXPECT_EQ(catcher->boxes()[0].text,
              "In Basic mode, the off delay values of all the led flash patterns is set to the same value");
    EXPECT_EQ(catcher->boxes()[0].icon, QMessageBox::Information);

    // Patterns 1 and 2 drive their own output only; pattern 3 is untouched.
    const Writes zeros = {"LedFlashPatternSelector=LedFlashPattern1", "LedFlashOut2OnTime=0", "LedFlashOut3OnTime=0",
                          "LedFlashOut4OnTime=0", "LedFlashPatternSelector=LedFlashPattern2", "LedFlashOut1OnTime=0",
                          "LedFlashOut3OnTime=0", "LedFlashOut4OnTime=0"};
    const Writes all = camera->writes();
    // std::search looks for the zeros as one unbroken run, so a selector move or a write to a
    // pattern's own output among them would fail the check. The on times go by the number in use,
    // which is why pattern 3 does not appear.
    EXPECT_NE(std::search(all.begin(), all.end(), zeros.begin(), zeros.end()), all.end());
    EXPECT_EQ(valueOf(1, onTime(1)), 11);
    EXPECT_EQ(valueOf(2, onTime(2)), 22);
    EXPECT_EQ(valueOf(3, onTime(1)), 31);
    EXPECT_EQ(tab->sb_onTimeCh2->value(), 22);
    EXPECT_EQ(tab->sb_durationCh3->value(), 103);
    EXPECT_EQ(camera->text(kSelector), pattern(3));

    // Off: 0 written, the values stay in the camera.
    camera->clearWrites();
    tab->chk_enableBasic->setChecked(false);
    EXPECT_EQ(camera->writes(), Writes{"LedFlashEnable=0"});
    EXPECT_FALSE(tab->ct_basicFlashSettings->isEnabled());
    EXPECT_EQ(valueOf(1, onTime(1)), 11);
}

TEST_F(FlashControllerTest, TheBasicModeIsRefusedBehindALongTriggerDelay)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    camera->set("TriggerDelayLines", 16383);
    camera->clearWrites();
    tab->chk_enableBasic->setChecked(true);
    EXPECT_FALSE(tab->chk_enableBasic->isChecked());
    // The handler takes the check mark back itself, and doing so must not write LedFlashEnable=0
    // either.
    EXPECT_TRUE(camera->writes().empty());
    ASSERT_EQ(boxes(), 1);
    EXPECT_EQ(catcher->boxes()[0].title, "Failed to enable led flash.");
    EXPECT_EQ(catcher->boxes()[0].text,
              "The trigger delay value exceeds the limit: \"16382\". Reduce the value to turn on the led flash.");

    // The limit itself is allowed; only larger values are refused.
    camera->set("TriggerDelayLines", 16382);
    tab->chk_enableBasic->setChecked(true);
    EXPECT_EQ(camera->number("LedFlashEnable"), 1);

    // The advanced mode knows no such limit.
    camera->set("TriggerDelayLines", 20000);
    camera->clearWrites();
    tab->chk_enableAdv->setChecked(true);
    EXPECT_EQ(camera->writesOf({"LedFlashEnable"}), Writes{"LedFlashEnable=1"});
    EXPECT_TRUE(tab->ct_advFlashSettings->isEnabled());

    // An unreadable delay: logged to the process log, the box stays checked.
    tab->chk_enableAdv->setChecked(false);
    camera->wrapper("TriggerDelayLines").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    camera->clearWrites();
    tab->chk_enableBasic->setChecked(true);
    EXPECT_TRUE(tab->chk_enableBasic->isChecked());
    EXPECT_TRUE(camera->writes().empty());
    bool recorded = false;
    for (const auto& record : log->records()) {
        recorded |= record.level == spdlog::level::err &&
                    record.function == "void FlashControllerWidget::onchk_enableBasicEnabled(bool)";
    }
    EXPECT_TRUE(recorded);
}

TEST_F(FlashControllerTest, BasicModeEdits)
{
    setPattern(3, "LedFlashPatternDuration", 123);
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    basicOn(tab);
    camera->set(kSelector, pattern(1));

    tab->sb_onTimeCh3->setValue(100);
    // A basic edit writes all four outputs of its pattern, with 0 for the other three, so that
    // pattern 3 drives output 3 alone. The selector then returns to pattern 1.
    EXPECT_EQ(camera->writes(), (Writes{"LedFlashPatternSelector=LedFlashPattern3", "LedFlashOut1OnTime=0",
                                        "LedFlashOut2OnTime=0", "LedFlashOut3OnTime=100", "LedFlashOut4OnTime=0",
                                        "LedFlashPatternSelector=LedFlashPattern1"}));
    EXPECT_EQ(tab->sb_durationCh3->value(), 123);

    camera->clearWrites();
    tab->sb_offDelayBasic->setValue(7);
    // The basic mode has one off delay for all, so an edit goes to each of the four available
    // patterns.
    EXPECT_EQ(camera->writesOf({"LedFlashPatternOffDelay"}), Writes(4, "LedFlashPatternOffDelay=7"));
    EXPECT_EQ(camera->text(kSelector), pattern(1));

    camera->clearWrites();
    tab->cb_numBscFlshPattern->setCurrentText("3");
    EXPECT_EQ(camera->writes(), Writes{"LedFlashNumberOfPattern=3"});
    // Channel n belongs to pattern n, so with three patterns in use channel 4 has nothing to
    // control and is disabled.
    EXPECT_TRUE(tab->sb_onTimeCh3->isEnabled());
    EXPECT_FALSE(tab->sb_onTimeCh4->isEnabled());

    // A refused number puts the previous one back without writing again.
    camera->wrapper("LedFlashNumberOfPattern").fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    tab->cb_numBscFlshPattern->setCurrentText("1");
    EXPECT_EQ(tab->cb_numBscFlshPattern->currentText(), "3");
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in setting the flash pattern value in basic setup mode panel. "
                                                  "Error: " + exceptionText(KYR::KYR_ERR_NO_ACCESS)),
              1);

    // A refused on time: the camera's report, the camera's value, the
    // selector put back.
    camera->set("DeviceErrorCode", 26);
    camera->set("DeviceErrorMessage", "OutOfRange");
    camera->wrapper("LedFlashOut3OnTime").fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_INVALID_VALUE);
    camera->clearWrites();
    tab->sb_onTimeCh3->setValue(250);
    // The box falls back from the refused 250 to what the camera holds, the 100 written at the
    // start of this test.
    EXPECT_EQ(tab->sb_onTimeCh3->value(), valueOf(3, onTime(3)));
    EXPECT_EQ(camera->text(kSelector), pattern(1));
    ASSERT_EQ(boxes(), 2);  // the basic mode's off-delay box, then this one
    EXPECT_EQ(catcher->boxes()[1].title, "DeviceErrorCode: 0x0000001a");
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in setting the channel out on time of flash pattern in Basic "
                                                  "setup mode panel. Error: " +
                                                      exceptionText(KYR::KYR_ERR_INVALID_VALUE)),
              1);
}

TEST_F(FlashControllerTest, ThePatternSelectorNeverSendsAWriteToAnotherPattern)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    basicOn(tab);
    // Taken away after loading, so the boxes of pattern 3 already hold values and can still be
    // edited. With the selector at pattern 2, an on time written without a successful selection
    // would overwrite that pattern.
    camera->set("LedFlashPattern3Available", 0);
    camera->set(kSelector, pattern(2));
    camera->clearWrites();

    tab->sb_onTimeCh3->setValue(100);
    tab->sb_ch4Pattern3->setValue(60);
    EXPECT_EQ(camera->writesOf(kPatternValues), Writes{});
    EXPECT_EQ(valueOf(2, onTime(2)), 22);
    // One message per edit, from a basic box and from an advanced one: both paths check the
    // selection before they write.
    EXPECT_EQ(host->countLogsContaining("The camera does not offer the flash pattern LedFlashPattern3."), 2);

    // The column of an unavailable pattern is left alone.
    camera->clearWrites();
    tab->updatePattern3Column();
    EXPECT_EQ(camera->writesOf(kPatternValues), Writes{});
    EXPECT_EQ(camera->text(kSelector), pattern(2));
}

TEST_F(FlashControllerTest, AdvancedModeEdits)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    basicOn(tab);  // all off delays 30 now; the advanced boxes hold 5, 12, 8, 30

    tab->chk_enableAdv->setChecked(true);
    EXPECT_FALSE(tab->chk_enableBasic->isChecked());
    EXPECT_FALSE(tab->ct_basicFlashSettings->isEnabled());
    EXPECT_EQ(camera->writesOf({"LedFlashEnable"}), Writes{"LedFlashEnable=1"});
    // The advanced boxes still hold what they read at loading, so switching over gives the
    // patterns back their different off delays in place of the common 30.
    EXPECT_EQ(camera->writesOf({"LedFlashPatternOffDelay"}),
              (Writes{"LedFlashPatternOffDelay=5", "LedFlashPatternOffDelay=12", "LedFlashPatternOffDelay=8",
                      "LedFlashPatternOffDelay=30"}));
    EXPECT_EQ(camera->text(kSelector), pattern(1));

    camera->clearWrites();
    setPattern(3, "LedFlashPatternDuration", 77);
    const double output1 = valueOf(3, onTime(1));
    tab->sb_ch2Pattern3->setValue(50);
    // Only the edited cell is written. The basic mode would also set the other three outputs to 0,
    // which would destroy the table's other entries for this pattern.
    EXPECT_EQ(camera->writes(), (Writes{"LedFlashPatternSelector=LedFlashPattern3", "LedFlashOut2OnTime=50",
                                        "LedFlashPatternSelector=LedFlashPattern1"}));
    // 77 was set in the camera after loading, so the box can only show it if the edit reads the
    // duration again.
    EXPECT_EQ(tab->sb_durationPattern3->value(), 77);
    EXPECT_EQ(valueOf(3, onTime(1)), output1);

    camera->clearWrites();
    tab->sb_OffDelPattern2->setValue(9);
    EXPECT_EQ(camera->writes(), (Writes{"LedFlashPatternSelector=LedFlashPattern2", "LedFlashPatternOffDelay=9",
                                        "LedFlashPatternSelector=LedFlashPattern1"}));

    camera->clearWrites();
    tab->cb_numAdvFlshPattern->setCurrentText("2");
    EXPECT_EQ(camera->writes(), Writes{"LedFlashNumberOfPattern=2"});
    // The number in use enables whole columns: with 2, all the cells and off delays of patterns 1
    // and 2 stay editable, while those of 3 and 4 are disabled.
    EXPECT_TRUE(tab->sb_ch4Pattern2->isEnabled());
    EXPECT_TRUE(tab->sb_OffDelPattern2->isEnabled());
    EXPECT_FALSE(tab->sb_ch1Pattern3->isEnabled());
    EXPECT_FALSE(tab->sb_OffDelPattern3->isEnabled());

    // A refused cell: the camera's report, the selector back, the entry kept.
    camera->wrapper("LedFlashOut1OnTime").fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    tab->sb_ch1Pattern2->setValue(44);
    // Unlike the basic mode, which returns to the camera's value, the cell keeps the 44 that the
    // camera did not take.
    EXPECT_EQ(tab->sb_ch1Pattern2->value(), 44);
    EXPECT_EQ(camera->text(kSelector), pattern(1));
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in setting the channel out on time of flash pattern in "
                                                  "Advanced setup mode panel. Error: " +
                                                      exceptionText(KYR::KYR_ERR_NO_ACCESS)),
              1);

    camera->clearWrites();
    tab->chk_enableAdv->setChecked(false);
    EXPECT_EQ(camera->writes(), Writes{"LedFlashEnable=0"});
    EXPECT_FALSE(tab->ct_advFlashSettings->isEnabled());
}

TEST_F(FlashControllerTest, TheRefreshFollowsTheSelectedPatternOfTheCheckedMode)
{
    FlashControllerWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->cb_numBscFlshPattern->currentText(), "4");
    EXPECT_EQ(tab->cb_numAdvFlshPattern->currentText(), "4");
    EXPECT_EQ(tab->cb_flashCtrl->currentText(), "Custom");  // off delay 5
    tick(tab);  // the first tick sees the names marked by the show again
    basicOn(tab);

    // Another pattern's on time changes no widget.
    camera->set(kSelector, pattern(1));
    camera->inner(onTime(2))->SetValue(55.0);
    tick(tab);
    // Channel 2 stands for output 2 of pattern 2, still 22. The 55 belongs to pattern 1, and
    // taking it over would show, and then write, a value of the wrong pattern.
    EXPECT_EQ(tab->sb_onTimeCh2->value(), 22);
    EXPECT_TRUE(camera->writes().empty());

    // Its own is shown, and written back with the other outputs at 0.
    camera->set(kSelector, pattern(2));
    camera->inner(onTime(2))->SetValue(66.0);
    tick(tab);
    EXPECT_EQ(tab->sb_onTimeCh2->value(), 66);
    // Showing 66 changes the box, which runs the same edit handler as a user's entry; this is why
    // the refresh writes in this case.
    EXPECT_EQ(camera->writesOf({onTime(1), onTime(2), onTime(3), onTime(4)}),
              (Writes{"LedFlashOut1OnTime=0", "LedFlashOut2OnTime=66", "LedFlashOut3OnTime=0", "LedFlashOut4OnTime=0"}));

    // The number of patterns shows in both boxes.
    camera->inner("LedFlashNumberOfPattern")->SetValue(3L);
    tick(tab);
    EXPECT_EQ(tab->cb_numBscFlshPattern->currentText(), "3");
    EXPECT_EQ(tab->cb_numAdvFlshPattern->currentText(), "3");
    // isEnabledTo is used because only the basic panel is enabled at this point; it tells the
    // boxes' own state in both panels alike.
    EXPECT_FALSE(tab->sb_onTimeCh4->isEnabledTo(tab->ct_basicFlashSettings));
    EXPECT_FALSE(tab->sb_ch1Pattern4->isEnabledTo(tab->ct_advFlashSettings));
}

TEST_F(FlashControllerTest, SelectorFailuresAreLogged)
{
    FlashControllerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Set after loading, so that construction succeeds and each message counted below comes from
    // one of the three calls. The failure stays in force for all of them.
    camera->wrapper(kSelector).fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->savePatternSelectorVal();
    tab->restorePatternSelectorVal();
    tab->configFlashPatternDuration();
    const QString error = exceptionText(KYR::KYR_ERR_IO);
    for (const QString& text :
         {QString("Error in saving the flash pattern selector value. Error: "),
          QString("Error in restoring the saved flash pattern selector value. Error: "),
          QString("Error in configuring the flash pattern duration value in widgets of Flash control: advanced panel. "
                  "Error: ")}) {
        // A count of exactly 1 also shows that a failed call reports once and that no call logs
        // under the text of another.
        EXPECT_EQ(host->countLogs(PlugInHostLogError, text + error), 1) << text.toStdString();
    }
}
