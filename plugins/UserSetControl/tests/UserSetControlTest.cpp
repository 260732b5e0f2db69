// The "User Set Control" tab through its entry object on the simulated
// camera of specialcam.xml: the load gate, the set names, loading and saving
// a set with their exact writes and boxes, the user-set files sent to and
// fetched from the camera through the host, the refresh and the failures.
#include "UserSetControlPlugin.h"

#include "FakeHost.h"
#include "SpecialTestCamera.h"
#include "TestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPluginLoader>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;
// LoadGate looks the group up by this title: no such tab means the load was refused before the
// group was requested, an empty one that it was refused afterwards.
const QString kGroup = "Special Functions";

// Returns the entries in index order, so a comparison checks the order and number of the entries
// as well as their texts.
QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i) {
        list << box->itemText(i);
    }
    return list;
}

// A failed open ends only this helper, because ASSERT_TRUE returns from the function it stands in.
// The QFile destructor closes and flushes the file before the caller hands its path on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Each test gets a new folder, camera, host and plugin. Camera values that the tab should show
// from the start must be set before loadShown(), which builds the host from the camera's features
// and loads the plugin. Members are destroyed in reverse order, so the plugin goes before the host
// and the host before the camera.
class UserSetControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        ASSERT_TRUE(folder.isValid());
        // The download dialog starts in the current directory and its result is compared with a
        // path built from it, so this ties that path to the temporary folder.
        QDir::setCurrent(folder.path());
        camera = std::make_unique<SpecialTestCamera>();
        camera->set("LoadedUserSet", "UserSet1");
        // Each set gets its own description, so the text in the comment field tells which set is
        // selected: "set 3" can only come from UserSet3.
        for (int n = 1; n <= 8; ++n) {
            camera->setUnder("UserSetSelector", "UserSet" + std::to_string(n), "UserSetDescription",
                             "set " + std::to_string(n));
        }
        // The tests rely on UserSet1 being selected at the start: the comment field must first
        // show "set 1", and a refused selection must stay at UserSet1.
        camera->set("UserSetSelector", "UserSet1");
    }
    // Runs after a failed test as well, and also when the test never loaded the plugin. It
    // dereferences the host, which is why the member starts with a default FakeHost instead of
    // null.
    void TearDown() override { plugin.Unload(*host); }

    // Replaces the host by one whose camera lacks the features named in `without`, then loads the
    // plugin and shows the tabs. The result is null when the load is refused or when the plugin
    // has no widget, so callers assert on it first.
    UserSetControlWidget* loadShown(const std::set<std::string>& without = {})
    {
        host = std::make_unique<FakeHost>(camera->features(without));
        if (!plugin.Load(*host)) {
            return nullptr;
        }
        host->TabWidget(QString())->show();
        return plugin.widgets().value(0);
    }
    // Calls the refresh by name through the meta object, so it need not be public in the widget.
    // The direct connection finishes it before returning, and the expectations after it need no
    // event loop.
    static void tick(UserSetControlWidget* tab)
    {
        QMetaObject::invokeMethod(tab, "updateTimer", Qt::DirectConnection);
    }

    QTemporaryDir folder;
    std::unique_ptr<SpecialTestCamera> camera;
    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
    UserSetControlPlugin plugin;
};

} // namespace

TEST_F(UserSetControlTest, LoadGate)
{
    // With all five features missing the plugin refuses to load. One missing feature is not enough
    // for that: without LoadedUserSet alone the tab is still created, as the last test shows.
    const std::set<std::string> all = {"LoadedUserSet", "UserSetSelector", "UserSetLoad", "UserSetSave",
                                       "UserSetDescription"};
    host = std::make_unique<FakeHost>(camera->features(all));
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
    // The group was asked for first.
    ASSERT_NE(host->groupTab(kGroup), nullptr);
    EXPECT_EQ(host->groupTab(kGroup)->count(), 0);

    // This product number is refused before the group is requested, so the new host has no such
    // tab. The camera outlives the hosts, so the number has to be changed again before the next
    // case.
    camera->set("DeviceProductNumber", "QX418263-1A");
    host = std::make_unique<FakeHost>(camera->features());
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->groupTab(kGroup), nullptr);
    camera->set("DeviceProductNumber", "QX410040");

    // A host that gives no group tab makes the load fail without a widget and without a log entry.
    host = std::make_unique<FakeHost>(camera->features());
    host->refuseGroupTabs(true);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_TRUE(plugin.widgets().isEmpty());
    EXPECT_TRUE(host->logs().empty());

    // The second argument makes the host interface version differ from the plugin's; the load then
    // fails with exactly one warning.
    host = std::make_unique<FakeHost>(camera->features(), 1);
    EXPECT_FALSE(plugin.Load(*host));
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Host-Interface version mismatched."), 1);

    camera->set("DeviceSerialNumber", "VS21000001");  // no family test
    host = std::make_unique<FakeHost>(camera->features());
    ASSERT_TRUE(plugin.Load(*host));
    EXPECT_EQ(host->groupTab(kGroup)->tabText(0), "User Set Control");

    // The environment variable must name the built plugin file. metaData() reads the IID without
    // running plugin code, while instance() really loads the library, so the two checks can fail
    // separately.
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("SPECIAL_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.UserSetControlPlugin/1.0");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

TEST_F(UserSetControlTest, TheSetNamesAndTheShownValues)
{
    // The loaded set and the selected set differ here on purpose: the display must show UserSet3
    // while the comment is that of the selected UserSet1.
    camera->set("LoadedUserSet", "UserSet3");
    UserSetControlWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    QStringList sets;
    for (int n = 1; n <= 8; ++n) {
        sets << QString("User Set %1").arg(n);
    }
    // "Default" is offered for loading only. The load box has nine entries, the other three boxes
    // have the eight numbered sets.
    EXPECT_EQ(items(tab->cb_1_loadFromCamera), QStringList{"Default"} + sets);
    EXPECT_EQ(tab->cb_1_loadFromCamera->currentText(), "Default");
    for (const QComboBox* box : {tab->cb_1_saveToUserSetCamera, tab->cb_2_uploadUserSet, tab->cb_2_downloadUserSet}) {
        EXPECT_EQ(items(box), sets);
        EXPECT_EQ(box->currentText(), "User Set 1");
    }
    EXPECT_EQ(tab->le_loadedUserSetDisplay->text(), "UserSet3");
    EXPECT_FALSE(tab->le_loadedUserSetDisplay->isEnabled());
    EXPECT_EQ(tab->le_comment->text(), "set 1");
    // Filling and showing the tab only reads from the camera.
    EXPECT_TRUE(camera->writes().empty());

    // The camera's values show up at the next refresh.
    camera->inner("LoadedUserSet")->SetValue(std::string("UserSet6"));
    camera->inner("UserSetDescription")->SetValue(std::string("changed"));
    // Typed text that has not been saved gives way to the camera's description at the next
    // refresh.
    tab->le_comment->setText("typed");
    tick(tab);
    EXPECT_EQ(tab->le_loadedUserSetDisplay->text(), "UserSet6");
    EXPECT_EQ(tab->le_comment->text(), "changed");
    EXPECT_TRUE(camera->writes().empty());
}

TEST_F(UserSetControlTest, LoadingAndSavingASet)
{
    UserSetControlWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    // Must exist before the first click, so that it can record the modal boxes a click opens.
    ModalCatcher catcher;
    camera->clearWrites();

    tab->cb_1_loadFromCamera->setCurrentText("User Set 3");
    tab->pb_1_loadFromCamera->click();
    // The order matters: the load command acts on the selected set, so the selector is written
    // first.
    EXPECT_EQ(camera->writes(), (Writes{"UserSetSelector=UserSet3", "UserSetLoad()"}));
    // The description follows the new selection without a tick.
    EXPECT_EQ(tab->le_comment->text(), "set 3");
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].title, "Setting User Set is succeeded");
    EXPECT_EQ(catcher.boxes()[0].text, "Successfully set the user set - \"UserSet3\".");
    EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Information);

    camera->clearWrites();
    tab->cb_1_saveToUserSetCamera->setCurrentText("User Set 2");
    tab->le_comment->setText("line 7, blue");
    tab->pb_1_saveToUserSetCamera->click();
    // The description is stored under the selected set, so it goes after the selector, and before
    // the save command.
    EXPECT_EQ(camera->writes(),
              (Writes{"UserSetSelector=UserSet2", "UserSetDescription=line 7, blue", "UserSetSave()"}));
    EXPECT_EQ(camera->textUnder("UserSetSelector", "UserSet2", "UserSetDescription"), "line 7, blue");
    ASSERT_EQ(catcher.boxes().size(), 2u);
    EXPECT_EQ(catcher.boxes()[1].title, "Saving User Set is succeeded");
    EXPECT_EQ(catcher.boxes()[1].text, "Successfully saved the current settings to user set - \"UserSet2\".");

    // "Default" can be loaded.
    camera->clearWrites();
    tab->cb_1_loadFromCamera->setCurrentText("Default");
    tab->pb_1_loadFromCamera->click();
    EXPECT_EQ(camera->writes(), (Writes{"UserSetSelector=Default", "UserSetLoad()"}));
    EXPECT_TRUE(host->logs().empty());
}

TEST_F(UserSetControlTest, ASetTheCameraDoesNotTakeIsNeitherSavedNorLoaded)
{
    camera->set("UserSet5Available", 0);
    UserSetControlWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    ModalCatcher catcher;
    camera->clearWrites();

    // Saving into set 5 must not overwrite set 1, which stays selected.
    tab->cb_1_saveToUserSetCamera->setCurrentText("User Set 5");
    tab->le_comment->setText("new");
    tab->pb_1_saveToUserSetCamera->click();
    tab->cb_1_loadFromCamera->setCurrentText("User Set 5");
    tab->pb_1_loadFromCamera->click();
    // Each click gets no further than its one selector write: no description, save or load
    // follows. Two clicks therefore give two writes and two equal log entries.
    EXPECT_EQ(camera->writes(), (Writes{"UserSetSelector=UserSet5", "UserSetSelector=UserSet5"}));
    EXPECT_EQ(camera->textUnder("UserSetSelector", "UserSet1", "UserSetDescription"), "set 1");
    EXPECT_TRUE(catcher.boxes().empty());
    const QString error = "Error in updating selected user set into the camera. Error: The camera did not select the "
                          "user set \"UserSet5\"; it stays at \"UserSet1\".";
    EXPECT_EQ(host->countLogs(PlugInHostLogError, error), 2);

    // A command the camera refuses: logged, no success box.
    camera->wrapper("UserSetSave").failCommand(KYR::KYR_ERR_NO_ACCESS);
    // Set 2 can be selected, so this error comes from the save command and not from the selection.
    tab->cb_1_saveToUserSetCamera->setCurrentText("User Set 2");
    tab->pb_1_saveToUserSetCamera->click();
    EXPECT_TRUE(catcher.boxes().empty());
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "Error in updating selected user set into the camera. Error: " +
                                                      exceptionText(KYR::KYR_ERR_NO_ACCESS)),
              1);
}

TEST_F(UserSetControlTest, UserSetFilesGoThroughTheHost)
{
    UserSetControlWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    ModalCatcher catcher;

    // Cancelled dialogs make no transfer.
    tab->pb_2_uploadUserSet->click();
    tab->pb_2_downloadUserSet->click();
    EXPECT_TRUE(host->transfers().empty());
    // Without an installed answer the dialogs are recorded and cancelled. Entry 0 is the upload
    // dialog, entry 1 the download dialog.
    ASSERT_EQ(catcher.dialogs().size(), 2u);
    EXPECT_EQ(catcher.dialogs()[0].caption, "Select User Set File");
    EXPECT_EQ(catcher.dialogs()[0].nameFilters, QStringList{"ini File (*.ini)"});
    EXPECT_FALSE(catcher.dialogs()[0].save);
    EXPECT_EQ(catcher.dialogs()[1].caption, "Enter a save path");
    EXPECT_TRUE(catcher.dialogs()[1].save);
    EXPECT_EQ(catcher.dialogs()[1].defaultSuffix, "ini");
    EXPECT_EQ(catcher.dialogs()[1].directory, QDir::current().absolutePath());

    // Download proposes the set's name; taken unchanged it gets the suffix.
    catcher.answerFileDialogs([](QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); });
    tab->cb_2_downloadUserSet->setCurrentText("User Set 4");
    tab->pb_2_downloadUserSet->click();
    ASSERT_EQ(host->transfers().size(), 1u);
    EXPECT_FALSE(host->transfers()[0].toDevice);
    EXPECT_EQ(host->transfers()[0].path, QDir::current().absoluteFilePath("UserSet4.ini"));
    // The host receives the selector entry "UserSet4", not the shown name "User Set 4".
    EXPECT_EQ(host->transfers()[0].selector, "UserSet4");

    // Upload sends the chosen file into the chosen set.
    const QString file = folder.filePath("line7.ini");
    writeFile(file, "[UserSet]\nWidth=4096\nExposureTime=120.5\n");
    catcher.answerFileDialogs([&](QFileDialog& dialog) {
        dialog.selectFile(file);
        static_cast<QDialog&>(dialog).accept();
    });
    tab->cb_2_uploadUserSet->setCurrentText("User Set 7");
    tab->pb_2_uploadUserSet->click();
    ASSERT_EQ(host->transfers().size(), 2u);
    EXPECT_TRUE(host->transfers()[1].toDevice);
    EXPECT_EQ(host->transfers()[1].path, file);
    EXPECT_EQ(host->transfers()[1].selector, "UserSet7");
    EXPECT_TRUE(catcher.boxes().empty());
    EXPECT_TRUE(host->logs().empty());
}

TEST_F(UserSetControlTest, AUserSetFileIsHandedOverAsItIs)
{
    // Set files are the camera's own: binary content and files without a
    // "key=value" line go to the host unread.
    UserSetControlWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    ModalCatcher catcher;
    const QString file = folder.filePath("binary.ini");
    // The length is given because the content holds zero bytes; as a plain C string it would end
    // after 8 of its 16 bytes.
    writeFile(file, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    catcher.answerFileDialogs([&](QFileDialog& dialog) {
        dialog.selectFile(file);
        static_cast<QDialog&>(dialog).accept();
    });
    tab->pb_2_uploadUserSet->click();
    ASSERT_EQ(host->transfers().size(), 1u);
    EXPECT_TRUE(host->transfers()[0].toDevice);
    EXPECT_EQ(host->transfers()[0].path, file);
    EXPECT_TRUE(catcher.boxes().empty());
    EXPECT_TRUE(host->logs().empty());
}

TEST_F(UserSetControlTest, TheLoadControlsFollowTheLoadCommandsAccess)
{
    camera->set("UserSetLoadLocked", 1);
    UserSetControlWidget* tab = loadShown();
    ASSERT_NE(tab, nullptr);
    // A locked load command also disables the upload, while saving and downloading stay available.
    EXPECT_FALSE(tab->cb_1_loadFromCamera->isEnabled());
    EXPECT_FALSE(tab->pb_1_loadFromCamera->isEnabled());
    EXPECT_FALSE(tab->cb_2_uploadUserSet->isEnabled());
    EXPECT_FALSE(tab->pb_2_uploadUserSet->isEnabled());
    EXPECT_TRUE(tab->pb_1_saveToUserSetCamera->isEnabled());
    EXPECT_TRUE(tab->pb_2_downloadUserSet->isEnabled());

    camera->set("UserSetLoadLocked", 0);
    // No refresh is triggered here: showing the tab again is what makes it read the command's
    // access anew.
    tab->hide();
    tab->show();
    EXPECT_TRUE(tab->cb_1_loadFromCamera->isEnabled());
    EXPECT_TRUE(tab->pb_2_uploadUserSet->isEnabled());
}

TEST_F(UserSetControlTest, ACameraWithoutTheLoadedSetKeepsTheTabButNotItsButtons)
{
    UserSetControlWidget* tab = loadShown({"LoadedUserSet"});
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(host->countLogs(PlugInHostLogError,
                              "Error in initializing the UI elements and features of \"User Set Control\" plugin "
                              "widget. Error: Feature LoadedUserSet was not found!"),
              1);
    // Initialization stopped before the set names were filled in, so the box holds just the entry
    // "1".
    EXPECT_EQ(items(tab->cb_2_uploadUserSet), QStringList{"1"});
    camera->clearWrites();
    // The selector and both commands exist on this camera, yet the clicks must not write anything.
    tab->pb_1_loadFromCamera->click();
    tab->pb_1_saveToUserSetCamera->click();
    EXPECT_TRUE(camera->writes().empty());
}
