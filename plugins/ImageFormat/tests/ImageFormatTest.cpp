// The "Image Format" tab through its entry object, on the simulated
// acquisition-control test camera and a fake host.
#include "AcquisitionTestCamera.h"
#include "FakeHost.h"
#include "ImageFormatPlugin.h"
#include "InfoIcon.h"
#include "TestApplication.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString kGroup = "Acquisition Control";

// GoogleTest builds a fresh fixture for each test, so camera values, injected failures and
// recorded writes do not carry over. The usual order is to prepare the camera, call load(), then
// show(), and after a later camera.set() call refresh() with the names of the changed features,
// which brings the new values into the tab's controls.
class ImageFormatTest : public testing::Test {
protected:
    void SetUp() override { testApplication(); }
    void TearDown() override
    {
        // A test that never calls load(), such as LoadGate with its own hosts, leaves this null.
        // Otherwise the plug-in is unloaded while its host still exists.
        if (host) {
            plugin.Unload(*host);
        }
    }

    // Loads the plug-in for a host over the camera's features (without
    // those named) and returns the tab it made.
    ImageFormatWidget* load(const std::set<std::string>& without = {})
    {
        // The host gets its feature list here, so a feature left out through `without` is missing
        // for the whole test. That differs from a feature that is listed but currently
        // unavailable.
        host = std::make_unique<FakeHost>(camera.features(without));
        if (!plugin.Load(*host) || plugin.widgets().isEmpty()) {
            return nullptr;
        }
        return plugin.widgets().last();
    }
    // Shows the tab, which refreshes it with every feature it needs.
    void show() { host->TabWidget("")->show(); }
    // Refreshes the tab as its timer does after change reports.
    static void refresh(ImageFormatWidget* tab, const QStringList& changed)
    {
        for (const QString& name : changed) {
            tab->OnFeatureChanged(name);
        }
        // Called directly, so the refresh has run when this returns and the test need not wait for
        // a timer.
        tab->updateTimer();
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& record : host->messageLogs()) {
            texts << record.text;
        }
        return texts;
    }
    static QStringList items(const QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }

    // Members are destroyed in reverse order: the plug-in first, then the host it was loaded into,
    // and last the camera whose features that host was given. Keep this order.
    AcquisitionTestCamera camera;
    std::unique_ptr<FakeHost> host;
    ImageFormatPlugin plugin;
};

TEST_F(ImageFormatTest, PluginFileAnswersAsQtPlugin)
{
    // The path comes from the environment variable ACQ_PLUGIN_FILE. QPluginLoader reads the
    // metadata without creating the plug-in object; instance() then loads the library, and its
    // null result on failure ends the test at the ASSERT.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("ACQ_PLUGIN_FILE")));
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), "com.ozl.Plugin.ImageFormatPlugin/1.0");
    EXPECT_EQ(meta.value("className").toString(), "ImageFormatPlugin");
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(instance), nullptr);
}

// Runs the same plug-in object through one host per case and compares the result of Load, the
// number of widgets made, the warning and the group tab.
TEST_F(ImageFormatTest, LoadGate)
{
    struct Case {
        const char* what;
        unsigned version;
        std::string serial;
        std::string product;
        std::set<std::string> without;
        bool refuseGroupTabs;
        bool loads;
        QString warning;
        int widgets;
    };
    // Withholding this whole set makes Load refuse. Withholding only some of it does not, as the
    // tests that load without one or two of these features show.
    const std::set<std::string> all = {"PixelFormat", "TimeDelayIntegration", "BinningHorizontal", "SensorWidth",
                                       "DecimationHorizontalFloat", "OffsetX", "TriggerDelayLines", "Width",
                                       "WidthMax", "Height", "TriggerMode", "TriggerSelector", "PixelColorFilter",
                                       "ColorTransformationEnable"};
    // The refusals differ in how far Load gets. The first four leave no widget, while "no group
    // tab" leaves one, because the widget already exists when the group tab turns out to be
    // missing.
    const std::vector<Case> cases = {
        {"old host", 1, "40123-9", "VLS", {}, false, false, "Host-Interface version mismatched.", 0},
        {"SWIR camera", 2, "40123-9", "QX418263-2", {}, false, false, "", 0},
        {"not Tiravel", 2, "39999-1", "VLS", {}, false, false, "This is not tiravel camera.", 0},
        {"no tab features", 2, "40123-9", "VLS", all, false, false, "Image format widget features not available.", 0},
        {"no group tab", 2, "40123-9", "VLS", {}, true, false, "There is no acquisition control tab widget.", 1},
        {"Tiravel camera", 2, "41999-7", "VLS", {}, false, true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.set("DeviceSerialNumber", c.serial);
        camera.set("DeviceProductNumber", c.product);
        FakeHost gateHost(camera.features(c.without), c.version);
        gateHost.refuseGroupTabs(c.refuseGroupTabs);
        EXPECT_EQ(plugin.Load(gateHost), c.loads);
        EXPECT_EQ(plugin.widgets().size(), c.widgets);
        // An empty warning means that nothing at all may be logged. This covers the successful
        // load and also the SWIR camera, which is refused silently.
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(gateHost.logs().empty());
        } else {
            EXPECT_EQ(gateHost.countLogs(PlugInHostLogWarning, c.warning), 1);
        }
        QTabWidget* group = gateHost.groupTab(kGroup);
        // Both sides are booleans: the group must hold exactly the one "Image Format" tab when the
        // case loads. For a refusal it may be absent or empty.
        EXPECT_EQ(group != nullptr && group->count() == 1 && group->tabText(0) == "Image Format", c.loads);
        // Needed after refused loads too: the widget left by "no group tab" must be gone before
        // the next case expects a count of 1.
        plugin.Unload(gateHost);
    }
}

TEST_F(ImageFormatTest, FirstShowReadsTheCamera)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_EQ(items(tab->cb_PixelFormat), QStringList({"Mono8", "Mono12", "RGB8"}));
    EXPECT_EQ(tab->cb_PixelFormat->currentText(), "Mono8");
    EXPECT_EQ(items(tab->cb_colorFilter), QStringList({"None", "BayerRG"}));
    EXPECT_EQ(tab->cb_colorFilter->currentText(), "None");
    EXPECT_EQ(tab->le_SensorWidth->text(), "7296");
    EXPECT_EQ(tab->le_ImageWidthBefScale->text(), "7296");
    // 7296 / 1.5 = 4864, and the offset below is 96 / 1.5 = 64. The scaled width starts from 7296,
    // not from the 4096 in the Width control.
    EXPECT_EQ(tab->le_ImageWidthAfterScale->text(), "4864");
    EXPECT_EQ(tab->le_MaxImageWidth->text(), "7296");
    EXPECT_EQ(tab->le_offsetBfrScaling->text(), "96");
    EXPECT_EQ(tab->le_offsetAftrScaling->text(), "64");
    EXPECT_DOUBLE_EQ(tab->dsb_ScaleFactor->value(), 1.5);
    EXPECT_EQ(tab->sb_OffsetX->value(), 96);
    EXPECT_EQ(tab->sb_Width->value(), 4096);
    EXPECT_EQ(tab->sb_Height->value(), 1024);
    EXPECT_TRUE(tab->sb_Height->isEnabled());
    EXPECT_EQ(tab->sb_VerticalBinningNumPixels->value(), 1);
    // Free run: no frame trigger, so no trigger delay to edit.
    EXPECT_FALSE(tab->sb_OffsetY->isEnabled());
    EXPECT_TRUE(host->messageLogs().empty());
    EXPECT_TRUE(host->logs().empty());
    // Nothing but the pixel format the camera has and the trigger selector
    // (switched and put back) is written.
    for (const std::string& write : camera.writes()) {
        // rfind with position 0 can match only at the start, so it serves as a prefix test. Any
        // selector entry may be written, but the pixel format only with the value the camera
        // already has.
        EXPECT_TRUE(write == "PixelFormat=Mono8" || write.rfind("TriggerSelector=", 0) == 0) << write;
    }
    EXPECT_EQ(camera.text("TriggerSelector"), "FrameStart");
}

TEST_F(ImageFormatTest, ScaledValuesFollowTheScaleFactor)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    camera.set("DecimationHorizontalFloat", 1.4);
    refresh(tab, {"DecimationHorizontalFloat"});
    // 7296 / 1.4 is about 5211.4 and 96 / 1.4 about 68.6. The expected 68 shows that the fraction
    // is cut off, not rounded.
    EXPECT_EQ(tab->le_ImageWidthAfterScale->text(), "5211");
    EXPECT_EQ(tab->le_offsetAftrScaling->text(), "68");
    // A factor of 0 gives nothing to show instead of a division by zero.
    camera.set("DecimationHorizontalFloat", 0.0);
    refresh(tab, {"DecimationHorizontalFloat"});
    EXPECT_EQ(tab->le_ImageWidthAfterScale->text(), "");
    EXPECT_EQ(tab->le_offsetAftrScaling->text(), "");
    EXPECT_EQ(tab->le_ImageWidthBefScale->text(), "7296");
}

TEST_F(ImageFormatTest, WithoutScaleFactorTheUnscaledValuesShow)
{
    ImageFormatWidget* tab = load({"DecimationHorizontalFloat"});
    ASSERT_NE(tab, nullptr);
    show();
    // With no factor to divide by, the "after scaling" fields repeat the unscaled 7296 and 96
    // instead of going blank as they do for a factor of 0.
    EXPECT_EQ(tab->le_ImageWidthAfterScale->text(), "7296");
    EXPECT_EQ(tab->le_offsetAftrScaling->text(), "96");
    EXPECT_TRUE(tab->gb_HorizScaling->isHidden());
}

TEST_F(ImageFormatTest, RefusedPixelFormatComesBackWithAWarningBox)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // Only writing fails. Reading still works, so the tab can fetch the camera's format and put
    // the list back on it.
    camera.wrapper("PixelFormat").fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    // Must exist before the choice is made, since a modal box would otherwise wait for a user and
    // hold up the test.
    ModalCatcher boxes;
    tab->cb_PixelFormat->setCurrentText("Mono12");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].title, "Setting value failed");
    EXPECT_EQ(boxes.boxes()[0].text, "The selected pixel format Mono12 is not available.");
    EXPECT_EQ(tab->cb_PixelFormat->currentText(), "Mono8");
    EXPECT_EQ(camera.text("PixelFormat"), "Mono8");
    EXPECT_TRUE(host->logs().empty());

    // Accepted again: the choice stands.
    camera.wrapper("PixelFormat").heal(FeatureWrapper::Op::SetValue);
    // This counts as a change only because the refusal set the list back to Mono8; a combo box
    // sends no change signal when its current text is chosen again.
    tab->cb_PixelFormat->setCurrentText("Mono12");
    EXPECT_EQ(camera.text("PixelFormat"), "Mono12");
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(ImageFormatTest, Mono8ShowsTheInfoIconOnColourCameras)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    auto* icon = tab->findChild<InfoIcon*>("InfoIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->infoText(), "Selecting Mono8 will influence \"Width\" and \"GainControlRegionWidth\" features.");
    tab->cb_PixelFormat->setCurrentText("Mono12");
    EXPECT_TRUE(icon->isHidden());
    tab->cb_PixelFormat->setCurrentText("Mono8");
    EXPECT_FALSE(icon->isHidden());
    ModalCatcher boxes;
    // The handler is called directly because the list has no lower-case entry. Only the exact text
    // "Mono8" keeps the icon, and the unknown name is expected to end in one message box.
    tab->onPixelFormatChanged("mono8");
    EXPECT_TRUE(icon->isHidden());
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(ImageFormatTest, ColourFilterRefillsThePixelFormats)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // Drops the writes made by the first show, so that the exact comparison below sees only what
    // the filter change causes.
    camera.clearWrites();
    tab->cb_colorFilter->setCurrentText("BayerRG");
    // The filter has to be written first, because the formats on offer depend on it. The format
    // written next is the one the camera still has, Mono8, which is not in the refilled list.
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"PixelColorFilter=BayerRG", "PixelFormat=Mono8"}));
    EXPECT_EQ(items(tab->cb_PixelFormat), QStringList({"BayerRG8", "BayerRG12", "RGB8"}));

    // The camera's filter changed elsewhere: the refresh shows it.
    camera.set("PixelColorFilter", "None");
    refresh(tab, {"PixelColorFilter"});
    EXPECT_EQ(tab->cb_colorFilter->currentText(), "None");
    EXPECT_EQ(items(tab->cb_PixelFormat), QStringList({"Mono8", "Mono12", "RGB8"}));
}

TEST_F(ImageFormatTest, FailedColourFilterWriteIsLogged)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // What fails is reading PixelFormat, not writing the filter. The refill that follows the
    // filter write needs this value, and its error is logged under the colour-filter message.
    camera.wrapper("PixelFormat").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->cb_colorFilter->setCurrentText("BayerRG");
    EXPECT_EQ(host->countLogsContaining("Error in setting the selected pixel color filter. Error: "), 1);
}

TEST_F(ImageFormatTest, BinningAndScalingReportWidthAndOffset)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    const QStringList expected = {
        "[Acquisition control: Image Format] The image width is changed from 4096 to value 2048 pixels",
        "[Acquisition control: Image Format] The OffsetX value is changed from 96 to value 96 pixels"};

    // Set behind the tab's back and without a refresh: the tab still remembers 4096 as the old
    // width, while the camera already answers 2048.
    camera.set("Width", 2048.0);
    camera.clearWrites();
    tab->findChild<customSpinBox*>()->setValue(2);
    // The tab writes only the binning. The width and offset in the messages are read and reported,
    // not written.
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"BinningHorizontal=2"}));
    EXPECT_EQ(messages(), expected);

    tab->sb_VerticalBinningNumPixels->setValue(3);
    EXPECT_EQ(camera.number("TimeDelayIntegration"), 3);
    // The same pair comes again, still "from 4096", since reporting a change does not update the
    // remembered width. A refresh does.
    EXPECT_EQ(messages(), expected + expected);

    tab->dsb_ScaleFactor->setValue(2.0);
    EXPECT_EQ(messages(), expected + expected + expected);

    // The refresh takes the new width as the next "from" value.
    refresh(tab, {"Width"});
    tab->sb_VerticalBinningNumPixels->setValue(2);
    // Three changes gave two messages each, at indexes 0 to 5, so 6 is the first of the fourth
    // pair. It appears even though the width stays at 2048.
    EXPECT_EQ(messages().at(6),
              "[Acquisition control: Image Format] The image width is changed from 2048 to value 2048 pixels");
}

TEST_F(ImageFormatTest, TriggerDelayLinesEditedHere)
{
    // The trigger mode must be on before the tab is shown; in free run the offset control is
    // disabled, as the first-show test checks.
    camera.setUnder("TriggerSelector", "FrameStart", "TriggerMode", "On");
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_TRUE(tab->sb_OffsetY->isEnabled());
    EXPECT_EQ(camera.text("TriggerSelector"), "FrameStart");
    tab->sb_OffsetY->setValue(10001);
    EXPECT_EQ(camera.number("TriggerDelayLines"), 10001);
    EXPECT_EQ(messages(), QStringList({"[Acquisition control: Image Format] The \"TriggerDelayLines\" is modified "
                                       "outside the external frame trigger settings. Value: 10001"}));

    // Unavailable: disabled, not hidden.
    camera.set("TriggerDelayLinesAvailable", 0.0);
    refresh(tab, {"TriggerDelayLines"});
    EXPECT_FALSE(tab->sb_OffsetY->isEnabled());
    EXPECT_TRUE(tab->sb_OffsetY->isVisible());
}

TEST_F(ImageFormatTest, HeightFollowsTheTriggerSelector)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    camera.set("TriggerSelector", "FrameActive");
    refresh(tab, {"TriggerSelector", "Height"});
    // The text is checked rather than the value, because a spin box still has a number when its
    // text is cleared.
    EXPECT_EQ(tab->sb_Height->text(), "");
    EXPECT_FALSE(tab->sb_Height->isEnabled());

    camera.set("TriggerSelector", "FrameStart");
    camera.set("Height", 2000.0);
    refresh(tab, {"TriggerSelector", "Height"});
    EXPECT_EQ(tab->sb_Height->value(), 2000);
    EXPECT_TRUE(tab->sb_Height->isEnabled());
}

TEST_F(ImageFormatTest, MissingOrUnavailableFeaturesHideTheirControls)
{
    // Two causes lead to hidden controls here: this feature is listed but unavailable, while the
    // two withheld below are absent. TriggerDelayLines is hidden only when absent; when
    // unavailable it is just disabled.
    camera.set("TdiAvailable", 0.0);
    ImageFormatWidget* tab = load({"TriggerDelayLines", "BinningHorizontal"});
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_TRUE(tab->gb_VerticalBinning->isHidden());
    EXPECT_TRUE(tab->gb_HorizBinning->isHidden());
    EXPECT_TRUE(tab->sb_OffsetY->isHidden());
    EXPECT_TRUE(tab->lbl_offsetY->isHidden());
    EXPECT_FALSE(tab->gb_HorizScaling->isHidden());
    EXPECT_FALSE(tab->sb_Width->isHidden());

    // Time delay integration coming back shows its group again.
    camera.set("TdiAvailable", 1.0);
    refresh(tab, {"TimeDelayIntegration"});
    EXPECT_FALSE(tab->gb_VerticalBinning->isHidden());
}

TEST_F(ImageFormatTest, FailedSetUpIsLoggedAndTheTabStaysUsable)
{
    // Without the colour filter the set-up stops with one logged error, yet Load succeeds and the
    // tab joins the group.
    ImageFormatWidget* tab = load({"PixelColorFilter"});
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(host->countLogsContaining("Error in initializing the \"Image Format Widget\" plugin widget"), 1);
    EXPECT_EQ(host->groupTab(kGroup)->count(), 1);
    show();
    // Names features from several parts of the tab, so their refresh code runs on a set-up that
    // did not finish.
    refresh(tab, {"OffsetX", "Width", "Height", "TriggerSelector", "TriggerDelayLines", "SensorWidth"});
    EXPECT_TRUE(tab->isVisible());
}

TEST_F(ImageFormatTest, RefreshFailuresAreLogged)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    host->clearLogs();
    camera.wrapper("OffsetX").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    camera.wrapper("TriggerSelector").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    // TriggerSelector is not named, but its failure is still logged, because refreshing Height
    // reads the selector. OffsetX keeps the last value read, 96.
    refresh(tab, {"OffsetX", "Height"});
    EXPECT_EQ(host->countLogsContaining("Error in getting the \"OffsetX\" value. Error: Code: [-118]"), 1);
    EXPECT_EQ(host->countLogsContaining("Error in getting the \"TriggerSelector\" value. Error: Code: [-118]"), 1);
    EXPECT_EQ(tab->sb_OffsetX->value(), 96);
}

TEST_F(ImageFormatTest, ColourTransformationAndLutHelpers)
{
    ImageFormatWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    camera.setUnder("ColorTransformationSelector", "RGBtoRGB", "ColorTransformationEnable", 1.0);
    camera.clearWrites();
    tab->setColorTransformationEnable("RGBtoYUV", 1);
    // Enabling first switches off the entry that is selected, RGBtoRGB, then selects the new one
    // and switches it on.
    EXPECT_EQ(camera.writes(), std::vector<std::string>({"ColorTransformationEnable=0", "ColorTransformationSelector=RGBtoYUV",
                                                         "ColorTransformationEnable=1"}));
    camera.clearWrites();
    tab->setColorTransformationEnable("RGBtoRGB", 0);
    // Disabling touches only the named entry. RGBtoYUV, selected until now, gets no write.
    EXPECT_EQ(camera.writes(),
              std::vector<std::string>({"ColorTransformationSelector=RGBtoRGB", "ColorTransformationEnable=0"}));

    // LUT states: remembered per table, put back later, selector restored.
    camera.setUnder("LUTSelector", "DSNU2", "LUTEnable", 1.0);
    camera.set("LUTSelector", "PRNU1");
    tab->saveLUTStates();
    EXPECT_EQ(camera.text("LUTSelector"), "PRNU1");
    camera.setUnder("LUTSelector", "DSNU2", "LUTEnable", 0.0);
    // Differs from the PRNU1 selected while saving, which shows that restoring returns to the
    // selector found at its own start, not to the one seen by the save.
    camera.set("LUTSelector", "DSNU1");
    tab->restoreLUTStates();
    EXPECT_EQ(camera.numberUnder("LUTSelector", "DSNU2", "LUTEnable"), 1);
    EXPECT_EQ(camera.text("LUTSelector"), "DSNU1");
}

} // namespace
