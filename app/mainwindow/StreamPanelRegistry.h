// The viewer panels of each data stream as the stream listeners see them.
//
// The data-stream list keeps the panels of a stream in its items on the GUI
// thread; the listeners run on the streams' event-fetching threads and must
// not read the list widget. The main window therefore keeps a copy of every
// item's panel list here, written together with the item, and takes the
// registry's mutex whenever it changes a list or hands frames to panels, so
// that a panel is out of every list before it is destroyed. It is recursive
// because the window holds it while it calls the registry's own functions,
// which take it too.
#pragma once

#include <QList>
#include <QString>

#include <map>
#include <mutex>

class CentralDisplay;

class StreamPanelRegistry {
public:
    using Mutex = std::recursive_mutex;
    using Lock = std::lock_guard<Mutex>;

    Mutex& mutex() const { return m_mutex; }

    // A stream that has an item in the list, with no panels yet.
    void addStream(const QString& name);
    void removeStream(const QString& name);
    void clear();
    // Replaces the panels of a listed stream; nothing for an unlisted one.
    void setPanels(const QString& name, const QList<CentralDisplay*>& panels);
    // The panels of `name`; false when the stream has no item.
    bool panels(const QString& name, QList<CentralDisplay*>& out) const;
    bool hasStream(const QString& name) const;
    // Takes `panel` out of every list (before it is destroyed).
    void forget(CentralDisplay* panel);

private:
    mutable Mutex m_mutex;
    std::map<QString, QList<CentralDisplay*>> m_panels;
};
