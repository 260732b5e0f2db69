// Plug-in files built with kyr_add_plugin, loaded as Qt plug-ins the way the
// program loads them: their metadata, their entry object and the Load/Unload
// skeleton, and what the plug-in files of one process share.
#include "FakeHost.h"
#include "FeatureManager.h"
#include "PluginLog.h"
#include "PluginTestCamera.h"
#include "TestApplication.h"
#include "ViewerExtensionInterface.h"

#include <QApplication>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Joins the folder in PLUGIN_TEST_PLUGIN_DIR, or the working directory when the variable is unset,
// with the bare file name. "9_0_FrameworkTestPlugin" becomes "./9_0_FrameworkTestPlugin.so"
// without the variable, so the built files must carry no "lib" prefix.
QString pluginFile(const QString& name)
{
    const char* folder = std::getenv("PLUGIN_TEST_PLUGIN_DIR");
    return QString::fromLocal8Bit(folder ? folder : ".") + "/" + name + ".so";
}

// The entry object of a plug-in file (the library stays loaded).
ViewerExtensionInterface* entryOf(const QString& name)
{
    // The loader is a local, but its destructor does not unload the library, so the returned
    // pointer outlives it. An unload() here would leave that pointer dangling.
    QPluginLoader loader(pluginFile(name));
    QObject* instance = loader.instance();
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the cast of the null instance gives null, which the callers check.
    EXPECT_NE(instance, nullptr) << loader.errorString().toStdString();
    return qobject_cast<ViewerExtensionInterface*>(instance);
}

// Asks through the meta-object because the plug-in's class is not known here, so the method has to
// stay Q_INVOKABLE under this exact name. If the call fails, count stays -1, which matches no
// expected number.
int widgetCount(QObject* entry)
{
    int count = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(entry, "widgetCount", Qt::DirectConnection, Q_RETURN_ARG(int, count)));
    return count;
}

// Makes the plug-in file itself log the text with its own LogW, so the test sees where a message
// from inside that file ends up.
void logWarning(QObject* entry, const QString& text)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(entry, "logWarning", Qt::DirectConnection, Q_ARG(QString, text)));
}

// A group that does not exist counts as 0 tabs, the same as an empty one.
int tabCount(const FakeHost& host, const QString& group)
{
    QTabWidget* tabs = host.groupTab(group);
    return tabs != nullptr ? tabs->count() : 0;
}

class PluginEntryTest : public testing::Test {
protected:
    // The serial and product numbers are written before any Load, since Load decides by them
    // whether it serves the camera. These values are the accepted ones; tests that want a refusal
    // overwrite them.
    void SetUp() override
    {
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        setText("DeviceSerialNumber", "40123-9");
        setText("DeviceProductNumber", "VLS-4K");
        host = std::make_unique<FakeHost>(camera->features());
        entry = entryOf("9_0_FrameworkTestPlugin");
        ASSERT_NE(entry, nullptr);
    }
    // The entry object lives as long as its loaded library and is shared by the tests, so tabs
    // left over would show up in the next test's counts. They go here, while the host and camera
    // still exist. Many tests have already unloaded, so Unload must bear a second call; entry is
    // null when SetUp could not load the file.
    void TearDown() override
    {
        if (entry != nullptr) {
            entry->Unload(*host);
        }
    }

    // A failed ASSERT leaves this helper but not the calling test, which runs on with the failure
    // recorded.
    void setText(const char* feature, const std::string& value)
    {
        ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature;
    }

    // Declared before host so that it is destroyed after it: the host was built from this camera's
    // features.
    std::unique_ptr<PluginTestCamera> camera;
    std::unique_ptr<FakeHost> host;
    // Not owned: the root object of a plug-in belongs to its library and must not be deleted here.
    ViewerExtensionInterface* entry = nullptr;
};

// A host of version 2 that is not a PlugInHostInterface2.
class BareHost : public PlugInHostBaseInterface {
public:
    // The number and the type disagree on purpose: a cast to PlugInHostInterface2 gives null, and
    // Load is expected to refuse with the same message as for a host of version 1.
    unsigned int Version() const override { return 2; }
    void Log(PlugInHostLogLevel level, const QString& text) override { logs.push_back({level, text}); }
    std::vector<std::pair<PlugInHostLogLevel, QString>> logs;
};

} // namespace

TEST(PluginFile, MetadataHoldsTheInterfaceIdAndTheClassName)
{
    testApplication();
    QPluginLoader loader(pluginFile("9_0_FrameworkTestPlugin"));
    const QJsonObject metaData = loader.metaData();
    EXPECT_EQ(metaData.value("IID").toString(), "com.ozl.Plugin.FrameworkTestPlugin/1.0");
    EXPECT_EQ(metaData.value("className").toString(), "FrameworkTestPlugin");
    // Q_PLUGIN_METADATA in the plug-in names no JSON file, so there is no data of its own.
    EXPECT_TRUE(metaData.value("MetaData").toObject().isEmpty());

    // One entry object per file, castable before any Load.
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    // A second loader for the same file gets the same root object, which is why one entry has to
    // keep the tabs of several hosts.
    EXPECT_EQ(QPluginLoader(pluginFile("9_0_FrameworkTestPlugin")).instance(), instance);
    EXPECT_EQ(instance->parent(), nullptr);
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(instance), nullptr);
    // The cast by interface id works through Q_INTERFACES in the plug-in class and must give the
    // address of the interface part; an unknown id gives null.
    EXPECT_EQ(instance->qt_metacast("com.ozl.Plugin.ViewerExtensionInterface/1.0"),
              static_cast<void*>(qobject_cast<ViewerExtensionInterface*>(instance)));
    EXPECT_NE(instance->qt_metacast("FrameworkTestPlugin"), nullptr);
    EXPECT_EQ(instance->qt_metacast("com.ozl.Plugin.Other/1.0"), nullptr);

    auto* extension = qobject_cast<ViewerExtensionInterface*>(instance);
    // The plug-in overrides neither method, so this pins what the interface answers by default,
    // even for null arguments.
    EXPECT_TRUE(extension->ConnectToResetFps(nullptr, nullptr));
    EXPECT_TRUE(extension->ConnectFromAcquire(nullptr, nullptr));
}

TEST_F(PluginEntryTest, LoadAddsTheTabToTheGroupOfTheHostsDevice)
{
    ASSERT_TRUE(entry->Load(*host));
    QTabWidget* group = host->groupTab("Acquisition Control");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->tabText(0), "Framework Test");
    EXPECT_EQ(widgetCount(entry), 1);
    EXPECT_TRUE(host->logs().empty());

    EXPECT_TRUE(entry->Unload(*host));
    // The group's tab widget outlives Unload; the page alone is taken out, so the pointer fetched
    // above can still be used.
    EXPECT_EQ(group->count(), 0);
    EXPECT_EQ(widgetCount(entry), 0);
}

TEST_F(PluginEntryTest, LoadDeclinesCamerasAndHostsItDoesNotServe)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString warning; // empty: declines silently
        int widgetsAfter;
    };
    // The lambdas capture by reference and reach host through the fixture, so they act on the host
    // made for their own pass of the loop.
    const Case cases[] = {
        {"host of version 1", [&] { host->setVersion(1); }, "Host-Interface version mismatched.", 0},
        {"SWIR camera", [&] { setText("DeviceProductNumber", "QX418263-2"); }, "", 0},
        {"not a Tiravel camera", [&] { setText("DeviceSerialNumber", "42000-1"); }, "This is not tiravel camera.", 0},
        {"none of the tab's features",
         [&] { host->setParameters({{"requiredFeatures", QStringList{"Missing", "Absent"}}}); },
         "Framework test widget features not available.", 0},
        // The tab made for this call stays until Unload.
        {"no group tab", [&] { host->refuseGroupTabs(true); }, "There is no acquisition control tab widget.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every case from a new host and an accepted camera. Otherwise the SWIR product
        // number, for example, would still be set in the next case and hide the warning expected
        // there.
        host = std::make_unique<FakeHost>(camera->features());
        setText("DeviceSerialNumber", "40123-9");
        setText("DeviceProductNumber", "VLS-4K");
        c.arrange();
        EXPECT_FALSE(entry->Load(*host));
        const auto logs = host->logs();
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(logs.empty());
        } else {
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(logs[0].level, PlugInHostLogWarning);
            EXPECT_EQ(logs[0].text, c.warning);
        }
        // Read before Unload, because the last case expects one tab to be left although Load
        // returned false.
        EXPECT_EQ(widgetCount(entry), c.widgetsAfter);
        EXPECT_EQ(tabCount(*host, "Acquisition Control"), 0);
        // Needed even after a refusal: the tab left by the last case would otherwise add to later
        // counts.
        entry->Unload(*host);
    }

    BareHost bare;
    EXPECT_FALSE(entry->Load(bare));
    ASSERT_EQ(bare.logs.size(), 1u);
    EXPECT_EQ(bare.logs[0].second, "Host-Interface version mismatched.");
}

TEST_F(PluginEntryTest, EachDevicesHostGetsItsOwnTabFromTheOneEntryObject)
{
    // Both hosts stand on the same camera, so the tabs are told apart by host and not by camera.
    FakeHost second(camera->features());
    ASSERT_TRUE(entry->Load(*host));
    ASSERT_TRUE(entry->Load(second));
    EXPECT_EQ(widgetCount(entry), 2);
    EXPECT_EQ(tabCount(*host, "Acquisition Control"), 1);
    EXPECT_EQ(tabCount(second, "Acquisition Control"), 1);

    // A device whose camera lacks the tab's features loses nothing of the
    // other devices' tabs.
    FakeHost lacking(camera->features());
    lacking.setParameters({{"requiredFeatures", QStringList{"Missing"}}});
    EXPECT_FALSE(entry->Load(lacking));
    EXPECT_EQ(widgetCount(entry), 2);
    EXPECT_EQ(tabCount(*host, "Acquisition Control"), 1);

    // Unload from any host removes every tab of the entry object.
    EXPECT_TRUE(entry->Unload(second));
    EXPECT_EQ(widgetCount(entry), 0);
    EXPECT_EQ(tabCount(*host, "Acquisition Control"), 0);
    EXPECT_EQ(tabCount(second, "Acquisition Control"), 0);
}

TEST_F(PluginEntryTest, TabsThatGoWithTheirTabWidgetAreNotDeletedTwice)
{
    ASSERT_TRUE(entry->Load(*host));
    // Deleting a QTabWidget deletes its pages too. The entry has to notice this by itself: its
    // count falls from 1 to 0 before Unload, which then finds nothing to delete and still returns
    // true.
    delete host->groupTab("Acquisition Control");
    EXPECT_EQ(widgetCount(entry), 0);
    EXPECT_TRUE(entry->Unload(*host));
}

TEST_F(PluginEntryTest, PluginFilesShareOneLogThatFollowsTheTabBuiltLast)
{
    ViewerExtensionInterface* peer = entryOf("9_1_FrameworkPeerPlugin");
    ASSERT_NE(peer, nullptr);
    FakeHost second(camera->features());

    // Before any tab exists, messages are dropped.
    logWarning(entry, "nobody");

    ASSERT_TRUE(entry->Load(*host));
    // The peer has no tab yet, so this arrives at the first host only if both files use the same
    // log.
    logWarning(peer, "to the first host");
    ASSERT_TRUE(peer->Load(second));
    // The peer's tab is now the newest, so a message from the first file goes to the second host.
    logWarning(entry, "to the second host");
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "to the first host"), 1);
    EXPECT_EQ(second.countLogs(PlugInHostLogWarning, "to the second host"), 1);

    // The peer's tab goes: the log falls back to the tab built before it.
    peer->Unload(second);
    logWarning(peer, "back to the first host");
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "back to the first host"), 1);
    EXPECT_EQ(second.countLogs(PlugInHostLogWarning, "back to the first host"), 0);

    // No tab left: nothing reaches a host.
    entry->Unload(*host);
    logWarning(peer, "nobody");
    // Covers both "nobody" messages, the one sent before the first Load and the one sent after the
    // last Unload.
    EXPECT_EQ(host->countLogsContaining("nobody") + second.countLogsContaining("nobody"), 0);
}

TEST(PluginOnTheSimulatorsCamera, LoadsForATiravelSerialNumber)
{
    testApplication();
    PluginTestCamera::Options options;
    options.serial = "40123-9";
    PluginTestCamera camera(options);
    FakeHost host(camera.features());
    // Replaces the tab's default names, SnapInt and FlagBool, with two features for this camera.
    host.setParameters({{"requiredFeatures", QStringList{"Width", "Height"}}});
    ViewerExtensionInterface* entry = entryOf("9_0_FrameworkTestPlugin");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Load(host));
    EXPECT_EQ(tabCount(host, "Acquisition Control"), 1);
    // No fixture cleans up here, so the tab must go before the host and the camera leave scope.
    entry->Unload(host);

    // The simulator records the writes to its own camera.
    FeatureManager manager(camera.features());
    // The value is adjusted on the way: 1000 is asked for, 992 is returned, and the last entry of
    // the write log shows the same 992.
    EXPECT_EQ(manager.SetValue("Width", 1000), 992.0);
    const auto writes = camera.writeLog();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), "Width=992");
}
