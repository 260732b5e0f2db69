// The last frame of each data stream, as a deep copy, for panels that show
// a stream anew (a viewer replaced, a panel that becomes visible).
//
// The stream listeners hand every frame on from the streams' event threads;
// a copy of each frame there would cost a whole image copy per frame on the
// delivery path. They only leave a reference to the newest frame of the
// stream here instead (a newer frame replaces it), and at most one queued
// request at a time lets the GUI thread turn the pending frames into copies,
// about once per screen refresh, reusing the storage of the previous copy
// where nobody else holds it. load() gives the copy of the last frame taken
// over; call takeOver() first for the newest.
//
// A pending frame holds a buffer of its stream: its owner calls takeOver()
// before a stream it shows stops or closes, and clear() or shutDown() drop
// pending frames. The object belongs to the GUI thread; keep(), takeOver()
// and load() may be called from any thread.
#pragma once

#include "device/FrameContainers.h"

#include "object/Frame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

class StreamSnapshots : public QObject {
public:
    // The copy requests posted to the GUI thread and run there; the most
    // that were ever pending at once.
    struct Requests {
        uint64_t posted = 0;
        uint64_t run = 0;
        uint64_t mostPending = 0;
    };

    // The time between two copies the requests make: four times what the
    // last one took, within these bounds.
    static constexpr qint64 MinCopyIntervalMs = 16;
    static constexpr qint64 MaxCopyIntervalMs = 100;

    explicit StreamSnapshots(QObject* parent = nullptr);
    ~StreamSnapshots() override;

    // Keeps `frame` (not null) as the newest frame of `name` and posts a copy
    // request unless one is pending. The frame it replaces comes back in
    // `replaced`, for the caller to let go of once it holds no lock.
    void keep(const QString& name, const BaseImageContainerPtr& frame, BaseImageContainerPtr& replaced);
    // Turns every pending frame into the copy of its stream and lets the
    // frames go. Safe on any thread.
    void takeOver();
    // A frame over the copy of `name` (pending frames are not taken over);
    // empty when there is none.
    BaseImageContainerPtr load(const QString& name);
    // Drops every copy and every pending frame.
    void clear();
    // Drops the pending frames and keeps none from now on (the owner goes).
    void shutDown();
    // 1 when a frame of `name` was kept since the last clear(), else 0.
    size_t count(const QString& name) const;
    Requests requests() const;

private:
    struct Entry {
        BaseImageContainerPtr pending;    // under m_mutex
        QLV::BufferEventDataSnapshot copy; // under m_copyMutex
    };

    // A copy request on the GUI thread: copies now, or later when the last
    // copy is too recent.
    void onRequest();
    void takeOver(bool byRequest);

    // Guards the entries (their names and pending frames), the request
    // state and m_shutDown. Held only briefly: the listeners take it.
    mutable std::mutex m_mutex;
    // Guards the copies; held through a take-over, so take-overs run one
    // after the other and copies are made in the order frames were kept.
    // Taken before m_mutex.
    std::mutex m_copyMutex;
    std::map<QString, Entry> m_entries;
    bool m_requestPending = false;
    bool m_shutDown = false;
    Requests m_requests;
    QElapsedTimer m_sinceCopy; // GUI thread only
    qint64 m_lastCopyMs = 0;   // GUI thread only
};
