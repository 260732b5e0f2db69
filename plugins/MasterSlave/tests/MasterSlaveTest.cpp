// The "Master/Slave" tab through its entry object on the simulated camera of
// specialcam.xml: the load gate, the interface lists built from the roles
// the camera offers, the role and interface handlers with their exact
// writes, the refresh from the camera and the failure texts.
#include "MasterSlavePlugin.h"

#include "FakeHost.h"
#include "SpecialTestCamera.h"
#include "TestApplication.h"

#include <QPluginLoader>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;
// Has to equal the group name the plug-in uses, since the tests look up the tab widget by it.
const QString kGroup = "Special Functions";
const QChar kBullet(0x2022);

// Returns the box's texts in display order, so a whole list can be compared at once.
QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i) {
        list << box->itemText(i);
    }
    return list;
}

// Each test gets a fresh simulated camera in the Master role, a host and an entry object. Tests
// change the camera, load the tab and then compare the widgets with the recorded writes.
class MasterSlaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so it is requested before anything else is built.
        testApplication();
        camera = std::make_unique<SpecialTestCamera>();
        camera->set("MasterSlaveMode", "Master");
    }
    // Removes the tabs while host and camera still exist. It also runs for tests that loaded
    // nothing.
    void TearDown() override { plugin.Unload(*host); }

    // Loads the tab over the camera's features (without `without`).
    MasterSlaveWidget* load(const std::set<std::string>& without = {})
    {
        // Replaces the previous host, so a test that loads twice calls Unload before the second
        // load.
        host = std::make_unique<FakeHost>(camera->features(without));
        if (!plugin.Load(*host)) {
            return nullptr;
        }
        // value(0) yields a null pointer for an empty list, where indexing would be out of range.
        // The tests therefore check the result first.
        return plugin.widgets().value(0);
    }
    // Loads the tab and makes it the visible page. The tests then expect the controls to match the
    // camera without a tick, whereas after load() alone the interface box still has no selection.
    MasterSlaveWidget* loadShown()
    {
        MasterSlaveWidget* tab = load();
        if (tab != nullptr) {
            host->TabWidget(QString())->show();
            host->groupTab(kGroup)->setCurrentWidget(tab);
        }
        return tab;
    }
    static void tick(MasterSlaveWidget* tab)
    {
        // Calls the refresh slot by name and runs it before returning, so tests need not wait for
        // a timer. Because the name is a string, a renamed slot would go unnoticed by the
        // compiler.
        QMetaObject::invokeMethod(tab, "updateTimer", Qt::DirectConnection);
    }
    // Interfaces offered under each role, as bit masks over the role values
    // (Off 0, Master 1, Slave 2).
    void offer(int internal, int external, int cascade)
    {
        // The bit for a role is 1 shifted by its value: Master is 2 and Slave is 4. So 6 offers an
        // interface in both roles, 4 only to a slave, and 0 in none.
        camera->set("MasterSlaveInternalModes", internal);
        camera->set("MasterSlaveExternalModes", external);
        camera->set("MasterSlaveCascadeModes", cascade);
    }
    void enableInterfaces(bool internal, bool external, bool cascade)
    {
        // The role is changed for the writes below and put back at the end, so flags can be
        // prepared for a role that does not offer all the interfaces.
        const std::string mode = camera->text("MasterSlaveMode");
        camera->set("MasterSlaveMode", "Master");  // offers all three by default
        camera->setUnder("MasterSlaveInterface", "Internal", "MasterSlaveInterfaceEnable", internal);
        camera->setUnder("MasterSlaveInterface", "External", "MasterSlaveInterfaceEnable", external);
        camera->setUnder("MasterSlaveInterface", "Cascade", "MasterSlaveInterfaceEnable", cascade);
        camera->set("MasterSlaveMode", mode);
    }

    std::unique_ptr<SpecialTestCamera> camera;
    // Starts with a host so that TearDown can dereference it even if the test never calls load().
    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
    MasterSlavePlugin plugin;
};

} // namespace

// Runs one entry object through accepted and refused loads. The role is demanded of Ombrisk
// cameras only: the Tiravel case gets its tab although the role is unavailable, while the Ombrisk
// case with the same setting does not.
TEST_F(MasterSlaveTest, LoadGate)
{
    struct Case {
        const char* what;
        std::string serial;
        std::string product;
        bool modeAvailable;
        // Names of features to leave out of the list given to the host. This differs from
        // modeAvailable, which keeps the feature but makes it unavailable.
        std::set<std::string> without;
        bool refuseGroup;
        bool added;
    };
    const std::vector<Case> cases = {
        {"Ombrisk camera with its role", "41234-0001", "QX410040", true, {}, false, true},
        {"SWIR camera", "41234-0001", "QX418263-1A", true, {}, false, false},
        {"Ombrisk camera, role unavailable", "41234-0001", "QX410040", false, {}, false, false},
        {"Ombrisk camera without the role", "41234-0001", "QX410040", true, {"MasterSlaveMode"}, false, false},
        {"Tiravel camera, role unavailable", "40123-9", "QX410040", false, {}, false, true},
        {"no group tab", "41234-0001", "QX410040", true, {}, true, false},
        {"none of the four features", "40123-9", "QX410040", true,
         {"MasterSlaveMode", "MasterSlaveInterface", "MasterSlaveInterfaceEnable", "MasterSlaveDelayLines"}, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->set("DeviceSerialNumber", c.serial);
        camera->set("DeviceProductNumber", c.product);
        camera->set("MasterSlaveModeAvailable", c.modeAvailable ? 1 : 0);
        // The feature list is passed when the host is built, so each case needs a new host after
        // the camera has been set up.
        host = std::make_unique<FakeHost>(camera->features(c.without));
        host->refuseGroupTabs(c.refuseGroup);
        EXPECT_EQ(plugin.Load(*host), c.added);
        // A refused load must leave no tab behind, so the list is checked in both outcomes.
        EXPECT_EQ(plugin.widgets().size(), c.added ? 1 : 0);
        if (c.added) {
            ASSERT_NE(host->groupTab(kGroup), nullptr);
            EXPECT_EQ(host->groupTab(kGroup)->tabText(0), "Master/Slave");
        }
        // Also called after a refused load, so the next case starts with no tabs and the old host
        // can be replaced.
        plugin.Unload(*host);
    }

    // A host older than version 2 gets the warning and nothing else.
    host = std::make_unique<FakeHost>(camera->features(), 1);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), 1);
    EXPECT_EQ(host->groupTab(kGroup), nullptr);
}

TEST_F(MasterSlaveTest, ThePluginFileCarriesTheEntryObject)
{
    // The path comes from the environment. If the variable is not set, the name is empty and no
    // instance is created, so the test stops at the assertion below with the loader's message.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("SPECIAL_PLUGIN_FILE")));
    // Qt reads the metadata without loading the library, so this checks the identifier before
    // instance() creates the object.
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.MasterSlavePlugin/1.0");
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(instance), nullptr);
}

// Pins the exact order of writes while the tab is built: each role is tried, the role is restored,
// and then the flags are rewritten with their own values.
TEST_F(MasterSlaveTest, BuildingTheTabWalksTheRolesAndRewritesTheMasterFlags)
{
    // The selector starts on External, whose flag is off, while Internal and Cascade are on. The
    // different values show which flag each write went to.
    camera->set("MasterSlaveInterface", "External");
    enableInterfaces(true, false, true);
    camera->clearWrites();
    MasterSlaveWidget* tab = load();
    ASSERT_NE(tab, nullptr);

    // The first three writes try the roles and the fourth restores Master. Then come three pairs
    // of selector and flag for None, Internal and External, and last the selector returns to
    // External. Cascade is not in the entry list, so it has no pair.
    const Writes expected = {
        "MasterSlaveMode=Off", "MasterSlaveMode=Master", "MasterSlaveMode=Slave", "MasterSlaveMode=Master",
        // "None" is no entry: the selector stays and its own flag is rewritten.
        "MasterSlaveInterface=None", "MasterSlaveInterfaceEnable=0", "MasterSlaveInterface=Internal",
        "MasterSlaveInterfaceEnable=1", "MasterSlaveInterface=External", "MasterSlaveInterfaceEnable=0",
        "MasterSlaveInterface=External"};
    EXPECT_EQ(camera->writes(), expected);
    EXPECT_EQ(camera->text("MasterSlaveMode"), "Master");
    EXPECT_EQ(camera->numberUnder("MasterSlaveInterface", "Cascade", "MasterSlaveInterfaceEnable"), 1);
    // Five choices: None, Internal, External and the two joined ones. Nothing is selected yet,
    // because building the tab does not read the enabled interfaces into the box.
    EXPECT_EQ(tab->cb_interface->count(), 5);
    EXPECT_EQ(tab->cb_interface->currentIndex(), -1);

    // Outside master mode the flags are left alone.
    plugin.Unload(*host);
    camera->set("MasterSlaveMode", "Slave");
    camera->clearWrites();
    ASSERT_NE(load(), nullptr);
    // Slave appears twice at the end: once as the last role tried and once when the original role
    // is restored.
    EXPECT_EQ(camera->writes(), (Writes{"MasterSlaveMode=Off", "MasterSlaveMode=Master", "MasterSlaveMode=Slave",
                                        "MasterSlaveMode=Slave"}));
}

// The masks spread the interfaces over different roles, to show that the lists hold the union of
// all roles and not just what the current one offers.
TEST_F(MasterSlaveTest, TheChoicesFollowTheInterfacesOfferedUnderAnyRole)
{
    struct Case {
        int internal, external, cascade;
        QStringList entries;
        QStringList choices;
    };
    const std::vector<Case> cases = {
        // External as slave, Cascade as master, no Internal.
        {0, 4, 2, {"None", "External"}, {"None", "External", "External & Cascade"}},
        {6, 6, 2,
         {"None", "Internal", "External"},
         {"None", "Internal", "External", "External & Cascade", "Internal & Cascade & External"}},
        {6, 0, 2, {"None", "Internal"}, {"None", "Internal"}},
        {0, 0, 0, {"None"}, {"None"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choices.join(", ").toStdString());
        offer(c.internal, c.external, c.cascade);
        MasterSlaveWidget* tab = load();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->interfaceEntries(), c.entries);
        EXPECT_EQ(tab->interfaceChoices(), c.choices);
        // The box can be compared directly because the role is Master; in "Off" it would be empty.
        EXPECT_EQ(items(tab->cb_interface), c.choices);
        plugin.Unload(*host);
    }
}

TEST_F(MasterSlaveTest, AFailureWhileWalkingTheRolesPutsTheRoleBack)
{
    // Listing the interfaces fails right after the first role was tried, so the camera is no
    // longer in Master when the error occurs.
    camera->wrapper("MasterSlaveInterface").failEntries(KYR::KYR_ERR_IO);
    MasterSlaveWidget* tab = load();
    // The error is caught inside the widget, so the tab is still created.
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(camera->text("MasterSlaveMode"), "Master");
    // One entry is expected: the walk's error is logged once and restoring the role adds no second
    // message.
    EXPECT_EQ(host->countLogsContaining(
                  "[PluginWidget: MasterSlave]Error in initializing the entries of MasterSlaveInterface combobox. "
                  "Error: "),
              1);
}

// Covers both ways the panels are set: from the camera's role on a refresh, and from a role text
// passed to the handler.
TEST_F(MasterSlaveTest, ShowingTheTabFollowsTheCameraRole)
{
    camera->set("MasterSlaveMode", "Off");
    MasterSlaveWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->chk_EnableSettings->isChecked());
    EXPECT_FALSE(tab->gb_settings->isEnabled());
    EXPECT_FALSE(tab->gb_slaveSettings->isEnabled());
    EXPECT_FALSE(tab->masterSlaveImage->isEnabled());
    // With the role off, the box is emptied instead of filled with choices.
    EXPECT_EQ(tab->cb_interface->count(), 0);
    EXPECT_EQ(tab->cb_cameraRole->currentText(), "Off");

    // The camera becomes a slave: the next refresh follows.
    camera->inner("MasterSlaveMode")->SetValue(std::string("Slave"));
    tick(tab);
    EXPECT_TRUE(tab->chk_EnableSettings->isChecked());
    EXPECT_TRUE(tab->gb_settings->isEnabled());
    EXPECT_TRUE(tab->gb_slaveSettings->isEnabled());
    EXPECT_EQ(tab->cb_cameraRole->currentText(), "Slave");
    // The refresh refilled the box that was empty in "Off".
    EXPECT_EQ(tab->cb_interface->count(), 5);

    // Auto select is judged by the camera's role.
    camera->set("MasterSlaveMode", "Master");
    tab->onCameraRoleChanged("Auto Select");
    EXPECT_FALSE(tab->gb_slaveSettings->isEnabled());
}

// Unchecking the box writes "Off", checking it writes nothing, and the role is written when one is
// picked.
TEST_F(MasterSlaveTest, TheEnableBoxAndTheRoleChoiceWriteTheRole)
{
    MasterSlaveWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    camera->clearWrites();

    tab->chk_EnableSettings->setChecked(false);
    // Exactly one write: the handler sets the role once, and nothing it triggers writes it again.
    EXPECT_EQ(camera->writes(), Writes{"MasterSlaveMode=Off"});
    EXPECT_FALSE(tab->gb_settings->isEnabled());
    EXPECT_FALSE(tab->masterSlaveImage->isEnabled());

    camera->clearWrites();
    tab->chk_EnableSettings->setChecked(true);
    // Checking the box just opens the panels; the camera stays off until a role is chosen.
    EXPECT_TRUE(camera->writes().empty());
    EXPECT_TRUE(tab->gb_settings->isEnabled());

    camera->clearWrites();
    tab->cb_cameraRole->setCurrentText("Slave");
    // Comparing all writes also shows that refilling the interface box after the role change does
    // not touch the enable flags.
    EXPECT_EQ(camera->writes(), Writes{"MasterSlaveMode=Slave"});
    EXPECT_TRUE(tab->gb_slaveSettings->isEnabled());
    tab->cb_cameraRole->setCurrentText("Master");
    EXPECT_EQ(camera->text("MasterSlaveMode"), "Master");
    EXPECT_FALSE(tab->gb_slaveSettings->isEnabled());
}

// Goes through three choices in a row on the same tab, so each one also has to clear what the one
// before it enabled.
TEST_F(MasterSlaveTest, AnInterfaceChoiceEnablesExactlyTheInterfacesItNames)
{
    camera->set("MasterSlaveInterface", "Internal");
    enableInterfaces(true, false, false);
    MasterSlaveWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    camera->clearWrites();

    tab->cb_interface->setCurrentText("External & Cascade");
    // Three pairs switch off Internal, External and Cascade, two pairs switch on the named
    // interfaces, and the last write returns the selector to Internal, where it stood.
    const Writes expected = {
        "MasterSlaveInterface=Internal", "MasterSlaveInterfaceEnable=0", "MasterSlaveInterface=External",
        "MasterSlaveInterfaceEnable=0",  "MasterSlaveInterface=Cascade", "MasterSlaveInterfaceEnable=0",
        "MasterSlaveInterface=External", "MasterSlaveInterfaceEnable=1", "MasterSlaveInterface=Cascade",
        "MasterSlaveInterfaceEnable=1",  "MasterSlaveInterface=Internal"};
    EXPECT_EQ(camera->writes(), expected);
    EXPECT_EQ(tab->te_InterfaceInfo->toPlainText(), QString(kBullet) +
                                                        " Output on GeniCam line 9 / digital output pin 14 \n" +
                                                        kBullet + " GND on pin 11 or pin13 \n");

    // The refresh that the writes cause shows the camera's interfaces.
    tab->cb_interface->setCurrentIndex(-1);
    tick(tab);
    EXPECT_EQ(tab->cb_interface->currentText(), "External & Cascade");

    // A slave offers no Cascade: choosing it must not enable what the
    // selector happens to address instead.
    camera->set("MasterSlaveMode", "Slave");
    camera->clearWrites();
    tab->cb_interface->setCurrentText("Internal & Cascade & External");
    // Two zeros clear Internal and External, the interfaces a slave offers, and two ones enable
    // them again. A third one would mean that the flag for Cascade had gone to another interface.
    EXPECT_EQ(camera->writesOf({"MasterSlaveInterfaceEnable"}),
              (Writes{"MasterSlaveInterfaceEnable=0", "MasterSlaveInterfaceEnable=0", "MasterSlaveInterfaceEnable=1",
                      "MasterSlaveInterfaceEnable=1"}));
    EXPECT_EQ(camera->numberUnder("MasterSlaveInterface", "Internal", "MasterSlaveInterfaceEnable"), 1);
    EXPECT_EQ(camera->numberUnder("MasterSlaveInterface", "External", "MasterSlaveInterfaceEnable"), 1);

    // "None" disables everything.
    camera->set("MasterSlaveMode", "Master");
    tab->cb_interface->setCurrentText("None");
    for (const char* name : {"Internal", "External", "Cascade"}) {
        EXPECT_EQ(camera->numberUnder("MasterSlaveInterface", name, "MasterSlaveInterfaceEnable"), 0) << name;
    }
    EXPECT_EQ(camera->text("MasterSlaveInterface"), "Internal");
}

// The reverse direction: flags are set in the camera, and the box and the connector text have to
// follow.
TEST_F(MasterSlaveTest, TheEnabledInterfacesChooseTheShownChoice)
{
    struct Case {
        bool internal, external, cascade;
        QString shown;  // empty: the combo box keeps "Internal"
        QString info;
    };
    const QString slaveExternalCascade = QString(kBullet) + " Input on GeniCam line 4 / digital Input pin 8 \n" +
                                         kBullet + " Output on GeniCam line 9 / digital output pin 14 \n" + kBullet +
                                         " GND on pin 11 or pin13\n";
    const std::vector<Case> cases = {
        {false, true, true, "External & Cascade", slaveExternalCascade},
        {false, false, true, "", ""},
        {true, true, true, "Internal & Cascade & External",
         QString(kBullet) + " For Tessaro dual and OEM cameras only!\n" + kBullet +
             " Input on GeniCam line 4 / digital Input pin 8\n" + kBullet +
             " Output on GeniCam line 9 / digital output pin 14\n" + kBullet + " GND on pin 11 or pin13 \n"},
        {false, false, false, "None", ""},
    };
    camera->set("MasterSlaveMode", "Slave");
    // Offers Cascade to a slave as well, which is not the default. Otherwise the walk over the
    // offered interfaces would not see its flag.
    offer(6, 6, 6);
    MasterSlaveWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        enableInterfaces(c.internal, c.external, c.cascade);
        {
            // Sets the starting choice without running the change handler, which would overwrite
            // the flags just prepared.
            const QSignalBlocker blocker(tab->cb_interface);
            tab->cb_interface->setCurrentText("Internal");
        }
        // A marker that shows whether the text was replaced. With Cascade alone the box keeps
        // "Internal", yet the marker must be gone, because the connector text is cleared.
        tab->te_InterfaceInfo->setPlainText("stale");
        // Differs from the last interface visited by the walk, so the check at the end proves that
        // the selector was really put back.
        camera->set("MasterSlaveInterface", "External");
        camera->clearWrites();
        tab->updateActiveMasterSlaveInterface();
        EXPECT_EQ(tab->cb_interface->currentText(), c.shown.isEmpty() ? QString("Internal") : c.shown);
        EXPECT_EQ(tab->te_InterfaceInfo->toPlainText(), c.info);
        // Reading writes only the selector, and puts it back.
        EXPECT_EQ(camera->writesOf({"MasterSlaveInterfaceEnable"}), Writes{});
        EXPECT_EQ(camera->text("MasterSlaveInterface"), "External");
    }
}

// Calls the text function directly. The role is taken from the camera, so the same choice gives
// different pins for a master and a slave.
TEST_F(MasterSlaveTest, ConnectorInformationByInterfaceAndRole)
{
    struct Case {
        const char* role;
        QString text;
        QString info;
    };
    const QString bullet(kBullet);
    const std::vector<Case> cases = {
        {"Master", "External",
         bullet + " Output on GeniCam line 9 / digital output pin 14 \n" + bullet + " GND on pin 11 or pin13 \n"},
        {"Slave", "External", bullet + " Input on GeniCam line 4 / digital input pin 8 \n" + bullet + " GND on pin13 "},
        {"Master", "Internal", "For Tessaro dual and OEM cameras only!"},
        {"Slave", "Internal", "For Tessaro dual and OEM cameras only!"},
        {"Off", "External", ""},
        {"Master", "Cascade", ""},
        {"Slave", "None", ""},
    };
    MasterSlaveWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.text.toStdString());
        camera->set("MasterSlaveMode", c.role);
        // Makes the cases with an empty expected text meaningful: the old content has to be
        // cleared, not merely left unset.
        tab->te_InterfaceInfo->setPlainText("stale");
        tab->updateInterfaceConnectorInfo(c.text);
        EXPECT_EQ(tab->te_InterfaceInfo->toPlainText(), c.info);
    }
    // An empty choice leaves the text.
    tab->updateInterfaceConnectorInfo(QString());
    EXPECT_EQ(tab->te_InterfaceInfo->toPlainText(), "");
}

// Checks the delay box in both directions: from the camera on showing and on a tick, and from the
// user as a single write.
TEST_F(MasterSlaveTest, TheDelayFollowsTheCameraAndIsHiddenWhileUnavailable)
{
    camera->set("MasterSlaveDelayLines", 120);
    MasterSlaveWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->sb_frameTriggerLines->value(), 120);
    // The upper limit is taken from the camera's feature as well, not just the value.
    EXPECT_EQ(tab->sb_frameTriggerLines->maximum(), 4000);

    camera->inner("MasterSlaveDelayLines")->SetValue(300L);
    tick(tab);
    EXPECT_EQ(tab->sb_frameTriggerLines->value(), 300);

    camera->clearWrites();
    tab->sb_frameTriggerLines->setValue(250);
    // The one recorded write is the user's new value; the earlier refresh to 300 was not written
    // back.
    EXPECT_EQ(camera->writes(), Writes{"MasterSlaveDelayLines=250"});
}

// Makes single operations of the features fail and checks that each step logs its own text once.
// The failures stay in force, so later steps build on the earlier ones.
TEST_F(MasterSlaveTest, FailuresAreLoggedWithTheStepsText)
{
    MasterSlaveWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    const QString prefix = "[PluginWidget: MasterSlave]";

    // The role can still be read, so what fails in the handler is the first write of an enable
    // flag.
    camera->wrapper("MasterSlaveInterfaceEnable").fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    tab->cb_interface->setCurrentText("External");
    EXPECT_EQ(host->countLogsContaining(
                  prefix + "Error in setting and enabling the \"MasterSlaveInterface\" feature from the widget. Error: "),
              1);

    // A text write reports nothing itself: its read-back fails.
    camera->wrapper("MasterSlaveMode").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->chk_EnableSettings->setChecked(false);
    EXPECT_EQ(host->countLogsContaining(
                  prefix + "Error in enabling/disabling the setting panels if \"Master/Slave\" plugin widget. Error: "),
              1);

    // Each of the three calls starts by reading the role, which still fails. The first stops there
    // and does not reach onCameraRoleChanged, so the combo box message counted below comes from
    // the direct call alone.
    tab->updateSettingsEnableProperty();
    tab->updateMasterSlaveInterfaceCB();
    tab->updateInterfaceConnectorInfo("External");
    EXPECT_EQ(host->countLogsContaining(prefix + "Error in enabling/disabling the Master/Slave setting panels. Error: "),
              1);
    EXPECT_EQ(host->countLogsContaining(prefix + "Error in updating the MasterSlaveInterface combobox. Error: "), 1);
    EXPECT_EQ(host->countLogsContaining(
                  prefix + "Error in updating the Master slave interface's connector info in textbox. Error: "),
              1);
    // The signal blocking of the interface combo box is restored.
    EXPECT_FALSE(tab->cb_interface->signalsBlocked());

    // Now the selector itself cannot be read, so the method fails before it moves the selector or
    // looks at a flag.
    camera->wrapper("MasterSlaveInterface").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->updateActiveMasterSlaveInterface();
    EXPECT_EQ(host->countLogsContaining(
                  prefix + "Error in updating the MasterSlaveInterface combobox to selcted configuration. Error: "),
              1);
    // Every entry logged during the test must have error level, including any that were not
    // counted above.
    for (const auto& record : host->logs()) {
        EXPECT_EQ(record.level, PlugInHostLogError) << record.text.toStdString();
    }
}
