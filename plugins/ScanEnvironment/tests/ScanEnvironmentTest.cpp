// The "Scan Environment" tab through its entry object, on the simulated
// acquisition-control test camera and a fake host.
#include "AcquisitionTestCamera.h"
#include "FakeHost.h"
#include "ScanEnvironmentPlugin.h"
#include "TestApplication.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Gives every test its own camera, host and plug-in. Members are destroyed in reverse order, so
// the plug-in goes first, while the host and camera its tabs work with still exist. Tests change
// the camera, drive the tab's widgets or a timer tick, and then check the recorded writes and the
// host's log.
class ScanEnvironmentTest : public testing::Test {
protected:
    void SetUp() override { testApplication(); }

    // Loads the plug-in on a new host that lacks the features in `without`. Null means that Load
    // refused or made no tab. The previous host is destroyed here, so fetch host pointers again
    // after a second call.
    ScanEnvironmentWidget* load(const std::set<std::string>& without = {})
    {
        host = std::make_unique<FakeHost>(camera.features(without));
        if (!plugin.Load(*host) || plugin.widgets().isEmpty()) {
            return nullptr;
        }
        return plugin.widgets().last();
    }
    // Shows the tab and lets its first timer tick pass.
    void show()
    {
        host->TabWidget("")->show();
        plugin.widgets().last()->updateTimer();
    }
    // Reports the names as changed and then runs one timer tick by hand, since the tab takes up
    // changes in the tick. No event loop is needed.
    static void refresh(ScanEnvironmentWidget* tab, const QStringList& changed)
    {
        for (const QString& name : changed) {
            tab->OnFeatureChanged(name);
        }
        tab->updateTimer();
    }

    AcquisitionTestCamera camera;
    std::unique_ptr<FakeHost> host;
    ScanEnvironmentPlugin plugin;
};

TEST_F(ScanEnvironmentTest, PluginFileAnswersAsQtPlugin)
{
    // The environment variable must hold the path of the built plug-in file. The metadata is
    // checked before instance() loads the library.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("ACQ_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.ScanEnvironmentPlugin/1.0");
    EXPECT_EQ(loader.metaData().value("className").toString(), "ScanEnvironmentPlugin");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

// Three loads on the same plug-in object: without both features, with the serial number "39999-1",
// and with "41000". The first two make no tab, and the refusal for the serial number leaves no log
// entry.
TEST_F(ScanEnvironmentTest, LoadGate)
{
    EXPECT_EQ(load({"ImageCalibrationScanDirection", "ScanDirectionSource"}), nullptr);
    EXPECT_TRUE(plugin.widgets().isEmpty());
    EXPECT_EQ(host->groupTab("Acquisition Control"), nullptr);

    camera.set("DeviceSerialNumber", "39999-1");
    EXPECT_EQ(load(), nullptr);
    EXPECT_TRUE(host->logs().empty());

    camera.set("DeviceSerialNumber", "41000");
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(host->groupTab("Acquisition Control")->tabText(0), "Scan Environment");
}

TEST_F(ScanEnvironmentTest, SourceDecidesTheDirections)
{
    ScanEnvironmentWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // The order of the cases matters. Each source differs from the one selected before it, because
    // the list signals only a changed text. "Internal" follows "Line3" to show that it enables the
    // forward button again.
    struct Case {
        const char* source;
        bool forward;
        bool backward;
    };
    // "Line1" is a source without a rule: the buttons stay as "Encoder0" left them.
    for (const Case& c : {Case{"Line3", false, true}, Case{"Internal", true, true}, Case{"Encoder0", true, false},
                          Case{"Line1", true, false}}) {
        SCOPED_TRACE(c.source);
        camera.clearWrites();
        tab->cb_scanDirectionSource->setCurrentText(c.source);
        EXPECT_EQ(tab->rb_forward->isEnabled(), c.forward);
        EXPECT_EQ(tab->rb_backward->isEnabled(), c.backward);
        EXPECT_EQ(camera.writes(), std::vector<std::string>({std::string("ScanDirectionSource=") + c.source}));
        EXPECT_EQ(camera.text("ScanDirectionSource"), c.source);
    }
}

TEST_F(ScanEnvironmentTest, OpeningShowsTheCameraWithoutWriting)
{
    camera.set("ScanDirectionSource", "Line3");
    camera.set("ImageCalibrationScanDirection", "Backward");
    ScanEnvironmentWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Setting up the tab reads the source but not the direction, so neither button is checked
    // until the first tick after showing.
    EXPECT_FALSE(tab->rb_forward->isChecked());
    EXPECT_FALSE(tab->rb_backward->isChecked());
    show();
    EXPECT_EQ(tab->cb_scanDirectionSource->currentText(), "Line3");
    EXPECT_TRUE(tab->rb_backward->isChecked());
    // The rule applies only once the source changes.
    EXPECT_TRUE(tab->rb_forward->isEnabled());
    EXPECT_TRUE(tab->rb_backward->isEnabled());
    EXPECT_TRUE(camera.writes().empty());

    // A direction changed elsewhere is shown without a write.
    camera.set("ImageCalibrationScanDirection", "Forward");
    refresh(tab, {"ImageCalibrationScanDirection"});
    EXPECT_TRUE(tab->rb_forward->isChecked());
    EXPECT_TRUE(camera.writes().empty());

    // A source changed elsewhere is selected, its rule applied and written back.
    camera.set("ScanDirectionSource", "Encoder0");
    refresh(tab, {"ScanDirectionSource"});
    EXPECT_EQ(tab->cb_scanDirectionSource->currentText(), "Encoder0");
    EXPECT_FALSE(tab->rb_backward->isEnabled());
    // The write is expected although the camera already holds "Encoder0", because updateInit
    // passes a changed selection through applySource.
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ScanDirectionSource=Encoder0"}));
}

// The clicks alternate between the buttons, because clicking one that is already checked toggles
// nothing and would write nothing.
TEST_F(ScanEnvironmentTest, DirectionButtonsWriteAvailableDirectionsOnly)
{
    ScanEnvironmentWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    tab->rb_backward->click();
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ImageCalibrationScanDirection=Backward"}));

    camera.clearWrites();
    tab->rb_forward->click();
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ImageCalibrationScanDirection=Forward"}));

    // Backward becomes unavailable after the tab was built. The click still checks the button, but
    // writeDirection finds no such entry, so the camera stays at "Forward" while the tab shows
    // backward.
    camera.set("BackwardAvailable", 0.0);
    camera.clearWrites();
    tab->rb_backward->click();
    EXPECT_TRUE(camera.writes().empty());
    EXPECT_TRUE(tab->rb_backward->isChecked());
    EXPECT_EQ(camera.text("ImageCalibrationScanDirection"), "Forward");
}

// The list is filled once, at set-up, here with three sources and without "Line1". When the camera
// later reports "Line1", the lookup gives -1 and the text changes from "Line3" to nothing. That
// counts as a changed selection, so applySource writes the empty text, which the camera does not
// take over. No rule matches it, so forward stays disabled from "Line3".
TEST_F(ScanEnvironmentTest, SourceTheListLacksClearsTheSelection)
{
    camera.set("SourceLine1Available", 0.0);
    ScanEnvironmentWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_EQ(tab->cb_scanDirectionSource->count(), 3);
    tab->cb_scanDirectionSource->setCurrentText("Line3");
    camera.set("SourceLine1Available", 1.0);
    camera.set("ScanDirectionSource", "Line1");
    camera.clearWrites();
    refresh(tab, {"ScanDirectionSource"});
    EXPECT_EQ(tab->cb_scanDirectionSource->currentIndex(), -1);
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ScanDirectionSource="}));
    EXPECT_FALSE(tab->rb_forward->isEnabled());
    EXPECT_EQ(camera.text("ScanDirectionSource"), "Line1");
}

TEST_F(ScanEnvironmentTest, WithoutDirectionTheGroupIsHidden)
{
    // The source feature alone is enough for a tab; just the direction group is hidden.
    ScanEnvironmentWidget* tab = load({"ImageCalibrationScanDirection"});
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_TRUE(tab->gb_ScanDirection->isHidden());
}

TEST_F(ScanEnvironmentTest, FailuresAreLogged)
{
    ScanEnvironmentWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // The injected read failure is expected twice: when the list choice is written and when the
    // tick reads the source. Each place has its own message, so the counts tell them apart.
    camera.wrapper("ScanDirectionSource").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->cb_scanDirectionSource->setCurrentText("Line3");
    EXPECT_EQ(host->countLogsContaining("Error in setting the feature \"ScanDirectionSource\" with the value "
                                        "\"Line3\". Error: Code: [-118]"),
              1);
    refresh(tab, {"ScanDirectionSource"});
    EXPECT_EQ(host->countLogsContaining("Error in updating the feature \"ScanDirectionSource\". Error: "), 1);

    // The same for the direction: first the tick's display update fails, then the write after the
    // click. "Line3" left the backward button enabled, so the click gets through.
    camera.wrapper("ImageCalibrationScanDirection").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    refresh(tab, {"ImageCalibrationScanDirection"});
    EXPECT_EQ(host->countLogsContaining("Error in updating the feature \"Image Calibration Direction\". Error: "), 1);
    tab->rb_backward->click();
    EXPECT_EQ(host->countLogsContaining(
                  "Error in setting the feature \"Image Calibration Direction\" with the value \"Backward\". Error: "),
              1);
}

TEST_F(ScanEnvironmentTest, ListFailureAtSetUpIsLogged)
{
    // The entries are added before the failing read of the current value, so the list is filled
    // and the combo box stays on its first entry, "Internal". The tab is still made, with one log
    // entry.
    camera.wrapper("ScanDirectionSource").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    ScanEnvironmentWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(host->countLogsContaining("Error in getting values of the ScanDirectionSource and "
                                        "ScanDirectionSourceCode: [-118]"),
              1);
    EXPECT_EQ(tab->cb_scanDirectionSource->currentText(), "Internal");
}

} // namespace
