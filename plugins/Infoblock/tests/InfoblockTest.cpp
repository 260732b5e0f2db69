// The "Infoblock" tab through its entry object on the simulated camera of
// specialcam.xml: the load gate, the enable box and the type choice with
// their writes, the refresh from the camera and the failure texts.
#include "InfoblockPlugin.h"

#include "FakeHost.h"
#include "SpecialTestCamera.h"
#include "TestApplication.h"

#include <QPluginLoader>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;
const QString kGroup = "Special Functions";

// Members are destroyed in reverse order, so the plug-in goes before the host and the camera it
// was loaded with.
class InfoblockTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is made.
        testApplication();
        camera = std::make_unique<SpecialTestCamera>();
    }
    // Unload needs a host even if the test never loaded a tab, which is why the host member starts
    // with a default FakeHost.
    void TearDown() override { plugin.Unload(*host); }

    // Replaces the host, loads the plug-in and shows the tab widget. Returns null when Load
    // refuses, and also when no tab exists, because value(0) of an empty list gives a null
    // pointer.
    InfoblockWidget* loadShown()
    {
        host = std::make_unique<FakeHost>(camera->features());
        if (!plugin.Load(*host)) {
            return nullptr;
        }
        host->TabWidget(QString())->show();
        return plugin.widgets().value(0);
    }
    // Calls updateTimer by name as a direct connection, so the refresh has finished when tick
    // returns and no test has to wait.
    static void tick(InfoblockWidget* tab) { QMetaObject::invokeMethod(tab, "updateTimer", Qt::DirectConnection); }

    std::unique_ptr<SpecialTestCamera> camera;
    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
    InfoblockPlugin plugin;
};

} // namespace

TEST_F(InfoblockTest, LoadGate)
{
    // Outside the Tiravel family, not SWIR: added.
    camera->set("DeviceSerialNumber", "VS21000001");
    host = std::make_unique<FakeHost>(camera->features());
    ASSERT_TRUE(plugin.Load(*host));
    EXPECT_EQ(host->groupTab(kGroup)->tabText(0), "Infoblock");
    plugin.Unload(*host);

    camera->set("DeviceProductNumber", "QX418263-1A");
    host = std::make_unique<FakeHost>(camera->features());
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
    // Put the accepted product number back, so that the refusals below have causes of their own.
    camera->set("DeviceProductNumber", "QX410040");

    host = std::make_unique<FakeHost>(camera->features());
    host->refuseGroupTabs(true);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());

    host = std::make_unique<FakeHost>(camera->features({"InfoBlockMode"}));
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
    // The group exists although Load failed, because the pre-check asks for it before a tab is
    // built; it must stay empty.
    EXPECT_EQ(host->groupTab(kGroup)->count(), 0);

    host = std::make_unique<FakeHost>(camera->features(), 1);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), 1);

    // The file path comes from the environment. The metadata can be read before the library is
    // loaded; instance() then loads it and creates the entry object.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("SPECIAL_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.InfoblockPlugin/1.0");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

TEST_F(InfoblockTest, ThePanelFollowsTheCamerasType)
{
    camera->set("InfoBlockMode", "Firstline");
    InfoblockWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->chk_enableInfoblock->isChecked());
    EXPECT_TRUE(tab->gb_infoblockMode->isEnabled());
    // The box shows a display name, not the raw entry Firstline.
    EXPECT_EQ(tab->cb_infoBlockMode->currentText(), "First line");
    EXPECT_EQ(tab->cb_infoBlockMode->count(), 3);

    // The mode changes after the tab was loaded, so the tick has to bring it to the controls.
    camera->inner("InfoBlockMode")->SetValue(std::string("Off"));
    tick(tab);
    EXPECT_FALSE(tab->chk_enableInfoblock->isChecked());
    EXPECT_FALSE(tab->gb_infoblockMode->isEnabled());
    EXPECT_FALSE(tab->cb_infoBlockMode->isEnabled());
    EXPECT_EQ(tab->cb_infoBlockMode->currentText(), "Off");
}

TEST_F(InfoblockTest, TheEnableBoxAndTheTypeChoiceWriteTheType)
{
    // Starting from Lastline proves that switching on again does not bring back the earlier type.
    camera->set("InfoBlockMode", "Lastline");
    InfoblockWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    // Drop the writes made while loading, so that only those of the user actions are compared.
    camera->clearWrites();

    tab->chk_enableInfoblock->setChecked(false);
    EXPECT_FALSE(tab->gb_infoblockMode->isEnabled());
    tab->chk_enableInfoblock->setChecked(true);
    // Switched on again, the type is always the first line.
    EXPECT_EQ(camera->writes(), (Writes{"InfoBlockMode=Off", "InfoBlockMode=Firstline"}));
    EXPECT_TRUE(tab->gb_infoblockMode->isEnabled());

    camera->clearWrites();
    tab->cb_infoBlockMode->setCurrentText("Off");
    EXPECT_EQ(camera->writes(), Writes{"InfoBlockMode=Off"});
    EXPECT_FALSE(tab->gb_infoblockMode->isEnabled());
    // onInfoBlockModeChanged touches only the group box; the check box follows with the next
    // refresh.
    EXPECT_TRUE(tab->chk_enableInfoblock->isChecked());
    tick(tab);
    EXPECT_FALSE(tab->chk_enableInfoblock->isChecked());
    // The refresh writes nothing but the combo box's echo of the shown type.
    EXPECT_EQ(camera->writesOf({"InfoBlockMode"}), (Writes{"InfoBlockMode=Off", "InfoBlockMode=Off"}));
}

TEST_F(InfoblockTest, FailuresAreLoggedWithTheStepsText)
{
    InfoblockWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    // The box must be off first, since setChecked(true) on a checked box would emit no signal.
    tab->chk_enableInfoblock->setChecked(false);
    // The injected read error is expected to reach the enable slot too, so both steps below log
    // it.
    camera->wrapper("InfoBlockMode").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);

    tab->chk_enableInfoblock->setChecked(true);
    EXPECT_TRUE(tab->gb_infoblockMode->isEnabled());  // set before the write
    tab->updateInfoBlockPanelEnable();
    // The read throws before the signal blocker is created, so the check box must still emit
    // signals.
    EXPECT_FALSE(tab->chk_enableInfoblock->signalsBlocked());
    const QString error = exceptionText(KYR::KYR_ERR_IO);
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in enabling the Infoblock panel in widget. Error: " + error), 1);
    EXPECT_EQ(host->countLogs(PlugInHostLogError,
                              "Error in updating selected info block mode into the camera. Error: " + error),
              1);
}
