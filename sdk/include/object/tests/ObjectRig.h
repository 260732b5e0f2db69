// A camera object over the simulated camera for the object-layer tests.
#pragma once

#include "SimCamera.h"

#include "object/Objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace objtest {

// A frame over a delivered buffer that gives the buffer back to its stream
// when the last reference goes, unless the stream has gone first.
class ReleasingFrame : public KYR::RawFrame {
public:
    ReleasingFrame(KYR::kyrNewBufferEventData* record, KYR::DataStreamInterface* stream)
        : KYR::RawFrame(record), m_stream(stream)
    {
    }
    // The body runs before the RawFrame part is destroyed, so scheduleFrame can still read the
    // event record through this frame.
    ~ReleasingFrame() override
    {
        // The exchange takes the pointer out in one step; null means clearDataStream came first,
        // and the buffer is not given back.
        if (KYR::DataStreamInterface* stream = m_stream.exchange(nullptr)) {
            stream->scheduleFrame(this);
        }
    }
    void clearDataStream() override { m_stream = nullptr; }

private:
    std::atomic<KYR::DataStreamInterface*> m_stream;
};

// A data stream that fetches new buffers on a thread of its own while it
// acquires, queues each as a ReleasingFrame and calls its listeners.
class GrabStream : public KYR::DataStream {
public:
    GrabStream(const KYR::kyrDataStreamInfo& info, KYR::kyrHandle device, uint32_t buffers = 4)
        : KYR::DataStream(info, device), m_buffers(buffers)
    {
    }
    // The thread runs fetch on this object, so it is joined before any member goes; a std::thread
    // destroyed while joinable would end the process.
    ~GrabStream() override
    {
        stopFetching();
        clearImageData();
    }

    uint32_t getNumBuffers() const override
    {
        ++numBuffersAsked;
        return m_buffers;
    }
    uint64_t getBufferSizeBytes() const override { return 0; }

    // Runs from ~ReleasingFrame on whichever thread drops the last reference, hence the lock
    // around the count.
    void scheduleFrame(KYR::Frame* frame) override
    {
        const KYR::kyrNewBufferEventData* record = frame->getNewBufferEventData();
        {
            std::lock_guard<std::mutex> lock(releaseMutex);
            ++releases[record->bufferHandle];
        }
        KYR::kyrReleaseImage(nativeHandle(), record);
    }

    void onStartAcquisition() override
    {
        // A thread left from an earlier start must end first: assigning to a joinable std::thread
        // terminates the process, and the registration below would overwrite the event handle it
        // waits on.
        stopFetching();
        KYR::kyrThrowOnErr(KYR::kyrRegisterEvent(nativeHandle(), KYR::KYR_EVT_NEWIMAGEDATA, &m_event,
                                                 KYR::KYR_STREAM_MODULE));
        // Set before the thread exists, because fetch tests it first and could otherwise return at
        // once.
        m_fetching = true;
        m_thread = std::thread([this] { fetch(); });
    }
    void onStopAcquisition() override
    {
        stopFetching();
        // Comes after the join, when fetch can no longer push a frame behind the clearing.
        clearImageData();
    }

    void listen(const std::shared_ptr<KYR::EventListenerWrapper>& listener) { listener->doRegister(); }

    // Buffer handle -> number of times it was given back.
    std::map<KYR::kyrHandle, int> releaseCounts()
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        return releases;
    }

    mutable std::atomic<int> numBuffersAsked{0};
    std::atomic<int> delivered{0};

private:
    void fetch()
    {
        while (m_fetching) {
            KYR::kyrEventData* data = nullptr;
            const KYR::kyrErr err = KYR::kyrWaitForEvent(m_event, 1000, &data);
            // Leaves m_fetching as it is; the finished thread stays joinable, so stopFetching
            // still joins it and unregisters the event.
            if (err == KYR::KYR_ERR_ABORTED) {
                break;
            }
            // After another error, or without data, the loop goes back to test m_fetching, so a
            // lowered flag ends it even without an abort.
            if (err != KYR::KYR_SUCCESS || data == nullptr) {
                continue;
            }
            auto* record = reinterpret_cast<KYR::kyrNewBufferEventData*>(data);
            pushFrame(std::make_shared<ReleasingFrame>(record, this));
            // Counted after the push and before the listeners run, so a listener finds its own
            // frame already included.
            ++delivered;
            m_module.callListeners(KYR::KYR_EVT_NEWIMAGEDATA, this);
        }
    }

    void stopFetching()
    {
        // A joinable thread is the mark of a fetch to be ended, so a second stop, such as the
        // destructor's after onStopAcquisition, does nothing.
        if (!m_thread.joinable()) {
            return;
        }
        // Flag, kill, join, unregister, in this order: the woken thread must find the flag down,
        // and the event must stay registered until the thread that waits on it has ended.
        m_fetching = false;
        KYR::kyrEventKill(m_event);
        m_thread.join();
        KYR::kyrUnregisterEvent(m_event);
        m_event = KYR::KYR_EMPTY_HANDLE;
    }

    uint32_t m_buffers;
    std::atomic<bool> m_fetching{false};
    KYR::kyrHandle m_event = KYR::KYR_EMPTY_HANDLE;
    std::thread m_thread;
    std::mutex releaseMutex;
    std::map<KYR::kyrHandle, int> releases;
};

// A camera whose hooks write down the order in which they run.
class TestCamera : public KYR::Camera {
public:
    using KYR::Camera::Camera;
    using KYR::Camera::internalStartAcquisition;

    // Makes (and keeps) the stream object of `index`; the camera's streams
    // start and stop with it.
    KYR::DataStreamInterface* createDataStream(unsigned index) override
    {
        for (const auto& info : getDataStreamInfos()) {
            if (info.index == index) {
                // Each call adds a new object, even for an index used before. The returned pointer
                // stays valid while the vector grows, because only the unique_ptr moves.
                streams.push_back(std::make_unique<GrabStream>(info, nativeHandle()));
                return streams.back().get();
            }
        }
        throw KYR::RuntimeError("no data stream " + std::to_string(index));
    }

    void beforeStartAcquisition() override
    {
        calls.push_back("beforeStart");
        KYR::Camera::beforeStartAcquisition();
        for (auto& stream : streams) {
            if (stream->isOpen()) {
                stream->startAcquisition();
            }
        }
    }
    void beforeStopAcquisition() override
    {
        calls.push_back("beforeStop");
        for (auto& stream : streams) {
            stream->stopAcquisition();
        }
    }
    void afterStopAcquisition() override { calls.push_back("afterStop"); }
    void onAcquisitionStop() override { calls.push_back("onStop"); }
    void onAcquisitionStart() override { calls.push_back("onStart"); }

    bool singleFrameFlag() const { return m_singleFrame.load(); }
    KYR::kyrAcquisitionMode frameCount() const { return m_frameCount; }
    KYR::kyrDeviceAccessMode accessMode() const { return m_accessMode; }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<GrabStream>> streams;
};

// The simulated camera, opened as a camera object.
class OpenCamera : public testing::Test {
protected:
    // config() is virtual and is called here, not in a constructor, so a derived fixture's
    // override takes effect. start() must precede device(0), which searches the discovery result.
    void SetUp() override
    {
        sim = std::make_unique<SimCamera>(config());
        sim->start();
        camera = std::make_unique<TestCamera>(sim->device(0));
        camera->open(KYR::KYR_ACCESS_EXCLUSIVE, 1000);
        features = camera->getFeatureManager();
    }

    // Opens stream 0, which acquisition needs.
    GrabStream& openStream(unsigned index = 0)
    {
        auto* stream = static_cast<GrabStream*>(camera->createDataStream(index));
        stream->open();
        return *stream;
    }

    void TearDown() override
    {
        features.reset();
        // Null when SetUp threw before making the camera; GoogleTest runs TearDown even then.
        if (camera) {
            // A throw skips the remaining stop and close calls, but the resets below still run.
            try {
                camera->stopAcquisition();
                for (auto& stream : camera->streams) {
                    stream->close();
                }
                camera->close();
            } catch (const std::exception&) {
            }
        }
        // The camera goes before the simulator, whose destructor closes the SDK.
        camera.reset();
        sim.reset();
    }

    virtual std::string config() const { return simConfig(1, ",\"streams\":3"); }

    std::shared_ptr<KYR::Feature> feature(const char* name) const
    {
        auto f = features->getFeature(name);
        if (!f) {
            throw std::runtime_error(std::string("no feature ") + name);
        }
        return f;
    }

    std::unique_ptr<SimCamera> sim;
    std::unique_ptr<TestCamera> camera;
    std::shared_ptr<KYR::FeatureManagerInterface> features;
};

} // namespace objtest
