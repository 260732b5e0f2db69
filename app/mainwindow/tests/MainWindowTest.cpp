// The main window built without a device: form, start states, title, message
// log header and window-state files.
#include "mainwindow/QLVMainWindow.h"

#include "mainwindow/DeviceFactory.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"

#include "kyrFeatures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTextEdit>
#include <QToolBar>

namespace {

// A working folder of the test's own for the window-state file of the
// working folder.
struct WorkFolder {
    // Members are initialised in declaration order, so the temporary folder exists first; creating
    // it leaves the current folder alone, and previous still records the folder to return to.
    WorkFolder()
        : previous(QDir::currentPath())
    {
        QDir::setCurrent(dir.path());
    }
    // Leaves the folder before the members are destroyed, because QTemporaryDir then deletes it
    // and the process must not be standing in it.
    ~WorkFolder() { QDir::setCurrent(previous); }
    QTemporaryDir dir;
    QString previous;
};

} // namespace

TEST(MainWindow, StartsWithTheFormsStartStatesAndTheLogHeader)
{
    // Declared before the window so that it is destroyed after it: whatever the window does with
    // relative paths until its end happens in the temporary folder.
    WorkFolder work;
    QLVMainWindow window;
    EXPECT_EQ(window.windowTitle(), "Qualvex (QLV) - " + QLVMainWindow::getVersion());

    auto* start = window.findChild<QAction*>("actionStart_grabbing");
    auto* stop = window.findChild<QAction*>("actionStop_grabbing");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_FALSE(window.findChild<QAction*>("actionSync")->isVisible());
    EXPECT_FALSE(window.findChild<QAction*>("actionSystem_Information")->isEnabled());
    // A QMenu widget is itself hidden until it pops up, so the visibility of its menu bar entry is
    // read from menuAction().
    EXPECT_FALSE(window.findChild<QMenu*>("menuExtensions")->menuAction()->isVisible());

    const QStringList lines = window.findChild<QTextEdit*>("messageLogEdit")->toPlainText().split('\n');
    // Stops the test here when the header is short, since the lines below index up to lines[3].
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("------------------------------ Velmarinth Tarmivo (TMV) "));
    EXPECT_TRUE(lines[0].endsWith(" Log File ------------------------------"));
    EXPECT_TRUE(lines[1].startsWith("[INFO] - Date: "));
    EXPECT_TRUE(lines[2].startsWith("[INFO] - Time: "));
    EXPECT_TRUE(lines[3].startsWith("[INFO] - OS Name: "));
}


// Two files share the name windowDispState.ini: the one in the working folder holds the default
// layout, written when the window is constructed, and the one in the configuration root holds the
// modified layout, written by the time a closed window is gone.
TEST(MainWindow, FirstStartStoresTheDefaultLayoutAndClosingStoresTheModifiedOne)
{
    WorkFolder work;
    const QString modified = ConfigData::getConfigurationRootPath() + "/windowDispState.ini";
    // The configuration root lies outside the temporary folder, so a file left by an earlier
    // window would make the check for its absence below fail.
    QFile::remove(modified);
    {
        QLVMainWindow window;
        QSettings defaults("windowDispState.ini", QSettings::IniFormat);
        EXPECT_TRUE(defaults.childGroups().contains("DefaultWindowState"));
        EXPECT_FALSE(defaults.value("DefaultWindowState/windowState").toByteArray().isEmpty());
        EXPECT_FALSE(QFile::exists(modified));
        window.show();
        window.close();
    }
    QSettings saved(modified, QSettings::IniFormat);
    EXPECT_TRUE(saved.childGroups().contains("ModifiedWindowState"));
    EXPECT_FALSE(saved.value("ModifiedWindowState/geometry").toByteArray().isEmpty());

    // A later start keeps the default layout of this working folder as it was.
    const QByteArray before = QSettings("windowDispState.ini", QSettings::IniFormat)
                                  .value("DefaultWindowState/geometry")
                                  .toByteArray();
    {
        QLVMainWindow window;
        // Gives the window a size unlike the form's, so that a default layout overwritten at
        // closing would differ from the bytes kept in before.
        window.resize(333, 444);
        window.show();
        window.close();
    }
    EXPECT_EQ(QSettings("windowDispState.ini", QSettings::IniFormat).value("DefaultWindowState/geometry").toByteArray(),
              before);
}

TEST(MainWindow, DefaultViewShowsTheDocksWithoutTouchingTheStoredSetting)
{
    WorkFolder work;
    QLVMainWindow window;
    // isVisible() is true only when all ancestors are shown too, so the dock checks below need a
    // shown window.
    window.show();
    auto* grabbing = window.findChild<QDockWidget*>("dwGrabbing");
    auto* features = window.findChild<QDockWidget*>("dwFeatureParameters");
    auto* configurationAction = window.findChild<QAction*>("actionCamera_Configuration");
    ASSERT_NE(grabbing, nullptr);
    grabbing->hide();
    features->hide();
    EXPECT_FALSE(configurationAction->isChecked());
    // Read after the docks were hidden and just before the reset, so the comparison at the end
    // covers the reset alone.
    const bool stored = window.getConfigDataPtr()->isViewConfigWidgetEnabled();

    window.findChild<QAction*>("actionReset_Window_View")->trigger();
    EXPECT_TRUE(grabbing->isVisible());
    EXPECT_TRUE(features->isVisible());
    EXPECT_TRUE(configurationAction->isChecked());
    EXPECT_TRUE(window.findChild<QAction*>("actionFeatures_Widget")->isChecked());
    EXPECT_EQ(window.getConfigDataPtr()->isViewConfigWidgetEnabled(), stored);
}

// Checks the link in both directions: the button drives the action and the dock, and closing the
// dock unchecks both the action and the button.
TEST(MainWindow, MessageLogDockFollowsItsActionAndTheStatusBarButton)
{
    WorkFolder work;
    QLVMainWindow window;
    window.show();
    auto* dock = window.findChild<QDockWidget*>("dwMessageLog");
    auto* action = window.findChild<QAction*>("actionMessage_Log");
    auto* button = window.findChild<QPushButton*>("messageLogButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(dock->isVisible());
    button->toggle();
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(dock->isVisible());
    dock->close();
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(button->isChecked());
}

TEST(MainWindow, UserLevelChoicesAreStoredAndMarked)
{
    WorkFolder work;
    QLVMainWindow window;
    auto config = window.getConfigDataPtr();
    auto* combo = window.findChild<QComboBox*>("comboBox");
    // Fixes the starting level, so the expected index 3 does not depend on what the configuration
    // file held.
    config->setFeatureVisibilityLevel(KYR::KYR_VISIBILITY_GURU);

    // "Select User Level..." puts the combo back on the stored level.
    combo->setCurrentIndex(0);
    EXPECT_EQ(combo->currentIndex(), 3);

    window.findChild<QAction*>("actionUserLevelBeginner")->trigger();
    EXPECT_EQ(config->getFeatureVisibilityLevel(), KYR::KYR_VISIBILITY_BEGINNER);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(window.findChild<QAction*>("actionUserLevelBeginner")->icon().isNull());
    EXPECT_TRUE(window.findChild<QAction*>("actionUserLevelGuru")->icon().isNull());
}

TEST(MainWindow, ToolBarHoldsTheActionsInOrderWithAboutAtTheEnd)
{
    WorkFolder work;
    QLVMainWindow window;
    window.show();
    QStringList visible;
    for (QAction* action : window.findChild<QToolBar*>("toolBar")->actions()) {
        // Separators, hidden actions and actions without an object name are skipped; disabled ones
        // stay in, which is why actionStart_grabbing is expected although no device is open.
        if (!action->isSeparator() && action->isVisible() && !action->objectName().isEmpty()) {
            visible << action->objectName();
        }
    }
    EXPECT_EQ(visible, (QStringList{"actionDiscovery", "actionReset_Camera", "actionStart_grabbing",
                                    "actionAbort_grabbing", "actionSnap", "actionLoad_Image", "actionSaveImage",
                                    "actionAbout"}));
}

TEST(MainWindow, EveryConfigurationChangeAppliesTheFeatureCachingSwitch)
{
    WorkFolder work;
    QLVMainWindow window;
    auto config = window.getConfigDataPtr();
    bool disabled = false;
    // Each step is a change, whatever the configuration file held at start.
    const bool atStart = config->isXMLCachingEnabled();
    // The SDK's flag is the inverse of the setting. With caching enabled at start (atStart true),
    // this step sets it to false and the SDK must report disabled as true, equal to atStart;
    // restoring it must report false.
    config->setXMLCachingEnabled(!atStart);
    ASSERT_EQ(KYR::kyrIsFeatureCachingDisabled(&disabled), KYR::KYR_SUCCESS);
    EXPECT_EQ(disabled, atStart);
    config->setXMLCachingEnabled(atStart);
    KYR::kyrIsFeatureCachingDisabled(&disabled);
    EXPECT_EQ(disabled, !atStart);
    // Leaves caching enabled whatever atStart was, so the final expectation is a fixed false.
    config->setXMLCachingEnabled(true);
    // Another setting re-applies the switch as it stands.
    KYR::kyrSetFeatureCachingDisabled(true);
    // Picks a level other than the current one, Guru when it is Expert and Expert otherwise,
    // because setting the same value might not count as a change. The SDK flag was just set
    // against the configuration, so only a re-applied switch can bring it back to false.
    config->setFeatureVisibilityLevel(config->getFeatureVisibilityLevel() == KYR::KYR_VISIBILITY_EXPERT
                                          ? KYR::KYR_VISIBILITY_GURU
                                          : KYR::KYR_VISIBILITY_EXPERT);
    KYR::kyrIsFeatureCachingDisabled(&disabled);
    EXPECT_FALSE(disabled);
}

TEST(MainWindow, LastModifiedFileIsTheNewestMatchOfSuffixAndName)
{
    QTemporaryDir dir;
    // Creates a one-byte file whose modification time lies secondsAgo in the past and returns its
    // path.
    auto touch = [&dir](const QString& name, int secondsAgo) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        // Writes the buffered byte out before the time is set; otherwise the write on closing
        // would replace that time with the present.
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
        return path;
    };
    touch("ref_old.dsnu", 300);
    const QString newest = touch("REF_new.dsnu", 10);
    touch("ref_newer.prnu", 1);
    touch("ref_newest.dsnu.bak", 0);
    // A folder with a matching name and suffix, which must not be returned although it is newer
    // than both matching files.
    QDir(dir.path()).mkdir("ref_folder.dsnu");

    // REF_new.dsnu, 10 seconds old, beats ref_old.dsnu at 300, and its capitals show that the name
    // is matched without regard to case. The younger .prnu and .bak files fail on the suffix.
    EXPECT_EQ(QLVMainWindow::GetLastModifiedFile(dir.path(), "dsnu", "ref"), newest);
    // The name part may stand anywhere in the file name, not just at its start.
    EXPECT_EQ(QLVMainWindow::GetLastModifiedFile(dir.path(), "dsnu", "old"), dir.filePath("ref_old.dsnu"));
    EXPECT_TRUE(QLVMainWindow::GetLastModifiedFile(dir.path(), "tif", "ref").isEmpty());
}

TEST(MainWindow, DeviceFactoryMakesCamerasOnly)
{
    WorkFolder work;
    auto config = std::make_shared<ConfigData>();
    KYR::kyrDeviceInfo info{};
    auto camera = QLV::DeviceFactory::makeDevice(0, info, config, nullptr);
    // The cast also yields null for a null device, so this one check covers both the creation and
    // the type.
    EXPECT_NE(dynamic_cast<CameraQt*>(camera.get()), nullptr);
    EXPECT_EQ(QLV::DeviceFactory::makeDevice(1, info, config, nullptr), nullptr);
    EXPECT_EQ(QLV::DeviceFactory::makeDevice(7, info, config, nullptr), nullptr);
}
