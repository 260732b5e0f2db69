// The "Gain" tab through its entry class on a camera of its own description
// (tests/data/gaincam.xml), with a fake host: the channel tables, the user's
// edits under the channel selectors, the panel switch and the automatic gain
// control.
#include "GainPlugin.h"
#include "GainWidget.h"

#include "FakeHost.h"
#include "FeatureWrapper.h"
#include "CameraAccess.h"
#include "PluginTestCamera.h"
#include "SvgView.h"
#include "TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGraphicsSvgItem>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The host's tab group the plugin has to add its tab to. The same words open the tab's lines in
// the host's message log.
const QString kGroup = "Camera Image Calibration";
using Journal = std::vector<std::string>;
using Features = std::vector<std::shared_ptr<KYR::Feature>>;

// Pairs a channel selector entry with the camera feature that makes it available. "Red" and "red"
// are two entries with a switch each, so tests can offer one without the other.
const char* const kEntrySwitches[][2] = {
    {"All", "HasAll"},     {"Red", "HasRed"},         {"Green", "HasGreen"},         {"Blue", "HasBlue"},
    {"White", "HasWhite"}, {"AnalogAll", "HasAnalogAll"}, {"DigitalAll", "HasDigitalAll"}, {"Tap1", "HasTap1"},
    {"Tap2", "HasTap2"},   {"red", "HasLowerRed"},
};

// Gives each test a fresh camera, host and journal. The host gets the camera's features wrapped in
// recorders, so the journal holds what the tab writes; the set helpers below go straight to the
// camera and leave no trace in it. An expected journal is therefore exactly the tab's own doing.
class GainTest : public testing::Test, protected CameraAccess {
protected:
    void SetUp() override
    {
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::dataFile("gaincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        // These two numbers let the plugin load; LoadGate changes one at a time to have it
        // refused.
        setText("DeviceSerialNumber", "40123-1");
        setText("DeviceProductNumber", "VLS-4K");
        // Every entry is offered first, because a gain is set under its selector entry and so
        // needs that entry to be available. The list is cut down to four afterwards.
        offerChannels({"All", "Red", "Green", "Blue", "White", "AnalogAll", "DigitalAll", "Tap1", "Tap2", "red"});
        for (const char* channel : {"All", "Red", "Green", "Blue", "White", "Tap1", "Tap2", "red"}) {
            setGain(channel, 1.0);
        }
        offerChannels({"All", "Red", "Green", "Blue"});
        // The loop above ended on "red", which is no longer offered, so the selector is moved to
        // an entry that is.
        setText("GainSelector", "Red");
        journal = std::make_shared<Journal>();
        host = std::make_unique<FakeHost>(FeatureWrapper::recordAll(camera->features(), journal));
    }
    void TearDown() override
    {
        // Unloading needs the host, so it comes before the host is destroyed. It also runs after
        // tests that loaded only plugin objects of their own.
        plugin.Unload(*host);
        host.reset();
    }

    // ---- the camera, behind the tab's back
    void setGain(const char* channel, double value)
    {
        // Leaves the selector on this channel. A test that cares where the selector stands has to
        // set it again after calling this.
        setText("GainSelector", channel);
        setFloat("Gain", value);
    }
    double gainOf(const char* channel)
    {
        // Reading moves the selector too, so checks of the selector or of its restoring belong
        // before a call to this.
        setText("GainSelector", channel);
        return number("Gain");
    }
    void setRegionValue(const char* feature, const char* channel, long value)
    {
        // The gain control region has a selector of its own, separate from GainSelector; both can
        // stand on different channels at the same time.
        setText("GainControlRegionChannelSelector", channel);
        setInt(feature, value);
    }
    long targetOf(const char* channel)
    {
        setText("GainControlRegionChannelSelector", channel);
        long value = -1;
        EXPECT_EQ(camera->feature("GainControlRegionTargetValue")->GetValue(value), 0);
        return value;
    }
    // Makes exactly these selector entries available.
    void offerChannels(const QStringList& channels)
    {
        for (const auto& entry : kEntrySwitches) {
            // Writes every switch in the table, so entries left out are withdrawn. For {"red",
            // "Green"} two switches become 1 and the other eight 0. The comparison is
            // case-sensitive, which keeps "Red" off here.
            setInt(entry[1], channels.contains(entry[0]) ? 1 : 0);
        }
    }
    std::shared_ptr<FeatureWrapper> wrapperOf(const QString& name)
    {
        const auto list = host->Features(ModuleTypeRemoteDevice);
        FeatureManager manager(Features(list.begin(), list.end()));
        return std::dynamic_pointer_cast<FeatureWrapper>(manager.GetFeatureByName(name));
    }

    // ---- the tab
    GainWidget* load()
    {
        // Failures are recorded without leaving the function, because the ASSERT macros need a
        // void function. The caller has to check the result for null before using it.
        EXPECT_TRUE(plugin.Load(*host));
        QTabWidget* group = host->groupTab(kGroup);
        if (group == nullptr || group->count() != 1) {
            ADD_FAILURE() << "no Gain tab";
            return nullptr;
        }
        EXPECT_EQ(group->tabText(0), "Gain");
        return dynamic_cast<GainWidget*>(group->widget(0));
    }
    // Shows the tab in an active window: its first refresh runs. The
    // one-second refreshes are left to the test (tick).
    void show(GainWidget* tab)
    {
        QTabWidget* top = host->TabWidget(QString());
        top->setCurrentWidget(host->groupTab(kGroup));
        top->show();
        // With the timer paused, refreshes happen only when a test calls tick, so none can add
        // writes to the journal between a user action and the check of it.
        tab->pauseUpdateTimer();
        QApplication::setActiveWindow(top);
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    static void tick(GainWidget* tab)
    {
        // Events already queued are handled first, so the refresh starts from a settled user
        // interface. Calling the timer's handler directly saves waiting for the one-second period.
        QCoreApplication::processEvents();
        tab->updateTimer();
    }
    template <typename T>
    static T* child(QWidget* tab, const char* name)
    {
        T* found = tab->findChild<T*>(name);
        // A missing child is reported by its name, which tells a renamed form element from a wrong
        // value.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QStringList headers(QTableWidget* table)
    {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c) {
            // The channel names are ordinary cells in row 0, not the table's own header; the
            // values sit below them in row 1.
            texts << table->item(0, c)->text();
        }
        return texts;
    }
    static QDoubleSpinBox* gainBox(QWidget* tab, int column)
    {
        return qobject_cast<QDoubleSpinBox*>(child<QTableWidget>(tab, "tb_manualGain")->cellWidget(1, column));
    }
    static QSpinBox* targetBox(QWidget* tab, int column)
    {
        return qobject_cast<QSpinBox*>(child<QTableWidget>(tab, "tb_autoGain")->cellWidget(1, column));
    }
    static QString currentText(QWidget* tab, int column)
    {
        // Measured values are plain cells rather than spin boxes. The text for a missing cell
        // differs from any number, so an unfilled column fails a comparison instead of crashing.
        QTableWidgetItem* item = child<QTableWidget>(tab, "tb_currentGain")->item(1, column);
        return item != nullptr ? item->text() : QString("<none>");
    }
    static void focus(QWidget* widget)
    {
        widget->setFocus();
        // Focus arrives through the event loop, hence the wait. Each test that edits a spin box
        // focuses it first, as a user would.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 5000));
    }
    static void automaticPanel(QWidget* tab) { child<QRadioButton>(tab, "rb_automaticGain")->click(); }
    // The requirements of the first show are gone; what remains is what the
    // camera reports from now on.
    void settle(GainWidget* tab)
    {
        tick(tab);
        // Cleared after the refresh, so that whatever the refresh itself wrote or logged is
        // dropped as well.
        journal->clear();
        host->clearLogs();
    }
    static bool showsSyncPicture(QWidget* tab)
    {
        auto* view = tab->findChild<SvgView*>();
        EXPECT_NE(view, nullptr);
        for (QGraphicsItem* item : view->scene()->items()) {
            if (auto* svg = dynamic_cast<QGraphicsSvgItem*>(item)) {
                // The two pictures are told apart by an SVG element with the id "yOffset", which
                // only the sync mode picture has. Editing the drawings has to keep that id in the
                // one and out of the other.
                return svg->renderer()->elementExists("yOffset");
            }
        }
        ADD_FAILURE() << "no picture";
        return false;
    }

    // Shared with the recorders inside the host, so clearing it here empties the very list they
    // append to.
    std::shared_ptr<Journal> journal;
    std::unique_ptr<FakeHost> host;
    GainPlugin plugin;
};

} // namespace

// ------------------------------------------------------------------ loading and the channel tables

TEST_F(GainTest, LoadGate)
{
    Features identityOnly;
    for (const auto& feature : camera->features()) {
        std::string name;
        feature->GetName(name);
        // Keeps the features whose name begins with "Device": enough to identify the camera, but
        // none that the tab works with.
        if (name.rfind("Device", 0) == 0) {
            identityOnly.push_back(feature);
        }
    }
    struct Case {
        const char* what;
        unsigned version;
        const char* serial;
        const char* product;
        bool allFeatures;
        bool loads;
        int warnings;
    };
    // Each refused row differs from the first one in a single field, so the refusal can have only
    // that cause. Only the host version is worth a warning; a camera the tab is not meant for is
    // passed over silently.
    const Case cases[] = {
        {"Tiravel camera", 2, "40123-1", "VLS-4K", true, true, 0},
        {"host of version 1", 1, "40123-1", "VLS-4K", true, false, 1},
        {"SWIR camera", 2, "40123-1", "QX4182639", true, false, 0},
        {"not a Tiravel camera", 2, "42000-1", "VLS-4K", true, false, 0},
        {"none of the tab's features", 2, "40123-1", "VLS-4K", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setText("DeviceSerialNumber", c.serial);
        setText("DeviceProductNumber", c.product);
        FakeHost gateHost(c.allFeatures ? camera->features() : identityOnly, c.version);
        GainPlugin entry;
        EXPECT_EQ(entry.Load(gateHost), c.loads);
        EXPECT_EQ(gateHost.countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), c.warnings);
        EXPECT_EQ(entry.widgets().size(), c.loads ? 1 : 0);
        QTabWidget* group = gateHost.groupTab(kGroup);
        // A refused load may leave no group at all, so the null check comes before the count and
        // both are folded into one truth value.
        EXPECT_EQ(group != nullptr && group->count() == 1, c.loads);
        entry.Unload(gateHost);
    }
}

TEST_F(GainTest, ChannelColumnsFromTheSelectorEntries)
{
    struct Case {
        QStringList entries;
        QStringList columns;
    };
    // The entries "All", "AnalogAll" and "DigitalAll" get no column, so a camera offering only
    // "All" ends up with empty tables. Offering "red" yields a column "Red" besides "red", though
    // the camera has no such entry; a later test covers what an edit in that column does.
    const Case cases[] = {
        {{"All", "Red", "Green", "Blue"}, {"Red", "Green", "Blue"}},
        {{"Red", "Green", "Blue", "White", "All", "AnalogAll", "DigitalAll"}, {"Red", "Green", "Blue", "White"}},
        {{"All", "AnalogAll", "DigitalAll", "Tap2", "Tap1"}, {"Tap1", "Tap2"}},
        {{"All"}, {}},
        {{"red", "Green"}, {"Red", "Green", "red"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries.join(",").toStdString());
        offerChannels(c.entries);
        GainPlugin entry;
        // All cases share one host, so each plugin object is unloaded at the end of its round and
        // the next starts without a Gain tab.
        ASSERT_TRUE(entry.Load(*host));
        // value(0) gives null for an empty list, which the next check catches.
        GainWidget* tab = entry.widgets().value(0);
        ASSERT_NE(tab, nullptr);
        for (const char* table : {"tb_currentGain", "tb_manualGain", "tb_autoGain"}) {
            EXPECT_EQ(headers(child<QTableWidget>(tab, table)), c.columns) << table;
        }
        for (int column = 0; column < c.columns.size(); ++column) {
            QTableWidgetItem* header = child<QTableWidget>(tab, "tb_manualGain")->item(0, column);
            EXPECT_FALSE(header->flags() & Qt::ItemIsEditable);
            EXPECT_EQ(header->background().color(), QColor(Qt::lightGray));
            EXPECT_FALSE(child<QTableWidget>(tab, "tb_currentGain")->item(1, column)->flags() & Qt::ItemIsEditable);
        }
        entry.Unload(*host);
    }
}

TEST_F(GainTest, TheFirstShowReadsEveryChannelAndPutsTheSelectorsBack)
{
    // A different gain per channel, so a value read under the wrong selector entry shows up in the
    // wrong column.
    setGain("Red", 2.0);
    setGain("Green", 3.5);
    setGain("Blue", 8.0);
    setRegionValue("GainControlRegionTargetValue", "Green", 600);
    // Writing this feature sets what the camera reports as measured: 417 under Blue has to appear
    // in column 2 of the current values.
    setRegionValue("CurrentValueTwin", "Blue", 417);
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Construction reads the current values, leaving the selector on the last channel.
    EXPECT_EQ(currentText(tab, 2), "417");
    EXPECT_EQ(text("GainControlRegionChannelSelector"), "Blue");
    // Both selectors are moved off Blue, the last channel read, and to different entries. A
    // selector that was not put back, or was put back to the other one's entry, would be noticed.
    setText("GainSelector", "Green");
    setText("GainControlRegionChannelSelector", "Red");
    journal->clear();

    show(tab);
    EXPECT_DOUBLE_EQ(gainBox(tab, 0)->value(), 2.0);
    EXPECT_DOUBLE_EQ(gainBox(tab, 1)->value(), 3.5);
    EXPECT_DOUBLE_EQ(gainBox(tab, 2)->value(), 8.0);
    // The box takes its limits from the camera along with the value.
    EXPECT_DOUBLE_EQ(gainBox(tab, 0)->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(gainBox(tab, 0)->maximum(), 16.0);
    EXPECT_EQ(targetBox(tab, 1)->value(), 600);
    EXPECT_EQ(currentText(tab, 0), "0");
    EXPECT_EQ(currentText(tab, 2), "417");
    EXPECT_EQ(text("GainSelector"), "Green");
    EXPECT_EQ(text("GainControlRegionChannelSelector"), "Red");
    // Showing the tab may move the selectors but must not write a gain or target. Matching up to
    // the equals sign keeps a longer feature name from passing.
    for (const std::string& write : *journal) {
        EXPECT_TRUE(write.rfind("GainSelector=", 0) == 0 || write.rfind("GainControlRegionChannelSelector=", 0) == 0)
            << write;
    }
    EXPECT_TRUE(host->logs().empty());
}

// ------------------------------------------------------------------ the user's edits

TEST_F(GainTest, AnEditWritesUnderItsChannelAndPutsTheSelectorBack)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    // The selector stands on Red while Green is edited, so a write that skipped the selection
    // would land under Red and be caught by the check of its gain.
    setText("GainSelector", "Red");
    setText("GainControlRegionChannelSelector", "Blue");
    journal->clear();

    focus(gainBox(tab, 1));
    gainBox(tab, 1)->setValue(2.5);
    // The order matters: the value has to be written between selecting the channel and putting the
    // selector back.
    EXPECT_EQ(*journal, (Journal{"GainSelector=Green", "Gain=2.5", "GainSelector=Red"}));
    EXPECT_DOUBLE_EQ(gainOf("Green"), 2.5);
    EXPECT_DOUBLE_EQ(gainOf("Red"), 1.0);

    journal->clear();
    // The automatic panel is switched on before the target box is focused, because Qt gives no
    // focus to a disabled widget. Since the journal was just cleared, the check below also shows
    // that the switch wrote nothing.
    automaticPanel(tab);
    focus(targetBox(tab, 0));
    targetBox(tab, 0)->setValue(700);
    EXPECT_EQ(*journal, (Journal{"GainControlRegionChannelSelector=Red", "GainControlRegionTargetValue=700",
                                 "GainControlRegionChannelSelector=Blue"}));
    EXPECT_EQ(targetOf("Red"), 700);
}

TEST_F(GainTest, AValueTheCameraRoundsIsShownAsTaken)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    focus(gainBox(tab, 2));
    // The camera turns 1.53 into 1.5. The box must then show 1.5, or it would claim a gain the
    // camera does not use.
    gainBox(tab, 2)->setValue(1.53);
    EXPECT_DOUBLE_EQ(gainBox(tab, 2)->value(), 1.5);
    EXPECT_DOUBLE_EQ(gainOf("Blue"), 1.5);
}

TEST_F(GainTest, ARefreshShowsChangesMadeElsewhereAndWritesNoValue)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    setGain("Green", 4.0);
    setRegionValue("GainControlRegionTargetValue", "Blue", 300);
    setRegionValue("CurrentValueTwin", "Red", 250);
    // Setting the values above moved the selectors, so they are placed once more; these are the
    // entries the refresh has to restore.
    setText("GainSelector", "Blue");
    setText("GainControlRegionChannelSelector", "Green");
    journal->clear();

    tick(tab);
    EXPECT_DOUBLE_EQ(gainBox(tab, 1)->value(), 4.0);
    EXPECT_EQ(targetBox(tab, 2)->value(), 300);
    EXPECT_EQ(currentText(tab, 0), "250");
    for (const std::string& write : *journal) {
        EXPECT_TRUE(write.rfind("GainSelector=", 0) == 0 || write.rfind("GainControlRegionChannelSelector=", 0) == 0)
            << write;
    }
    EXPECT_EQ(text("GainSelector"), "Blue");
    EXPECT_EQ(text("GainControlRegionChannelSelector"), "Green");
}

TEST_F(GainTest, AColumnWhoseEntryTheCameraRefusesWritesNothingUnderAnother)
{
    offerChannels({"red", "Green"});
    // The gains are set after the entries are offered, and differ from each other, so a write
    // under the wrong entry can be traced.
    setGain("red", 2.0);
    setGain("Green", 3.0);
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    setText("GainSelector", "Green");
    journal->clear();
    host->clearLogs();

    // The column "Red" names an entry this camera does not have.
    focus(gainBox(tab, 0));
    gainBox(tab, 0)->setValue(5.0);
    // Had the tab gone on after the refused selection, the gain of 5 would have landed under
    // Green, where the selector stood. Green keeping its 3 and "red" its 2 proves that it gave up
    // before writing.
    EXPECT_TRUE(journal->empty());
    EXPECT_DOUBLE_EQ(gainOf("Green"), 3.0);
    EXPECT_DOUBLE_EQ(gainOf("red"), 2.0);
    EXPECT_EQ(host->countLogsContaining("Failed to set value to feature: Gain Value: 5 Err: "), 1);
    EXPECT_EQ(host->countLogsContaining("did not take the entry Red"), 1);

    // The column "red" writes under the camera's own entry.
    setText("GainSelector", "Green");
    journal->clear();
    focus(gainBox(tab, 2));
    gainBox(tab, 2)->setValue(6.0);
    EXPECT_EQ(*journal, (Journal{"GainSelector=red", "Gain=6", "GainSelector=Green"}));
}

TEST_F(GainTest, AFailedWriteIsReportedAndLeavesTheCameraAsItWas)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    setText("GainSelector", "Red");
    // The lock makes the write of the gain fail although its channel can be selected, unlike a
    // refused entry. Green has to keep the 1.0 it got in SetUp.
    setInt("GainLocked", 1);
    host->clearLogs();

    focus(gainBox(tab, 1));
    gainBox(tab, 1)->setValue(3.0);
    EXPECT_EQ(host->countLogsContaining("Failed to set value to feature: Gain Value: 3 Err: "), 1);
    EXPECT_DOUBLE_EQ(gainOf("Green"), 1.0);
}

// ------------------------------------------------------------------ panels

TEST_F(GainTest, ThePanelSwitchEnablesOnePanelAndWritesNothing)
{
    // The control already runs before the tab loads, so a switch to the manual panel that stopped
    // it would be seen below. The tab still opens on the manual panel.
    setText("GainAuto", "Continuous");
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    auto* manual = child<QWidget>(tab, "manualGainContainer");
    auto* automatic = child<QWidget>(tab, "automaticGainContainer");
    auto* factor = child<QDoubleSpinBox>(tab, "sb_gainautoStopFactor");
    EXPECT_TRUE(manual->isEnabled());
    EXPECT_FALSE(automatic->isEnabled());

    automaticPanel(tab);
    EXPECT_FALSE(manual->isEnabled());
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_FALSE(factor->isEnabled());  // the pause box is unchecked

    child<QRadioButton>(tab, "rb_manualGain")->click();
    EXPECT_TRUE(manual->isEnabled());
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_EQ(text("GainAuto"), "Continuous");

    // Done while the automatic panel is off: setChecked works on a disabled box, whereas click
    // would do nothing. The factor box becomes usable once its panel is enabled too.
    child<QCheckBox>(tab, "chb_gainAutoStopCtrlEnable")->setChecked(true);
    automaticPanel(tab);
    EXPECT_TRUE(factor->isEnabled());
    EXPECT_TRUE(journal->size() == 2u) << "the pause switch and its factor only";
}

// ------------------------------------------------------------------ automatic gain control

TEST_F(GainTest, ContinuousRunsUnderTheWhiteChannelAndStopsAgain)
{
    offerChannels({"Red", "Green", "Blue", "White", "All"});
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    automaticPanel(tab);
    auto* continuous = child<QPushButton>(tab, "pb_continuous");
    auto* once = child<QPushButton>(tab, "pb_adjustGainOnce");
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightgrey");

    continuous->click();
    // White is selected before the mode is written, so the control starts under that entry. Unlike
    // an edit of a value, this leaves the selector on White.
    EXPECT_EQ(*journal, (Journal{"GainSelector=White", "GainAuto=Continuous"}));
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightblue");
    EXPECT_FALSE(once->isEnabled());

    journal->clear();
    continuous->click();
    // Stopping selects White again rather than relying on the selector still being there, so the
    // control is switched off under the entry it was started on.
    EXPECT_EQ(*journal, (Journal{"GainSelector=White", "GainAuto=Off"}));
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightgrey");
    EXPECT_TRUE(once->isEnabled());
    EXPECT_FALSE(continuous->isChecked());
}

TEST_F(GainTest, WithoutWhiteTheControlRunsUnderTheCurrentEntry)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    automaticPanel(tab);
    // With no White to choose, the tab leaves the selector alone: the journal holds the mode only,
    // and Blue stays selected.
    setText("GainSelector", "Blue");
    child<QPushButton>(tab, "pb_continuous")->click();
    EXPECT_EQ(*journal, (Journal{"GainAuto=Continuous"}));
    EXPECT_EQ(text("GainSelector"), "Blue");
}

TEST_F(GainTest, AOneTimeAdjustmentReportsTheCamerasStatus)
{
    struct Case {
        int status;
        int level;  // -1: no report
        QString text;
    };
    // Reaching a gain limit is reported at level 1, the other known outcomes at level 2. Status 7
    // has no text, so it must give neither a notification nor a log line.
    const Case cases[] = {
        {0, 2, " No Automatic Gain control is in Progress"},
        {1, 2, "The automatic gain control was successfully performed."},
        {2, 2, "The automatic gain control is in progress."},
        {3, 2, "Continuous gain control temporarily stopped. Gain stop control enabled; gain stop condition reached!"},
        {4, 1, "The automatic gain control has reached lower gain limit!"},
        {5, 1, "The automatic gain control has reached upper gain limit!"},
        {6, 2,
         "No reference data from the gain control region available! Camera might be in triggered mode. Probably "
         "there are no trigger pulses."},
        {7, -1, QString()},
    };
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    automaticPanel(tab);
    auto* continuous = child<QPushButton>(tab, "pb_continuous");
    auto* once = child<QPushButton>(tab, "pb_adjustGainOnce");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The same tab and host serve all cases and their lists keep growing, so each case
        // compares with the lengths it started from.
        const size_t notifications = host->notifications().size();
        const size_t messages = host->messageLogs().size();
        once->click();
        // The test camera does not finish by itself; the mode stays at Once until the test sets it
        // to Off.
        EXPECT_EQ(text("GainAuto"), "Once");
        EXPECT_TRUE(once->isChecked());
        EXPECT_FALSE(continuous->isEnabled());
        EXPECT_EQ(once->styleSheet(), "background-color : lightblue");

        // The camera is done.
        setInt("GainAutoStatusTwin", c.status);
        setText("GainAuto", "Off");
        tick(tab);
        EXPECT_FALSE(once->isChecked());
        EXPECT_TRUE(continuous->isEnabled());
        if (c.level < 0) {
            EXPECT_EQ(host->notifications().size(), notifications);
            EXPECT_EQ(host->messageLogs().size(), messages);
            continue;
        }
        // Has to stop the test on a mismatch, as back() below is undefined on an empty list.
        ASSERT_EQ(host->notifications().size(), notifications + 1);
        const NotificationInfo& note = host->notifications().back();
        EXPECT_EQ(note.level, c.level);
        EXPECT_EQ(note.title, "Performed gain adjustment once");
        EXPECT_EQ(note.text, c.text);
        ASSERT_EQ(host->messageLogs().size(), messages + 1);
        EXPECT_EQ(host->messageLogs().back().level, PlugInHostLogInfo);
        // The notification keeps the text as it is, the log line trims it. For status 0 the
        // leading space is dropped, giving "once. No Automatic" with a single space.
        EXPECT_EQ(host->messageLogs().back().text,
                  "[Camera Image Calibration: Gain] Performed gain adjustment once. " + c.text.trimmed());
    }
}

TEST_F(GainTest, TheButtonsFollowAModeSetElsewhere)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    automaticPanel(tab);
    auto* continuous = child<QPushButton>(tab, "pb_continuous");
    auto* once = child<QPushButton>(tab, "pb_adjustGainOnce");

    setText("GainAuto", "Continuous");
    tick(tab);
    EXPECT_TRUE(continuous->isChecked());
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightblue");
    EXPECT_FALSE(once->isChecked());
    EXPECT_FALSE(once->isEnabled());

    // Once swaps which button is checked and usable. The continuous button keeps the colour it had
    // from the mode before.
    setText("GainAuto", "Once");
    tick(tab);
    EXPECT_FALSE(continuous->isChecked());
    EXPECT_FALSE(continuous->isEnabled());
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightblue");
    EXPECT_TRUE(once->isChecked());
    EXPECT_TRUE(once->isEnabled());

    // Goes back through Continuous so that Off is seen as the end of continuous control, not as
    // that of a one-time adjustment, which would be reported.
    setText("GainAuto", "Continuous");
    tick(tab);
    setText("GainAuto", "Off");
    tick(tab);
    EXPECT_FALSE(continuous->isChecked());
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightgrey");
    EXPECT_TRUE(once->isEnabled());
    // The state sync writes nothing.
    EXPECT_TRUE(journal->empty());
}

TEST_F(GainTest, ALockedModeLeavesTheButtonsAndRefusesAStart)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    automaticPanel(tab);
    auto* continuous = child<QPushButton>(tab, "pb_continuous");
    setText("GainAuto", "Continuous");
    setInt("GainAutoLocked", 1);
    // While the mode is locked, the buttons do not follow it: the camera runs continuously, yet
    // the button stays unchecked and grey.
    tick(tab);
    EXPECT_FALSE(continuous->isChecked());
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightgrey");

    // The lock is lifted just long enough to set the mode to Off, because it refuses writes of the
    // mode.
    setInt("GainAutoLocked", 0);
    setText("GainAuto", "Off");
    setInt("GainAutoLocked", 1);
    tick(tab);
    host->clearLogs();
    continuous->click();
    EXPECT_EQ(text("GainAuto"), "Off");
    // The refused start is logged as one error, and the button returns to the look of a control
    // that is not running.
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in setting or unsetting the Gain Auto to continuous mode"), 1);
    EXPECT_EQ(continuous->styleSheet(), "background-color : lightgrey");
}

TEST_F(GainTest, AnUnavailableModeHidesTheTargetTable)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    // isVisibleTo asks whether the table would show if the tab did, so the result does not depend
    // on the window being on screen.
    EXPECT_TRUE(child<QTableWidget>(tab, "tb_autoGain")->isVisibleTo(tab));
    setInt("GainAutoAvailable", 0);
    tick(tab);
    EXPECT_FALSE(child<QTableWidget>(tab, "tb_autoGain")->isVisibleTo(tab));
    EXPECT_FALSE(child<QLabel>(tab, "label")->isVisibleTo(tab));
    setInt("GainAutoAvailable", 1);
    tick(tab);
    EXPECT_TRUE(child<QTableWidget>(tab, "tb_autoGain")->isVisibleTo(tab));
}

// The target values' availability governs their table and its heading,
// whatever else a refresh reports; the manual panel stays.
TEST_F(GainTest, UnavailableTargetValuesHideTheirTable)
{
    // Unavailable from before loading, so the table has to be hidden from the start and not merely
    // by a later change.
    setInt("TargetValueAvailable", 0);
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    auto* table = child<QTableWidget>(tab, "tb_autoGain");
    auto* heading = child<QLabel>(tab, "label");
    EXPECT_FALSE(table->isVisibleTo(tab));
    EXPECT_FALSE(heading->isVisibleTo(tab));
    EXPECT_TRUE(child<QTableWidget>(tab, "tb_manualGain")->isVisibleTo(tab));
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_manialGain")->isVisibleTo(tab));
    // A report of the automatic gain control does not bring the table back.
    setText("GainAuto", "Continuous");
    tick(tab);
    EXPECT_FALSE(table->isVisibleTo(tab));

    setInt("TargetValueAvailable", 1);
    tick(tab);
    EXPECT_TRUE(table->isVisibleTo(tab));
    EXPECT_TRUE(heading->isVisibleTo(tab));
    // Hidden a second time, now from the visible state, to show that each refresh follows the
    // availability both ways.
    setInt("TargetValueAvailable", 0);
    tick(tab);
    EXPECT_FALSE(table->isVisibleTo(tab));
    EXPECT_FALSE(heading->isVisibleTo(tab));
    EXPECT_TRUE(child<QGroupBox>(tab, "gb_manialGain")->isVisibleTo(tab));
}

TEST_F(GainTest, ThePauseSwitchWritesTheFactorItShows)
{
    setFloat("GainAutoStopFactor", 0.5);
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    settle(tab);
    automaticPanel(tab);
    auto* factor = child<QDoubleSpinBox>(tab, "sb_gainautoStopFactor");
    // The camera holds a fraction and the box shows it as a percentage: 0.5 times 100 is 50. On
    // writing, 50 is divided by 100 again, which gives the 0.5 in the journal below.
    EXPECT_DOUBLE_EQ(factor->value(), 50.0);
    EXPECT_DOUBLE_EQ(factor->maximum(), 100.0);

    child<QCheckBox>(tab, "chb_gainAutoStopCtrlEnable")->click();
    // Switching the pause on also sends the factor on display, so the camera pauses by the value
    // the user sees.
    EXPECT_EQ(*journal, (Journal{"GainAutoStopControlEnable=1", "GainAutoStopFactor=0.5"}));
    EXPECT_TRUE(factor->isEnabled());

    setFloat("GainAutoStopFactor", 0.25);
    tick(tab);
    EXPECT_DOUBLE_EQ(factor->value(), 25.0);

    child<QCheckBox>(tab, "chb_gainAutoStopCtrlEnable")->click();
    EXPECT_FALSE(factor->isEnabled());
}

TEST_F(GainTest, TheSyncModePictureFollowsTheCamera)
{
    GainWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(showsSyncPicture(tab));
    auto* view = tab->findChild<SvgView*>();
    EXPECT_EQ(view->width(), 500);
    // The height follows from the fixed width and the drawing's proportions, about two to one; the
    // tolerance of one pixel allows for rounding.
    EXPECT_NEAR(view->height(), 250, 1);
    show(tab);
    settle(tab);

    setBool("GainAutoSyncModeEnable", true);
    tick(tab);
    EXPECT_TRUE(child<QCheckBox>(tab, "chb_autoSyncModeEnable")->isChecked());
    EXPECT_TRUE(showsSyncPicture(tab));
    setBool("GainAutoSyncModeEnable", false);
    tick(tab);
    EXPECT_FALSE(showsSyncPicture(tab));
}

TEST(GainPluginFile, LoadsAsAQtPluginAndAddsItsTab)
{
    testApplication();
    PluginTestCamera::Options options;
    options.description = PluginTestCamera::dataFile("gaincam.xml");
    PluginTestCamera camera(options);
    ASSERT_EQ(camera.feature("DeviceSerialNumber")->SetValue(std::string("41000-7")), 0);
    FakeHost host(camera.features());

    // The environment variable has to name the built plugin library. This test loads it from
    // there, as a viewer would, instead of using the class linked into the test.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("PLUGIN_FILE")));
    // Qt reads this metadata from the library without loading it, so a wrong interface id is
    // reported before the instance is created.
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.GainPlugin/1.0");
    auto* entry = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    ASSERT_NE(entry, nullptr) << loader.errorString().toStdString();
    ASSERT_TRUE(entry->Load(host));
    QTabWidget* group = host.groupTab(kGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->tabText(0), "Gain");
    EXPECT_TRUE(entry->Unload(host));
    // Unloading takes the tab out of the group but leaves the group itself with the host, so the
    // pointer can still be used.
    EXPECT_EQ(group->count(), 0);
}
