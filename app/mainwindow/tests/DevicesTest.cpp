// The main window's device handling on simulated cameras: discovery and
// disconnect, a failed open, several devices, acquisition control, device
// commands, heartbeat and status.
#include "MainWindowTestSupport.h"

#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "dialogs/cameraoptions.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeWidget.h"
#include "pluginhost/DevicePluginHosts.h"
#include "pluginhost/PluginHost.h"

#include "kyrDiscovery.h"
#include "pluginhost/ApplicationInterface.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTreeView>
#include <QTest>

#include <functional>

using namespace mwtest;

namespace {

QTabWidget* trees(QLVMainWindow& window)
{
    return window.findChild<QTabWidget*>("featureTreeTabWidget");
}

// Looks the action up by its object name. An unknown name gives null, which the callers use
// unchecked, so the names here must match those in the main window.
QAction* action(QLVMainWindow& window, const char* name)
{
    return window.findChild<QAction*>(name);
}

} // namespace

// Uses one action for both directions: with a device open, "Discovery" disconnects everything, and
// only the next trigger searches again.
TEST(Devices, DiscoveryWithADeviceOpenDisconnectsEverythingAndTheNextOneDiscovers)
{
    Rig rig;
    QLVMainWindow window;
    window.show();
    ASSERT_TRUE(openThroughDiscovery(window));
    ASSERT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
    // Kept to compare addresses: the disconnect must leave this dialog in place but hidden, and
    // the next discovery must make another.
    DiscoveryDlg* first = window.discoveryDialog();
    ASSERT_TRUE(waitFor([&] { return action(window, "actionStart_grabbing")->isEnabled(); }));

    action(window, "actionDiscovery")->trigger();
    // Checked without waiting, so the devices, tabs and streams must be gone by the time trigger()
    // returns. Only the state of the controls may follow later.
    EXPECT_TRUE(window.deviceManager().getDevicesMap().empty());
    EXPECT_EQ(trees(window)->count(), 0);
    EXPECT_EQ(window.findChild<QListWidget*>("streamsListWidget")->count(), 0);
    EXPECT_EQ(window.discoveryDialog(), first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(action(window, "actionDiscovery")->text(), "Discovery");
    // The device controls follow once the last device has gone.
    ASSERT_TRUE(waitFor([&] { return !action(window, "actionStart_grabbing")->isEnabled(); }));
    EXPECT_FALSE(window.findChild<QWidget*>("dwFeatureParametersContents")->isEnabled());

    // The SDK was reset and discovers again.
    ASSERT_TRUE(openThroughDiscovery(window));
    EXPECT_NE(window.discoveryDialog(), first);
    EXPECT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
}

TEST(Devices, AFailedOpenLeavesNoDeviceTabsOrStreamsAndLogsTheReason)
{
    // The simulated access status makes the camera refuse exclusive access while discovery still
    // finds it.
    Rig rig(simConfig(1, ",\"accessStatus\":4"));
    QLVMainWindow window;
    window.show();
    // Discover with the dialog, then ask for the busy camera with full access.
    window.findChild<QAction*>("actionDiscovery")->trigger();
    DiscoveryDlg* dialog = window.discoveryDialog();
    ASSERT_NE(dialog, nullptr);
    KYR::kyrDeviceInfo info{};
    // Both waits are needed: openDevice() below takes the info filled in here, and the dialog must
    // have its button enabled again before it is hidden.
    ASSERT_TRUE(waitFor([&] { return KYR::kyrGetDeviceInfo(0, &info) == KYR::KYR_SUCCESS; }));
    ASSERT_TRUE(waitFor([&] { return dialog->discoveryButton->isEnabled(); }));
    dialog->hide();

    // Called directly, not through the dialog. The checks follow at once, so a failed open has to
    // clean up before it returns.
    window.openDevice(0, info, KYR::KYR_ACCESS_EXCLUSIVE, 1000);
    EXPECT_TRUE(window.deviceManager().getDevicesMap().empty());
    EXPECT_EQ(trees(window)->count(), 0);
    EXPECT_EQ(window.findChild<QListWidget*>("streamsListWidget")->count(), 0);
    EXPECT_EQ(action(window, "actionDiscovery")->text(), "Discovery");
    char description[512] = {};
    // The expected reason comes from the SDK, so the test follows its wording instead of repeating
    // it.
    KYR::kyrGetErrorDescription(KYR::KYR_ERR_RESOURCE_IN_USE, description, sizeof(description));
    EXPECT_TRUE(messageLog(window).contains("Failed to open the device: " + QString::fromUtf8(description)))
        << messageLog(window).toStdString();
}

TEST(Devices, TwoDevicesGetTheirOwnTabsStreamsAndStartInIdOrder)
{
    Rig rig(simConfig(2));
    QLVMainWindow window;
    window.show();
    ASSERT_TRUE(openThroughDiscovery(window, serialOf(0)));
    // Hidden with one device and shown with two, as checked again after the second open.
    EXPECT_FALSE(action(window, "actionSync")->isVisible());
    ASSERT_TRUE(openThroughDiscovery(window, serialOf(1)));
    ASSERT_EQ(window.deviceManager().getDevicesMap().size(), 2u);
    EXPECT_TRUE(action(window, "actionSync")->isVisible());
    EXPECT_GE(trees(window)->count(), 8);
    EXPECT_EQ(window.findChild<QListWidget*>("streamsListWidget")->count(), 2);
    ASSERT_TRUE(waitFor([&] { return action(window, "actionStart_grabbing")->isEnabled(); }));

    std::vector<QString> started;
    for (const auto& entry : window.deviceManager().getDevicesMap()) {
        QLV::IDevice* device = entry.second.get();
        // `device` is captured by value because the loop variable ends with each pass. `started`
        // is shared by reference, so both devices write to one list in the order they begin to
        // grab.
        QObject::connect(device, &QLV::IDevice::onGrabStateChange, &window, [&started, device](bool grabbing) {
            if (grabbing) {
                started.push_back(QString::fromUtf8(device->getDeviceInfo().serialNumber));
            }
        });
    }
    action(window, "actionStart_grabbing")->trigger();
    // Fatal, because the two lines below index the list.
    ASSERT_TRUE(waitFor([&] { return started.size() == 2; }));
    EXPECT_EQ(started[0].toStdString(), serialOf(0));
    EXPECT_EQ(started[1].toStdString(), serialOf(1));
    EXPECT_TRUE(action(window, "actionAbort_grabbing")->isEnabled());

    action(window, "actionStop_grabbing")->trigger();
    // Stopping may take a while, so this waits until neither device is running before it looks at
    // the actions.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& entry : window.deviceManager().getDevicesMap()) {
            if (entry.second->acquisitionRunning()) {
                return false;
            }
        }
        return true;
    }));
    // Start and stop take turns: one is shown while the other is hidden.
    EXPECT_TRUE(action(window, "actionStart_grabbing")->isVisible());
    EXPECT_FALSE(action(window, "actionStop_grabbing")->isVisible());
}

TEST(Devices, SnapTellsThePanelsFirstAndTakesOneFrame)
{
    Rig rig;
    QLVMainWindow window;
    window.show();
    ASSERT_TRUE(openThroughDiscovery(window));
    ASSERT_TRUE(waitFor([&] { return action(window, "actionSnap")->isEnabled(); }));
    QLV::IDevice* device = window.deviceManager().getCurrentDevice();
    ASSERT_NE(device, nullptr);

    // The spy must exist before the trigger, or the signal would be missed.
    QSignalSpy state(&window, &QLVMainWindow::acquisitionStateChanged);
    action(window, "actionSnap")->trigger();
    // No wait comes before this: the window has to announce the acquisition before trigger()
    // returns. Fatal, because the next line reads the first signal's argument.
    ASSERT_EQ(state.count(), 1);
    EXPECT_TRUE(state.at(0).at(0).toBool());
    // Nothing here stops the acquisition; it has to end by itself after the frame.
    EXPECT_TRUE(waitFor([&] { return !device->acquisitionRunning(); }));
    EXPECT_TRUE(action(window, "actionStart_grabbing")->isEnabled());
}

TEST(Devices, AbortDoesNothingWhileItsActionIsDisabled)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    ASSERT_TRUE(waitFor([&] { return action(window, "actionStart_grabbing")->isEnabled(); }));
    EXPECT_FALSE(action(window, "actionAbort_grabbing")->isEnabled());
    // Called directly because a disabled QAction does not emit triggered(), so a trigger would
    // never reach the method.
    window.abortAcquisition();
    EXPECT_FALSE(window.deviceManager().getCurrentDevice()->acquisitionRunning());
}

TEST(Devices, DeviceCommandsAreKeptPerDeviceAndUnknownOnesRefused)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    QLV::IDevice* device = window.deviceManager().getCurrentDevice();
    // Type 2 stands for an unknown command. Creating and looking up both answer null for it, as
    // they do for a null device, so callers have to check the result.
    EXPECT_EQ(window.createDeviceCommand(device, 2), nullptr);
    EXPECT_EQ(window.createDeviceCommand(nullptr, QLV::ICommand::FRAMEBURST), nullptr);
    EXPECT_EQ(window.getDeviceCommand(nullptr, QLV::ICommand::FRAMEBURST), nullptr);
    EXPECT_EQ(window.getDeviceCommand(device, 2), nullptr);

    QLV::ICommand* first = window.createDeviceCommand(device, QLV::ICommand::FRAMEBURST);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.getDeviceCommand(device, QLV::ICommand::FRAMEBURST), first);
    QLV::ICommand* second = window.createDeviceCommand(device, QLV::ICommand::FRAMEBURST);
    // Creating the same type again for a device makes the lookup answer with the newer command;
    // `first` is not used after this.
    EXPECT_EQ(window.getDeviceCommand(device, QLV::ICommand::FRAMEBURST), second);

    // The commands go with the devices.
    window.closeAllDevices();
    EXPECT_TRUE(window.deviceManager().getDevicesMap().empty());
}

TEST(Devices, StatusLabelShowsTheWorstStatus)
{
    Rig rig;
    QLVMainWindow window;
    QLabel* label = window.deviceStatusLabel();
    ASSERT_NE(label, nullptr);
    // The order of severity is error, then unknown, then OK, and the worst one present picks the
    // picture: OK with unknown gives grey, unknown with error gives red.
    struct Case {
        std::vector<DeviceStatus> statuses;
        QString picture;
    } cases[] = {
        {{DEVICE_STATUS_OK, DEVICE_STATUS_UNKNOWN}, ":/dev_status_grey.xpm"},
        {{DEVICE_STATUS_OK, DEVICE_STATUS_ERROR}, ":/dev_status_red.xpm"},
        {{DEVICE_STATUS_UNKNOWN, DEVICE_STATUS_ERROR}, ":/dev_status_red.xpm"},
        {{DEVICE_STATUS_OK}, ":/dev_status_green.xpm"},
    };
    for (const Case& c : cases) {
        window.updateDeviceStatusLabels(c.statuses, "text");
        // The label carries the name of its picture as a property, since a pixmap cannot be
        // compared with a resource path.
        EXPECT_EQ(label->property("statusPicture").toString(), c.picture);
        EXPECT_EQ(label->toolTip(), "text");
        // The window has not been shown, so isVisible() would be false whatever the label's own
        // state; isHidden() tells that state alone.
        EXPECT_FALSE(label->isHidden());
    }
    // With no device there is no status: the label hides, and the text passed along must not
    // become its tooltip.
    window.updateDeviceStatusLabels({}, "ignored");
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(label->toolTip().isEmpty());

    // The simulated camera reports "DEV_STATUS_OK".
    ASSERT_TRUE(openThroughDiscovery(window));
    // Called directly, so the result does not depend on when the status timer fires.
    window.checkDeviceStatus();
    EXPECT_EQ(label->property("statusPicture").toString(), ":/dev_status_green.xpm");
    EXPECT_EQ(label->toolTip(), QString("The status of VLS-Test - %1 is OK.").arg(serialOf(0).c_str()));
    EXPECT_TRUE(window.statusTimer()->isActive());
}

TEST(Devices, FourMissedHeartbeatsInARowDisconnectEveryDevice)
{
    Rig rig;
    QLVMainWindow window;
    // Set before the device opens, so its heartbeat check runs with these short periods from the
    // start.
    window.setHeartbeatPeriods(40, 150);
    ASSERT_TRUE(openThroughDiscovery(window));
    QSignalSpy beats(&window, &QLVMainWindow::heartbeatSent);
    // At least two answered beats come first, so the misses counted later can only come from the
    // link going down.
    ASSERT_TRUE(waitFor([&] { return beats.count() >= 2; }));
    for (const auto& beat : beats) {
        EXPECT_TRUE(beat.at(0).toBool());
    }

    ASSERT_TRUE(setLinkDown(serialOf(0), true));
    // Three misses in a row are logged as retries, and the fourth empties the device map.
    ASSERT_TRUE(waitFor([&] { return window.deviceManager().getDevicesMap().empty(); }));
    const QString log = messageLog(window);
    for (int miss = 1; miss <= 3; ++miss) {
        EXPECT_TRUE(log.contains(QString("Device is disconnected! Retry connection ... %1").arg(miss)));
    }
    EXPECT_TRUE(log.contains("Unable to connect to the device. Aborting ..."));
    // indexOf() gives -1 for a missing text, which would pass this comparison; the contains()
    // checks above rule that out.
    EXPECT_LT(log.indexOf("Retry connection ... 3"), log.indexOf("Unable to connect to the device. Aborting ..."));
    // Brings the simulated link up again, so that it does not stay down after the test.
    setLinkDown(serialOf(0), false);
}

TEST(Devices, AYarroCameraGetsNoHeartbeatAndAnUnknownStatus)
{
    Rig rig(simConfig(1, "", "VLS-Yarro-2K"));
    QLVMainWindow window;
    window.setHeartbeatPeriods(40, 100);
    QSignalSpy beats(&window, &QLVMainWindow::heartbeatSent);
    ASSERT_TRUE(openThroughDiscovery(window));
    // The absence of a beat cannot be waited for, so a fixed time has to pass: 400 ms is ten times
    // the first period and four times the second.
    QTest::qWait(400);
    EXPECT_EQ(beats.count(), 0);
    window.checkDeviceStatus();
    // Grey is the picture of an unknown status, though the device is open.
    EXPECT_EQ(window.deviceStatusLabel()->property("statusPicture").toString(), ":/dev_status_grey.xpm");
}

TEST(Devices, RefreshWithoutATreeOnlyWarns)
{
    Rig rig;
    QLVMainWindow window;
    // No device has been opened, so there is no tree; the call has to return with a warning
    // instead of using a null tree.
    window.onFTRefreshClicked();
    EXPECT_TRUE(messageLog(window).contains("[WARNING]: Tree Widget is not present to refresh features."));
}

// A feature the camera does not cache ("LoadedUserSet") changes in the
// camera when a user set is loaded, and the camera tells nobody: the tree
// shows it as the camera reads it now after F5 (its action and its key) and
// after the refresh button.
TEST(Devices, RefreshAndF5ReadAFeatureThatIsNotCachedAgain)
{
    Rig rig;
    QLVMainWindow window;
    window.show();
    ASSERT_TRUE(openThroughDiscovery(window));
    ASSERT_TRUE(waitFor([&] { return window.findChild<QAction*>("actionRefresh_Feature_Tree")->isEnabled(); }));
    const KYR::kyrHandle camera = window.getCurrentCameraHandle();
    // Gives the text the tree shows now: it finds the row by feature name at any depth and reads
    // column 1, the value. The model is fetched anew on each call, so the lambda holds no pointer
    // across a refresh. Without a tree or a matching row it returns an empty string, which no step
    // expects.
    const auto shown = [&window] {
        FeatureTreeWidget* tree = window.getCurrentFeatureTreeTabWidget();
        const QAbstractItemModel* model = tree != nullptr ? tree->view()->model() : nullptr;
        if (model == nullptr) {
            return QString();
        }
        const QModelIndexList found = model->match(model->index(0, 0), FeatureNameRole, "LoadedUserSet", 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QString() : found.first().sibling(found.first().row(), 1).data().toString();
    };
    ASSERT_EQ(shown(), "Default");

    // Each step loads a different user set, so a tree that kept the value of the step before would
    // fail. With the same set every time, a refresh that did nothing would pass from the second
    // step on.
    struct Step {
        const char* set;
        std::function<void()> refresh;
    };
    const Step steps[] = {
        {"UserSet1", [&window] { window.findChild<QAction*>("actionRefresh_Feature_Tree")->trigger(); }},
        {"UserSet2",
         [&window] {
             // Sends the key straight to the window, so keyboard focus plays no part.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
             QCoreApplication::sendEvent(&window, &press);
         }},
        {"UserSet3", [&window] { window.findChild<QPushButton*>("refreshFeatureTree_btn")->click(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.set);
        {
            // The load as the tree runs it, with its result boxes answered.
            BoxCloser boxes;
            // Only the selector is written through the SDK; the load itself goes through the
            // tree's button below.
            ASSERT_EQ(KYR::kyrSetFeatureEnum(camera, "UserSetSelector", step.set, KYR::KYR_REMOTE_DEVICE_MODULE),
                      KYR::KYR_SUCCESS);
            FeatureTreeWidget* tree = window.getCurrentFeatureTreeTabWidget();
            const QAbstractItemModel* model = tree->view()->model();
            const QModelIndexList load = model->match(model->index(0, 0), FeatureNameRole, "UserSetLoad", 1,
                                                      Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_FALSE(load.isEmpty());
            // A command feature has a button in its value column, set as an index widget, so it is
            // reached through the view and not through the model's data.
            auto* execute =
                qobject_cast<QPushButton*>(tree->view()->indexWidget(load.first().sibling(load.first().row(), 1)));
            ASSERT_NE(execute, nullptr);
            execute->click();
            // A load brings up two boxes. Both must have come and gone before the refresh, since
            // an open modal box would keep input from the window.
            ASSERT_TRUE(waitFor([&] { return boxes.texts.size() == 2 && QApplication::activeModalWidget() == nullptr; }))
                << boxes.texts.join(" / ").toStdString();
        }
        char read[64] = {};
        // Holds the buffer size on the way in.
        size_t length = sizeof(read);
        ASSERT_EQ(KYR::kyrGetFeatureString(camera, "LoadedUserSet", read, &length, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS);
        // Shows that the camera itself has changed, so a failure after the refresh lies with the
        // tree and not with the load.
        ASSERT_STREQ(read, step.set);
        step.refresh();
        EXPECT_TRUE(waitFor([&] { return shown() == step.set; }, 5000)) << shown().toStdString();
    }
}

TEST(Devices, SwitchingTreeTabsMovesTheSearchFieldAndExpandButton)
{
    Rig rig;
    QLVMainWindow window;
    window.show();
    ASSERT_TRUE(openThroughDiscovery(window));
    QTabWidget* tabs = trees(window);
    ASSERT_GE(tabs->count(), 2);
    auto* first = qobject_cast<FeatureTreeWidget*>(tabs->widget(0));
    auto* second = qobject_cast<FeatureTreeWidget*>(tabs->widget(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first tab's name starts with the handle of the current camera.
    EXPECT_EQ(first->objectName(), QString::number(window.getCurrentCameraHandle()) + "_treeView");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(window.getCurrentFeatureTreeTabWidget(), second);

    auto* button = window.findChild<QPushButton*>("collapseFeatureTree_btn");
    // The signals are emitted by hand, so no tree has to be expanded. The tooltip names what the
    // next click does: an expanded tree gives "Collapse All".
    emit second->treeViewExpansionChanged(true);
    EXPECT_EQ(button->toolTip(), "Collapse All");
    // The first tree is not in the current tab, so its signal must leave the button alone; the
    // same signal from the second tree changes it below.
    emit first->treeViewExpansionChanged(false);
    EXPECT_EQ(button->toolTip(), "Collapse All");
    emit second->treeViewExpansionChanged(false);
    EXPECT_EQ(button->toolTip(), "Expand All");

    window.removeAllFeatureTreeTabs();
    EXPECT_EQ(tabs->count(), 0);
}

TEST(Devices, OpeningAnOpenDeviceAgainKeepsIt)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    const unsigned long id = window.getDeviceId();
    QLV::IDevice* device = window.deviceManager().getDevice(id);
    // Taken before the second open, because the number of tabs depends on the camera.
    const int tabs = trees(window)->count();
    // Repeats the open with the id and info of the device that is already there.
    window.openDevice(static_cast<int>(id), device->getDeviceInfo(), KYR::KYR_ACCESS_EXCLUSIVE, 1000);
    // The same address means the device was kept, not closed and made again, so pointers held
    // elsewhere stay valid.
    EXPECT_EQ(window.deviceManager().getDevice(id), device);
    // The qualified call asks the SDK's camera class itself whether it is open.
    EXPECT_TRUE(device->KYR::Camera::isOpen());
    EXPECT_EQ(trees(window)->count(), tabs);
    EXPECT_TRUE(messageLog(window).contains(QString("The device #%1 is open already.").arg(id)));
}

TEST(Devices, AfterAFailedOpenTheNextOpenOfThatDeviceGetsItsPluginsAndOneFilterCheckBox)
{
    // The camera refuses exclusive access but grants read-only, so one device can fail to open and
    // then succeed under the same id.
    Rig rig(simConfig(1, ",\"accessStatus\":4"));
    QLVMainWindow window;
    window.getConfigDataPtr()->setLoadPluginsEnabled(true);
    window.findChild<QAction*>("actionDiscovery")->trigger();
    DiscoveryDlg* dialog = window.discoveryDialog();
    KYR::kyrDeviceInfo info{};
    ASSERT_TRUE(waitFor([&] { return KYR::kyrGetDeviceInfo(0, &info) == KYR::KYR_SUCCESS; }));
    ASSERT_TRUE(waitFor([&] { return dialog->discoveryButton->isEnabled(); }));
    dialog->hide();

    window.openDevice(0, info, KYR::KYR_ACCESS_EXCLUSIVE, 1000);
    ASSERT_TRUE(window.deviceManager().getDevicesMap().empty());
    // The failed open must not leave a plug-in host under id 0, because the next open uses that id
    // again.
    EXPECT_EQ(window.pluginHosts()->host(0), nullptr);

    window.openDevice(0, info, KYR::KYR_ACCESS_READONLY, 1000);
    ASSERT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
    ASSERT_NE(window.pluginHosts()->host(0), nullptr);
    // With plug-in files built, the new device's plug-ins made their tabs.
    if (!QDir(window.getApplication()->getApplicationPluginsDir()).entryList({"*.so"}).isEmpty()) {
        QTabWidget* plugins = window.pluginHosts()->existingDeviceTabWidget(0);
        ASSERT_NE(plugins, nullptr);
        EXPECT_GT(plugins->count(), 0);
    }

    // Closing and opening again leaves one filter-driver check box.
    window.disconnectAllDevices();
    // The condition is never true, so this just runs the event loop for 100 ms and lets deferred
    // deletions finish before the device opens again.
    waitFor([] { return false; }, 100);
    window.openDevice(0, info, KYR::KYR_ACCESS_READONLY, 1000);
    ASSERT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
    int boxes = 0;
    // Counts every match because findChild() would stop at the first. The name holds the serial
    // number, so a box left over from the earlier open would bring the count to 2.
    for (QCheckBox* box : window.findChild<QWidget*>("filterDriversTab")->findChildren<QCheckBox*>()) {
        boxes += box->objectName() == QString("filterCheckBox-%1").arg(serialOf(0).c_str()) ? 1 : 0;
    }
    EXPECT_EQ(boxes, 1);
}

TEST(Devices, CameraInfoInTheTitle)
{
    Rig rig;
    QLVMainWindow window;
    window.show();
    ASSERT_TRUE(openThroughDiscovery(window));
    const KYR::kyrHandle handle = window.getCurrentCameraHandle();
    window.showCamInfoInTitle(handle);
    const QString title = window.windowTitle();
    EXPECT_TRUE(title.startsWith("Qualvex (QLV) - " + QLVMainWindow::getVersion() + " ")) << title.toStdString();
    EXPECT_TRUE(title.contains(QString("(%1) ").arg(serialOf(0).c_str()))) << title.toStdString();
    // No camera is open under this handle, so the title must stay as it was.
    window.showCamInfoInTitle(255);
    EXPECT_EQ(window.windowTitle(), title);
}

// What a user meets on the camera of the plug-in family: Open with all its
// plug-in tabs, two grabs and the Options dialog read and write the camera's
// features, none of which is missing; the camera page shows the camera's
// heartbeat timeout and "Set" writes it.
TEST(Devices, OpenGrabsAndTheOptionsFindEveryFeatureTheyUse)
{
    Rig rig("{\"interfaces\":[{\"id\":\"IF0\",\"devices\":[{\"vendor\":\"Velmarinth\",\"model\":\"VLS-4K-Mono\","
            "\"serial\":\"41234-1\"}]}]}");
    QLVMainWindow window;
    window.show();
    // Lives to the end of the test, so it answers any message box on the way and keeps its text;
    // the list must still be empty after "Set".
    BoxCloser boxes;
    ASSERT_TRUE(openThroughDiscovery(window, "41234-1"));
    ASSERT_TRUE(waitFor([&] { return action(window, "actionStart_grabbing")->isEnabled(); }));
    ASSERT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
    const unsigned long id = window.deviceManager().getDevicesMap().begin()->first;
    // The plug-ins may finish loading after the device has opened. Waiting for all fourteen makes
    // sure that their use of features is covered by the log check at the end.
    ASSERT_TRUE(waitFor([&] {
        PluginHost* host = window.pluginHosts()->host(id);
        return host != nullptr && host->loader().getPlugins().size() == 14;
    }));
    QLV::IDevice* device = window.deviceManager().getDevice(id);
    // Grabs twice, so anything the first grab leaves behind has to let the second one start.
    for (int grab = 0; grab < 2; ++grab) {
        action(window, "actionStart_grabbing")->trigger();
        ASSERT_TRUE(waitFor([&] { return action(window, "actionStop_grabbing")->isEnabled(); }));
        // Stopped on the device and not through the window's action, so the window has to notice
        // the end by itself and enable start again.
        device->stopAcquisition();
        ASSERT_TRUE(waitFor([&] { return action(window, "actionStart_grabbing")->isEnabled(); }));
    }
    action(window, "actionOptions")->trigger();
    // Found right after the trigger, so the Options dialog must not block the caller while it is
    // open.
    auto* page = window.findChild<CameraOptions*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cc_heartbeat_rateEdit->text(), "3000");
    page->cc_heartbeat_rateEdit->setText("10000");
    page->setChannelButton->click();
    int64_t timeout = 0;
    // Read back through the SDK and not from the page, which would show the typed text even if
    // nothing had been written.
    EXPECT_EQ(KYR::kyrGetFeatureInt(device->KYR::Camera::nativeHandle(), "GevHeartbeatTimeout", &timeout,
                                    KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    EXPECT_EQ(timeout, 10000);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
    const QString log = messageLog(window);
    // A feature that the window, a plug-in or the dialog asked for in vain would show up in the
    // message log with these words.
    EXPECT_FALSE(log.contains("was not found")) << log.toStdString();
}
