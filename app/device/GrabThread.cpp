/*
 * Turns new-buffer events of a stream into frames and hands them on through newImageData, while a
 * separate thread polls the acquisition statistics. run() only installs an EventFetcher and then
 * sleeps; the frames come from its callback, which goes to handleNewRawImage() or
 * handleGrabError(). In legacy snap mode copies also collect in m_frameQueue, from which
 * dequeueFrame() takes them one at a time. m_mutex guards that queue and the sleep, m_fetcherMutex
 * the fetcher. stop() ends the sleep but leaves the fetcher in place until the destructor or
 * another run() removes it.
 */
#include "device/GrabThread.h"

#include "device/ConfigData.h"
#include "device/DataStreamQt.h"

#include "core/Log.h"
#include "kyrAcquisition.h"

#include <algorithm>
#include <chrono>
#include <cstring>

GrabThread::GrabThread(unsigned long streamHandle, std::shared_ptr<ConfigData> config, QObject* parent)
    : QThread(parent)
    , m_config(std::move(config))
    , m_streamHandle(streamHandle)
    , m_deviceHandle(KYR::KYR_EMPTY_HANDLE)
{
    QLV::registerDeviceMetaTypes();
    // Without a DataStreamQt parent the device handle stays empty, m_stream stays null and the
    // queue limit keeps its default of 16. A stream that reports 0 buffers still gets a limit of
    // 1.
    if (auto* stream = qobject_cast<DataStreamQt*>(parent)) {
        m_deviceHandle = stream->getDeviceHandle();
        m_stream = stream;
        m_maxQueuedFrames = std::max<size_t>(1, stream->getNumBuffers());
    }
}

// The order matters: the thread must have finished before m_fetcher is taken away, and the fetcher
// must be gone before the queue is emptied, or its callback could add a frame that nobody deletes.
GrabThread::~GrabThread()
{
    stop();
    wait();
    std::unique_ptr<EventFetcher<KYR::kyrNewBufferEventData>> fetcher;
    {
        std::lock_guard<std::mutex> lock(m_fetcherMutex);
        fetcher = std::move(m_fetcher);
    }
    fetcher.reset(); // kills, joins and unregisters: nothing is appended any more
    frameQueueCleanup();
    m_config.reset();
}

void GrabThread::run()
{
    const unsigned long timeoutMs = m_config ? m_config->getImageWaitTimeoutMilliseconds() : 30000ul;
    auto fetcher = std::make_unique<EventFetcher<KYR::kyrNewBufferEventData>>(
        m_streamHandle, KYR::KYR_EVT_NEWIMAGEDATA,
        [this](KYR::kyrErr err, KYR::kyrNewBufferEventData* data) {
            return err == KYR::KYR_SUCCESS ? handleNewRawImage(data) : handleGrabError(err);
        },
        timeoutMs, KYR::KYR_STREAM_MODULE, m_deviceHandle);
    std::unique_ptr<EventFetcher<KYR::kyrNewBufferEventData>> previous;
    {
        // The lock covers only the exchange. A fetcher left by an earlier run() is destroyed after
        // it, so that its teardown does not hold up hasFetcher().
        std::lock_guard<std::mutex> lock(m_fetcherMutex);
        previous = std::move(m_fetcher);
        m_fetcher = std::move(fetcher);
    }
    previous.reset();

    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_stopRequested.load(); });
    }
    frameQueueCleanup();
}

bool GrabThread::handleNewRawImage(KYR::kyrNewBufferEventData* data)
{
    if (data == nullptr) {
        return true;
    }
    if (m_legacySnapMode.load()) {
        // The first buffer after setupLegacySnapMode(true) skips this branch, sets the flag below
        // and goes out as a normal GrabbedFrame; those after it are copied.
        if (m_legacyFirstFrame.load()) {
            // Keep a copy for a later snap, and give the buffer back at once.
            auto* kept = new DetachedRawFrame(*data);
            KYR::Frame* dropped = nullptr;
            {
                // The copies are kept for later snaps; more than the stream
                // has buffers are never needed, the oldest goes.
                std::lock_guard<std::mutex> lock(m_mutex);
                // With a limit of 4, the fifth copy pushes out the first, so the queue never grows
                // past 4 here. The dropped frame is deleted once the lock is released.
                if (!m_frameQueue.empty() && m_frameQueue.size() >= m_maxQueuedFrames) {
                    dropped = m_frameQueue.front();
                    m_frameQueue.pop_front();
                }
                m_frameQueue.push_back(kept);
            }
            delete dropped;
            if (KYR::kyrReleaseImage(data->moduleHandle, data) != KYR::KYR_SUCCESS) {
                KYR_LOG(error) << "Image has not been released!";
            }
            // The buffer has gone back: what is handed on is a copy of its own.
            emit newImageData(new DetachedRawFrame(*kept->getNewBufferEventData()));
            return true;
        }
        m_legacyFirstFrame.store(true);
    }
    emit newImageData(new GrabbedFrame(data, m_stream ? m_stream->acquisitionGeneration() : 0));
    return true;
}

// The result tells the fetcher's callback whether to go on. It is false only for a timeout when
// the configuration stops on errors and does not ignore image timeouts; other errors are passed
// over without a log entry.
bool GrabThread::handleGrabError(KYR::kyrErr error)
{
    if (error == KYR::KYR_ERR_TIMEOUT && m_config && m_config->isStopsOnError()) {
        KYR_LOG(error) << QString("GEV_STATUS_TIMEOUT err:%1").arg(static_cast<int>(error), 8, 16).toStdString();
        if (!m_config->isIgnoreImageTimeout()) {
            stop();
            return false;
        }
        return true;
    }
    return true;
}

void GrabThread::stop()
{
    // Only the first call gets past this line. The lock below is not recursive, so stop() must not
    // be called with m_mutex held.
    if (m_stopRequested.exchange(true)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_condition.notify_one();
}

void GrabThread::setupLegacySnapMode(bool on)
{
    m_legacySnapMode.store(on);
    m_legacyFirstFrame.store(false);
}

bool GrabThread::dequeueFrame()
{
    KYR::Frame* frame = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frameQueue.empty()) {
            return false;
        }
        frame = m_frameQueue.front();
        m_frameQueue.pop_front();
    }
    // Emitted after the lock is released, because a directly connected slot runs inside this call
    // and may use the queue again. The frame has left the queue, so this class no longer deletes
    // it.
    emit newImageData(frame);
    return true;
}

void GrabThread::frameQueueCleanup()
{
    std::deque<KYR::Frame*> frames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        frames.swap(m_frameQueue);
    }
    for (KYR::Frame* frame : frames) {
        delete frame;
    }
}

size_t GrabThread::queuedFrameCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameQueue.size();
}

bool GrabThread::hasFetcher() const
{
    std::lock_guard<std::mutex> lock(m_fetcherMutex);
    return m_fetcher && m_fetcher->isRegistered();
}

// ---------------------------------------------------------- StatisticsThread

StatisticsThread::StatisticsThread(unsigned long streamHandle, QObject* parent)
    : QThread(parent)
    , m_streamHandle(streamHandle)
{
    QLV::registerDeviceMetaTypes();
}

StatisticsThread::~StatisticsThread()
{
    stop();
    wait();
}

void StatisticsThread::stop()
{
    m_stop.store(true);
    // Taking the mutex for the wake-up closes the window in which the thread
    // has checked the flag but not yet begun to wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_condition.notify_one();
}

void StatisticsThread::run()
{
    while (keepRunning()) {
        KYR::kyrAcquistionStatistics stats;
        std::memset(&stats, 0, sizeof(stats));
        KYR::kyrGetAcquisitionStatistics(m_streamHandle, &stats);
        emit newAcquisitionStatistics(stats);
        std::unique_lock<std::mutex> lock(m_mutex);
        // The deadline is set after the query and the emit, so one round takes their time plus
        // m_periodMs. stop() cuts the wait short.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_periodMs);
        m_condition.wait_until(lock, deadline, [this] { return m_stop.load(); });
    }
}

namespace QLV {

GrabThread* GrabThreadFactory::createThread() const
{
    // The stream is passed as the parent too, which is how the constructor finds its device handle
    // and buffer count. The thread is not started here.
    return new GrabThread(m_stream->KYR::DataStream::nativeHandle(), m_stream->getConfigData(), m_stream);
}

} // namespace QLV
