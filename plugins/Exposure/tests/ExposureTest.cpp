// The "Exposure" tab through its entry object, on the simulated
// acquisition-control test camera and a fake host.
#include "AcquisitionTestCamera.h"
#include "ExposurePlugin.h"
#include "FakeHost.h"
#include "TestApplication.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each test works on one simulated camera through the plug-in's Load, the way a host would. The
// camera is set up first and the tab built afterwards by load(), because the layout and the
// channel cells come from the values found at that moment.
class ExposureTest : public testing::Test {
protected:
    void SetUp() override { testApplication(); }

    // Returns the newest tab, or null when the plug-in refuses the camera or makes no tab.
    // Features named in `without` are withheld from the host, and a second call within one test
    // first takes the earlier tab down.
    ExposureWidget* load(const std::set<std::string>& without = {})
    {
        // Unload needs the host that Load was given, so it comes before that host is replaced and
        // destroyed by the assignment below.
        if (host) {
            plugin.Unload(*host);
        }
        host = std::make_unique<FakeHost>(camera.features(without));
        if (!plugin.Load(*host) || plugin.widgets().isEmpty()) {
            return nullptr;
        }
        return plugin.widgets().last();
    }
    // Shows the tab (a refresh with every feature it needs) and lets its
    // first timer tick pass (the same again, then the marks are cleared).
    void show()
    {
        host->TabWidget("")->show();
        plugin.widgets().last()->updateTimer();
    }
    // Marks the names as changed and then runs one timer tick by hand, so a test need not wait for
    // a real timer.
    static void refresh(ExposureWidget* tab, const QStringList& changed)
    {
        for (const QString& name : changed) {
            tab->OnFeatureChanged(name);
        }
        tab->updateTimer();
    }
    // The editors sit in row 1 of the table. The result is null when the table is absent or the
    // cell holds no spin box, which the callers check before use where that matters.
    static QDoubleSpinBox* cell(ExposureWidget* tab, int column)
    {
        auto* table = tab->findChild<QTableWidget*>("tb_individualExposure");
        return table != nullptr ? qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, column)) : nullptr;
    }
    static std::vector<std::string> selectorWrites(const std::vector<std::string>& writes)
    {
        std::vector<std::string> found;
        for (const auto& write : writes) {
            // rfind with position 0 can match only at the start, so this is a prefix test:
            // "ExposureTimeSelector=Red" passes and yields "Red", while "ExposureTime=12.5" is
            // dropped.
            if (write.rfind("ExposureTimeSelector=", 0) == 0) {
                found.push_back(write.substr(std::string("ExposureTimeSelector=").size()));
            }
        }
        return found;
    }

    // Members are destroyed in reverse order: the plug-in goes first, then the host it was loaded
    // into, then the camera whose features both use. Keep this order when adding members.
    AcquisitionTestCamera camera;
    std::unique_ptr<FakeHost> host;
    ExposurePlugin plugin;
};

// The library path comes from the environment variable ACQ_PLUGIN_FILE, which the test run has to
// set. The metadata can be read without loading the library; instance() loads it, and the
// assertion prints the loader's own error text if that fails.
TEST_F(ExposureTest, PluginFileAnswersAsQtPlugin)
{
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("ACQ_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.ExposurePlugin/1.0");
    EXPECT_EQ(loader.metaData().value("className").toString(), "ExposurePlugin");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

// Each refused case breaks one condition: host version, product number, serial number or a needed
// feature. Only the version mismatch leaves a warning in the host's log; the other refusals are
// silent, as is the successful load.
TEST_F(ExposureTest, LoadGate)
{
    struct Case {
        const char* what;
        unsigned version;
        std::string serial;
        std::string product;
        std::set<std::string> without;
        bool loads;
        QString warning;
    };
    const std::vector<Case> cases = {
        {"old host", 1, "40123-9", "VLS", {}, false, "Host-Interface version mismatched."},
        {"SWIR camera", 2, "40123-9", "QX418263", {}, false, ""},
        {"not Tiravel", 2, "4x000-1", "VLS", {}, false, ""},
        {"no exposure time", 2, "40123-9", "VLS", {"ExposureTime"}, false, ""},
        {"Tiravel camera", 2, "40000-123", "VLS", {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The camera is shared by the cases and keeps what was set, so both numbers are written
        // for each case, even where they equal the previous ones.
        camera.set("DeviceSerialNumber", c.serial);
        camera.set("DeviceProductNumber", c.product);
        FakeHost gateHost(camera.features(c.without), c.version);
        EXPECT_EQ(plugin.Load(gateHost), c.loads);
        EXPECT_EQ(plugin.widgets().size(), c.loads ? 1 : 0);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(gateHost.logs().empty());
        } else {
            EXPECT_EQ(gateHost.countLogs(PlugInHostLogWarning, c.warning), 1);
        }
        QTabWidget* group = gateHost.groupTab("Acquisition Control");
        // The whole condition is compared with `loads`, so a refused camera must leave no such
        // tab. A missing group ends the test at the first operand, before the pointer is used.
        EXPECT_EQ(group != nullptr && group->count() == 1 && group->tabText(0) == "Exposure", c.loads);
        // gateHost ends with this round of the loop, so the plug-in has to let go of it here,
        // before the next case loads.
        plugin.Unload(gateHost);
    }
}

// The limits of the choice: a maximum of 2 or less, even -1, gives the common spin box; 3 to 7
// gives the mode box, the stacked pages and a spin box as well; 8 gives no spin box and logs one
// error, yet the tab still loads.
TEST_F(ExposureTest, SensitivityChannelsChooseTheLayout)
{
    struct Case {
        double maximum;
        bool individual;
        bool spinBox;
    };
    for (const Case& c : {Case{2, false, true}, Case{1, false, true}, Case{0, false, true}, Case{-1, false, true},
                          Case{3, true, true}, Case{7, true, true}, Case{8, false, false}}) {
        SCOPED_TRACE(c.maximum);
        camera.set("SensorSensitivityMax", c.maximum);
        ExposureWidget* tab = load();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->isIndividualLayout(), c.individual);
        EXPECT_EQ(tab->gb_exposureTime->findChild<QDoubleSpinBox*>("dsb_exposureTime") != nullptr, c.spinBox);
        EXPECT_EQ(tab->findChild<QComboBox*>("cb_exposureTimeMode") != nullptr, c.individual);
        EXPECT_EQ(tab->findChild<QStackedWidget*>("stackedWidget") != nullptr, c.individual);
        EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in detecting the device sensor type and initializing "
                                                      "the sensitivity list."),
                  c.spinBox ? 0 : 1);
    }
}

// An exposure of 50 microseconds allows 1000000 / 50 = 20000 lines per second, and with 1000 lines
// per image 20000 / 1000 = 20 frames. At 0.5 microseconds it is 2000000 lines, shown with six
// significant digits as "2e+06", and 2000 frames.
TEST_F(ExposureTest, RatesFollowExposureTimeAndHeight)
{
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    camera.set("Height", 1000.0);
    show();
    EXPECT_EQ(tab->le_lineRate->text(), "20000");
    EXPECT_EQ(tab->le_frameRate->text(), "20");
    auto* spinBox = tab->findChild<QDoubleSpinBox*>("dsb_exposureTime");
    ASSERT_NE(spinBox, nullptr);
    EXPECT_DOUBLE_EQ(spinBox->value(), 50);

    camera.set("ExposureTime", 0.5);
    refresh(tab, {"ExposureTime"});
    EXPECT_EQ(tab->le_lineRate->text(), "2e+06");
    EXPECT_EQ(tab->le_frameRate->text(), "2000");

    // The line rate does not depend on the height, so a failed height read empties the frame rate
    // alone.
    camera.wrapper("Height").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    refresh(tab, {"ExposureTime", "Height"});
    EXPECT_EQ(tab->le_frameRate->text(), "");
    EXPECT_EQ(tab->le_lineRate->text(), "2e+06");
}

// The four channels hold different values, so a cell read under the wrong selector would show up.
// After Infrared the selector goes back through Blue, Green and Red to Common, the reverse of the
// order in which the channels were chosen.
TEST_F(ExposureTest, ChannelTableReadsEachChannelUnderItsSelector)
{
    camera.set("SensorSensitivityMax", 4);
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    const double expected[] = {11.5, 22.25, 33, 44};
    for (int column = 0; column < 4; ++column) {
        ASSERT_NE(cell(tab, column), nullptr);
        EXPECT_DOUBLE_EQ(cell(tab, column)->value(), expected[column]);
    }
    EXPECT_EQ(selectorWrites(camera.writes()),
              std::vector<std::string>({"Red", "Green", "Blue", "Infrared", "Blue", "Green", "Red", "Common"}));
    EXPECT_EQ(camera.text("ExposureTimeSelector"), "Common");
    // Building the table writes nothing but the selector.
    EXPECT_EQ(selectorWrites(camera.writes()).size(), camera.writes().size());
}

// Asking for the missing Infrared entry leaves the selector on Blue, so a write that trusted the
// selection would change the blue exposure. The edit to 55 must be refused with one logged error,
// leave Blue at 33 and Common at 50, and return the selector to Common.
TEST_F(ExposureTest, ChannelWithoutSelectorEntryIsNeverWritten)
{
    camera.set("SensorSensitivityMax", 4);
    camera.set("InfraredAvailable", 0.0);
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // The infrared read stood on the blue selector.
    EXPECT_DOUBLE_EQ(cell(tab, 3)->value(), 33);

    camera.clearWrites();
    cell(tab, 3)->setValue(55);
    EXPECT_TRUE(camera.writesOf("ExposureTime").empty());
    EXPECT_DOUBLE_EQ(camera.numberUnder("ExposureTimeSelector", "Blue", "ExposureTime"), 33);
    EXPECT_DOUBLE_EQ(camera.numberUnder("ExposureTimeSelector", "Common", "ExposureTime"), 50);
    EXPECT_EQ(host->countLogsContaining("Feature: Exposure - Error in setting individual exposure time. "), 1);
    EXPECT_EQ(camera.text("ExposureTimeSelector"), "Common");
}

// The full list of writes is compared, so the order counts: select the channel, write the value,
// put the selector back. The common exposure of 50 stays untouched.
TEST_F(ExposureTest, EditingAChannelCellWritesUnderItsSelector)
{
    camera.set("SensorSensitivityMax", 4);
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    camera.clearWrites();
    cell(tab, 1)->setValue(12.5);
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ExposureTimeSelector=Green", "ExposureTime=12.5",
                                                         "ExposureTimeSelector=Common"}));
    EXPECT_DOUBLE_EQ(camera.numberUnder("ExposureTimeSelector", "Green", "ExposureTime"), 12.5);
    EXPECT_DOUBLE_EQ(camera.number("ExposureTime"), 50);

    // The cells span the camera's range: a long exposure reaches it whole.
    cell(tab, 1)->setValue(150);
    EXPECT_DOUBLE_EQ(camera.numberUnder("ExposureTimeSelector", "Green", "ExposureTime"), 150);
    EXPECT_DOUBLE_EQ(cell(tab, 1)->maximum(), 100000);
}

// A channel picked outside the tab, while the mode is still Common, must turn the mode to
// Individual. The loop over the mode writes rules out a stray write of Common in between, and the
// first assertion rules out an empty list that would pass unseen.
TEST_F(ExposureTest, ChannelSelectedElsewhereShowsTheChannelTable)
{
    camera.set("SensorSensitivityMax", 4);
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    auto* stack = tab->findChild<QStackedWidget*>("stackedWidget");
    EXPECT_EQ(stack->currentIndex(), 0);

    camera.set("ExposureTimeSelector", "Blue");
    camera.clearWrites();
    refresh(tab, {"ExposureTimeSelector"});
    ASSERT_FALSE(camera.writesOf("ExposureTimeMode").empty());
    for (const auto& write : camera.writesOf("ExposureTimeMode")) {
        EXPECT_EQ(write, "ExposureTimeMode=Individual");
    }
    EXPECT_EQ(camera.text("ExposureTimeMode"), "Individual");
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(tab->findChild<QComboBox*>("cb_exposureTimeMode")->currentText(), "Individual");

    // The blue cell follows the camera within the camera's own range, and
    // a value the refresh sets is not written back.
    camera.set("ExposureTime", 150.0);
    camera.clearWrites();
    refresh(tab, {"ExposureTime"});
    EXPECT_DOUBLE_EQ(cell(tab, 2)->value(), 150);
    EXPECT_TRUE(camera.writesOf("ExposureTime").empty());
    EXPECT_DOUBLE_EQ(camera.number("ExposureTime"), 150);
}

// Going to Common puts the selector back before the mode is written; going to Individual writes
// the mode alone and leaves the selector where it is.
TEST_F(ExposureTest, ModeChoiceSwitchesPageAndSelector)
{
    camera.set("SensorSensitivityMax", 4);
    camera.set("ExposureTimeMode", "Individual");
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    auto* mode = tab->findChild<QComboBox*>("cb_exposureTimeMode");
    auto* stack = tab->findChild<QStackedWidget*>("stackedWidget");
    EXPECT_EQ(mode->currentText(), "Individual");
    EXPECT_EQ(stack->currentIndex(), 1);

    // With the selector on Red the switch to Common has something to put back; otherwise the
    // expected selector write would prove little.
    camera.set("ExposureTimeSelector", "Red");
    camera.clearWrites();
    mode->setCurrentText("Common");
    EXPECT_EQ(camera.writes(),
              std::vector<std::string>({"ExposureTimeSelector=Common", "ExposureTimeMode=Common"}));
    EXPECT_EQ(stack->currentIndex(), 0);

    camera.clearWrites();
    mode->setCurrentText("Individual");
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ExposureTimeMode=Individual"}));
    EXPECT_EQ(stack->currentIndex(), 1);
}

// A read error while the table is filled leaves no columns rather than some of them, is logged
// once with the code of the injected failure, and still returns the selector to Common.
TEST_F(ExposureTest, FailedChannelReadLeavesTheTableEmpty)
{
    camera.set("SensorSensitivityMax", 4);
    camera.wrapper("ExposureTime").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    ExposureWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->findChild<QTableWidget*>("tb_individualExposure")->columnCount(), 0);
    EXPECT_EQ(host->countLogsContaining(
                  "Feature: Exposure - Error in getting the current exposure time value and displaying it. Code: [-118]"),
              1);
    EXPECT_EQ(camera.text("ExposureTimeSelector"), "Common");
}

} // namespace
