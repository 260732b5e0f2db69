// Finds the plug-in files of a folder, loads them as Qt plug-ins and hands
// each entry object the host; keeps the entry objects that accept.
//
// The entry objects are not owned: each is the root instance of its plug-in
// library, made once per library for the whole process by Qt's plug-in
// loading. Libraries are never unloaded, so the same entry object serves the
// hosts of all devices (one Load and one Unload per host).
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

class PlugInHostBaseInterface;
class ViewerExtensionInterface;

class PluginLoader {
public:
    PluginLoader() = default;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // The plug-in files of `folder` in load order: files (and links to files)
    // whose names end in ".so" in any letter case, hidden files left out,
    // sorted by name ignoring case.
    static QStringList pluginFiles(const QString& folder);

    // Loads every plug-in file of `folder` whose name is not in `blackList`
    // (compared ignoring case) and calls Load(host) on its entry object; those
    // that accept join the list. A file that is no plug-in, does not implement
    // the viewer extension interface, declines or throws is logged and left
    // out. Returns the size of the list afterwards.
    size_t loadPluginsFromFolder(const QString& folder, PlugInHostBaseInterface& host, const QStringList& blackList);

    // Appends `plugin` unless it is null or listed already.
    void addPlugin(ViewerExtensionInterface* plugin);
    // The listed entry objects in load order.
    std::vector<ViewerExtensionInterface*> getPlugins() const { return m_plugins; }
    // Calls Unload(host) on every listed entry object in load order; one that
    // throws is logged and the others are still unloaded. The list stays.
    void unloadPlugins(PlugInHostBaseInterface& host);

private:
    std::vector<ViewerExtensionInterface*> m_plugins;
};
