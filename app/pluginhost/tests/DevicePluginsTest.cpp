// The main window's side of the plug-ins over real devices of the simulated
// camera: the modules and stream identifiers the host is given, file
// transfers with their message boxes, one host per device bound to its id,
// the loading switch, unloading all devices, the framework's real plug-ins
// in their group tabs, and refreshing the shared plug-ins tab widget.
#include "PluginHostTestSupport.h"

#include "DeviceRig.h"

#include "pluginhost/DeviceWindowMapper.h"
#include "pluginhost/PluginHost.h"

#include "object/Exceptions.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

using namespace hosttest;
using devtest::Rig;

namespace {

// The identifier of data stream `index` of the camera, as the SDK names it.
QString streamId(CameraQt* camera, unsigned index)
{
    // The qualified call fixes which identifier() runs: the one of KYR::DataStream, without
    // virtual dispatch, whatever a derived stream class declares under the same name.
    return QString::fromStdString(camera->getDataStream(index)->KYR::DataStream::identifier());
}

// Opens device `index` of the rig and hands it to the window under `id`.
CameraQt* addCamera(Rig& rig, TestWindow& window, unsigned long id, int index)
{
    // Ownership goes to the window's device list, so the returned pointer is only borrowed and
    // must not be used once that device is removed. The cast is unchecked and relies on the rig
    // opening CameraQt objects.
    std::unique_ptr<QLV::IDevice> camera = rig.openCamera(index);
    return static_cast<CameraQt*>(window.devices.addDevice(id, std::move(camera)));
}

// Lets one string comparison check both the type and the text of a failure. The expected type is
// caught first and gives its bare message; another std::exception gets a prefix and a call that
// returns gives "no exception", so neither can match an expected message. The exception type
// cannot be deduced and has to be named at the call.
template <typename Exception>
std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// Asks for modules directly by type, identifier and device id first, then through a host, which
// adds its own device id. The expectations compare pointers, so they demand the camera's own
// module objects and not equal copies.
TEST(DeviceServices, ModulesOfTheHostsDeviceByTypeAndStreamIdentifier)
{
    Rig rig(devtest::config(1, 2));
    TestWindow window;
    CameraQt* camera = addCamera(rig, window, 4, 0);
    const QLV::DeviceManager& devices = window.devices;
    using PluginServices::getModule;

    // The system is reached upwards from the camera: device to interface, interface to its parent.
    EXPECT_EQ(getModule(devices, ModuleTypeSystem, "", 4), camera->getInterface()->parentModule()->moduleInterface());
    EXPECT_EQ(getModule(devices, ModuleTypeInterface, "", 4), camera->getInterface()->moduleInterface());
    EXPECT_EQ(getModule(devices, ModuleTypeLocalDevice, "", 4), camera->getLocalDevice()->moduleInterface());
    EXPECT_EQ(getModule(devices, ModuleTypeRemoteDevice, "", 4), camera->moduleInterface());
    // Stream 1 is asked for rather than stream 0, so a lookup that ignored the identifier and took
    // the first stream would fail here.
    EXPECT_EQ(getModule(devices, ModuleTypeDataStream, streamId(camera, 1), 4),
              camera->getDataStream(1)->moduleInterface());

    // An empty identifier is refused even though the camera has streams; no default stream is
    // chosen.
    EXPECT_EQ(failureOf<std::invalid_argument>([&] { getModule(devices, ModuleTypeDataStream, "", 4); }),
              "Data-Stream Interface module must be requested with the appropriate identifier-info. Given data stream "
              "identifier information empty");
    // Identifiers are matched by exact letter case: the lower-case form of an existing one is not
    // found. This needs an identifier with at least one upper-case letter.
    EXPECT_EQ(failureOf<KYR::RuntimeError>(
                  [&] { getModule(devices, ModuleTypeDataStream, streamId(camera, 1).toLower(), 4); }),
              "The requested data stream cannot be found in the list of available data streams");
    // A value outside the enumeration is reported by its number, here 7, with another exception
    // type than a missing stream or device.
    EXPECT_EQ(failureOf<KYR::InvalidParameterException>(
                  [&] { getModule(devices, static_cast<ModuleType>(7), "", 4); }),
              "The requested module with the enum value: 7 is invalid.");
    // Only id 4 was added, so id 5 has no device. The stream type is included with a valid
    // identifier to show that the missing device is what gets reported, not the stream.
    for (ModuleType type : {ModuleTypeSystem, ModuleTypeRemoteDevice, ModuleTypeDataStream}) {
        EXPECT_EQ(failureOf<KYR::RuntimeError>([&] { getModule(devices, type, streamId(camera, 0), 5); }),
                  "The Device Module is not available");
    }

    // Through a host: its own device, shared feature objects, no data stream.
    PluginHost host(std::make_shared<DeviceWindowMapper>(&window, 4));
    // Asking twice must give equal lists, and the first entry must be the very object the camera's
    // feature manager holds. A plug-in therefore works on the camera's live features and not on a
    // snapshot.
    const auto features = host.Features(ModuleTypeRemoteDevice);
    ASSERT_FALSE(features.isEmpty());
    EXPECT_EQ(host.Features(ModuleTypeRemoteDevice), features);
    EXPECT_EQ(features.first().get(), camera->moduleInterface()->getFeatureManager()->getFeatures().front().get());
    // Even with a stream open the host cannot deliver stream features, because it asks for the
    // module without an identifier and so ends in the same refusal as the empty identifier above.
    camera->getDataStream(0)->open();
    EXPECT_THROW(host.Features(ModuleTypeDataStream), std::invalid_argument);

    // The identifier has to be read while the stream still exists, since the list is emptied two
    // steps later.
    const QString first = streamId(camera, 0);
    camera->getDataStream(0)->close();
    camera->clearAllDataStreams();
    // With no streams left, a once valid identifier no longer gives "cannot be found"; the stream
    // type itself is refused as invalid. The 4 in the message is the enum value of the type, like
    // the 7 above, not the device id.
    EXPECT_EQ(failureOf<KYR::InvalidParameterException>(
                  [&] { getModule(devices, ModuleTypeDataStream, first, 4); }),
              "The requested module with the enum value: 4 is invalid.");
}

// The devices are added as 9 and then 2, so a list in order of insertion would differ from the
// expected one. Without devices the list is empty and no error is raised.
TEST(DeviceServices, StreamIdentifiersOfEveryDeviceInAscendingIdOrder)
{
    Rig rig(devtest::config(2, 2));
    TestWindow window;
    EXPECT_TRUE(PluginServices::getStreamIdentifiers(window.devices).isEmpty());
    CameraQt* high = addCamera(rig, window, 9, 0);
    CameraQt* low = addCamera(rig, window, 2, 1);
    const QVector<QString> expected{streamId(low, 0), streamId(low, 1), streamId(high, 0), streamId(high, 1)};
    EXPECT_EQ(PluginServices::getStreamIdentifiers(window.devices), expected);
    // Guards the comparison above: if both cameras named their streams alike, the order of the
    // devices could not be told from the list.
    EXPECT_NE(expected[0], expected[2]);
    PluginHost host(std::make_shared<DeviceWindowMapper>(&window, 9));
    // A host bound to device 9 still lists all four streams, those of device 2 included; the list
    // is not narrowed to its own device.
    EXPECT_EQ(host.StreamIdentifiers().size(), 4);
}

// Runs transfers in both directions against one camera and checks the return value together with
// the single message box each one produces.
TEST(DeviceServices, FileTransfersShowTheirOutcomeNamedByTheUpperCaseSelector)
{
    Rig rig(devtest::config(1, 1));
    TestWindow window;
    addCamera(rig, window, 1, 0);
    QTemporaryDir folder;
    const QString local = folder.path() + "/userset.bin";
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(48, '\x5a'));
    // Closing flushes the 48 bytes to disk, so that the transfer, which opens the file by its
    // path, finds the full content.
    file.close();
    using PluginServices::FileTransfer;
    using PluginServices::transferFile;

    // One transfer with its expected result; the selector is given in mixed case, while title and
    // text hold the upper-case form.
    struct Case {
        FileTransfer direction;
        QString path;
        QString selector;
        unsigned long deviceId;
        bool ok;
        QString title;
        QString text;
    };
    // The order matters: the second case reads back from the camera what the first one stored
    // under the same selector. The last three fail for different reasons, namely a local file that
    // does not exist, a selector the camera does not have, and a device id that was not added.
    // "UserSet1" becomes "USERSET1" and is joined to "file" without a space.
    const std::vector<Case> cases{
        {FileTransfer::ToDevice, local, "UserSet1", 1, true, "USERSET1file download completed",
         "USERSET1file download process to device completed successfully."},
        {FileTransfer::ToPC, folder.path() + "/back.bin", "UserSet1", 1, true, "USERSET1file upload completed",
         "USERSET1file download process from device completed successfully."},
        {FileTransfer::ToDevice, folder.path() + "/missing.bin", "UserSet1", 1, false, "USERSET1file download failed",
         "USERSET1file download process to device failed. Please try again."},
        {FileTransfer::ToPC, folder.path() + "/x.bin", "NoSuchFile", 1, false, "NOSUCHFILEfile upload failed",
         "NOSUCHFILEfile upload process from device failed. Please try again."},
        {FileTransfer::ToDevice, local, "UserSet1", 2, false, "USERSET1file download failed",
         "USERSET1file download process to device failed. Please try again."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the size check below counts just the box of this transfer
        // and entry 0 belongs to it.
        window.notifications.clear();
        EXPECT_EQ(transferFile(window.devices, c.direction, c.path, c.selector, c.deviceId, window), c.ok)
            << c.title.toStdString();
        ASSERT_EQ(window.notifications.size(), 1u);
        // Success is announced at level 2 and failure at level 1.
        EXPECT_EQ(window.notifications[0].level, c.ok ? 2 : 1);
        EXPECT_EQ(window.notifications[0].title, c.title);
        EXPECT_EQ(window.notifications[0].text, c.text);
    }
    QFile back(folder.path() + "/back.bin");
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // Only the first 48 bytes are compared, so a file that comes back longer than what was sent
    // still passes.
    EXPECT_EQ(back.readAll().left(48), QByteArray(48, '\x5a'));
}

// Gives each test an empty plug-in folder, a rig of cameras and a window. A test puts plug-in
// files into the folder and then loads them; the probes report their loading and unloading as
// events that carry the tag of their host.
class DevicePlugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The window's application must point at the temporary folder before anything is loaded.
        // Probe events and log records outlive a single test, so both are emptied here.
        window.application.pluginsDir = folder.path();
        clearProbeEvents();
        LogCapture::clear();
    }

    // Picks the events of one kind, in the order they happened. The colon belongs to the prefix,
    // so asking for "load" takes "load:a.so:<tag>" but not "unload:a.so:<tag>".
    QStringList eventsOf(const QString& kind) const
    {
        QStringList events;
        for (const QString& entry : probeEvents()) {
            if (entry.startsWith(kind + ":")) {
                // Fields 1 to 2 drop the kind: "load:a.so:<tag>" becomes "a.so:<tag>".
                events.append(entry.section(':', 1, 2));
            }
        }
        return events;
    }

    // Members are destroyed in reverse order: the window goes first, then the rig whose cameras it
    // was given, and the folder with the plug-in files last. Keep this order when adding members.
    QTemporaryDir folder;
    Rig rig{devtest::config(2, 1)};
    TestWindow window;
};

TEST_F(DevicePlugins, LoadingFollowsTheSettingAndMakesOneHostPerDevice)
{
    addProbes(folder.path(), {"a.so", "b.so"});

    // With the setting off, the call returns null before doing anything visible: no host is made,
    // nothing is logged and no plug-in is touched.
    window.config->setLoadPluginsEnabled(false);
    EXPECT_EQ(window.hosts.loadDevicePlugins(1), nullptr);
    EXPECT_TRUE(window.hosts.deviceIds().empty());
    EXPECT_TRUE(LogCapture::records().empty());
    EXPECT_TRUE(probeEvents().isEmpty());

    window.config->setLoadPluginsEnabled(true);
    PluginHost* host = window.hosts.loadDevicePlugins(1);
    ASSERT_NE(host, nullptr);
    // A second call for the same id returns the existing host. The event list below, with one load
    // per plug-in, shows that nothing was loaded again.
    EXPECT_EQ(window.hosts.loadDevicePlugins(1), host);
    EXPECT_EQ(window.hosts.host(1), host);
    // The tag is made from the base interface pointer, which need not hold the same address as the
    // PluginHost pointer; the cast makes the choice explicit.
    const QString tag = hostTag(static_cast<PlugInHostBaseInterface*>(host));
    EXPECT_EQ(eventsOf("load"), (QStringList{"a.so:" + tag, "b.so:" + tag}));
    EXPECT_EQ(host->GetDevMainWindow()->getDeviceId(), 1u);

    // No device open: unloading all leaves the hosts as they are.
    window.hosts.unloadPluginsForAllDevices();
    EXPECT_EQ(window.hosts.host(1), host);
    EXPECT_TRUE(eventsOf("unload").isEmpty());
}

// Follows two devices through loading, unloading and reloading, and checks hosts, tabs and probe
// events at each stage.
TEST_F(DevicePlugins, EveryOpenDeviceGetsItsHostAndTabsAndUnloadingAllDropsBoth)
{
    addProbes(folder.path(), {"0_0_tab.so", "0_1_tab.so"});
    // Id 2 is added before id 1, yet hosts and load events are expected in ascending order of id.
    addCamera(rig, window, 2, 0);
    addCamera(rig, window, 1, 1);

    window.hosts.loadPluginsForAllDevices();

    ASSERT_EQ(window.hosts.deviceIds(), (std::vector<unsigned long>{1, 2}));
    const QString first = hostTag(static_cast<PlugInHostBaseInterface*>(window.hosts.host(1)));
    const QString second = hostTag(static_cast<PlugInHostBaseInterface*>(window.hosts.host(2)));
    EXPECT_EQ(eventsOf("load"),
              (QStringList{"0_0_tab.so:" + first, "0_1_tab.so:" + first, "0_0_tab.so:" + second, "0_1_tab.so:" + second}));
    for (unsigned long id : {1ul, 2ul}) {
        EXPECT_EQ(window.hosts.host(id)->GetDevMainWindow()->getDeviceId(), id);
        QTabWidget* tabs = window.hosts.existingDeviceTabWidget(id);
        ASSERT_NE(tabs, nullptr);
        // Both probes ask for the same group, so the device has one outer tab, "Probe", which
        // holds one inner tab per plug-in in file order.
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), "Probe");
        auto* group = qobject_cast<QTabWidget*>(tabs->widget(0));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->count(), 2);
        EXPECT_EQ(group->tabText(0), "0_0_tab.so");
        EXPECT_EQ(group->tabText(1), "0_1_tab.so");
    }
    // A QPointer becomes null when its object is destroyed, which lets the test watch both widgets
    // after the hosts have dropped them.
    QPointer<QTabWidget> firstTabs = window.hosts.existingDeviceTabWidget(1);
    QPointer<QWidget> probeTab = qobject_cast<QTabWidget*>(firstTabs->widget(0))->widget(0);

    window.hosts.unloadPluginsForAllDevices();
    EXPECT_TRUE(window.hosts.deviceIds().empty());
    EXPECT_EQ(window.hosts.existingDeviceTabWidget(1), nullptr);
    // Unloading runs in the same order as loading, by device and then by file, and not in reverse.
    EXPECT_EQ(eventsOf("unload"),
              (QStringList{"0_0_tab.so:" + first, "0_1_tab.so:" + first, "0_0_tab.so:" + second, "0_1_tab.so:" + second}));
    EXPECT_TRUE(probeTab.isNull()); // the plug-ins took their tabs
    // The device's tab widget is dropped from the lookup at once but destroyed by a deferred
    // delete. No event loop runs here, so that event has to be delivered by hand before the
    // pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstTabs.isNull());

    // Reloading makes fresh hosts for every device.
    window.hosts.reloadPlugins();
    EXPECT_EQ(window.hosts.deviceIds(), (std::vector<unsigned long>{1, 2}));
    // The events were not cleared, so this counts both rounds: two plug-ins on two devices, loaded
    // twice, give 8.
    EXPECT_EQ(eventsOf("load").size(), 8);
}

// Mixes one probe with two framework plug-ins, one of which refuses the camera. The leading
// numbers of the file names put the probe first, and so its group becomes the first tab.
TEST_F(DevicePlugins, FrameworkPluginsLoadInFileOrderIntoTheirGroupTabs)
{
    addProbes(folder.path(), {"0_0_tab.so"});
    for (const QString& name : {QString("9_0_FrameworkTestPlugin.so"), QString("9_1_FrameworkPeerPlugin.so")}) {
        copyInto(frameworkPluginDir() + "/" + name, folder.path(), name);
    }
    // The framework's test tab takes its required features from the settings.
    window.application.getApplicationSettings()->setValue("requiredFeatures", QStringList{"Width"});
    addCamera(rig, window, 1, 0);

    PluginHost* host = window.hosts.loadDevicePlugins(1);
    ASSERT_NE(host, nullptr);

    // The Tiravel-only plug-in declines this camera with its warning; the
    // other one accepts and adds its tab to its group, after the probe's.
    EXPECT_EQ(LogCapture::count(spdlog::level::warn, "This is not tiravel camera."), 1);
    // Three files lie in the folder, but a plug-in that declines is not counted: the probe and the
    // peer make 2, in the log as in the loader.
    EXPECT_EQ(LogCapture::count(spdlog::level::info, "Num plugins found: 2"), 1);
    EXPECT_EQ(host->loader().getPlugins().size(), 2u);
    QTabWidget* tabs = window.hosts.existingDeviceTabWidget(1);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Probe");
    EXPECT_EQ(tabs->tabText(1), "Special Functions");
    auto* special = qobject_cast<QTabWidget*>(tabs->widget(1));
    ASSERT_NE(special, nullptr);
    ASSERT_EQ(special->count(), 1);
    EXPECT_EQ(special->tabText(0), "Framework Peer");
    QPointer<QWidget> peerTab = special->widget(0);

    window.hosts.unloadPluginsForAllDevices();
    EXPECT_TRUE(peerTab.isNull());
}

// The update walks through the tabs by making each one current, which the groups report through
// currentChanged. It needs neither a window nor plug-ins, only a tab widget whose pages are tab
// widgets.
TEST(PluginsInformation, EveryPluginTabIsShownOnceAndTheCurrentTabIsRestored)
{
    QTabWidget tabs;
    std::vector<QString> shown;
    for (const QString& groupName : {QString("A"), QString("B")}) {
        QTabWidget* group = getOrCreateTab(&tabs, groupName);
        for (int i = 0; i < 2; ++i) {
            group->addTab(new QLabel, groupName + QString::number(i));
        }
        // Connected after the tabs were added, since adding the first tab to an empty group
        // already changes its current index.
        QObject::connect(group, &QTabWidget::currentChanged, [&shown, group](int index) {
            shown.push_back(group->tabText(index));
        });
    }
    tabs.setCurrentIndex(1);
    qobject_cast<QTabWidget*>(tabs.widget(1))->setCurrentIndex(1);
    // Drops the "B1" recorded by the line above, so that only the changes made by the update
    // remain.
    shown.clear();
    std::vector<QString> log;

    PluginServices::updatePluginsInformation(&tabs, [&](const QString& text) { log.push_back(text); });

    // Traced: group A stands at 0, so only the step to 1 signals, giving "A1". Group B stands at
    // 1, so going to 0 and back to 1 gives "B0" and "B1". No "A0" follows, so A stays on its last
    // tab; the outer tab is the one that is put back.
    EXPECT_EQ(shown, (std::vector<QString>{"A1", "B0", "B1"})); // A0 was current already
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(qobject_cast<QTabWidget*>(tabs.widget(1))->currentIndex(), 1);
    EXPECT_TRUE(log.empty());

    LogCapture::clear();
    // A null widget is reported as one error in the log, and the empty callback is not called.
    PluginServices::updatePluginsInformation(nullptr, nullptr);
    EXPECT_EQ(LogCapture::count(spdlog::level::err, "Could not update plugins information when the tab was empty!"), 1);
    // The label becomes page 2 and the current one. It is no QTabWidget, so the cast fails, which
    // is logged as an error and not thrown.
    tabs.addTab(new QLabel, "not a group");
    tabs.setCurrentIndex(2);
    PluginServices::updatePluginsInformation(&tabs, nullptr);
    EXPECT_EQ(LogCapture::count(spdlog::level::err, "QObject cast error!"), 1);
}

} // namespace
