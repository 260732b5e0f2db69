// The "Sensitivity" tab through its entry class on a camera of its own
// description (tests/data/sensitivitycam.xml), with a fake host.
#include "SensitivityPlugin.h"
#include "SensitivityWidget.h"

#include "FakeHost.h"
#include "FeatureWrapper.h"
#include "CameraAccess.h"
#include "PluginTestCamera.h"
#include "TestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kGroup = "Camera Image Calibration";
// Has to equal the widget's own text to the letter, because messages() compares whole strings.
const QString kModified = "Sensor Sensitivity modified. Please redo gain settings, PRNU, DSNU correction.";
using Journal = std::vector<std::string>;

// Gives each test a camera, a fake host and a fresh entry. The host gets the features wrapped by
// recordAll, so the journal lists the tab's writes in order as "Name=value".
class SensitivityTest : public testing::Test, protected CameraAccess {
protected:
    void SetUp() override
    {
        // The application has to exist before any widget is made, and the host hands out tab
        // widgets.
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::dataFile("sensitivitycam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        // These two values are the ones with which the first row of LoadGate expects a tab.
        setText("DeviceSerialNumber", "40123-1");
        setText("DeviceProductNumber", "VLS-4K");
        journal = std::make_shared<Journal>();
        host = std::make_unique<FakeHost>(FeatureWrapper::recordAll(camera->features(), journal));
    }
    void TearDown() override
    {
        // The tabs are deleted while the host still exists. For a test that loaded nothing, or has
        // unloaded already, the list is empty and the call does nothing.
        plugin.Unload(*host);
        host.reset();
    }

    // The camera's index of one channel, read behind the tab's back.
    long sensitivityOf(const char* channel)
    {
        // Moves the selector and leaves it on this channel, so tests compare the journal or the
        // selector before they call this.
        setText("SensorSensitivityChannelSelector", channel);
        long value = -1;
        EXPECT_EQ(camera->feature("SensorSensitivity")->GetValue(value), 0);
        return value;
    }
    void setSensitivity(const char* channel, long value)
    {
        // The selector goes first, because the index is kept per channel. It stays on this channel
        // afterwards; tests that care set it again.
        setText("SensorSensitivityChannelSelector", channel);
        setInt("SensorSensitivity", value);
    }
    std::string selector()
    {
        std::string value;
        EXPECT_EQ(camera->feature("SensorSensitivityChannelSelector")->GetValue(value), 0);
        return value;
    }

    SensitivityWidget* load()
    {
        // A missing tab is recorded as a failure and returned as null, so callers check the
        // pointer before they go on.
        EXPECT_TRUE(plugin.Load(*host));
        QTabWidget* group = host->groupTab(kGroup);
        if (group == nullptr || group->count() != 1) {
            ADD_FAILURE() << "no Sensitivity tab";
            return nullptr;
        }
        EXPECT_EQ(group->tabText(0), "Sensitivity");
        return dynamic_cast<SensitivityWidget*>(group->widget(0));
    }
    // Shows the tab in an active window: its first refresh runs. The
    // one-second refreshes are left to the test (tick).
    void show(SensitivityWidget* tab)
    {
        QTabWidget* top = host->TabWidget(QString());
        // The group has to be the current page, or the tab inside it would not become visible.
        top->setCurrentWidget(host->groupTab(kGroup));
        top->show();
        tab->pauseUpdateTimer();
        // choose() needs the keyboard focus, which a widget gets only in an active window.
        QApplication::setActiveWindow(top);
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        ASSERT_TRUE(tab->isVisible());
    }
    // One of the tab's one-second refreshes, with what the camera reported.
    static void tick(SensitivityWidget* tab)
    {
        // Delivers pending events first, so that changes reported so far are known when the
        // refresh runs.
        QCoreApplication::processEvents();
        tab->updateTimer();
    }
    static QTableWidget* table(QWidget* tab) { return tab->findChild<QTableWidget*>("tb_sensorSensitivity"); }
    static QStringList headers(QWidget* tab)
    {
        QStringList texts;
        for (int c = 0; c < table(tab)->columnCount(); ++c) {
            // Row 0 holds the channel names and row 1 the combo boxes, as the widget builds them.
            texts << table(tab)->item(0, c)->text();
        }
        return texts;
    }
    static QComboBox* box(QWidget* tab, int column)
    {
        return qobject_cast<QComboBox*>(table(tab)->cellWidget(1, column));
    }
    static QStringList items(QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }
    // The user picks a factor in one column's combo box.
    static void choose(QWidget* tab, int column, const QString& factor)
    {
        QComboBox* target = box(tab, column);
        // The handler ignores a box without focus, so the focus must have arrived before the index
        // changes.
        target->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->hasFocus(); }, 5000));
        const int index = target->findText(factor);
        ASSERT_GE(index, 0) << factor.toStdString();
        // Runs the handler before it returns, so tests can check the camera right away. Picking
        // the factor already shown changes no text and would start nothing.
        target->setCurrentIndex(index);
    }
    int messages(const QString& text) const
    {
        int count = 0;
        for (const auto& record : host->messageLogs()) {
            // Counts only entries of the info level whose whole text matches.
            count += record.level == PlugInHostLogInfo && record.text == text ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<Journal> journal;
    std::unique_ptr<FakeHost> host;
    SensitivityPlugin plugin;
};

} // namespace

// Runs the entry against each reason to refuse a load, with a host and an entry of its own per
// case.
TEST_F(SensitivityTest, LoadGate)
{
    struct Case {
        const char* what;
        unsigned version;
        const char* serial;
        const char* product;
        bool loads;
        int warnings;
    };
    // Only the host of version 1 causes a warning: its check comes before the camera is looked at.
    // The two camera refusals return false without a log entry.
    const Case cases[] = {
        {"Tiravel camera", 2, "40123-1", "VLS-4K", true, 0},
        {"host of version 1", 1, "40123-1", "VLS-4K", false, 1},
        {"SWIR camera", 2, "40123-1", "QX418263-01", false, 0},
        {"not a Tiravel camera", 2, "VS21000001", "VLS-4K", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost gateHost(FeatureWrapper::recordAll(camera->features(), journal), c.version);
        // Set after the host was made, which is early enough because Load asks for the features
        // itself.
        setText("DeviceSerialNumber", c.serial);
        setText("DeviceProductNumber", c.product);
        SensitivityPlugin entry;
        EXPECT_EQ(entry.Load(gateHost), c.loads);
        EXPECT_EQ(gateHost.countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), c.warnings);
        QTabWidget* group = gateHost.groupTab(kGroup);
        // A refused load must leave neither a tab in the group nor a widget in the list.
        EXPECT_EQ(group != nullptr && group->count() == 1, c.loads);
        EXPECT_EQ(entry.widgets().size(), c.loads ? 1 : 0);
        entry.Unload(gateHost);
    }
}

TEST_F(SensitivityTest, AHostWithoutTheGroupTabKeepsTheWidgetUntilUnload)
{
    // Here the widget passes its own checks and only the group is missing. Load reports failure
    // but keeps the widget, so Unload has something to delete.
    host->refuseGroupTabs(true);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(plugin.widgets().size(), 1);
    EXPECT_TRUE(plugin.Unload(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
}

TEST_F(SensitivityTest, TheMaximumIndexChoosesTheFactors)
{
    struct Case {
        long maximum;
        QStringList factors;
    };
    const QStringList eight{"1", "1.5", "2", "2.9", "3.3", "3.8", "4.6", "5.8"};
    // The step from 2 to 3 changes the table: index 1 stands for 2 at a maximum of 2, but for 1.5
    // at a maximum of 3. A maximum of -1 still gives a tab with its columns, only with empty
    // boxes.
    const Case cases[] = {
        {1, {"1", "2"}},
        {2, {"1", "2", "4"}},
        {3, eight.mid(0, 4)},
        {4, {"1", "1.5", "2", "2.9", "3.3"}},
        {7, eight},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        setInt("SensitivityMax", c.maximum);
        SensitivityPlugin entry;
        ASSERT_TRUE(entry.Load(*host));
        SensitivityWidget* tab = entry.widgets().value(0);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(tab->isSensorDefined());
        EXPECT_EQ(headers(tab), (QStringList{"Red", "Green", "Blue"}));
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(items(box(tab, column)), c.factors);
        }
        // Takes this case's tab away before the next one loads into the same host.
        entry.Unload(*host);
    }
}

TEST_F(SensitivityTest, AnUnknownSensorTypeGetsNoTab)
{
    // The smallest maximum that is refused, as the longer table ends at index 7.
    setInt("SensitivityMax", 8);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
    // The text without an "Error:" part comes from the range check, not from a caught exception.
    EXPECT_EQ(host->countLogs(PlugInHostLogError,
                              "Error in detecting the device sensor type and initializing the sensitivity list."),
              1);
    EXPECT_EQ(messages(kModified), 0);
    QTabWidget* group = host->groupTab(kGroup);
    EXPECT_TRUE(group == nullptr || group->count() == 0);
}

TEST_F(SensitivityTest, ACameraWithoutSensitivityGetsNoTab)
{
    auto features = camera->features();
    // Takes the feature out of the list given to the host; the camera itself is not changed.
    features.erase(std::remove_if(features.begin(), features.end(),
                                  [](const auto& feature) {
                                      std::string name;
                                      feature->GetName(name);
                                      return name == "SensorSensitivity";
                                  }),
                   features.end());
    FakeHost bare(features);
    SensitivityPlugin entry;
    EXPECT_FALSE(entry.Load(bare));
    EXPECT_TRUE(entry.widgets().isEmpty());
    // Asking for the maximum throws here, so the log carries the exception's text. Load then
    // deletes the widget, as for an unknown sensor.
    EXPECT_EQ(bare.countLogs(PlugInHostLogError,
                             "Error in detecting the device sensor type and initializing the sensitivity list. "
                             "Error: Feature SensorSensitivity was not found!"),
              1);
}

TEST_F(SensitivityTest, ChannelColumnsFollowTheSelectorEntries)
{
    struct Case {
        const char* what;
        int red, green, blue, white, all;
        QStringList headers;
    };
    // "White and All" gives one column because White is no colour for this choice, while "one
    // colour" drops All for the sake of Green. With no known entry the tab still loads, with an
    // empty table.
    const Case cases[] = {
        {"colours and All", 1, 1, 1, 0, 1, {"Red", "Green", "Blue"}},
        {"colours, White and All", 1, 1, 1, 1, 1, {"Red", "Green", "Blue", "White"}},
        {"only All", 0, 0, 0, 0, 1, {"All Channels"}},
        {"White and All", 0, 0, 0, 1, 1, {"All Channels"}},
        {"only White", 0, 0, 0, 1, 0, {"White"}},
        {"one colour", 0, 1, 0, 0, 1, {"Green"}},
        {"none of them", 0, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setInt("HasRed", c.red);
        setInt("HasGreen", c.green);
        setInt("HasBlue", c.blue);
        setInt("HasWhite", c.white);
        setInt("HasAll", c.all);
        host->clearLogs();
        // The host is shared by all cases, so only the messages added from here on are compared.
        const size_t messagesBefore = host->messageLogs().size();
        SensitivityPlugin entry;
        ASSERT_TRUE(entry.Load(*host));
        SensitivityWidget* tab = entry.widgets().value(0);
        EXPECT_EQ(headers(tab), c.headers);
        for (int column = 0; column < c.headers.size(); ++column) {
            EXPECT_FALSE(table(tab)->item(0, column)->flags() & Qt::ItemIsEditable);
            EXPECT_EQ(table(tab)->item(0, column)->background().color(), QColor(Qt::lightGray));
            // No refresh has run yet, so each box shows its first item, the factor of index 0.
            EXPECT_EQ(box(tab, column)->currentText(), "1");
        }
        // Building the table modifies nothing: no reminder.
        EXPECT_EQ(host->messageLogs().size() - messagesBefore, 0u);
        // Without columns the selector is never written, so there is nothing to expect of it.
        if (!c.headers.isEmpty()) {
            // Built channel by channel, without putting the selector back.
            EXPECT_EQ(selector(), c.headers.last() == "All Channels" ? "All" : c.headers.last().toStdString());
        }
        entry.Unload(*host);
    }
}

TEST_F(SensitivityTest, TheFirstShowReadsEveryChannelAndWritesNoIndex)
{
    // Three different indices show that each column reads its own channel: 3 gives 2.9, 1 gives
    // 1.5 and 0 gives 1.
    setSensitivity("Red", 3);
    setSensitivity("Green", 1);
    setSensitivity("Blue", 0);
    SensitivityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Building the table left the selector on Blue. Green tells the entry put back at the end
    // apart from the last one read.
    setText("SensorSensitivityChannelSelector", "Green");
    journal->clear();
    host->clearLogs();

    show(tab);
    EXPECT_EQ(box(tab, 0)->currentText(), "2.9");
    EXPECT_EQ(box(tab, 1)->currentText(), "1.5");
    EXPECT_EQ(box(tab, 2)->currentText(), "1");
    // One write for each channel read and a last one that restores Green; none of them sets an
    // index.
    EXPECT_EQ(*journal, (Journal{"SensorSensitivityChannelSelector=Red", "SensorSensitivityChannelSelector=Green",
                                 "SensorSensitivityChannelSelector=Blue", "SensorSensitivityChannelSelector=Green"}));
    // Nothing was modified: no reminder to redo the calibrations, neither
    // when the table was built nor when it was read.
    EXPECT_EQ(messages(kModified), 0);
    EXPECT_TRUE(host->logs().empty());
}

TEST_F(SensitivityTest, AChoiceWritesTheIndexUnderTheChannelAndPutsTheSelectorBack)
{
    SensitivityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    // A channel other than the one picked below, so that the return of the selector shows in the
    // journal.
    setText("SensorSensitivityChannelSelector", "Red");
    journal->clear();

    // Column 1 is Green, and 2.9 has index 3 in the eight-step table.
    choose(tab, 1, "2.9");
    EXPECT_EQ(*journal, (Journal{"SensorSensitivityChannelSelector=Green", "SensorSensitivity=3",
                                 "SensorSensitivityChannelSelector=Red"}));
    EXPECT_EQ(sensitivityOf("Green"), 3);
    // Red was selected before the pick, so an index written without moving the selector would show
    // up here.
    EXPECT_EQ(sensitivityOf("Red"), 0);
    // The user changed a sensitivity: one reminder.
    EXPECT_EQ(messages(kModified), 1);

    // The change the camera reports is shown again at the next refresh,
    // which reminds of nothing more.
    setText("SensorSensitivityChannelSelector", "Red");
    // The refresh sets the text that the box already shows, and the mapper is blocked meanwhile,
    // so no second write or reminder follows.
    tick(tab);
    EXPECT_EQ(box(tab, 1)->currentText(), "2.9");
    EXPECT_EQ(messages(kModified), 1);
}

TEST_F(SensitivityTest, ACameraThatTakesAnotherIndexIsShownWithIt)
{
    // Makes the camera hold 2 when index 3 is written, as the checks below expect.
    setInt("SensitivityTakesLower", 3);
    SensitivityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    choose(tab, 1, "2.9");
    // The handler reads back index 2 and shows its factor, 2. The box still has the focus, so the
    // handler runs again and writes 2, which the camera takes unchanged.
    EXPECT_EQ(box(tab, 1)->currentText(), "2");
    EXPECT_EQ(sensitivityOf("Green"), 2);
    // One change, one reminder: writing back what the camera took is none.
    EXPECT_EQ(messages(kModified), 1);
}

TEST_F(SensitivityTest, ARefreshShowsChangesMadeElsewhereWithoutWritingThem)
{
    SensitivityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    // Index 6 stands for 4.6. The change is made on the camera directly, so the tab learns of it
    // only at the next refresh.
    setSensitivity("Blue", 6);
    setText("SensorSensitivityChannelSelector", "Red");
    journal->clear();
    tick(tab);
    EXPECT_EQ(box(tab, 2)->currentText(), "4.6");
    for (const std::string& write : *journal) {
        // Searching at position 0 only tests for the prefix: every write must concern the
        // selector, so no index was written.
        EXPECT_EQ(write.rfind("SensorSensitivityChannelSelector=", 0), 0u) << write;
    }
    EXPECT_EQ(selector(), "Red");

    // Nothing reported, nothing read.
    journal->clear();
    // Without a reported change updateInit() does not even move the selector, so the journal stays
    // empty.
    tick(tab);
    EXPECT_TRUE(journal->empty());
}

TEST_F(SensitivityTest, AChannelTheCameraNoLongerTakesIsNotWrittenUnderAnother)
{
    SensitivityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    setText("SensorSensitivityChannelSelector", "Red");
    // Taken away after the tab was built, so the Green column is still there to be used.
    setInt("HasGreen", 0);
    journal->clear();
    host->clearLogs();

    choose(tab, 1, "2.9");
    // The refused entry ends the handler before the index is written, and the selector does not
    // move either.
    EXPECT_TRUE(journal->empty());
    // Red is still selected, so an index written in spite of the refusal would have landed there.
    EXPECT_EQ(sensitivityOf("Red"), 0);
    EXPECT_EQ(host->countLogsContaining("Error in setting the Sensor full-well capacity"), 1);
    // The text comes from selectChannel(), whose exception the handler catches and appends to its
    // own message.
    EXPECT_EQ(host->countLogsContaining("did not take the entry Green"), 1);
}

TEST_F(SensitivityTest, AFailedWriteIsReported)
{
    SensitivityWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show(tab);
    const auto list = host->Features(ModuleTypeRemoteDevice);
    // A second manager over the host's features finds the wrapper that the tab uses too. The cast
    // works because SetUp wrapped the features with recordAll.
    FeatureManager manager(std::vector<std::shared_ptr<KYR::Feature>>(list.begin(), list.end()));
    auto wrapper = std::dynamic_pointer_cast<FeatureWrapper>(manager.GetFeatureByName("SensorSensitivity"));
    ASSERT_NE(wrapper, nullptr);
    // Only writes to this one feature fail; the selector still works, so the handler gets as far
    // as writing the index.
    wrapper->fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_IO);
    host->clearLogs();

    choose(tab, 0, "4.6");
    // The failed write throws before the reminder is reached, since nothing was changed.
    EXPECT_EQ(messages(kModified), 0);
    ASSERT_EQ(host->logs().size(), 1u);
    EXPECT_EQ(host->logs()[0].level, PlugInHostLogError);
    EXPECT_TRUE(host->logs()[0].text.startsWith("Error in setting the Sensor full-well capacity"));
    // Longer than the fixed text means that the reason for the failure was appended.
    EXPECT_GT(host->logs()[0].text.size(), QString("Error in setting the Sensor full-well capacity").size());
    EXPECT_EQ(sensitivityOf("Red"), 0);
}

// Loads the built plug-in through Qt instead of linking to the class, so it also covers the
// metadata and the interface declaration.
TEST(SensitivityPluginFile, LoadsAsAQtPluginAndAddsItsTab)
{
    testApplication();
    PluginTestCamera::Options options;
    options.description = PluginTestCamera::dataFile("sensitivitycam.xml");
    PluginTestCamera camera(options);
    ASSERT_EQ(camera.feature("DeviceSerialNumber")->SetValue(std::string("41000-7")), 0);
    FakeHost host(camera.features());

    // The path comes from the environment, so PLUGIN_FILE has to be set for this test.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("PLUGIN_FILE")));
    // The metadata can be read before instance() creates the entry, and must match the IID in the
    // class declaration.
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.SensitivityPlugin/1.0");
    // The cast finds the interface because the class names it in Q_INTERFACES.
    auto* entry = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    ASSERT_NE(entry, nullptr) << loader.errorString().toStdString();
    ASSERT_TRUE(entry->Load(host));
    QTabWidget* group = host.groupTab(kGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->tabText(0), "Sensitivity");
    EXPECT_TRUE(entry->Unload(host));
    // Unload deletes the widget, and a QTabWidget drops a page that is destroyed.
    EXPECT_EQ(group->count(), 0);
}
