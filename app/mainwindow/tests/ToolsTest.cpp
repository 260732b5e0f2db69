// The main window's device tools, message log, services for plug-ins and
// options dialog, on the simulated camera.
#include "MainWindowTestSupport.h"

#include "mainwindow/Options.h"
#include "mainwindow/PasswordDialog.h"

#include "device/ConfigData.h"
#include "pluginhost/DevicePluginHosts.h"

#include "object/Exceptions.h"
#include "views/WaitDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace mwtest;

namespace {

// Register of the simulated camera that the tests read and write directly through readRegister and
// writeRegister, so they can compare the device's own value with what the window shows.
constexpr uint64_t kMaintenanceRegister = 0xA3E4;

// Answers the maintenance password dialog with `entry` (accepted), or
// cancels it for a null entry.
void answerPassword(const char* entry)
{
    // Has to be called before the code that opens the dialog: a modal dialog holds up its caller
    // until it is closed, so the answer must already be waiting.
    whenModal([entry](QWidget* widget) {
        // The cast gives null for any other modal widget, for example a message box, and the
        // handler then leaves that widget alone.
        auto* dialog = qobject_cast<PasswordDialog*>(widget);
        if (dialog == nullptr) {
            return;
        }
        if (entry == nullptr) {
            dialog->reject();
            return;
        }
        dialog->maintenancePW_lineEdit->setText(entry);
        dialog->accept();
    });
}

// Splits without dropping empty parts, so an empty text still counts as one entry and a trailing
// newline adds one. Size checks on the result have to allow for that.
QStringList logLines(QLVMainWindow& window)
{
    return messageLog(window).split('\n');
}

} // namespace

// Runs the maintenance mode through its states on one open camera: four refused entries, a
// cancelled dialog, a successful switch on, an attempt to switch off, and a register changed
// without the window's help. The steps build on each other, as each starts with the register value
// the previous one left.
TEST(Tools, MaintenanceModeAsksForAHexadecimalPasswordAndFollowsTheRegister)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    QLV::IDevice* device = window.deviceManager().getCurrentDevice();
    auto* entryAction = window.findChild<QAction*>("actionEnable_Maintenance_Mode");
    // The action is enabled some time after the camera has opened, so the test waits for it
    // instead of checking at once.
    ASSERT_TRUE(waitFor([&] { return entryAction->isEnabled(); }));
    EXPECT_EQ(entryAction->text(), "Enable Maintenance Mode");

    // One refused entry per row. The box is recorded as "title|text", and a row whose log is empty
    // skips the log check. "0x12" shows that the prefix is refused even though the digits are
    // hexadecimal, while "beef" has a valid format and fails only at the device.
    struct Case {
        const char* entry;
        QString box;
        QString log;
    } cases[] = {
        {"", "Error|Password is empty. Failed to enable Device Maintenance Mode!",
         "Password is empty. Failed to enable Device Maintenance Mode!"},
        {"0x12", "Wrong format of Password!|Passwort has to be hexadecimal!",
         "Wrong format of Maintenance Mode Password!. Passwort has to be hexadecimal!"},
        {"xyz", "Wrong format of Password!|Passwort has to be hexadecimal!", ""},
        // The device does not take this value: it keeps reading it back.
        {"beef", "Error|Unable to enable Device Maintenance Mode. Incorrect password", ""},
    };
    // Each pass has its own BoxCloser, so texts.first() belongs to the current entry and not to an
    // earlier one.
    for (const Case& c : cases) {
        BoxCloser boxes;
        answerPassword(c.entry);
        window.enableDisableMaintenanceMode(device);
        ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); }, 5000)) << c.entry;
        EXPECT_EQ(boxes.texts.first(), c.box) << c.entry;
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(messageLog(window).contains(c.log)) << c.entry;
        }
        EXPECT_EQ(entryAction->text(), "Enable Maintenance Mode");
        // The entry does not stay in the dialog.
        EXPECT_TRUE(window.passwordDialog()->getPW().isEmpty());
    }
    uint32_t value = 0;
    // Only "beef" got past the format check, so the register now holds that text read as base 16,
    // 0xBEEF. The value was written even though the mode stayed off.
    ASSERT_TRUE(readRegister(serialOf(0), kMaintenanceRegister, value));
    EXPECT_EQ(value, 0xBEEFu);

    // Cancelled: nothing is written.
    ASSERT_TRUE(writeRegister(serialOf(0), kMaintenanceRegister, 0));
    {
        // The register was set to 0 just before, because it still held 0xBEEF; reading 0
        // afterwards therefore shows that cancelling wrote nothing.
        BoxCloser boxes;
        answerPassword(nullptr);
        window.enableDisableMaintenanceMode(device);
        // The absence of a box can't be waited for as a condition, so the event loop runs for a
        // fixed 100 ms to give a late one the chance to appear.
        QTest::qWait(100);
        EXPECT_TRUE(boxes.texts.isEmpty());
        ASSERT_TRUE(readRegister(serialOf(0), kMaintenanceRegister, value));
        EXPECT_EQ(value, 0u);
    }

    // A value the device answers with 1 switches the mode on.
    {
        BoxCloser boxes;
        // "1" is read as hexadecimal 1, and since the register answers with 1, the box reports
        // success and the action's text turns to "Disable Maintenance Mode".
        answerPassword("1");
        window.enableDisableMaintenanceMode(device);
        ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); }, 5000));
        EXPECT_EQ(boxes.texts.first(), "Information|Maintenance mode is Enabled!");
        EXPECT_EQ(entryAction->text(), "Disable Maintenance Mode");
    }
    // Switching off asks for no password; a device that stays on shows nothing.
    {
        BoxCloser boxes;
        // No answerPassword call comes before this one, because the path for switching off is
        // expected to open no password dialog.
        window.enableDisableMaintenanceMode(device);
        QTest::qWait(100);
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(entryAction->text(), "Disable Maintenance Mode");
    }
    // The entry's text follows the register when the device's controls are set.
    ASSERT_TRUE(writeRegister(serialOf(0), kMaintenanceRegister, 0));
    // The register was cleared directly on the device, so the action still carries its old text
    // until this call brings it in line with the register.
    window.initEnableMaintenanceModeEntry(device, true);
    EXPECT_EQ(entryAction->text(), "Enable Maintenance Mode");
}

// Compares two producers, each in its own block so that the first rig and window are gone before
// the second are built. Within a block the window is declared after the rig; locals are destroyed
// in reverse order, so the window goes first while the rig still exists.
TEST(Tools, FilterDriverCheckBoxIsShownOnlyOnTheSensorToImageProducer)
{
    {
        Rig rig;
        QLVMainWindow window;
        ASSERT_TRUE(openThroughDiscovery(window));
        QCheckBox* box = window.getDeviceFilterDriverCB(window.deviceManager().getCurrentDevice());
        // On other producers the check box exists but is hidden, so the lookup must still return
        // it.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), QString("filterCheckBox-%1").arg(serialOf(0).c_str()));
        // isHidden() reports the box's own hidden flag. isVisible() would not do here, since it
        // also depends on the parent window being shown, and this test never calls show().
        EXPECT_TRUE(box->isHidden());
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(box->text(), "Use Filter Driver");
        EXPECT_EQ(window.getDeviceOfCBFilterDriver(box), window.deviceManager().getCurrentDevice());
    }
    {
        Rig rig(simConfig(1, "", "VLS-Test", "gevtls2i.cti"));
        BoxCloser boxes;
        QLVMainWindow window;
        ASSERT_TRUE(openThroughDiscovery(window));
        QCheckBox* box = window.getDeviceFilterDriverCB(window.deviceManager().getCurrentDevice());
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isHidden());
        // The check box shows the driver's real state after the switch.
        bool enabled = false;
        // The expected state is asked from the device, not fixed, so the test doesn't depend on
        // whether the driver is active on the machine. If the query throws, enabled keeps its
        // false and the box is expected to be unchecked.
        try {
            enabled = window.deviceManager().getCurrentDevice()->isFilterDriverEnabled();
        } catch (const std::exception&) {
        }
        EXPECT_EQ(box->isChecked(), enabled);
    }
}

// Follows one editor through a second open request, the closing of its device and a fresh start on
// a reopened camera.
TEST(Tools, OnlyOneRegisterEditorAtATimeAndClosingADeviceClosesIt)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    window.open_register_edit();
    // QPointer turns null when the object is destroyed, which lets the test tell a deleted editor
    // from one that is merely hidden. The reinterpret_cast does not adjust the address, so the
    // QDialog part has to lie at the start of the editor object.
    QPointer<QDialog> editor(reinterpret_cast<QDialog*>(window.registerEditor()));
    ASSERT_TRUE(editor);
    window.open_register_edit();
    EXPECT_EQ(reinterpret_cast<QDialog*>(window.registerEditor()), editor.data());

    window.disconnectAllDevices();
    // Waiting keeps the event loop running, so an editor whose deletion is deferred still counts
    // as closed within the 5 seconds.
    ASSERT_TRUE(waitFor([&] { return editor.isNull(); }, 5000));
    // A new editor can be opened afterwards.
    ASSERT_TRUE(openThroughDiscovery(window));
    window.open_register_edit();
    EXPECT_NE(window.registerEditor(), nullptr);
}

TEST(Tools, FlatFieldWithAnUnknownTypeShowsNothingAndKeepsTheListeners)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    BoxCloser boxes;
    // Type 3 stands for the unknown type. The call has to return without any dialog, as nothing in
    // this test is set up to answer one.
    window.createFlatFieldReference(3);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Tools, MissingRealTimeConfiguratorIsOnlyLogged)
{
    Rig rig;
    QLVMainWindow window;
    window.openKitharaConfigurator();
    // No camera is opened, as the configurator is looked up without one. The expected text is
    // built from the directory of the running program, so the test works from any build folder as
    // long as KitharaConfigurator.exe is not in it.
    EXPECT_TRUE(messageLog(window).contains(
        QString("[Error]: Kithara Configurator Application(KitharaConfigurator.exe) is not found in the installed "
                "location(%1).")
            .arg(QCoreApplication::applicationDirPath())));
}

TEST(Tools, ResetAnsweredNoKeepsEverything)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    // The answer is set up before resetCamera() because the question is modal. Only a message box
    // is answered; another modal widget would be left open.
    whenModal([](QWidget* widget) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            box->button(QMessageBox::No)->click();
        }
    });
    // The number of plug-in hosts is taken before the reset instead of being fixed, since it
    // depends on whether plug-in loading is enabled.
    const size_t hosts = window.pluginHosts()->deviceIds().size();
    window.resetCamera();
    EXPECT_EQ(window.pluginHosts()->deviceIds().size(), hosts);
    EXPECT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
}

// Answers the question with Yes and then follows the reset to its end: first the reconnect signal,
// then the disappearance of the wait dialog, and only then the check of the plug-in hosts.
TEST(Tools, ResetRestartsTheDevicesAndLoadsThePluginsAgain)
{
    Rig rig;
    QLVMainWindow window;
    window.setResetSettleTime(200);
    ASSERT_TRUE(openThroughDiscovery(window));
    whenModal([](QWidget* widget) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    // The spy must exist before resetCamera(), otherwise a signal emitted during that call would
    // not be counted.
    QSignalSpy reconnected(&window, &QLVMainWindow::onResetReconnectDevice);
    window.resetCamera();
    ASSERT_TRUE(waitFor([&] { return reconnected.count() == 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return window.findChild<WaitDialog*>("resetWaitDialog") == nullptr; }, 10000));
    // One camera is open, so one host is expected if the configuration enables plug-ins and none
    // if it does not.
    EXPECT_EQ(window.pluginHosts()->deviceIds().size(), window.getConfigDataPtr()->isLoadPluginsEnabled() ? 1u : 0u);
}

TEST(Tools, FeatureListIsWrittenByName)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    // Guru level also admits Beginner and Expert features, so a visibility filter can't be the
    // reason why a name is absent from the list.
    window.getConfigDataPtr()->setFeatureVisibilityLevel(KYR::KYR_VISIBILITY_GURU);
    const QString path = rig.workPath() + "/features.txt";
    window.saveFeaturesToTXT(window.deviceManager().getCurrentDevice(), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is split into whole lines, so contains() compares complete names: "WidthMax" alone
    // would not satisfy the check for "Width".
    const QStringList names = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(names.contains("Width"));
    EXPECT_FALSE(names.contains("DeviceControl")); // categories are not features
    // The directories in this path are not created by the test, so the file can't be opened; the
    // failure is expected as a line in the message log.
    window.saveFeaturesToTXT(window.deviceManager().getCurrentDevice(), rig.workPath() + "/no/such/dir/f.txt");
    EXPECT_TRUE(messageLog(window).contains("[ERROR] - Couldn't create the file"));
}

// Opens a camera on the recording producer, closes it and opens it again, to show that the dock
// outlives the connection and is reused.
TEST(Tools, RecordingDockBelongsToDevicesOnTheRecordingProducerAndComesBackOnReopen)
{
    Rig rig(simConfig(1, ",\"streams\":4", "VLS-Test", "selvane_producer.cti"));
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    QDockWidget* dock = window.findSelvaneDockWidget(window.deviceManager().getCurrentDevice());
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->objectName().startsWith("SelvaneConfigurationDW"));
    EXPECT_EQ(dock->windowTitle(), "Selvane Configuration");
    // The name is kept from the first session, so that the search after reopening finds docks left
    // over from it as well as new ones.
    const QString name = dock->objectName();

    window.disconnectAllDevices();
    ASSERT_TRUE(openThroughDiscovery(window));
    QList<QDockWidget*> docks;
    // Collects every dock with that name, because a single findChild() would hide a duplicate
    // created by the second opening.
    for (QDockWidget* candidate : window.findChildren<QDockWidget*>()) {
        if (candidate->objectName() == name) {
            docks << candidate;
        }
    }
    EXPECT_EQ(docks.size(), 1);
    // The same address as before means the old dock was taken up again; the next check makes sure
    // it has its content back too.
    EXPECT_EQ(window.findSelvaneDockWidget(window.deviceManager().getCurrentDevice()), dock);
    EXPECT_NE(dock->widget(), nullptr);
}

TEST(Tools, NoRecordingDockOnOtherProducers)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    EXPECT_EQ(window.findSelvaneDockWidget(window.deviceManager().getCurrentDevice()), nullptr);
}

// ---------------------------------------------------------------- message log

TEST(MessageLog, WorkerLinesFollowTheGuiLinesWrittenBeforeTheyAreDelivered)
{
    // Writes "first" and "second" from the GUI thread with a worker's line in between. The
    // expected order is first, second, from worker.
    Rig rig;
    QLVMainWindow window;
    window.WriteLog("first");
    std::thread worker([&window] { window.WriteLog("from worker"); });
    // join() ends the worker but runs no GUI events, so its line is still waiting for delivery
    // when "second" is written directly.
    worker.join();
    window.WriteLog("second");
    const QStringList lines = logLines(window);
    // Matches the end of the line including ": ", which skips the leading time, and returns -1 for
    // a missing text. A missing "second" or "from worker" therefore fails the comparisons below as
    // well, since -1 is less than any valid index.
    auto index = [&lines](const QString& text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].endsWith(": " + text)) {
                return i;
            }
        }
        return -1;
    };
    ASSERT_GE(index("first"), 0);
    EXPECT_LT(index("first"), index("second"));
    EXPECT_LT(index("second"), index("from worker"));
    // Each line is led by the time of day.
    EXPECT_TRUE(QRegExp("\\d\\d:\\d\\d:\\d\\d: first").exactMatch(lines[index("first")]));

    window.FlushLog();
    // The next test expects the same 4 entries after a flush and an error report with no device
    // open, so this number does not come from the three messages written above.
    EXPECT_EQ(logLines(window).size(), 4);
}

TEST(MessageLog, ErrorReportsAreWrittenOncePerOpenDevice)
{
    Rig rig;
    QLVMainWindow window;
    window.FlushLog();
    // With no device open there is nobody to report for, so the log keeps the size it has after a
    // flush.
    window.setError(KYR::KYR_ERR_TIMEOUT, "discovery");
    EXPECT_EQ(logLines(window).size(), 4);

    ASSERT_TRUE(openThroughDiscovery(window));
    // Flushed again so that lines written while the camera was opening can't be mixed up with the
    // report counted below.
    window.FlushLog();
    window.setError(KYR::KYR_ERR_TIMEOUT, "discovery");
    const QStringList lines = logLines(window);
    // The description comes from the SDK instead of being spelled out, so the comparison holds
    // whatever wording it uses for this error.
    char name[500] = {};
    KYR::kyrGetErrorDescription(KYR::KYR_ERR_TIMEOUT, name, sizeof(name));
    // The simulated camera's firmware is 1.x: no device error lines.
    int errors = 0;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("[DeviceErrorMessage]"));
        errors += line.endsWith(QString("ERROR: discovery [%1]").arg(QString::fromUtf8(name))) ? 1 : 0;
    }
    // One open camera gives exactly one line; 0 would mean a lost report and 2 a repeated one.
    EXPECT_EQ(errors, 1);
}

TEST(MessageLog, SavedLogGetsTheLogExtension)
{
    Rig rig;
    QLVMainWindow window;
    window.WriteLog("saved line");
    // "plain" has no extension and is saved as "plain.log". "UPPER.LOG.txt" ends in .txt but
    // contains .LOG, and is expected to stay as chosen.
    struct Case {
        QString chosen;
        QString written;
    } cases[] = {
        {"plain", "plain.log"},
        {"UPPER.LOG.txt", "UPPER.LOG.txt"},
    };
    for (const Case& c : cases) {
        // The choice has to be in place before SaveLog(), which asks for the file name.
        chooseFile(rig.workPath() + "/" + c.chosen);
        window.SaveLog();
        QFile file(rig.workPath() + "/" + c.written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written.toStdString();
        EXPECT_TRUE(file.readAll().contains("saved line"));
    }
}

// ---------------------------------------------------------------- plug-in services and options

TEST(Services, TheWindowAnswersThePluginHostsQuestions)
{
    Rig rig;
    BoxCloser boxes;
    QLVMainWindow window;
    EXPECT_EQ(window.getMainMenu(), window.findChild<QMenu*>("menuExtensions"));
    EXPECT_NE(window.getApplication(), nullptr);
    // The window implements several interfaces, and each base can sit at a different address
    // inside the object. The casts give the address of the matching base for the comparison.
    EXPECT_EQ(window.getNotificationSender(), static_cast<NotificationSenderInterface*>(&window));
    EXPECT_EQ(window.getMessageLogWriter(), static_cast<MessageLoggerInterface*>(&window));
    EXPECT_EQ(window.getCoreApplication(), static_cast<SignalSenderInterface*>(&window));

    // The dock starts without a parent. An area of NoDockWidgetArea must leave it that way and a
    // null dock must be ignored; only the placement on the right hands the dock to the window,
    // which then owns it.
    auto* dock = new QDockWidget("plug-in dock");
    window.addPluginDockWidget(dock, Qt::NoDockWidgetArea);
    EXPECT_EQ(dock->parent(), nullptr);
    window.addPluginDockWidget(nullptr, Qt::LeftDockWidgetArea);
    window.addPluginDockWidget(dock, Qt::RightDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);

    // Of the two notifications, type 3 shows nothing and type 1 opens a box, so exactly one text
    // is recorded. It is checked without waiting, as send() is expected to have shown the box by
    // the time it returns.
    window.send(NotificationInfo{3, "nothing", "shown"});
    window.send(NotificationInfo{1, "Careful", "a warning"});
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts.first(), "Careful|a warning");

    window.writeMessageLog("from a plug-in");
    EXPECT_TRUE(messageLog(window).contains(": from a plug-in"));

    ASSERT_TRUE(openThroughDiscovery(window));
    const unsigned long id = window.getDeviceId();
    EXPECT_EQ(window.getStreamIdentifiers().size(), 1);
    EXPECT_NE(window.getModule(ModuleTypeRemoteDevice, QString(), id), nullptr);
    // 7 is cast to a ModuleType the window does not handle; this has to end in an exception and
    // not in a null module.
    EXPECT_THROW(window.getModule(static_cast<ModuleType>(7), QString(), id), KYR::InvalidParameterException);
    // The first request creates the group and later ones with the same name return the same
    // widget. Names are case-sensitive, so "test group" gets another widget, and a null name leads
    // to the general plug-in tabs.
    QTabWidget* group = window.getDevicePluginsTabWidget("Test Group", id);
    EXPECT_EQ(window.getDevicePluginsTabWidget("Test Group", id), group);
    EXPECT_NE(window.getDevicePluginsTabWidget("test group", id), group);
    EXPECT_EQ(window.getDevicePluginsTabWidget(QString(), id)->objectName(), "pluginsTabWidget");
}

TEST(Options, HasABasicPageAndOnePagePerDeviceAndSwitchesThePlugins)
{
    Rig rig;
    QLVMainWindow window;
    window.openOptionsDialog();
    Options* first = window.optionsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tabs()->count(), 1);
    EXPECT_EQ(first->tabs()->tabText(0), "Basic");
    // Opening the dialog again replaces it. The guard must be null right after the call, so the
    // pointer in first may not be used from there on.
    QPointer<Options> guarded(first);
    window.openOptionsDialog();
    EXPECT_TRUE(guarded.isNull());

    ASSERT_TRUE(openThroughDiscovery(window));
    // Enabled explicitly and loaded by hand, so the counts below don't depend on the configuration
    // the window started with.
    window.getConfigDataPtr()->setLoadPluginsEnabled(true);
    window.loadPluginsForAllDevices();
    window.openOptionsDialog();
    Options* options = window.optionsDialog();
    // The basic page plus one page for the one open camera makes 2.
    ASSERT_EQ(options->tabs()->count(), 2);
    EXPECT_FALSE(options->tabs()->tabText(1).isEmpty());
    ASSERT_TRUE(options->configurationWidgetCheckBox()->isChecked());
    const size_t loaded = window.pluginHosts()->deviceIds().size();
    EXPECT_EQ(loaded, 1u);

    // Changing the check box takes effect within setChecked(): the plug-in hosts are gone and both
    // settings are off before the next line runs, without the dialog being accepted.
    options->configurationWidgetCheckBox()->setChecked(false);
    EXPECT_TRUE(window.pluginHosts()->deviceIds().empty());
    EXPECT_FALSE(window.getConfigDataPtr()->isLoadPluginsEnabled());
    EXPECT_FALSE(window.getConfigDataPtr()->isViewConfigWidgetEnabled());
    EXPECT_FALSE(window.findChild<QDockWidget*>("dwGrabbing")->isVisible());

    options->configurationWidgetCheckBox()->setChecked(true);
    EXPECT_EQ(window.pluginHosts()->deviceIds().size(), 1u);
    EXPECT_TRUE(window.getConfigDataPtr()->isLoadPluginsEnabled());
}

TEST(Tools, DeviceDescriptionFromDiskRebuildsTheTreeOrReportsTheError)
{
    Rig rig;
    QLVMainWindow window;
    ASSERT_TRUE(openThroughDiscovery(window));
    const QString description = QString(KYR_SIM_CAMERA_XML);
    // Stops here if the description file is absent, so that this isn't mistaken for a failure to
    // load it.
    ASSERT_TRUE(QFile::exists(description));
    {
        BoxCloser boxes;
        chooseFile(description);
        window.xml_file_camera();
        QTest::qWait(50);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("; ").toStdString();
    }
    {
        const QString broken = rig.workPath() + "/broken.xml";
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An unfinished tag, so the text is not well-formed XML. Closing the file afterwards
        // writes it out before the window reads it.
        file.write("<RegisterDescription");
        file.close();
        BoxCloser boxes;
        chooseFile(broken);
        window.xml_file_camera();
        ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); }, 5000));
        // Only the fixed beginning is compared, because the error code follows it.
        EXPECT_TRUE(boxes.texts.first().startsWith("Set XML error!|kyrErr = ")) << boxes.texts.first().toStdString();
    }
}

TEST(Tools, AVisibleUpdateDialogPausesTheHeartbeatChecks)
{
    Rig rig;
    QLVMainWindow window;
    // Set before the camera is opened. Taken as milliseconds, the 900 ms in which the dialog is
    // shown hold about 22 periods of 40 or 9 of 100.
    window.setHeartbeatPeriods(40, 100);
    ASSERT_TRUE(openThroughDiscovery(window));
    bool shown = false;
    whenModal([&](QWidget* widget) {
        // Any other modal widget is ignored; shown then stays false and the check after
        // update_camera() fails.
        if (widget != reinterpret_cast<QWidget*>(window.updateDialog())) {
            return;
        }
        shown = true;
        setLinkDown(serialOf(0), true);
        // Far more than four checks pass while the dialog is shown; the link
        // comes back before it closes, so only checks made while it was
        // shown could have lost the device.
        QTimer::singleShot(900, widget, [widget] {
            // The order matters: if the dialog closed first, the checks would resume with the link
            // still down and could lose the device.
            setLinkDown(serialOf(0), false);
            QMetaObject::invokeMethod(widget, "reject");
        });
    });
    window.update_camera();
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.deviceManager().getDevicesMap().size(), 1u);
    EXPECT_FALSE(messageLog(window).contains("Retry connection"));
    // The timer is bound to the dialog and doesn't fire if the dialog is destroyed early, so the
    // link is restored here once more before the window and rig are torn down.
    setLinkDown(serialOf(0), false);
}

TEST(Tools, AboutBoxShowsTheVersionAndTheSystem)
{
    Rig rig;
    QLVMainWindow window;
    QString version;
    QString title;
    // Title and version are copied while the box is open, since it may no longer exist once the
    // action returns.
    whenModal([&](QWidget* widget) {
        title = widget->windowTitle();
        if (auto* label = widget->findChild<QLabel*>("versionLabel")) {
            version = label->text();
        }
        // Queued, so the dialog closes only after this handler has returned. The slot is called by
        // name because only a QWidget pointer is at hand.
        QMetaObject::invokeMethod(widget, "reject", Qt::QueuedConnection);
    });
    window.findChild<QAction*>("actionAbout")->trigger();
    EXPECT_EQ(title, "About");
    EXPECT_EQ(version, "Version: " + QLVMainWindow::getVersion());
}
