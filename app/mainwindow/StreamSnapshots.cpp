#include "mainwindow/StreamSnapshots.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

StreamSnapshots::StreamSnapshots(QObject* parent)
    : QObject(parent)
{
}

StreamSnapshots::~StreamSnapshots() = default;

void StreamSnapshots::keep(const QString& name, const BaseImageContainerPtr& frame, BaseImageContainerPtr& replaced)
{
    if (!frame) {
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutDown) {
            return;
        }
        BaseImageContainerPtr& pending = m_entries[name].pending;
        replaced = std::move(pending);
        pending = frame;
        if (!m_requestPending) {
            m_requestPending = true;
            post = true;
            ++m_requests.posted;
            m_requests.mostPending = std::max(m_requests.mostPending, m_requests.posted - m_requests.run);
        }
    }
    if (post) {
        QMetaObject::invokeMethod(this, [this] { onRequest(); }, Qt::QueuedConnection);
    }
}

void StreamSnapshots::onRequest()
{
    // A copy per frame would keep the GUI thread copying at a fast camera's
    // rate; one per screen refresh is enough, as the pending frame is let go
    // of whenever a newer one comes. Copies of large images are spaced out
    // further, so that copying takes no more than a quarter of the GUI
    // thread's time; the pending frame keeps a buffer of its stream
    // meanwhile, which caps the spacing.
    const qint64 interval = std::min(MaxCopyIntervalMs, std::max(MinCopyIntervalMs, 4 * m_lastCopyMs));
    if (m_sinceCopy.isValid() && m_sinceCopy.elapsed() < interval) {
        const int wait = static_cast<int>(interval - m_sinceCopy.elapsed());
        QTimer::singleShot(wait, this, [this] { onRequest(); });
        return;
    }
    m_sinceCopy.start();
    takeOver(true);
    m_lastCopyMs = m_sinceCopy.elapsed();
}

void StreamSnapshots::takeOver()
{
    takeOver(false);
}

void StreamSnapshots::takeOver(bool byRequest)
{
    // Declared first, so the frames go after both locks.
    std::vector<std::pair<Entry*, BaseImageContainerPtr>> taken;
    std::lock_guard<std::mutex> copyLock(m_copyMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (byRequest) {
            // Only the request itself ends it: a take-over by other means
            // leaves it queued, so never more than one is.
            m_requestPending = false;
            ++m_requests.run;
        }
        for (auto& entry : m_entries) {
            if (entry.second.pending) {
                taken.emplace_back(&entry.second, std::move(entry.second.pending));
                entry.second.pending.reset();
            }
        }
    }
    // Entries are removed only under m_copyMutex, which this holds.
    for (auto& item : taken) {
        try {
            item.first->copy.save(item.second.get());
        } catch (const std::exception&) {
            // A frame that stems from no delivered buffer has no record to
            // keep: the stream's snapshot stays as it was.
        }
    }
}

BaseImageContainerPtr StreamSnapshots::load(const QString& name)
{
    std::lock_guard<std::mutex> copyLock(m_copyMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        return nullptr;
    }
    return it->second.copy.load();
}

void StreamSnapshots::clear()
{
    std::map<QString, Entry> dropped; // goes after both locks
    std::lock_guard<std::mutex> copyLock(m_copyMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_entries);
}

void StreamSnapshots::shutDown()
{
    std::vector<BaseImageContainerPtr> dropped; // goes after the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutDown = true;
    for (auto& entry : m_entries) {
        if (entry.second.pending) {
            dropped.push_back(std::move(entry.second.pending));
            entry.second.pending.reset();
        }
    }
}

size_t StreamSnapshots::count(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(name);
}

StreamSnapshots::Requests StreamSnapshots::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}
