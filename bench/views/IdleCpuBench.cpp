// What the graphical program costs while nothing happens: the main window
// as a user starts it (the default layout, the simulated camera of the
// plug-in configuration, every plug-in loaded), its event loop left alone
// for the measuring time, first with no camera and then with the camera
// open and not grabbing. An open camera that delivers no frame and changes
// nothing on screen should cost next to nothing: no drawing, no conversion,
// no timer work beyond the status and heartbeat checks. Run under an X
// server (xvfb-run): the image view draws with OpenGL.
//
// Counters, CPU time of the whole process (every thread) over the
// measuring time, in percent of one core:
//   no_camera_cpu_pct  the window without a camera (the baseline)
//   open_camera_cpu_pct  the same window with the camera open, not grabbing
//   above_pct          open_camera_cpu_pct - no_camera_cpu_pct (the target
//                      is at most 1)
//   ratio              open_camera_cpu_pct / no_camera_cpu_pct
// The measuring time is 5 s, after 5 s for the window (and then the opened
// camera) to settle; IDLE_SECONDS sets another measuring time.
#include "MainWindowTestSupport.h"

#include "mainwindow/QLVApplication.h"
#include "mainwindow/QLVMainWindow.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace {

constexpr int kSettleMs = 5000;

int measuringMs()
{
    const char* text = std::getenv("IDLE_SECONDS");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return (value > 0 ? value : 5) * 1000;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The process's CPU time while the event loop runs alone for `ms`, in
// percent of one core.
double idleCpuPercent(int ms)
{
    const double before = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (processCpuSeconds() - before) / (ms / 1000.0) * 100.0;
}

void BM_IdleWindowWithAnOpenCamera(benchmark::State& state)
{
    const int ms = measuringMs();
    for (auto _ : state) {
        QLVMainWindow window;
        window.show();
        window.findChild<QAction*>("actionReset_Window_View")->trigger();
        idleCpuPercent(kSettleMs);
        const double none = idleCpuPercent(ms);

        if (!mwtest::openThroughDiscovery(window, "41234-1") ||
            !mwtest::waitFor([&] { return window.findChild<QAction*>("actionStart_grabbing")->isEnabled(); })) {
            state.SkipWithError("the simulated camera did not open");
            return;
        }
        idleCpuPercent(kSettleMs);
        const double open = idleCpuPercent(ms);

        state.counters["no_camera_cpu_pct"] = none;
        state.counters["open_camera_cpu_pct"] = open;
        state.counters["above_pct"] = open - none;
        if (none > 0.0) {
            state.counters["ratio"] = open / none;
        }
        window.findChild<QAction*>("actionDiscovery")->trigger(); // disconnects
        mwtest::waitFor([&] { return window.deviceManager().getDevicesMap().empty(); });
    }
}

} // namespace

BENCHMARK(BM_IdleWindowWithAnOpenCamera)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    // A home and a working folder of the run's own: the program starts from
    // its default layout and settings.
    QTemporaryDir home;
    QTemporaryDir work;
    qputenv("HOME", home.path().toLocal8Bit());
    QDir::setCurrent(work.path());
    if (std::getenv("GENICAM_GENTL64_PATH") == nullptr) {
        setenv("GENICAM_GENTL64_PATH", KYR_GENTL_DIR, 1);
    }
    // The camera of the family that every plug-in serves.
    setenv("KYRSIM_CONFIG", KYR_PLUGIN_CAMERA_CONFIG, 1);
    QCoreApplication::setOrganizationName("Velmarinth");
    QCoreApplication::setApplicationName("QLV2");
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QLVApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
