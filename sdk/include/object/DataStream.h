// Data streams as objects: the interface, the base with its queue of
// received frames, and KYR::DataStream, which opens and closes the SDK
// stream. Derived classes supply the buffer count and size, give buffers
// back (scheduleFrame) and fill the queue.
#pragma once

#include "object/Exceptions.h"
#include "object/Frame.h"
#include "object/Module.h"

#include "kyrAcquisition.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace KYR {

// Only the idle state (0) is ever stored by the object layer.
enum AcquisitionDeviceStatus : int32_t {
    KYR_ACQ_STATUS_IDLE = 0,
    KYR_ACQ_STATUS_RUNNING = 1,
    KYR_ACQ_STATUS_ERROR = 2,
};

class DataStreamInterface : public virtual ModuleInterface {
public:
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void addBuffer(uint64_t size, void** buffer) = 0;
    // The next frame for a consumer; empty when there is none.
    virtual BaseImageContainerPtr getLastImageData() = 0;
    // Hands a frame's buffer back to the stream for reuse.
    virtual void scheduleFrame(Frame* frame) = 0;
    virtual void startAcquisition() = 0;
    virtual void stopAcquisition() = 0;
    virtual AcquisitionDeviceStatus state() const = 0;
    virtual kyrAcquistionStatistics getAcquisitionStatistics() const = 0;
    // How many buffers the stream announces when it opens.
    virtual uint32_t getNumBuffers() const = 0;
    // The size of each announced buffer in bytes (0: the payload size).
    virtual uint64_t getBufferSizeBytes() const = 0;
    virtual void onStartAcquisition() = 0;
    virtual void onStopAcquisition() = 0;
};

// State and frame queue of a data stream. A base of its own, placed before
// the module part, so that a stream's destruction ends the module part
// (with its warning about listeners left) before the queued frames go.
class DataStreamQueue {
protected:
    AcquisitionDeviceStatus m_state = KYR_ACQ_STATUS_IDLE;
    // Guards the frame queue; derived classes take it when they add frames.
    std::mutex m_streamMutex;
    std::deque<BaseImageContainerPtr> m_frames;
};

class DataStreamBase : protected DataStreamQueue, public ModuleForwarder<DataStreamInterface> {
public:
    DataStreamBase(const kyrDataStreamInfo& info, kyrHandle deviceHandle)
        : ModuleForwarder(KYR_STREAM_MODULE, std::string(info.streamId, strnlen(info.streamId, sizeof(info.streamId)))),
          m_deviceHandle(deviceHandle), m_streamInfo(info)
    {
    }

    // Destroys the module part, then the queue; neither stops nor closes
    // the stream.
    ~DataStreamBase() override = default;

    // ------------------------------------------------ stream
    bool isOpen() const override { return nativeHandle() != KYR_EMPTY_HANDLE; }

    void addBuffer(uint64_t, void**) override
    {
        throw std::logic_error("The method or operation is not implemented.");
    }

    BaseImageContainerPtr getLastImageData() override
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (m_frames.empty()) {
            return nullptr;
        }
        BaseImageContainerPtr frame = std::move(m_frames.front());
        m_frames.pop_front();
        return frame;
    }

    void startAcquisition() override { onStartAcquisition(); }

    void stopAcquisition() override
    {
        clearImageData();
        onStopAcquisition();
    }

    AcquisitionDeviceStatus state() const override { return m_state; }
    void setState(AcquisitionDeviceStatus state) { m_state = state; }

    kyrAcquistionStatistics getAcquisitionStatistics() const override
    {
        kyrAcquistionStatistics statistics;
        std::memset(&statistics, 0, sizeof(statistics));
        return statistics;
    }

    // Drops every queued frame; frames that hold SDK buffers give them back
    // as their last reference goes.
    void clearImageData()
    {
        std::deque<BaseImageContainerPtr> dropped;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            dropped.swap(m_frames);
        }
    }

    const kyrDataStreamInfo& streamInfo() const { return m_streamInfo; }
    kyrHandle deviceHandle() const { return m_deviceHandle; }

protected:
    // Appends a received frame at the back of the queue.
    void pushFrame(BaseImageContainerPtr frame)
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_frames.push_back(std::move(frame));
    }

    kyrHandle m_deviceHandle;
    uint32_t m_numBuffers = 0;
    kyrDataStreamInfo m_streamInfo;
};

class DataStream : public DataStreamBase {
public:
    DataStream(const kyrDataStreamInfo& info, kyrHandle deviceHandle) : DataStreamBase(info, deviceHandle) {}

    // Opens the SDK stream with getNumBuffers() buffers of
    // getBufferSizeBytes() bytes; nothing happens when it is open.
    void open() override
    {
        if (isOpen()) {
            return;
        }
        m_numBuffers = getNumBuffers();
        const uint64_t bufferSize = getBufferSizeBytes();
        kyrHandle stream = KYR_EMPTY_HANDLE;
        const kyrErr err = kyrCreateDataStream(m_deviceHandle, m_streamInfo.index, &stream, m_numBuffers,
                                               static_cast<size_t>(bufferSize));
        if (err != KYR_SUCCESS && stream != KYR_EMPTY_HANDLE) {
            // The SDK keeps a stream whose buffers could not be made open;
            // nobody but this call knows its handle, so it is closed here.
            kyrCloseDataStream(stream);
        }
        kyrThrowOnErr(err);
        m_module.setHandle(stream);
    }

    // Closes the SDK stream; the object counts as closed afterwards even
    // when the SDK reports a failure, which is then thrown.
    void close() override
    {
        if (!isOpen()) {
            return;
        }
        // The features go while the stream is open (see Camera::close).
        const kyrHandle stream = nativeHandle();
        m_module.setHandle(KYR_EMPTY_HANDLE);
        kyrErr err = kyrCloseDataStream(stream);
        kyrThrowOnErr(err);
    }
};

} // namespace KYR
