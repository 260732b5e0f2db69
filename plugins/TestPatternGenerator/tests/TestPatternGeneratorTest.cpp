// The "Test Pattern Generator" tab through its entry object on the simulated
// camera of specialcam.xml: the load gate, the enable box and the pattern
// choice with their writes, the preview, the refresh from the camera and the
// failure texts.
#include "TestPatternGeneratorPlugin.h"

#include "FakeHost.h"
#include "SpecialTestCamera.h"
#include "TestApplication.h"

#include <QImage>
#include <QPixmap>
#include <QPluginLoader>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;
const QString kGroup = "Special Functions";

class TestPatternGeneratorTest : public testing::Test {
protected:
    // Widgets and pixmaps need the application object, so it is made before anything else.
    void SetUp() override
    {
        testApplication();
        camera = std::make_unique<SpecialTestCamera>();
    }
    // Runs after failed loads and after tests that have already unloaded as well, so Unload has to
    // cope with having nothing to do.
    void TearDown() override { plugin.Unload(*host); }

    // Loads the tab on a fresh host and shows it. Returns null if the load is refused, so callers
    // assert on the result before using it.
    TestPatternGeneratorWidget* loadShown(const std::set<std::string>& without = {})
    {
        host = std::make_unique<FakeHost>(camera->features(without));
        if (!plugin.Load(*host)) {
            return nullptr;
        }
        // value(0) yields null for an empty list, where indexing would be invalid.
        TestPatternGeneratorWidget* tab = plugin.widgets().value(0);
        host->TabWidget(QString())->show();
        return tab;
    }
    // Runs one refresh at once instead of waiting for the timer. The direct connection calls the
    // method before invokeMethod returns, so a test can check the controls on the next line. The
    // method is found by its name at run time: renaming it would not show up at compile time.
    static void tick(TestPatternGeneratorWidget* tab)
    {
        QMetaObject::invokeMethod(tab, "updateTimer", Qt::DirectConnection);
    }
    // No picture counts as QSize(), so tests can compare for "no preview" in the same way as for a
    // size.
    static QSize preview(const TestPatternGeneratorWidget* tab)
    {
        const QPixmap pixmap = tab->imgLabel->pixmap(Qt::ReturnByValue);
        return pixmap.isNull() ? QSize() : pixmap.size();
    }

    std::unique_ptr<SpecialTestCamera> camera;
    // Starts with a host of its own so that TearDown can dereference it even if a test ends before
    // loading.
    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
    // Declared last and so destroyed first, while the host and the camera still exist.
    TestPatternGeneratorPlugin plugin;
};

} // namespace

TEST_F(TestPatternGeneratorTest, LoadGate)
{
    // Any camera family but the SWIR camera.
    camera->set("DeviceSerialNumber", "VS21000001");
    host = std::make_unique<FakeHost>(camera->features());
    ASSERT_TRUE(plugin.Load(*host));
    EXPECT_EQ(host->groupTab(kGroup)->tabText(0), "Test Pattern Generator");
    // The tab keeps a reference to its host, so it is unloaded before the host is replaced below.
    plugin.Unload(*host);

    // Refused by its product number, this camera does not even get the group.
    camera->set("DeviceProductNumber", "QX418263-1A");
    host = std::make_unique<FakeHost>(camera->features());
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->groupTab(kGroup), nullptr);
    // Put back so that each refusal below has only the cause it is meant to test.
    camera->set("DeviceProductNumber", "QX410040");

    // The group is asked for first: no group, no widget.
    host = std::make_unique<FakeHost>(camera->features());
    host->refuseGroupTabs(true);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());

    // Without "TestPattern" the widget goes again; the group stays.
    host = std::make_unique<FakeHost>(camera->features({"TestPattern"}));
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
    ASSERT_NE(host->groupTab(kGroup), nullptr);
    EXPECT_EQ(host->groupTab(kGroup)->count(), 0);

    // The second argument makes the host's interface version one that the plug-in refuses, with a
    // single warning.
    host = std::make_unique<FakeHost>(camera->features(), 1);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), 1);

    // Loads the built plug-in file named by the environment variable, to check what the class
    // linked into the test cannot show: the identifier in its metadata and that its instance
    // offers the viewer's interface.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("SPECIAL_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.TestPatternGeneratorPlugin/1.0");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

TEST_F(TestPatternGeneratorTest, ShowingTheTabFollowsTheCameraAndWritesNothing)
{
    camera->set("TestPattern", "Off");
    camera->clearWrites();
    TestPatternGeneratorWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->chk_testPatternEnable->isChecked());
    EXPECT_FALSE(tab->gb_testPattern->isEnabled());
    EXPECT_EQ(preview(tab), QSize());
    EXPECT_EQ(tab->cb_testPattern->currentText(), "Off");
    EXPECT_EQ(tab->cb_testPattern->count(), 9);
    // Showing writes at most the combo box's echo of the camera's value.
    for (const std::string& write : camera->writes()) {
        EXPECT_EQ(write, "TestPattern=Off");
    }
    // From here on only what a refresh writes counts.
    camera->clearWrites();

    // A pattern set elsewhere shows at the next refresh.
    camera->inner("TestPattern")->SetValue(std::string("ColorRamps"));
    tick(tab);
    EXPECT_TRUE(tab->chk_testPatternEnable->isChecked());
    EXPECT_TRUE(tab->gb_testPattern->isEnabled());
    // The combo box shows the spaced display name, while the camera is written with the entry name
    // "ColorRamps".
    EXPECT_EQ(tab->cb_testPattern->currentText(), "Color Ramps");
    EXPECT_EQ(preview(tab), QSize(400, 160));
    // An echo of the same value is accepted. If ticking the check box during the refresh ran its
    // handler, "TestPattern=GreyHorizontalRamp" would turn up here.
    for (const std::string& write : camera->writes()) {
        EXPECT_EQ(write, "TestPattern=ColorRamps");
    }

    // A pattern without a picture clears the preview but stays enabled.
    camera->inner("TestPattern")->SetValue(std::string("Checkerboard"));
    tick(tab);
    EXPECT_EQ(preview(tab), QSize());
    EXPECT_TRUE(tab->chk_testPatternEnable->isChecked());
    EXPECT_TRUE(tab->gb_testPattern->isEnabled());
}

TEST_F(TestPatternGeneratorTest, TheEnableBoxAndThePatternChoiceWriteThePattern)
{
    // Starts from a pattern other than the horizontal ramp, so that switching back on shows that
    // the earlier one is not restored.
    camera->set("TestPattern", "PinStripes");
    TestPatternGeneratorWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    camera->clearWrites();

    // Off, and back on always with the horizontal ramp.
    tab->chk_testPatternEnable->setChecked(false);
    // Compares the whole list, so a second write caused by the controls updating each other would
    // fail too.
    EXPECT_EQ(camera->writes(), Writes{"TestPattern=Off"});
    EXPECT_FALSE(tab->gb_testPattern->isEnabled());
    EXPECT_EQ(preview(tab), QSize());
    tab->chk_testPatternEnable->setChecked(true);
    EXPECT_EQ(camera->writes(), (Writes{"TestPattern=Off", "TestPattern=GreyHorizontalRamp"}));
    EXPECT_TRUE(tab->gb_testPattern->isEnabled());
    EXPECT_EQ(preview(tab), QSize(400, 160));

    // The check box handler writes to the camera but leaves the combo box alone; the refresh
    // brings it up to date.
    tick(tab);
    EXPECT_EQ(tab->cb_testPattern->currentText(), "Grey Horizontal Ramp");
    // Drops whatever the refresh may have echoed, so that the choice below is the only write.
    camera->clearWrites();
    tab->cb_testPattern->setCurrentText("Pin Stripes");
    EXPECT_EQ(camera->writes(), Writes{"TestPattern=PinStripes"});
    EXPECT_TRUE(tab->gb_testPattern->isEnabled());
    EXPECT_EQ(preview(tab), QSize(400, 160));

    // "Off" in the combo box disables the group at once; the box follows at
    // the refresh.
    tab->cb_testPattern->setCurrentText("Off");
    EXPECT_FALSE(tab->gb_testPattern->isEnabled());
    EXPECT_TRUE(tab->chk_testPatternEnable->isChecked());
    tick(tab);
    EXPECT_FALSE(tab->chk_testPatternEnable->isChecked());
    EXPECT_EQ(camera->text("TestPattern"), "Off");
}

TEST_F(TestPatternGeneratorTest, EveryPatternOfTheTableHasItsPreview)
{
    for (const char* pattern : {"GreyHorizontalRamp", "GreyVerticalRamp", "GreyHorizontalRampMoving",
                                "GreyVerticalRampMoving", "ColorRamps", "TogglingPixels", "PinStripes"}) {
        // Loads the picture from the Qt resources; it is null if the resource is not built in or
        // its path is wrong.
        const QImage picture(TestPatternGeneratorWidget::previewPicture(pattern));
        EXPECT_FALSE(picture.isNull()) << pattern;
        EXPECT_TRUE(picture.hasAlphaChannel()) << pattern;
    }
    EXPECT_TRUE(TestPatternGeneratorWidget::previewPicture("Off").isEmpty());
    // The lookup heeds upper and lower case.
    EXPECT_TRUE(TestPatternGeneratorWidget::previewPicture("greyhorizontalramp").isEmpty());

    // Pairs of picture size and expected preview size. 602 x 240 shows the rounding: 160 * 602 /
    // 240 gives 401, just over 400, so the width is set to 400 and the height is 400 * 240 / 602 =
    // 159. 100 x 400 keeps the full height with 160 * 100 / 400 = 40, and an empty picture gives
    // an invalid size.
    const std::vector<std::pair<QSize, QSize>> sizes = {
        {{600, 240}, {400, 160}}, {{500, 100}, {400, 80}}, {{300, 300}, {160, 160}}, {{602, 240}, {400, 159}},
        {{100, 400}, {40, 160}},  {{0, 10}, {}},
    };
    for (const auto& [picture, shown] : sizes) {
        EXPECT_EQ(TestPatternGeneratorWidget::previewSize(picture), shown)
            << picture.width() << " x " << picture.height();
    }
}

TEST_F(TestPatternGeneratorTest, FailuresAreLoggedWithTheStepsText)
{
    TestPatternGeneratorWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    // Set only after loading, so that the tab is built normally and only the steps below fail.
    camera->wrapper("TestPattern").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);

    // Reaches the handler only if the box was unticked before, since setChecked emits nothing
    // without a change.
    tab->chk_testPatternEnable->setChecked(true);
    EXPECT_TRUE(tab->gb_testPattern->isEnabled());  // changed before the write failed
    tab->updateTestPatternEnable();
    tab->updateTestPatternImage();
    // A box left blocked after a failure would no longer pass the user's clicks on to the camera.
    EXPECT_FALSE(tab->chk_testPatternEnable->signalsBlocked());
    for (const char* text : {"Error in enabling/disabling the test pattern panel. Error: ",
                             "Error in getting the test pattern value and enabling the panel. Error: ",
                             "Error in updating the display image for the selected test pattern. Error: "}) {
        // Exactly one of each: the first two steps fail before they get to their own preview
        // update, so only the direct call logs the preview's text.
        EXPECT_EQ(host->countLogs(PlugInHostLogError, text + exceptionText(KYR::KYR_ERR_IO)), 1) << text;
    }
}
