// The "Frame Trigger" tab through its entry object, on the simulated
// acquisition-control test camera and a fake host.
#include "AcquisitionTestCamera.h"
#include "FakeHost.h"
#include "FrameTriggerPlugin.h"
#include "TestApplication.h"

#include <QJsonObject>
#include <QPixmap>
#include <QPluginLoader>
#include <QReadWriteLock>
#include <QStandardItemModel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;

// Loads the plug-in on a fake host, works the tab's widgets and looks at what reached the camera
// and the host. Members are destroyed in reverse order, so the plug-in goes before the host it was
// loaded on; keep this order of declaration.
class FrameTriggerTest : public testing::Test {
protected:
    void SetUp() override { testApplication(); }

    // Offers the camera's features, less the names in without, to a new host. Null means that
    // Load() refused or that no tab came of it, so a test must assert on the pointer before using
    // the tab.
    FrameTriggerWidget* load(const std::set<std::string>& without = {})
    {
        // Replaces the host, so logs and notifications count from this call. The tests load again
        // only after a load that gave no tab.
        host = std::make_unique<FakeHost>(camera.features(without));
        if (!plugin.Load(*host) || plugin.widgets().isEmpty()) {
            return nullptr;
        }
        return plugin.widgets().last();
    }
    // Shows the tab and lets its first timer tick pass.
    void show()
    {
        // isVisible() is true only when the parents are shown as well, so tests that ask it must
        // call show() first; isHidden() looks at the widget's own flag and works on an unshown tab
        // too.
        host->TabWidget("")->show();
        plugin.widgets().last()->updateTimer();
    }
    // Reports all names before the single tick. Tests change the camera first, since the refresh
    // has to find the new values there.
    static void refresh(FrameTriggerWidget* tab, const QStringList& changed)
    {
        for (const QString& name : changed) {
            tab->OnFeatureChanged(name);
        }
        tab->updateTimer();
    }
    // Changes only what the tab shows: with the combo box's signals blocked no handler runs, and
    // the camera's TriggerSelector stays where it is.
    static void showSelector(FrameTriggerWidget* tab, const QString& text)
    {
        const QSignalBlocker blocker(tab->cb_triggerSelector);
        tab->cb_triggerSelector->setCurrentText(text);
    }
    std::vector<bool> activationItems(FrameTriggerWidget* tab) const
    {
        auto* model = qobject_cast<QStandardItemModel*>(tab->cb_triggerActivation->model());
        std::vector<bool> enabled;
        for (int row = 0; row < 4; ++row) {
            enabled.push_back(model->item(row)->isEnabled());
        }
        return enabled;
    }
    // The mode of each frame selector, in the order FrameStart, FrameActive,
    // FrameBurstStart.
    std::vector<std::string> modes()
    {
        return {camera.textUnder("TriggerSelector", "FrameStart", "TriggerMode"),
                camera.textUnder("TriggerSelector", "FrameActive", "TriggerMode"),
                camera.textUnder("TriggerSelector", "FrameBurstStart", "TriggerMode")};
    }

    AcquisitionTestCamera camera;
    std::unique_ptr<FakeHost> host;
    FrameTriggerPlugin plugin;
};

// The metadata can be read before the library is loaded; instance() does the loading. On the
// streaming side any frame that is delivered throws std::logic_error, although the stream counts
// as selected.
TEST_F(FrameTriggerTest, PluginFileAnswersAsQtPluginWithoutFrames)
{
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("ACQ_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.FrameTriggerPlugin/1.0");
    EXPECT_EQ(loader.metaData().value("className").toString(), "FrameTriggerPlugin");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);

    StreamingInterface& streaming = plugin;
    QReadWriteLock lock;
    EXPECT_TRUE(streaming.IsStreamSelected("stream"));
    EXPECT_THROW(streaming.OnNewDisplayImage("stream", QPixmap(), lock), std::logic_error);
}

// With product number VLS, serial "-40000" gives no tab and "40123-9" gives one, so the serial
// number alone can decide. A refusal is silent: nothing is logged.
TEST_F(FrameTriggerTest, LoadGate)
{
    camera.set("DeviceProductNumber", "QX418263");
    EXPECT_EQ(load(), nullptr);
    camera.set("DeviceProductNumber", "VLS");
    camera.set("DeviceSerialNumber", "-40000");
    EXPECT_EQ(load(), nullptr);
    EXPECT_TRUE(host->logs().empty());

    camera.set("DeviceSerialNumber", "40123-9");
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(host->groupTab("Acquisition Control")->tabText(0), "Frame Trigger");
    EXPECT_TRUE(host->logs().empty());
}

TEST_F(FrameTriggerTest, CameraWithoutLineFormatGetsNoTabAndKeepsItsLineSelector)
{
    // Line3 is neither the first nor the last line visited during construction, so a selector left
    // behind by the failed attempt would show.
    camera.set("LineSelector", "Line3");
    EXPECT_EQ(load({"LineFormat"}), nullptr);
    EXPECT_TRUE(plugin.widgets().isEmpty());
    EXPECT_EQ(host->countLogsContaining("Error in initializing the \"Frame-Trigger\" plugin widget"), 1);
    EXPECT_EQ(camera.text("LineSelector"), "Line3");

    EXPECT_EQ(load({"LineSelector"}), nullptr);
    EXPECT_EQ(host->countLogsContaining("Error in initializing the \"Frame-Trigger\" plugin widget"), 1);
}

// LineSelector starts on Line2 while the last line visited is Line4, which makes a missing
// put-back visible. TriggerSelector starts on LineStart, which is no frame selector, so the tab
// has to find the armed FrameActive by itself.
TEST_F(FrameTriggerTest, ConstructionVisitsEveryLineAndPutsTheSelectorsBack)
{
    camera.set("LineSelector", "Line2");
    camera.setUnder("TriggerSelector", "FrameActive", "TriggerMode", "On");
    camera.set("TriggerActivation", "LevelLow");
    camera.set("TriggerSource", "Line3");
    camera.set("TriggerSelector", "LineStart");
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Four visits in order and then the put-back, which is why Line2 is written twice.
    EXPECT_EQ(camera.writesOf("LineSelector"),
              Writes({"LineSelector=Line1", "LineSelector=Line2", "LineSelector=Line3", "LineSelector=Line4",
                      "LineSelector=Line2"}));
    EXPECT_EQ(camera.text("LineSelector"), "Line2");
    EXPECT_EQ(camera.text("TriggerSelector"), "LineStart");
    // The armed selector's source, its line format and its activation.
    EXPECT_EQ(tab->cb_TriggerSource->currentText(), "Line 3");
    EXPECT_EQ(tab->cb_signalType2->currentText(), "Single Ended");
    EXPECT_EQ(tab->cb_triggerActivation->currentText(), "Level Low");
    EXPECT_TRUE(tab->gb_FTUnavailable->isHidden());
}

// Arming switches the two other frame selectors off before the chosen one goes on, so that two are
// not armed at once on the way. Returning to internal writes Off under all three.
TEST_F(FrameTriggerTest, ExternalArmsTheChosenSelectorOnly)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_TRUE(tab->rb_TriggerModeInternal->isChecked());
    EXPECT_FALSE(tab->externalFeaturesContainer->isEnabled());

    showSelector(tab, "Frame Active");
    camera.clearWrites();
    tab->rb_TriggerModeExternal->click();
    const Writes writes = camera.writes();
    ASSERT_GE(writes.size(), 6u);
    // Only the first six writes are pinned down; showing the newly armed selector may add more
    // after them.
    EXPECT_EQ(Writes(writes.begin(), writes.begin() + 6),
              Writes({"TriggerSelector=FrameStart", "TriggerMode=Off", "TriggerSelector=FrameBurstStart",
                      "TriggerMode=Off", "TriggerSelector=FrameActive", "TriggerMode=On"}));
    EXPECT_EQ(camera.text("TriggerSelector"), "FrameActive");
    EXPECT_EQ(modes(), Writes({"Off", "On", "Off"}));
    EXPECT_TRUE(tab->externalFeaturesContainer->isEnabled());

    // Back to internal: every selector off, the selector where it was.
    camera.set("TriggerSelector", "LineStart");
    camera.clearWrites();
    tab->rb_TriggerModeInternal->click();
    EXPECT_EQ(modes(), Writes({"Off", "Off", "Off"}));
    EXPECT_EQ(camera.writesOf("TriggerMode"), Writes(3, "TriggerMode=Off"));
    EXPECT_EQ(camera.text("TriggerSelector"), "LineStart");
    EXPECT_FALSE(tab->externalFeaturesContainer->isEnabled());
}

// The read of TriggerMode starts to fail only after the tab is loaded and shown, so the failure
// falls in the click. KYR_ERR_IO appears as -118 at the start of the notification text.
TEST_F(FrameTriggerTest, FailedSwitchToExternalIsNotified)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    camera.wrapper("TriggerMode").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->rb_TriggerModeExternal->click();
    ASSERT_EQ(host->notifications().size(), 1u);
    EXPECT_EQ(host->notifications()[0].level, 0);
    EXPECT_EQ(host->notifications()[0].title, "Error enabling external tigger");
    EXPECT_TRUE(host->notifications()[0].text.startsWith("Code: [-118]"));
}

// Takes the tab through one armed selector, two and none. The camera stands on FrameStart while
// FrameActive is armed, so the refresh has to look under the other selectors and then put
// TriggerSelector back.
TEST_F(FrameTriggerTest, RefreshShowsTheArmedSelector)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    camera.setUnder("TriggerSelector", "FrameActive", "TriggerMode", "On");
    camera.set("TriggerActivation", "LevelLow");
    camera.set("TriggerSelector", "FrameStart");
    refresh(tab, {"TriggerMode"});
    EXPECT_TRUE(tab->rb_TriggerModeExternal->isChecked());
    EXPECT_EQ(tab->cb_triggerSelector->currentText(), "Frame Active");
    EXPECT_EQ(tab->cb_triggerActivation->currentText(), "Level Low");
    EXPECT_EQ(activationItems(tab), std::vector<bool>({false, false, true, true}));
    EXPECT_TRUE(tab->sb_FrameActiveExtendLines->isEnabled());
    EXPECT_FALSE(tab->le_rsltImgHeight->isHidden());
    EXPECT_EQ(camera.text("TriggerSelector"), "FrameStart");

    // Two armed selectors: the burst start, the last one looked at, is shown.
    camera.setUnder("TriggerSelector", "FrameBurstStart", "TriggerMode", "On");
    camera.set("TriggerSelector", "FrameStart");
    refresh(tab, {"TriggerMode"});
    EXPECT_EQ(tab->cb_triggerSelector->currentText(), "Frame Burst Start");
    EXPECT_TRUE(tab->sb_burstFrameCount->isEnabled());

    // All off: internal, without writing any mode.
    camera.setUnder("TriggerSelector", "FrameActive", "TriggerMode", "Off");
    camera.setUnder("TriggerSelector", "FrameBurstStart", "TriggerMode", "Off");
    camera.clearWrites();
    refresh(tab, {"TriggerMode"});
    EXPECT_TRUE(tab->rb_TriggerModeInternal->isChecked());
    EXPECT_FALSE(tab->externalFeaturesContainer->isEnabled());
    // A click on the internal button writes Off three times; a refresh that merely shows internal
    // mode must not take that path.
    EXPECT_TRUE(camera.writesOf("TriggerMode").empty());
    EXPECT_TRUE(tab->le_rsltImgHeight->isHidden());
}

// With the flash on, 16383 is cut to 16382 with one message box, while 16382 itself passes without
// one; with the flash off, 20000 is kept as entered.
TEST_F(FrameTriggerTest, TriggerDelayLinesLimitWhileTheFlashIsOn)
{
    struct Case {
        double flash;
        int entered;
        double kept;
        size_t boxes;
    };
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    for (const Case& c : {Case{1, 16383, 16382, 1}, Case{1, 16382, 16382, 0}, Case{0, 20000, 20000, 0}}) {
        SCOPED_TRACE(c.entered);
        camera.set("LedFlashEnable", c.flash);
        // Back to 0 on camera and tab. The first case leaves 16382 in the spin box, and
        // setValue(16382) in the second would then change nothing and send no signal.
        camera.set("TriggerDelayLines", 0.0);
        refresh(tab, {"TriggerDelayLines"});
        host->clearLogs();
        // Has to exist before the edit, since the message box comes up inside setValue().
        ModalCatcher boxes;
        tab->sb_TriggerDelayLines->setValue(c.entered);
        EXPECT_EQ(camera.number("TriggerDelayLines"), c.kept);
        ASSERT_EQ(boxes.boxes().size(), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(boxes.boxes()[0].title, "Failed to set trigger delay lines.");
            EXPECT_EQ(boxes.boxes()[0].text,
                      "The trigger delay value exceeds the limit: \"16382\". Turn of the led flash to raise it.");
        }
        for (const auto& record : host->logs()) {
            EXPECT_NE(record.level, PlugInHostLogError) << record.text.toStdString();
        }
    }
    // Every accepted change tells that the Image Format tab shows it too.
    ASSERT_EQ(host->messageLogs().size(), 3u);
    EXPECT_EQ(host->messageLogs()[0].level, PlugInHostLogInfo);
    EXPECT_EQ(host->messageLogs()[0].text, "[Acquisition control: Frame Trigger] The \"Trigger Delay Lines\" value of "
                                           "the \"Acquisiton Control's\" \"Image Format\" tab is also changed.");
}

// Without LedFlashEnable the limit is not applied: 20000, well over 16382, is written as entered,
// one error is logged, and the note about the other tab is not sent.
TEST_F(FrameTriggerTest, WithoutLedFlashNoLimitAndAnError)
{
    FrameTriggerWidget* tab = load({"LedFlashEnable"});
    ASSERT_NE(tab, nullptr);
    show();
    tab->sb_TriggerDelayLines->setValue(20000);
    EXPECT_EQ(camera.number("TriggerDelayLines"), 20000);
    EXPECT_TRUE(host->messageLogs().empty());
    EXPECT_EQ(host->countLogsContaining("Error:Feature LedFlashEnable was not found!"), 1);
}

// An automatic choice carries its outcome in brackets within the MasterSlaveMode text. Slave and
// master alternate in the table, so each row has to flip the tab and a refresh that did nothing
// would fail.
TEST_F(FrameTriggerTest, SlaveCameraSeesOnlyTheNotice)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    struct Case {
        const char* role;
        bool slave;
    };
    for (const Case& c : {Case{"Slave", true}, Case{"Master", false}, Case{"AutoSelect (Slave)", true},
                          Case{"AutoSelect (Master)", false}}) {
        SCOPED_TRACE(c.role);
        camera.set("MasterSlaveMode", c.role);
        refresh(tab, {"MasterSlaveMode"});
        EXPECT_EQ(tab->gb_FTUnavailable->isVisible(), c.slave);
        EXPECT_EQ(tab->gb_TriggerModeExternal->isVisible(), !c.slave);
        EXPECT_EQ(tab->gb_TriggerModeInternal->isVisible(), !c.slave);
    }
}

// The resulting height is Height plus FrameActiveExtendLines: 1024 + 12 = 1036. Under FrameStart
// the call leaves the old text, although Height is 2000 by then.
TEST_F(FrameTriggerTest, ResultingHeightUnderFrameActive)
{
    camera.set("TriggerSelector", "FrameActive");
    camera.set("FrameActiveExtendLines", 12.0);
    camera.set("Height", 1024.0);
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->le_rsltImgHeight->text(), "1036");

    camera.set("TriggerSelector", "FrameStart");
    camera.set("Height", 2000.0);
    tab->configureResultingImgHeight();
    EXPECT_EQ(tab->le_rsltImgHeight->text(), "1036");
}

// With TriggerSelector on LineStart a refresh leaves the tab as it was, so the change to slave
// does not show; the same report repeated on FrameStart brings up the notice.
TEST_F(FrameTriggerTest, RefreshStopsWhileTheCameraStandsOnAnotherSelector)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    camera.set("TriggerSelector", "LineStart");
    camera.set("MasterSlaveMode", "Slave");
    refresh(tab, {"MasterSlaveMode"});
    EXPECT_TRUE(tab->gb_FTUnavailable->isHidden());
    camera.set("TriggerSelector", "FrameStart");
    refresh(tab, {"MasterSlaveMode"});
    EXPECT_FALSE(tab->gb_FTUnavailable->isHidden());
}

TEST_F(FrameTriggerTest, SourceTextNamesTheLineWritten)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    showSelector(tab, "Frame Start");
    struct Case {
        const char* text;
        const char* written;
    };
    for (const Case& c : {Case{"Line 10", "Line10"}, Case{"Line 3", "Line3"}, Case{"Off", nullptr},
                          Case{"Line 11", nullptr}}) {
        SCOPED_TRACE(c.text);
        // Moved away so that the handler's own move to FrameStart appears as a write in every
        // round.
        camera.set("TriggerSelector", "LineStart");
        camera.clearWrites();
        tab->cb_TriggerSource->setCurrentText(c.text);
        Writes expected = {"TriggerSelector=FrameStart"};
        if (c.written != nullptr) {
            expected.push_back(std::string("TriggerSource=") + c.written);
        }
        EXPECT_EQ(camera.writes(), expected);
    }
}

TEST_F(FrameTriggerTest, LineFormatChoiceAndPicture)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    showSelector(tab, "Frame Active");
    tab->cb_TriggerSource->setCurrentText("Line 1");
    EXPECT_EQ(tab->cb_signalType2->currentText(), "RS422");
    EXPECT_FALSE(tab->l_svgView->isHidden());
    ASSERT_FALSE(tab->l_svgView->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(tab->l_svgView->pixmap(Qt::ReturnByValue).width(), 600);

    // LineSelector already on the source's line: only the format is written.
    camera.set("LineSelector", "Line1");
    camera.clearWrites();
    tab->cb_signalType2->setCurrentText("TTL");
    EXPECT_EQ(camera.writes(), Writes({"LineFormat=TTL"}));
    EXPECT_TRUE(tab->l_svgView->isHidden());

    // Another line: the selector moves to it first.
    tab->cb_TriggerSource->setCurrentText("Line 3");
    camera.clearWrites();
    tab->cb_signalType2->setCurrentText("No Connect");
    // The shown text No Connect differs from the camera's entry NoConnect; the tab translates
    // between them.
    EXPECT_EQ(camera.writes(), Writes({"LineSelector=Line3", "LineFormat=NoConnect"}));
    EXPECT_EQ(camera.textUnder("LineSelector", "Line1", "LineFormat"), "TTL");

    // A source without formats leaves the format list empty, no picture.
    tab->cb_TriggerSource->setCurrentText("Line 7");
    EXPECT_EQ(tab->cb_signalType2->count(), 0);
    EXPECT_TRUE(tab->l_svgView->isHidden());
}

// In internal mode a source change on the camera leaves the shown source alone; in external mode
// the source is shown, and the signal type follows it to the format of that line.
TEST_F(FrameTriggerTest, SourceOnTheCameraShownOnlyInExternalMode)
{
    FrameTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    const QString before = tab->cb_TriggerSource->currentText();
    camera.set("TriggerSource", "Line4");
    refresh(tab, {"TriggerSource"});
    EXPECT_EQ(tab->cb_TriggerSource->currentText(), before);

    showSelector(tab, "Frame Start");
    tab->rb_TriggerModeExternal->click();
    camera.set("TriggerSelector", "FrameStart");
    camera.set("TriggerSource", "Line4");
    refresh(tab, {"TriggerSource"});
    EXPECT_EQ(tab->cb_TriggerSource->currentText(), "Line 4");
    EXPECT_EQ(tab->cb_signalType2->currentText(), "Single Ended");
}

} // namespace
