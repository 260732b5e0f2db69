#include "pluginhost/CallbackMapper.h"

#include "device/DataStreamQt.h"

#include "ViewerExtensionInterface.h"

#include "core/Log.h"

#include <QReadWriteLock>
#include <QThread>

#include <exception>

namespace {

// Deletes a mapper on its own thread: the last reference may be dropped by
// a data stream's event thread.
void deleteOnOwnThread(CallbackMapper* mapper)
{
    if (mapper == nullptr) {
        return;
    }
    if (mapper->thread() == QThread::currentThread() || mapper->thread() == nullptr) {
        delete mapper;
    } else {
        mapper->deleteLater();
    }
}

QString streamIdentifier(KYR::ModuleInterface* module)
{
    return QString::fromLatin1(module->identifier().c_str());
}

// The innermost call of a client on this thread; each call links to the
// one it runs within (a client may run an event loop in its call).
struct CallRecord {
    const CallbackMapper* mapper;
    const CallRecord* outer;
};
thread_local const CallRecord* t_innermostCall = nullptr;

// A lock made for one call: held for writing for the call's length unless
// the client registered as unlocked.
class CallLock {
public:
    explicit CallLock(bool unlocked) : m_held(!unlocked)
    {
        if (m_held) {
            m_lock.lockForWrite();
        }
    }
    ~CallLock()
    {
        if (m_held) {
            m_lock.unlock();
        }
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    QReadWriteLock& lock() { return m_lock; }

private:
    QReadWriteLock m_lock{QReadWriteLock::NonRecursive};
    bool m_held;
};

} // namespace

// Marks this thread as calling the mapper's client (for a detach from within
// the call) and keeps detach() waiting until the call is over.
class CallbackMapper::CallScope {
public:
    explicit CallScope(CallbackMapper& mapper) : m_guard(mapper.m_callMutex), m_record{&mapper, t_innermostCall}
    {
        t_innermostCall = &m_record;
    }
    ~CallScope() { t_innermostCall = m_record.outer; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    std::shared_lock<std::shared_mutex> m_guard;
    CallRecord m_record;
};

CallbackMapper::CallbackMapper(StreamingInterface* client, bool unlocked) : m_client(client), m_unlocked(unlocked)
{
    connect(this, &CallbackMapper::newDisplayImageOnUIThread, this, &CallbackMapper::queueDisplayImage,
            Qt::DirectConnection);
}

CallbackMapper::~CallbackMapper() = default;

std::shared_ptr<CallbackMapper> CallbackMapper::create(StreamingInterface* client, bool unlocked)
{
    return std::shared_ptr<CallbackMapper>(new CallbackMapper(client, unlocked), &deleteOnOwnThread);
}

void CallbackMapper::onEvent(KYR::kyrEventType type, KYR::ModuleInterface* module, KYR::CallbackUserData*)
{
    // A detached mapper takes nothing from the stream: the frame stays for
    // the stream's other consumers.
    if (module == nullptr || !isAttached()) {
        return;
    }
    auto* stream = dynamic_cast<DataStreamQt*>(module);
    if (stream == nullptr) {
        return;
    }
    if (type == KYR::KYR_EVT_NEWIMAGEDATA) {
        BaseImageContainerPtr frame = stream->getLastImageData();
        if (frame) {
            onNewRawImage(streamIdentifier(module), *frame);
        }
    } else if (type == KYR_EVT_NEWDISPLAYIMAGE) {
        const QPixmap image = stream->getLastDisplayImage();
        emit newDisplayImageOnUIThread(streamIdentifier(module), image);
    }
}

template <typename Call>
void CallbackMapper::callClient(const char* what, const QString& streamId, Call call)
{
    // Checked before the call lock is taken too, so that a waiting detach()
    // is not kept waiting by calls that would do nothing.
    if (!isAttached()) {
        return;
    }
    CallScope scope(*this);
    if (!isAttached()) {
        return;
    }
    CallLock lock(m_unlocked);
    try {
        call(lock.lock());
    } catch (const std::exception& e) {
        KYR_LOG(error) << what << " callback of a plugin failed for stream with ID: " << streamId.toStdString()
                       << " Error: " << e.what();
    } catch (...) {
        KYR_LOG(error) << what << " callback of a plugin failed for stream with ID: " << streamId.toStdString()
                       << " Error: unknown exception";
    }
}

void CallbackMapper::onNewRawImage(const QString& streamId, KYR::Frame& frame)
{
    callClient("Frame", streamId,
               [&](QReadWriteLock& lock) { m_client->OnNewStreamFrame(streamId, frame, lock); });
}

void CallbackMapper::onNewDisplayImage(const QString& streamId, QPixmap image)
{
    // Runs from the event loop, which must not see an exception.
    callClient("Display image", streamId,
               [&](QReadWriteLock& lock) { m_client->OnNewDisplayImage(streamId, image, lock); });
}

void CallbackMapper::queueDisplayImage(const QString& streamId, QPixmap image)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        post = m_pendingDisplayImages.empty();
        m_pendingDisplayImages[streamId] = std::move(image);
    }
    if (post) {
        QMetaObject::invokeMethod(this, &CallbackMapper::deliverDisplayImages, Qt::QueuedConnection);
    }
}

void CallbackMapper::deliverDisplayImages()
{
    std::map<QString, QPixmap> images;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        images.swap(m_pendingDisplayImages);
    }
    for (const auto& [streamId, image] : images) {
        onNewDisplayImage(streamId, image);
    }
}

void CallbackMapper::detach()
{
    m_attached.store(false);
    for (const CallRecord* call = t_innermostCall; call != nullptr; call = call->outer) {
        if (call->mapper == this) {
            // Detached from within a call of this mapper on this thread:
            // waiting here would never end.
            return;
        }
    }
    std::unique_lock<std::shared_mutex> wait(m_callMutex);
}
