#include "pluginhost/PluginLoader.h"

#include "ViewerExtensionInterface.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <algorithm>
#include <set>
#include <exception>

QStringList PluginLoader::pluginFiles(const QString& folder)
{
    QDir dir(folder);
    // Without QDir::CaseSensitive the name filter ignores letter case; hidden
    // files and broken links are left out by default.
    dir.setNameFilters(QStringList{QStringLiteral("*.so")});
    dir.setFilter(QDir::Files);
    QStringList names = dir.entryList();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return names;
}

size_t PluginLoader::loadPluginsFromFolder(const QString& folder, PlugInHostBaseInterface& host,
                                           const QStringList& blackList)
{
    KYR_LOG(debug) << "Loading plugins from path: " << folder.toStdString();
    const QDir dir(folder);
    // A file reachable under several names (a link) is one library with one
    // entry object: only its first name loads it.
    std::set<QObject*> met;
    for (const QString& fileName : pluginFiles(folder)) {
        const QString path = dir.absoluteFilePath(fileName);
        if (blackList.contains(fileName, Qt::CaseInsensitive)) {
            KYR_LOG(debug) << "\tPlugin file black listed: " << path.toStdString();
            continue;
        }

        // The loader object goes at the end of the turn; the library stays.
        QPluginLoader loader(path);
        QObject* instance = loader.instance();
        if (instance == nullptr) {
            KYR_LOG(error) << "Plugin loader could not load the file as plugin: \"" << fileName.toStdString()
                           << "\".";
            KYR_LOG(debug) << "\t" << loader.errorString().toStdString();
            continue;
        }

        if (!met.insert(instance).second) {
            KYR_LOG(debug) << "\tPlugin file already loaded under another name: " << path.toStdString();
            continue;
        }

        auto* plugin = qobject_cast<ViewerExtensionInterface*>(instance);
        if (plugin == nullptr) {
            KYR_LOG(error) << "Plugin file does not implement the viewer extension interface: \""
                           << fileName.toStdString() << "\".";
            continue;
        }

        bool accepted = false;
        try {
            accepted = plugin->Load(host);
        } catch (const std::exception& e) {
            KYR_LOG(error) << "Viewer extension failed to load plugin - file name: \"" << fileName.toStdString()
                           << "\". Error: " << e.what();
            continue;
        } catch (...) {
            KYR_LOG(error) << "Viewer extension failed to load plugin - file name: \"" << fileName.toStdString()
                           << "\". Error: unknown exception";
            continue;
        }
        if (accepted) {
            addPlugin(plugin);
        } else {
            KYR_LOG(debug) << "Viewer extension did not load plugin - file name: \"" << fileName.toStdString()
                           << "\".";
        }
    }
    return m_plugins.size();
}

void PluginLoader::addPlugin(ViewerExtensionInterface* plugin)
{
    if (plugin == nullptr || std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end()) {
        return;
    }
    m_plugins.push_back(plugin);
}

void PluginLoader::unloadPlugins(PlugInHostBaseInterface& host)
{
    // A plug-in whose Unload fails must not keep the others from removing
    // their tabs: those would otherwise outlive the tab widget they sit in.
    for (ViewerExtensionInterface* plugin : std::vector<ViewerExtensionInterface*>(m_plugins)) {
        try {
            plugin->Unload(host);
        } catch (const std::exception& e) {
            KYR_LOG(error) << "Error when unloading all plugins: " << e.what();
        } catch (...) {
            KYR_LOG(error) << "Error when unloading all plugins: unknown exception";
        }
    }
}
