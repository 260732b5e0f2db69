// The threads of an acquiring data stream: the grab thread with its
// new-buffer event fetcher, the statistics thread, and the factory the
// stream builds its grab threads with.
#pragma once

#include "device/DeviceMetaTypes.h"
#include "device/EventFetcher.h"

#include "object/Frame.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class ConfigData;
class DataStreamQt;

// A deep copy of a delivered buffer whose buffer has already gone back to
// the SDK: the stream must not hand it back again.
class DetachedRawFrame : public KYR::OwningRawFrame {
public:
    explicit DetachedRawFrame(const KYR::kyrNewBufferEventData& record)
        : KYR::OwningRawFrame(std::make_unique<KYR::kyrNewBufferEventData>(record))
    {
    }
};

// A delivered buffer as the grab thread hands it on, marked with the
// acquisition of its stream that it belongs to: after that acquisition has
// been stopped (and the SDK has flushed its buffers back), its buffer must
// not be handed back again.
class GrabbedFrame : public KYR::RawFrame {
public:
    GrabbedFrame(KYR::kyrNewBufferEventData* record, uint64_t generation)
        : KYR::RawFrame(record), m_generation(generation)
    {
    }
    uint64_t generation() const { return m_generation; }

private:
    uint64_t m_generation;
};

class GrabThread : public QThread {
    Q_OBJECT

public:
    GrabThread(unsigned long streamHandle, std::shared_ptr<ConfigData> config, QObject* parent);
    ~GrabThread() override;

    virtual bool handleNewRawImage(KYR::kyrNewBufferEventData* data);
    bool handleGrabError(KYR::kyrErr error);
    bool keepRunning() const { return !m_stopRequested.load(); }
    void setupLegacySnapMode(bool on);
    // Hands the oldest frame kept in legacy snap mode on through
    // newImageData; false when none is kept.
    bool dequeueFrame();
    void frameQueueCleanup();

    size_t queuedFrameCount();
    bool hasFetcher() const;

public slots:
    void stop();

signals:
    void setGrabError(KYR::kyrErr error, QString descr, bool stopGrabbing);
    void packetResendStatus(uchar status);
    void disableFilterDriver();
    void newImageData(KYR::Frame* frame);
    void sendImageDataToBuffer(KYR::kyrNewBufferEventData* image);
    void sendRealSizeOnly(ulong realHeight, ulong realWidth);

protected:
    void run() override;

private:
    std::atomic<bool> m_legacyFirstFrame{false};
    std::atomic<bool> m_legacySnapMode{false};
    std::atomic<bool> m_stopRequested{false};
    std::condition_variable m_condition;
    std::mutex m_mutex;
    std::shared_ptr<ConfigData> m_config;
    std::unique_ptr<EventFetcher<KYR::kyrNewBufferEventData>> m_fetcher;
    mutable std::mutex m_fetcherMutex;
    std::deque<KYR::Frame*> m_frameQueue;
    KYR::kyrHandle m_streamHandle;
    KYR::kyrHandle m_deviceHandle;
    DataStreamQt* m_stream = nullptr;
    size_t m_maxQueuedFrames = 16;
};

class StatisticsThread : public QThread {
    Q_OBJECT

public:
    StatisticsThread(unsigned long streamHandle, QObject* parent);
    ~StatisticsThread() override;

    bool keepRunning() const { return !m_stop.load(); }

public slots:
    void stop();

signals:
    void newAcquisitionStatistics(KYR::kyrAcquistionStatistics stats);

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    KYR::kyrHandle m_streamHandle;
    int64_t m_periodMs = 1000;
    std::condition_variable m_condition;
    std::mutex m_mutex;
};

namespace QLV {

class GrabThreadFactory {
public:
    explicit GrabThreadFactory(DataStreamQt* stream) : m_stream(stream) {}
    virtual ~GrabThreadFactory() = default;
    virtual GrabThread* createThread() const;

protected:
    DataStreamQt* m_stream;
};

} // namespace QLV
