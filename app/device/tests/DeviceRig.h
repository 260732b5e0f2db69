// The simulated camera through the real SDK for the device model's tests,
// with a home folder of the test's own and helpers to wait on conditions.
#pragma once

#include "SimCamera.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "device/GrabThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace devtest {

// Processes events until `done` holds or `ms` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// One interface; `devices` cameras with `streams` streams of small frames.
inline std::string config(int devices, int streams, const std::string& tlId = "KYRSim.cti",
                          const std::string& extra = "")
{
    std::string json = "{\"tl\":{\"id\":\"" + tlId + "\"},\"interfaces\":[{\"devices\":[";
    for (int i = 0; i < devices; ++i) {
        json += std::string(i ? "," : "") + "{\"serial\":\"" + objtest::serialOf(i) + "\",\"model\":\"VLS-Test\"" +
            ",\"streams\":" + std::to_string(streams) + ",\"sensorWidth\":256" + extra + "}";
    }
    return json + "]}]}";
}

// Makes a stream's grab threads and shows `hook` every frame each hands to
// the stream, before the stream gets it (while the frame is certainly alive).
class HookedGrabThreads : public QLV::GrabThreadFactory {
public:
    HookedGrabThreads(DataStreamQt* stream, std::function<void(KYR::Frame*)> hook)
        : GrabThreadFactory(stream), m_hook(std::move(hook))
    {
    }
    GrabThread* createThread() const override
    {
        GrabThread* thread = GrabThreadFactory::createThread();
        // Made before the stream's own connection, so it runs first.
        QObject::connect(thread, &GrabThread::newImageData, thread, m_hook, Qt::DirectConnection);
        return thread;
    }

private:
    std::function<void(KYR::Frame*)> m_hook;
};

// Grab threads that note the number of the last frame the stream received.
inline QLV::GrabThreadFactory* recordingLastFrame(DataStreamQt* stream, std::atomic<int64_t>& last)
{
    return new HookedGrabThreads(stream, [&last](KYR::Frame* frame) { last = frame->number(); });
}

class Rig {
public:
    explicit Rig(const std::string& json = config(1, 1))
        : sim(json)
    {
        qputenv("HOME", home.path().toLocal8Bit());
        sim.start();
        settings = std::make_shared<ConfigData>();
    }

    // An opened camera of device `index`.
    std::unique_ptr<CameraQt> openCamera(int index = 0)
    {
        auto camera = std::make_unique<CameraQt>(sim.device(index), settings, nullptr);
        camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
        return camera;
    }

    int fireEvent(int module, int32_t type, uint64_t id, const char* text, int index = 0)
    {
        using Fire = int (*)(const char*, int, int32_t, uint64_t, const char*);
        const std::string path = std::string(std::getenv("GENICAM_GENTL64_PATH") ? std::getenv("GENICAM_GENTL64_PATH")
                                                                                  : ".") +
            "/KYRSim.cti";
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto fire = library ? reinterpret_cast<Fire>(dlsym(library, "KYRSim_FireEvent")) : nullptr;
        return fire ? fire(objtest::serialOf(index).c_str(), module, type, id, text) : -100;
    }

    QTemporaryDir home;
    objtest::SimCamera sim;
    std::shared_ptr<ConfigData> settings;
};

} // namespace devtest
