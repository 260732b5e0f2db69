// One registration of a plug-in's stream callbacks: an event listener on the
// data-stream modules that turns the streams' events into calls of the
// plug-in's StreamingInterface.
//
// New frames reach the client on the stream's event-fetching thread, within
// the stream's delivery of the frame; display images are copied there and
// reach the client through a queued call on the thread that owns the mapper
// (the thread that registered, the GUI thread). Display images are handed
// over newest-wins: per stream at most one waits for the client, a newer one
// replaces it, and one queued call delivers whatever waits. Each call gets a
// lock of its own, held for writing unless the client registered as
// unlocked.
//
// Once detached, the mapper calls its client no more; detach() waits for the
// calls in progress on other threads, so the client may go right after.
// Calls from several streams run side by side.
#pragma once

#include "object/ModuleInterface.h"

#include <QObject>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

class StreamingInterface;

namespace KYR {
class Frame;
}

class CallbackMapper : public QObject, public KYR::IEventListener {
    Q_OBJECT

public:
    CallbackMapper(StreamingInterface* client, bool unlocked);
    ~CallbackMapper() override;

    // A mapper owned by shared pointers whose last owner, on whichever thread
    // it lets go, has the mapper deleted on the mapper's own thread.
    static std::shared_ptr<CallbackMapper> create(StreamingInterface* client, bool unlocked);

    void onEvent(KYR::kyrEventType type, KYR::ModuleInterface* module, KYR::CallbackUserData* userData) override;

    // Ends the calls of the client; returns once no call is in progress on
    // another thread (a client may detach from within its own call).
    void detach();
    bool isAttached() const { return m_attached.load(); }
    bool isUnlocked() const { return m_unlocked; }

signals:
    void newDisplayImageOnUIThread(const QString& streamId, QPixmap image);

public slots:
    void onNewRawImage(const QString& streamId, KYR::Frame& frame);
    void onNewDisplayImage(const QString& streamId, QPixmap image);

private slots:
    // Keeps `image` as the one waiting for the client (replacing an older
    // one of the same stream) and asks the mapper's thread to deliver when
    // nothing was waiting yet. Runs on the emitting thread.
    void queueDisplayImage(const QString& streamId, QPixmap image);
    // On the mapper's thread: hands every waiting display image over.
    void deliverDisplayImages();

private:
    class CallScope;

    // One call of the client while it is attached, under the lock it
    // registered for; what the call throws is logged as `what` failing.
    template <typename Call>
    void callClient(const char* what, const QString& streamId, Call call);

    StreamingInterface* const m_client;
    const bool m_unlocked;
    std::atomic<bool> m_attached{true};
    // Held shared during every call of the client, exclusively by detach().
    std::shared_mutex m_callMutex;
    // Display images waiting for the client, by stream.
    std::mutex m_pendingMutex;
    std::map<QString, QPixmap> m_pendingDisplayImages;
};
