/*
 * Maps stream names to panel lists; each function holds the recursive mutex for its whole body, so
 * a thread already holding it can call in.
 */
#include "mainwindow/StreamPanelRegistry.h"

void StreamPanelRegistry::addStream(const QString& name)
{
    Lock lock(m_mutex);
    // emplace leaves an existing entry alone, so adding a listed name again keeps its panels.
    m_panels.emplace(name, QList<CentralDisplay*>());
}

void StreamPanelRegistry::removeStream(const QString& name)
{
    Lock lock(m_mutex);
    m_panels.erase(name);
}

void StreamPanelRegistry::clear()
{
    Lock lock(m_mutex);
    m_panels.clear();
}

void StreamPanelRegistry::setPanels(const QString& name, const QList<CentralDisplay*>& panels)
{
    Lock lock(m_mutex);
    auto it = m_panels.find(name);
    if (it != m_panels.end()) {
        it->second = panels;
    }
}

bool StreamPanelRegistry::panels(const QString& name, QList<CentralDisplay*>& out) const
{
    Lock lock(m_mutex);
    auto it = m_panels.find(name);
    if (it == m_panels.end()) {
        // `out` keeps its previous content here.
        return false;
    }
    out = it->second;
    return true;
}

bool StreamPanelRegistry::hasStream(const QString& name) const
{
    Lock lock(m_mutex);
    return m_panels.find(name) != m_panels.end();
}

void StreamPanelRegistry::forget(CentralDisplay* panel)
{
    Lock lock(m_mutex);
    for (auto& entry : m_panels) {
        // An emptied list keeps its entry, so hasStream() still returns true.
        entry.second.removeAll(panel);
    }
}
