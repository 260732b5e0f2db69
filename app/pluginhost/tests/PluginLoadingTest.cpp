// Loading the plug-in files of a folder: which files, in which order, what
// happens to files that are no (usable) plug-ins, black lists, and unloading.
#include "PluginHostTestSupport.h"

#include "pluginhost/DeviceWindowMapper.h"
#include "pluginhost/PluginHost.h"
#include "pluginhost/PluginLoader.h"

#include "ViewerExtensionInterface.h"

#include <gtest/gtest.h>

#include <QPluginLoader>

#include <unistd.h>

using namespace hosttest;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;

namespace {

// Fixture with a fresh folder and window for each case. The hosts from makeHost are locals of the
// case, so they are destroyed, and unload their plug-ins, while window and folder still exist.
class PluginLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::exists(probePluginFile())) << probePluginFile().toStdString();
        // The probe record and the log belong to the process, so what earlier cases left would
        // spoil the exact counts below.
        clearProbeEvents();
        LogCapture::clear();
    }

    // The mapper is given a pointer to the fixture's window together with the device id, so the
    // host must not outlive the fixture.
    std::unique_ptr<PluginHost> makeHost(unsigned long deviceId = 1)
    {
        return std::make_unique<PluginHost>(std::make_shared<DeviceWindowMapper>(&window, deviceId));
    }

    QString path(const QString& name) const { return folder.path() + "/" + name; }

    // The root instance of the plug-in file (the one the host loaded).
    ViewerExtensionInterface* entryOf(const QString& name) const
    {
        // Qt shares one root instance among all loaders of a file, so this gives the very pointer
        // the host holds. The temporary loader does not unload the file when it is destroyed. If
        // the file is not loaded yet, this call loads it. Null when the file has no instance or a
        // different interface.
        return qobject_cast<ViewerExtensionInterface*>(QPluginLoader(path(name)).instance());
    }

    // The files whose plug-ins saw `event`, in order.
    static QStringList filesOf(const QString& event)
    {
        QStringList files;
        for (const QString& entry : probeEvents()) {
            // "load:a.so:1234:v2" splits into "load", "a.so", "1234" and "v2". value() yields an
            // empty string for a missing part, so a short entry simply does not match.
            const QStringList parts = entry.split(':');
            if (parts.value(0) == event) {
                files.append(parts.value(1));
            }
        }
        return files;
    }

    QTemporaryDir folder;
    TestWindow window;
};

TEST_F(PluginLoading, ListsSharedObjectFilesIgnoringCaseInCaseInsensitiveNameOrder)
{
    // Copies of the probe that differ in suffix case, and a hidden one that must not be listed.
    addProbes(folder.path(), {"b.so", "A.so", "c.SO", ".hidden.so"});
    QFile readme(path("readme.txt"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.close();
    // A directory with a matching name is no file and must stay out of the list.
    ASSERT_TRUE(QDir(folder.path()).mkdir("x.so"));
    // A link to an existing file counts as a file; the dangling one in the next line does not.
    ASSERT_TRUE(QFile::link(path("A.so"), path("link.so")));
    ASSERT_TRUE(QFile::link(path("gone"), path("dangling.so")));

    EXPECT_EQ(PluginLoader::pluginFiles(folder.path()), (QStringList{"A.so", "b.so", "c.SO", "link.so"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(PluginLoader::pluginFiles(folder.path() + "/missing").isEmpty());
}

TEST_F(PluginLoading, LoadsInNameOrderAndKeepsThePluginsThatAccept)
{
    addProbes(folder.path(), {"b.so", "A.so", "c.SO", "a_decline.so"});
    auto host = makeHost();
    PluginLoader loader;

    // The braces are an empty black list. Four files are asked and "a_decline.so" refuses, which
    // leaves 3.
    EXPECT_EQ(loader.loadPluginsFromFolder(folder.path(), *host, {}), 3u);

    EXPECT_EQ(filesOf("load"), (QStringList{"A.so", "a_decline.so", "b.so", "c.SO"}));
    // entryOf runs after the load, so it fetches the existing instances for the comparison.
    const std::vector<ViewerExtensionInterface*> expected{entryOf("A.so"), entryOf("b.so"), entryOf("c.SO")};
    EXPECT_EQ(loader.getPlugins(), expected);
    for (const QString& entry : probeEvents()) {
        EXPECT_TRUE(entry.endsWith(":" + hostTag(static_cast<PlugInHostBaseInterface*>(host.get())) + ":v2"))
            << entry.toStdString(); // the plug-ins see a whole version-2 host
    }
    EXPECT_EQ(LogCapture::count(debug, "Loading plugins from path: " + folder.path().toStdString()), 1);
    EXPECT_EQ(LogCapture::count(debug, "Viewer extension did not load plugin - file name: \"a_decline.so\"."), 1);

    // Loading again: each entry is asked again, and listed once.
    EXPECT_EQ(loader.loadPluginsFromFolder(folder.path(), *host, {}), 3u);
    // The record was not cleared in between: 4 files times 2 passes makes 8, with the declining
    // plug-in asked in both passes.
    EXPECT_EQ(filesOf("load").size(), 8);
    EXPECT_EQ(loader.getPlugins(), expected);
}

TEST_F(PluginLoading, AFileUnderSeveralNamesLoadsOnceAndACopyLoadsOnItsOwn)
{
    addProbes(folder.path(), {"b.so"});
    ASSERT_TRUE(QFile::link(path("b.so"), path("a_link.so")));     // symbolic link, listed first
    // QFile::link makes symbolic links on Unix, so the hard link needs the POSIX call.
    ASSERT_EQ(::link(path("b.so").toLocal8Bit().constData(), path("c_hard.so").toLocal8Bit().constData()), 0);
    copyInto(path("b.so"), folder.path(), "d_copy.so");             // another file with the same content
    auto host = makeHost();
    PluginLoader loader;

    // Four names, two files: "a_link.so", "b.so" and "c_hard.so" lead to the same file, and
    // "d_copy.so" is a file of its own.
    EXPECT_EQ(loader.loadPluginsFromFolder(folder.path(), *host, {}), 2u);

    // One Load for the file behind the first three names, one for the copy.
    EXPECT_EQ(filesOf("load").size(), 2);
    EXPECT_EQ(loader.getPlugins(), (std::vector<ViewerExtensionInterface*>{entryOf("a_link.so"), entryOf("d_copy.so")}));
    // Both names open the same library in the process, so they give the same root object.
    EXPECT_EQ(entryOf("a_link.so"), entryOf("c_hard.so"));
    for (const char* name : {"b.so", "c_hard.so"}) {
        // "a_link.so" comes first in name order and is the name that loads. The two later names
        // are logged with the path as listed in the folder, not with that of the first name.
        EXPECT_EQ(LogCapture::count(debug, "\tPlugin file already loaded under another name: " +
                                               path(name).toStdString()),
                  1)
            << name;
    }
}

TEST_F(PluginLoading, FilesThatAreNoUsablePluginsAreLoggedAndTheOthersStillLoad)
{
    // The leading digits fix the load order, with a good plug-in first and last. The last one
    // loads only if the loader carries on after the six unusable files between them.
    addProbes(folder.path(), {"0_good.so", "4_decline.so", "5_throwstd.so", "6_throwother.so", "7_good.so"});
    QFile junk(path("1_junk.so"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Starts with the four bytes of the ELF signature. The literal is split because E and F are
    // hex digits: in one piece, the escape would swallow the E.
    junk.write("\x7f" "ELF but not really a library");
    junk.close();
    // A real shared object without plug-in metadata: the simulated producer.
    copyInto(QString::fromLocal8Bit(qgetenv("GENICAM_GENTL64_PATH")).split(':').first() + "/KYRSim.cti",
             folder.path(), "2_notaplugin.so");
    // A plug-in that Qt can load but whose root object has another interface, so it fails one step
    // later than the two files before it.
    copyInto(otherInterfacePluginFile(), folder.path(), "3_other.so");
    auto host = makeHost();
    PluginLoader loader;

    EXPECT_EQ(loader.loadPluginsFromFolder(folder.path(), *host, {}), 2u);

    EXPECT_EQ(loader.getPlugins(), (std::vector<ViewerExtensionInterface*>{entryOf("0_good.so"), entryOf("7_good.so")}));
    // Files 1 to 3 never reach Load and leave no probe record. The declining and the throwing
    // plug-ins do, because the probe records the call before it refuses.
    EXPECT_EQ(filesOf("load"), (QStringList{"0_good.so", "4_decline.so", "5_throwstd.so", "6_throwother.so",
                                            "7_good.so"}));
    struct Expected {
        spdlog::level::level_enum level;
        std::string text;
    };
    // Declining is a normal answer and is logged as debug; the other outcomes are errors. An
    // exception not derived from std::exception has no text, so the log says "unknown exception".
    const std::vector<Expected> records{
        {err, "Plugin loader could not load the file as plugin: \"1_junk.so\"."},
        {err, "Plugin loader could not load the file as plugin: \"2_notaplugin.so\"."},
        {err, "Plugin file does not implement the viewer extension interface: \"3_other.so\"."},
        {debug, "Viewer extension did not load plugin - file name: \"4_decline.so\"."},
        {err, "Viewer extension failed to load plugin - file name: \"5_throwstd.so\". Error: probe refused"},
        {err, "Viewer extension failed to load plugin - file name: \"6_throwother.so\". Error: unknown exception"},
    };
    for (const Expected& record : records) {
        EXPECT_EQ(LogCapture::count(record.level, record.text), 1) << record.text;
    }
}

TEST_F(PluginLoading, BlackListedFilesAreSkippedWhateverTheirLetterCase)
{
    addProbes(folder.path(), {"A.so", "b.so", "C.so"});
    auto host = makeHost();
    PluginLoader loader;

    // "B.SO" matches "b.so" and "c.so" matches "C.so", so 1 of the 3 files remains.
    EXPECT_EQ(loader.loadPluginsFromFolder(folder.path(), *host, {"B.SO", "c.so"}), 1u);

    // A black-listed plug-in must not even be asked to load.
    EXPECT_EQ(filesOf("load"), QStringList{"A.so"});
    EXPECT_EQ(LogCapture::count(debug, "\tPlugin file black listed: " + path("b.so").toStdString()), 1);
    EXPECT_EQ(LogCapture::count(debug, "\tPlugin file black listed: " + path("C.so").toStdString()), 1);
}

TEST_F(PluginLoading, LoadAllPluginsUsesTheApplicationsPluginsFolderAndCountsAcceptedPlugins)
{
    addProbes(folder.path(), {"a.so", "b_decline.so", "c.so"});
    auto host = makeHost();

    // A missing plug-ins folder counts as 0 plug-ins and does not throw.
    window.application.pluginsDir = folder.path() + "/missing";
    host->LoadAllPlugins({});
    EXPECT_EQ(LogCapture::count(info, "Num plugins found: 0"), 1);
    // Checked before the second load, which would log the same text again.
    EXPECT_EQ(LogCapture::count(debug, "Load all plugins."), 1);

    window.application.pluginsDir = folder.path();
    // Of three files "c.so" is black listed and "b_decline.so" refuses, so 1 is counted.
    host->LoadAllPlugins({"C.SO"});
    EXPECT_EQ(LogCapture::count(info, "Num plugins found: 1"), 1);
    EXPECT_EQ(host->loader().getPlugins(), std::vector<ViewerExtensionInterface*>{entryOf("a.so")});

    // TestWindow::getApplication now throws, and the host must let that error through to its
    // caller.
    window.hasApplication = false;
    EXPECT_THROW(host->LoadAllPlugins({}), std::runtime_error);
}

TEST_F(PluginLoading, DestroyingTheHostUnloadsEveryPluginInLoadOrderEvenWhenOneThrows)
{
    addProbes(folder.path(), {"a.so", "b_unloadthrow.so", "c.so"});
    auto host = makeHost();
    window.application.pluginsDir = folder.path();
    host->LoadAllPlugins({});
    // The address has to be taken while the host still exists. Clearing the events afterwards
    // leaves just the unloads to compare.
    const QString tag = hostTag(static_cast<PlugInHostBaseInterface*>(host.get()));
    clearProbeEvents();

    // The second plug-in throws in its unload. The error is logged and does not escape, and "c.so"
    // must still get its own unload.
    host.reset();

    // Each Unload ran with the host still whole.
    EXPECT_EQ(probeEvents(), (QStringList{"unload:a.so:" + tag + ":v2", "unload:b_unloadthrow.so:" + tag + ":v2",
                                          "unload:c.so:" + tag + ":v2"}));
    EXPECT_EQ(LogCapture::count(err, "Error when unloading all plugins: probe unload failed"), 1);
}

TEST_F(PluginLoading, EveryDevicesHostLoadsAndUnloadsTheSameEntryObjects)
{
    addProbes(folder.path(), {"a.so", "b.so"});
    window.application.pluginsDir = folder.path();
    auto first = makeHost(1);
    auto second = makeHost(2);
    const QString firstTag = hostTag(static_cast<PlugInHostBaseInterface*>(first.get()));
    const QString secondTag = hostTag(static_cast<PlugInHostBaseInterface*>(second.get()));

    first->LoadAllPlugins({});
    second->LoadAllPlugins({});
    // A plug-in file has one root object per process, so both hosts list the same pointers. An
    // entry object therefore has to tell devices apart by the host it is given.
    EXPECT_EQ(first->loader().getPlugins(), second->loader().getPlugins());
    // Destroying the first host must not disturb the entries for the second: its two unloads still
    // follow, with the second host's address.
    first.reset();
    second.reset();

    EXPECT_EQ(probeEvents(), (QStringList{"load:a.so:" + firstTag + ":v2", "load:b.so:" + firstTag + ":v2",
                                          "load:a.so:" + secondTag + ":v2", "load:b.so:" + secondTag + ":v2",
                                          "unload:a.so:" + firstTag + ":v2", "unload:b.so:" + firstTag + ":v2",
                                          "unload:a.so:" + secondTag + ":v2", "unload:b.so:" + secondTag + ":v2"}));
}

TEST_F(PluginLoading, AddPluginKeepsNoNullAndNoDuplicate)
{
    addProbes(folder.path(), {"a.so", "b.so"});
    PluginLoader loader;
    // No host takes part here. entryOf itself loads the files, and the list is checked for what
    // addPlugin leaves out: the null and the second "a.so".
    loader.addPlugin(nullptr);
    loader.addPlugin(entryOf("a.so"));
    loader.addPlugin(entryOf("b.so"));
    loader.addPlugin(entryOf("a.so"));
    EXPECT_EQ(loader.getPlugins(), (std::vector<ViewerExtensionInterface*>{entryOf("a.so"), entryOf("b.so")}));
}

} // namespace
