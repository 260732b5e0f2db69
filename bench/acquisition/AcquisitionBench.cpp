// Delivered bytes per second of free-running line-scan frames through the
// SDK (wait, sum every byte of the image in place, release), against the same
// pipeline without the SDK: a producer thread that writes every byte of each
// frame with non-temporal stores (no source read), as the simulated camera's
// producer does, into 8 buffers in turn, and a consumer that sums every byte
// of each frame. Every iteration delivers a run of frames through the SDK and
// then through the baseline; "ratio" is the SDK's bytes per second over the
// baseline's.

#include "SimRig.h"

#include "../common/SumBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace KYR;

namespace {

constexpr int64_t WIDTH = 16384;
constexpr int64_t HEIGHT = 1024;
constexpr uint32_t BUFFERS = 8;
constexpr size_t FRAME = static_cast<size_t>(WIDTH * HEIGHT);

constexpr int FRAMES_PER_RUN = 16;

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Writes every byte of a frame once, from registers, with non-temporal
// stores.
void produce(uint8_t* frame, size_t size, uint8_t seed)
{
    size_t i = 0;
#ifdef __SSE2__
    const __m128i a = _mm_set1_epi8(static_cast<char>(seed));
    const __m128i b = _mm_set1_epi8(static_cast<char>(seed + 1));
    for (; i + 64 <= size; i += 64) {
        auto* d = reinterpret_cast<__m128i*>(frame + i);
        _mm_stream_si128(d, a);
        _mm_stream_si128(d + 1, b);
        _mm_stream_si128(d + 2, a);
        _mm_stream_si128(d + 3, b);
    }
    _mm_sfence();
#endif
    std::memset(frame + i, seed, size - i);
}

// The baseline: a producer thread filling BUFFERS frames in turn and handing
// them to the consumer, which gives each back after reading it.
class StorePipeline {
public:
    StorePipeline() : m_frames(BUFFERS)
    {
        for (auto& frame : m_frames) {
            // 64-byte aligned, as the producer's buffers are.
            frame.reset(static_cast<uint8_t*>(aligned_alloc(64, FRAME)));
            std::memset(frame.get(), 0, FRAME);
        }
    }

    void start()
    {
        m_stop = false;
        m_free.clear();
        m_ready.clear();
        for (size_t i = 0; i < BUFFERS; ++i) {
            m_free.push_back(i);
        }
        m_producer = std::thread([this] {
            uint8_t seed = 0;
            std::unique_lock<std::mutex> lock(m_mutex);
            while (true) {
                m_changed.wait(lock, [&] { return m_stop || !m_free.empty(); });
                if (m_stop) {
                    return;
                }
                const size_t i = m_free.front();
                m_free.pop_front();
                lock.unlock();
                produce(m_frames[i].get(), FRAME, seed++);
                lock.lock();
                m_ready.push_back(i);
                m_changed.notify_all();
            }
        });
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_producer.join();
    }

    // Waits for the next frame, reads it and gives it back.
    uint64_t consume()
    {
        size_t i;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_ready.empty(); });
            i = m_ready.front();
            m_ready.pop_front();
        }
        const uint64_t sum = sumBytes(m_frames[i].get(), FRAME);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(i);
        }
        m_changed.notify_all();
        return sum;
    }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<uint8_t, Free>> m_frames;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<size_t> m_free;
    std::deque<size_t> m_ready;
    bool m_stop = false;
    std::thread m_producer;
};

// One simulated camera for the whole run: the benchmark function is entered
// several times while the iteration count is worked out.
struct Camera {
    Camera() : rig(acqtest::config(1, ",\"sensorWidth\":" + std::to_string(WIDTH)))
    {
        dev = rig.open();
        rig.setInt(dev, "Width", WIDTH);
        rig.setInt(dev, "Height", HEIGHT);
        ok = rig.getInt(dev, "PayloadSize") == static_cast<int64_t>(FRAME);
        if (ok) {
            g = acqtest::openGrab(dev, BUFFERS);
        }
    }
    acqtest::SimRig rig;
    kyrHandle dev = 0;
    acqtest::Grab g;
    bool ok = false;
};

void BM_DeliverFrames(benchmark::State& state)
{
    static Camera camera;
    if (!camera.ok) {
        state.SkipWithError("the camera does not take the frame size");
        return;
    }
    const kyrHandle dev = camera.dev;
    const acqtest::Grab& g = camera.g;
    StorePipeline baseline;

    if (kyrStartAcquisition(dev, KYR_ACQUISITION_CONTINUOUS) != KYR_SUCCESS) {
        state.SkipWithError("acquisition did not start");
        return;
    }
    uint64_t delivered = 0, failures = 0, checksum = 0;
    double sdkSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        // Frames the producer queued meanwhile go back unread, so that both
        // sides start each run with an empty pipeline.
        for (kyrNewBufferEventData* d = nullptr; kyrGetNextImage(g.event, &d, 0) == KYR_SUCCESS; d = nullptr) {
            kyrReleaseImage(g.stream, d);
        }
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES_PER_RUN; ++i) {
            kyrNewBufferEventData* d = nullptr;
            if (kyrGetNextImage(g.event, &d, 5000) != KYR_SUCCESS) {
                ++failures;
                continue;
            }
            checksum += sumBytes(d->imageData, d->imageDataSize);
            delivered += d->imageDataSize;
            kyrReleaseImage(g.stream, d);
        }
        const double t = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(t);
        sdkSeconds += t;

        // The producer would go on filling every buffer just given back
        // while the baseline runs, taking memory bandwidth from it: hold
        // them all until the baseline is done, so the producer idles.
        std::vector<kyrNewBufferEventData*> held;
        for (uint32_t i = 0; i < BUFFERS; ++i) {
            kyrNewBufferEventData* d = nullptr;
            if (kyrGetNextImage(g.event, &d, 5000) == KYR_SUCCESS) {
                held.push_back(d);
            }
        }
        baseline.start();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES_PER_RUN; ++i) {
            checksum += baseline.consume();
        }
        baselineSeconds += seconds(std::chrono::steady_clock::now() - start);
        baseline.stop();
        for (kyrNewBufferEventData* d : held) {
            kyrReleaseImage(g.stream, d);
        }
    }
    kyrStopAcquisition(dev);
    benchmark::DoNotOptimize(checksum);

    const double rate = static_cast<double>(delivered) / sdkSeconds;
    const double baselineRate =
        static_cast<double>(FRAME) * FRAMES_PER_RUN * static_cast<double>(state.iterations()) / baselineSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(delivered));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(delivered / FRAME) / sdkSeconds);
    state.counters["baseline_GBps"] = benchmark::Counter(baselineRate / 1e9);
    state.counters["ratio"] = benchmark::Counter(rate / baselineRate);
    state.counters["failures"] = benchmark::Counter(static_cast<double>(failures));
}

} // namespace

BENCHMARK(BM_DeliverFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

BENCHMARK_MAIN();
