// The live-view path of the graphical program on the simulated camera
// (free-running): the device model, the main window's stream listener
// (viewers, and the snapshot's copy on the GUI thread) and a viewer panel
// with its image view, drawn on a real OpenGL context. Run under an X
// server.
//
// Configurations (first argument): 0 one image view; 1 an image view, a
// histogram panel and a plug-in's display-image callback on the same
// stream; 2 two cameras, each grabbing into an image view of its own; 3 one
// histogram panel and nothing else.
// Second argument, the frames: 0 Mono8 1024 x 256, 1 Mono8 2048 x 16,
// 2 Mono8 16384 x 16, 3 BayerRG8 2048 x 16, 4 BayerRG8 16384 x 16,
// 5 BayerRG8 1024 x 256, 6 BayerRG12 2048 x 16 (Bayer frames go through the
// stream's colour conversion).
// Third argument: 0 idle, 1 with busy loops on every other core.
// Each run's label names the frames and the load, for example
// "BayerRG8 2048x16 busy".
//
// Each run first measures the SDK-only rate: the same cameras, frames and
// buffer count, frames waited for and released through the SDK's flat
// functions and nothing else: the physical limit of the path. Counters:
//   sdk_fps        SDK-only frames/s per camera
//   delivered_fps  frames/s per camera that the stream listener handed on
//   ratio          delivered_fps / sdk_fps
//   displayed_fps  repaints per second of each camera's first panel's view
//                  (in configuration 3 the view that shows the histogram)
//   converted_fps  Bayer frames/s per camera that the stream converted
//   cpu_us_per_frame  the process's CPU time (without the busy loops) per
//                  delivered frame, in microseconds
//   latency_max_ms, latency_p99_ms  how long a no-op posted to the GUI
//                  thread waited (posted every 20 ms from another thread)
//   rss_MB, rss_growth_MB  resident memory after warm-up, and its largest
//                  rise above that level while grabbing
//   gui_cpu        the GUI thread's CPU time over the measuring time, as a
//                  share of it (1 = the GUI thread never idles)
// The measuring time is 60 s after 5 s of warm-up; PIPELINE_SECONDS sets
// another measuring time.
//
//   load_1min      the host's 1-minute load average at the end of the
//                  measuring time
//   steal          the share of the host's processor time that the
//                  hypervisor took away during the measuring time (0 to 1)
//
// BM_PacedBayer grabs 2048 x 16 BayerRG8 into one image view with the
// camera paced, at its top line rate (200,000 lines/s: 12,500 frames/s) and
// at 50,000 lines/s (3,125 frames/s), with the stream's announced buffers
// as the first argument (5, the program's default, and 64, as the camera
// options page may set per stream), and the line rate as the second. It
// counts the frames the camera lost (it made a frame and no buffer was
// queued for it) and its late frames (due times that went by while the
// simulated camera's own thread did not run: the host's doing, no frame):
//   underruns_per_s      lost frames per second of the program's measuring
//                        time
//   sdk_underruns_per_s  lost frames per second of the SDK-only runs'
//                        measuring time (both runs)
//   lost_share, sdk_lost_share  the same as a share of the frames due
//   loss_allowed_per_s   what the program may lose: 1.5 times the SDK-only
//                        loss, or 1 frame/s more than it, whichever is larger
//   late_per_s, sdk_late_per_s  the simulated camera's late frames per
//                        second in the program's and in the SDK-only runs
//   delivered_fps, sdk_fps, ratio as above (the SDK-only runs paced alike)
#include "display/CentralDisplay.h"
#include "mainwindow/StreamSnapshots.h"
#include "pluginhost/CallbackMapper.h"
#include "views/GLImageView.h"
#include "views/GLShaders.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "device/FrameContainers.h"
#include "device/tests/BusyCores.h"

#include "SimCamera.h"
#include "KYRSim.h"
#include "ViewerExtensionInterface.h"
#include "kyrAcquisition.h"
#include "kyrFeatures.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QReadWriteLock>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 2;
constexpr uint32_t kDefaultBuffers = 5; // the program's default per stream
constexpr int kWarmUpMs = 5000;

// The frames of a run.
struct Frames {
    const char* format;
    int64_t width;
    int64_t height;
};
const Frames kFrames[] = {
    {"Mono8", 1024, 256},     {"Mono8", 2048, 16},    {"Mono8", 16384, 16},    {"BayerRG8", 2048, 16},
    {"BayerRG8", 16384, 16},  {"BayerRG8", 1024, 256}, {"BayerRG12", 2048, 16},
};

// The camera's frames and pacing (a line rate of 0: free-running); before
// the stream is made (its buffers take the payload size then). False when
// the camera refused a setting.
bool setUpCamera(KYR::kyrHandle device, const Frames& frames, double lineRate)
{
    constexpr KYR::kyrModuleLevel remote = KYR::KYR_REMOTE_DEVICE_MODULE;
    const bool paced = lineRate > 0.0;
    return KYR::kyrSetFeatureString(device, "PixelFormat", frames.format, remote) == KYR::KYR_SUCCESS &&
        KYR::kyrSetFeatureInt(device, "Width", frames.width, remote) == KYR::KYR_SUCCESS &&
        KYR::kyrSetFeatureInt(device, "Height", frames.height, remote) == KYR::KYR_SUCCESS &&
        KYR::kyrSetFeatureBool(device, "AcquisitionLineRateEnable", paced, remote) == KYR::KYR_SUCCESS &&
        (!paced || KYR::kyrSetFeatureFloat(device, "AcquisitionLineRate", lineRate, remote) == KYR::KYR_SUCCESS);
}

// The processor time of the whole host so far, from /proc/stat: all of it
// and the hypervisor's steal, in clock ticks.
struct HostTicks {
    uint64_t total = 0;
    uint64_t steal = 0;
};

HostTicks hostTicks()
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    HostTicks ticks;
    stat >> cpu;
    // user nice system idle iowait irq softirq steal (guest time is in user)
    for (int field = 0; field < 8; ++field) {
        uint64_t value = 0;
        stat >> value;
        ticks.total += value;
        if (field == 7) {
            ticks.steal = value;
        }
    }
    return ticks;
}

double loadAverage()
{
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : 0.0;
}

std::string label(const Frames& frames, const char* load)
{
    return std::string(frames.format) + " " + std::to_string(frames.width) + "x" + std::to_string(frames.height) +
        " " + load;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int measuringMs()
{
    const char* text = std::getenv("PIPELINE_SECONDS");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return (value > 0 ? value : 60) * 1000;
}

double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of the calling thread.
double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// CPU time of the process.
double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The simulated cameras and a home folder for the program's settings, for
// the whole run.
struct Rig {
    Rig()
        : sim("{\"tl\":{\"id\":\"KYRSim.cti\"},\"interfaces\":[{\"devices\":[{\"serial\":\"" + objtest::serialOf(0) +
              "\",\"sensorWidth\":16384},{\"serial\":\"" + objtest::serialOf(1) + "\",\"sensorWidth\":16384}]}]}")
    {
        qputenv("HOME", home.path().toLocal8Bit());
        sim.start();
        settings = std::make_shared<ConfigData>();
    }
    QTemporaryDir home;
    objtest::SimCamera sim;
    std::shared_ptr<ConfigData> settings;
};

Rig& rig()
{
    static Rig* instance = new Rig();
    return *instance;
}

// Through the SDK alone: the grab thread's wait for the new-buffer event
// and the release, nothing else.
struct SdkOnly {
    double fps = 0.0;        // frames per second per camera
    uint64_t underruns = 0;  // the cameras' lost frames while measuring
    uint64_t late = 0;       // the cameras' late frames while measuring
    double seconds = 0.0;    // the measuring time
};

// The simulated cameras' lost and late frames so far.
struct Losses {
    uint64_t underruns = 0;
    uint64_t late = 0;
};

Losses losses(int cameras)
{
    Losses sum;
    for (int i = 0; i < cameras; ++i) {
        const KYRSimBufferCounters counters = rig().sim.counters(0, i);
        sum.underruns += counters.underruns;
        sum.late += counters.late;
    }
    return sum;
}

SdkOnly sdkOnly(int cameras, int ms, const Frames& shape, double lineRate, uint32_t buffers)
{
    struct Grab {
        KYR::kyrHandle device = 0;
        KYR::kyrHandle stream = 0;
        KYR::kyrHandle event = 0;
    };
    std::vector<Grab> grabs(cameras);
    for (int i = 0; i < cameras; ++i) {
        const KYR::kyrDeviceInfo info = rig().sim.device(i);
        Grab& g = grabs[i];
        if (KYR::kyrOpenDevice(info.deviceId, info.interfaceId, &g.device, 2000, KYR::KYR_ACCESS_CONTROL) !=
                KYR::KYR_SUCCESS ||
            !setUpCamera(g.device, shape, lineRate) ||
            KYR::kyrCreateDataStream(g.device, 0, &g.stream, buffers, 0) != KYR::KYR_SUCCESS ||
            KYR::kyrRegisterEvent(g.stream, KYR::KYR_EVT_NEWIMAGEDATA, &g.event, KYR::KYR_STREAM_MODULE) !=
                KYR::KYR_SUCCESS ||
            KYR::kyrStartAcquisition(g.device, KYR::KYR_ACQUISITION_CONTINUOUS) != KYR::KYR_SUCCESS) {
            return {};
        }
    }
    std::atomic<uint64_t> frames{0};
    std::atomic<bool> counting{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const Grab& g : grabs) {
        threads.emplace_back([&, g] {
            while (!stop.load()) {
                // The SDK calls of the program's grab thread, nothing else.
                KYR::kyrNewBufferEventData* data = nullptr;
                if (KYR::kyrWaitForEvent(g.event, 1000, reinterpret_cast<KYR::kyrEventData**>(&data)) !=
                        KYR::KYR_SUCCESS ||
                    data == nullptr) {
                    continue;
                }
                KYR::kyrReleaseImage(data->moduleHandle, data);
                if (counting.load(std::memory_order_relaxed)) {
                    frames.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SdkOnly result;
    const Losses before = losses(cameras);
    counting = true;
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    counting = false;
    result.seconds = seconds(Clock::now() - start);
    const Losses after = losses(cameras);
    result.underruns = after.underruns - before.underruns;
    result.late = after.late - before.late;
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Grab& g : grabs) {
        KYR::kyrStopAcquisition(g.device);
        KYR::kyrUnregisterEvent(g.event);
        KYR::kyrCloseDataStream(g.stream);
        KYR::kyrCloseDevice(g.device);
    }
    result.fps = static_cast<double>(frames.load()) / result.seconds / cameras;
    return result;
}

// The main window's stream listener: each new buffer's frame goes to the
// viewers of the stream's panels (under the panels' lock) and is left with
// the stream snapshots, which copy the newest one on the GUI thread.
class StreamListener {
public:
    StreamListener(DataStreamQt* stream, std::vector<CentralDisplay*> panels)
        : m_stream(stream), m_name(stream->displayName()), m_panels(std::move(panels))
    {
        for (CentralDisplay* panel : m_panels) {
            panel->setViewerMutex(&m_mutex);
        }
        m_listener = std::make_shared<KYR::EventListenerWrapper>(
            [this](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) { onFrame(); },
            stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
        m_listener->doRegister();
    }
    ~StreamListener()
    {
        m_listener->doUnregister();
        for (CentralDisplay* panel : m_panels) {
            panel->setViewerMutex(nullptr);
        }
    }
    uint64_t frames() const { return m_frames.load(); }
    // The acquisition stopped: the snapshot lets go of its frame, as the
    // main window's does at every stop.
    void stopped() { m_snapshots.takeOver(); }

private:
    void onFrame()
    {
        BaseImageContainerPtr frame = m_stream->getLastImageData();
        if (!frame) {
            return;
        }
        BaseImageContainerPtr replaced; // let go of after the lock
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (CentralDisplay* panel : m_panels) {
            if (CentralViewer* viewer = panel->getViewerWidget()) {
                viewer->onNewImageData(frame, false);
            }
        }
        m_snapshots.keep(m_name, frame, replaced);
        m_frames.fetch_add(1, std::memory_order_relaxed);
    }

    DataStreamQt* m_stream;
    const QString m_name;
    std::vector<CentralDisplay*> m_panels;
    std::recursive_mutex m_mutex;
    std::shared_ptr<KYR::EventListenerWrapper> m_listener;
    StreamSnapshots m_snapshots;
    std::atomic<uint64_t> m_frames{0};
};

// A plug-in tab that asks for display images.
class DisplayImageClient : public StreamingInterface {
public:
    void OnNewStreamFrame(const QString&, KYR::Frame&, QReadWriteLock&) override {}
    void OnNewDisplayImage(const QString&, const QPixmap& image, QReadWriteLock&) override
    {
        images += image.isNull() ? 0 : 1;
    }
    bool IsStreamSelected(const QString&) const override { return true; }
    uint64_t images = 0;
};

// Posts a no-op to the GUI thread every 20 ms from a thread of its own and
// records how long each waited before it ran.
class LatencyProbe {
public:
    LatencyProbe()
        : m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop) {
                m_ran = false;
                const Clock::time_point posted = Clock::now();
                QMetaObject::invokeMethod(
                    qApp,
                    [this, posted] {
                        const double ms = seconds(Clock::now() - posted) * 1000.0;
                        std::lock_guard<std::mutex> done(m_mutex);
                        if (m_recording) {
                            m_latencies.push_back(ms);
                        }
                        m_ran = true;
                        m_wake.notify_all();
                    },
                    Qt::QueuedConnection);
                m_wake.wait(lock, [this] { return m_ran || m_stop; });
                m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
            }
        })
    {
    }
    ~LatencyProbe()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall); // the last no-op, if still waiting
    }
    void record(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = on;
    }
    std::vector<double> latencies()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latencies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_ran = false;
    bool m_recording = false;
    std::vector<double> m_latencies;
    std::thread m_thread;
};

// One camera's part of the program: device, stream, panels, listener.
struct CameraPath {
    CameraPath(int index, int configuration, const Frames& frames, double lineRate, uint32_t buffers)
    {
        const bool plotAndPlugin = configuration == 1;
        camera = std::make_unique<CameraQt>(rig().sim.device(index), rig().settings, nullptr);
        camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
        ready = setUpCamera(camera->KYR::Camera::nativeHandle(), frames, lineRate);
        stream = camera->getDataStream(0);
        rig().settings->setNumImageBuffers(stream->KYR::DataStream::identifier().c_str(), buffers);
        stream->setSupportedDisplayFormats(GLShaders::getShaderSupportedFormats());
        stream->open();
        const QStringList names = {stream->displayName()};
        std::vector<ViewType> types = {configuration == 3 ? VIEW_TYPE_HISTOGRAM : VIEW_TYPE_ALL_CHANNEL};
        if (plotAndPlugin) {
            types.push_back(VIEW_TYPE_HISTOGRAM);
        }
        std::vector<CentralDisplay*> shown;
        for (ViewType type : types) {
            panels.push_back(std::make_unique<CentralDisplay>(rig().settings, names, names.front(), type, nullptr,
                                                              QString(), QString()));
            panels.back()->resize(1200, 500);
            panels.back()->move(20 + 40 * index, 20 + 520 * static_cast<int>(panels.size() - 1));
            panels.back()->show();
            shown.push_back(panels.back().get());
        }
        view = panels.front()->getViewerWidget()->getGLImgView();
        QObject::connect(view, &GLImageView::imagePainted, [this] { ++painted; });
        if (plotAndPlugin) {
            mapper = CallbackMapper::create(&client, false);
            stream->moduleInterface()->registerCallback(KYR_EVT_NEWDISPLAYIMAGE, mapper, nullptr);
        }
        listener = std::make_unique<StreamListener>(stream, shown);
    }
    ~CameraPath()
    {
        listener.reset();
        if (mapper) {
            mapper->detach();
            stream->moduleInterface()->unregisterCallback(KYR_EVT_NEWDISPLAYIMAGE, mapper);
        }
        panels.clear();
        camera->close();
    }
    void start()
    {
        for (auto& panel : panels) {
            panel->onGrabbingStart();
        }
        camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    }
    void stop()
    {
        camera->stopAcquisition();
        listener->stopped();
        for (auto& panel : panels) {
            panel->onGrabbingStop();
        }
    }

    std::unique_ptr<CameraQt> camera;
    bool ready = false;
    DataStreamQt* stream = nullptr;
    std::vector<std::unique_ptr<CentralDisplay>> panels;
    GLImageView* view = nullptr;
    uint64_t painted = 0;
    DisplayImageClient client;
    std::shared_ptr<CallbackMapper> mapper;
    std::unique_ptr<StreamListener> listener;
};

// What one measured run gives.
struct Measured {
    double sdkFps = 0.0;
    double delivered = 0.0;
    double displayed = 0.0;
    double converted = 0.0;
    double cpuPerFrameUs = 0.0;
    double worstLatency = 0.0;
    double p99Latency = 0.0;
    double warmRss = 0.0;
    double rssGrowth = 0.0;
    double guiCpu = 0.0;
    double underrunsPerSecond = 0.0;
    double sdkUnderrunsPerSecond = 0.0;
    double latePerSecond = 0.0;
    double sdkLatePerSecond = 0.0;
    double load = 0.0;
    double steal = 0.0;
};

// Runs `cameras` cameras with the panels of `configuration` on `frames` and
// measures; false when the cameras did not start.
bool measure(int configuration, int cameras, const Frames& frames, double lineRate, bool loaded, uint32_t buffers,
             Measured& out)
{
    const int ms = measuringMs();
    rig();
    BusyCores load(loaded);
    // The SDK-only rate is measured before and after the program's run
    // (the mean counts), so that a change of the host's load in between
    // weighs on both sides alike.
    const int sdkMs = std::min(ms / 2, 5000);
    const SdkOnly sdkBefore = sdkOnly(cameras, sdkMs, frames, lineRate, buffers);
    if (sdkBefore.fps <= 0.0) {
        return false;
    }

    std::vector<std::unique_ptr<CameraPath>> paths;
    for (int i = 0; i < cameras; ++i) {
        paths.push_back(std::make_unique<CameraPath>(i, configuration, frames, lineRate, buffers));
        if (!paths.back()->ready) {
            return false;
        }
    }
    runEventLoopFor(500); // the windows appear
    LatencyProbe probe;
    for (auto& path : paths) {
        path->start();
    }
    runEventLoopFor(kWarmUpMs);

    const double warmRss = residentMB();
    double highestRss = warmRss;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { highestRss = std::max(highestRss, residentMB()); });
    sampler.start(250);
    std::vector<uint64_t> framesBefore, paintedBefore, convertedBefore;
    for (int i = 0; i < cameras; ++i) {
        framesBefore.push_back(paths[i]->listener->frames());
        paintedBefore.push_back(paths[i]->painted);
        convertedBefore.push_back(paths[i]->stream->conversionCounts().converted);
    }
    const Losses lossesBefore = losses(cameras);
    const HostTicks ticksBefore = hostTicks();
    probe.record(true);
    const Clock::time_point start = Clock::now();
    const double guiCpuBefore = threadCpuSeconds(); // this is the GUI thread
    const double cpuBefore = processCpuSeconds() - load.cpuSeconds();
    runEventLoopFor(ms);
    const double elapsed = seconds(Clock::now() - start);
    const double cpu = processCpuSeconds() - load.cpuSeconds() - cpuBefore;
    const double guiCpu = (threadCpuSeconds() - guiCpuBefore) / elapsed;
    probe.record(false);
    sampler.stop();
    highestRss = std::max(highestRss, residentMB());
    const Losses lossesAfter = losses(cameras);
    const HostTicks ticksAfter = hostTicks();
    out.load = loadAverage();
    const uint64_t ticks = ticksAfter.total - ticksBefore.total;
    out.steal =
        ticks > 0 ? static_cast<double>(ticksAfter.steal - ticksBefore.steal) / static_cast<double>(ticks) : 0.0;

    uint64_t deliveredFrames = 0;
    for (int i = 0; i < cameras; ++i) {
        deliveredFrames += paths[i]->listener->frames() - framesBefore[i];
        out.displayed += static_cast<double>(paths[i]->painted - paintedBefore[i]) / elapsed;
        out.converted +=
            static_cast<double>(paths[i]->stream->conversionCounts().converted - convertedBefore[i]) / elapsed;
    }
    out.underrunsPerSecond = static_cast<double>(lossesAfter.underruns - lossesBefore.underruns) / elapsed;
    out.latePerSecond = static_cast<double>(lossesAfter.late - lossesBefore.late) / elapsed;
    out.delivered = static_cast<double>(deliveredFrames) / elapsed / cameras;
    out.displayed /= cameras;
    out.converted /= cameras;
    out.cpuPerFrameUs = deliveredFrames > 0 ? cpu / static_cast<double>(deliveredFrames) * 1e6 : 0.0;
    for (auto& path : paths) {
        path->stop();
    }
    paths.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const SdkOnly sdkAfter = sdkOnly(cameras, sdkMs, frames, lineRate, buffers);
    out.sdkFps = (sdkBefore.fps + sdkAfter.fps) / 2.0;
    const double sdkSeconds = sdkBefore.seconds + sdkAfter.seconds;
    out.sdkUnderrunsPerSecond = static_cast<double>(sdkBefore.underruns + sdkAfter.underruns) / sdkSeconds;
    out.sdkLatePerSecond = static_cast<double>(sdkBefore.late + sdkAfter.late) / sdkSeconds;
    std::vector<double> latencies = probe.latencies();
    std::sort(latencies.begin(), latencies.end());
    out.worstLatency = latencies.empty() ? 0.0 : latencies.back();
    out.p99Latency = latencies.empty() ? 0.0 : latencies[latencies.size() * 99 / 100];
    out.warmRss = warmRss;
    out.rssGrowth = highestRss - warmRss;
    out.guiCpu = guiCpu;
    return true;
}

// The counters every run reports.
void reportRates(benchmark::State& state, const Measured& m, bool bayer)
{
    state.counters["sdk_fps"] = m.sdkFps;
    state.counters["delivered_fps"] = m.delivered;
    state.counters["ratio"] = m.delivered / m.sdkFps;
    if (bayer) {
        state.counters["converted_fps"] = m.converted;
    }
    state.counters["cpu_us_per_frame"] = m.cpuPerFrameUs;
    state.counters["rss_growth_MB"] = m.rssGrowth;
    state.counters["load_1min"] = m.load;
    state.counters["steal"] = m.steal;
}

void BM_LivePipeline(benchmark::State& state)
{
    const int configuration = static_cast<int>(state.range(0));
    const Frames& frames = kFrames[state.range(1)];
    const bool loaded = state.range(2) != 0;
    const int cameras = configuration == 2 ? 2 : 1;
    const bool bayer = std::string(frames.format).rfind("Bayer", 0) == 0;
    state.SetLabel(label(frames, loaded ? "busy" : "idle"));

    for (auto _ : state) {
        Measured m;
        if (!measure(configuration, cameras, frames, 0.0, loaded, kDefaultBuffers, m)) {
            state.SkipWithError("the cameras did not start");
            return;
        }
        reportRates(state, m, bayer);
        state.counters["displayed_fps"] = m.displayed;
        state.counters["latency_max_ms"] = m.worstLatency;
        state.counters["latency_p99_ms"] = m.p99Latency;
        state.counters["rss_MB"] = m.warmRss;
        state.counters["gui_cpu"] = m.guiCpu;
    }
}

void BM_PacedBayer(benchmark::State& state)
{
    const Frames& frames = kFrames[3]; // BayerRG8 2048 x 16
    const auto buffers = static_cast<uint32_t>(state.range(0));
    const auto lineRate = static_cast<double>(state.range(1));
    const double dueFps = lineRate / static_cast<double>(frames.height);
    state.SetLabel(label(frames, ("paced " + std::to_string(state.range(1)) + " lines/s idle").c_str()));
    for (auto _ : state) {
        Measured m;
        if (!measure(0, 1, frames, lineRate, false, buffers, m)) {
            state.SkipWithError("the camera did not start");
            return;
        }
        reportRates(state, m, true);
        state.counters["underruns_per_s"] = m.underrunsPerSecond;
        state.counters["sdk_underruns_per_s"] = m.sdkUnderrunsPerSecond;
        state.counters["lost_share"] = m.underrunsPerSecond / dueFps;
        state.counters["sdk_lost_share"] = m.sdkUnderrunsPerSecond / dueFps;
        state.counters["loss_allowed_per_s"] =
            std::max(1.5 * m.sdkUnderrunsPerSecond, m.sdkUnderrunsPerSecond + 1.0);
        state.counters["late_per_s"] = m.latePerSecond;
        state.counters["sdk_late_per_s"] = m.sdkLatePerSecond;
    }
}

} // namespace

// The panel configurations on 1024 x 256 Mono8; one image view on the other
// frames (Mono8 of the Bayer sizes, for the ratio under load side by side).
BENCHMARK(BM_LivePipeline)
    ->ArgNames({"config", "frames", "loaded"})
    ->Args({0, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({3, 0, 0})
    ->Args({3, 0, 1})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({0, 2, 0})
    ->Args({0, 2, 1})
    ->Args({0, 3, 0})
    ->Args({0, 3, 1})
    ->Args({0, 4, 0})
    ->Args({0, 4, 1})
    ->Args({0, 5, 0})
    ->Args({0, 5, 1})
    ->Args({0, 6, 0})
    ->Args({0, 6, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_PacedBayer)
    ->ArgNames({"buffers", "lines_per_s"})
    ->Args({5, 200000})
    ->Args({64, 200000})
    ->Args({5, 50000})
    ->Args({64, 50000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (std::getenv("GENICAM_GENTL64_PATH") == nullptr) {
        setenv("GENICAM_GENTL64_PATH", KYR_GENTL_DIR, 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
