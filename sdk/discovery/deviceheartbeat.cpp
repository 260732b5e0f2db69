// The device link heartbeat.
#include "discovery/deviceheartbeat.h"

#include "discovery/FeatureAccess.h"

#include "core/Log.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KYR {

std::atomic<bool> s_kyrHeartbeatStopped{false};

namespace {

struct Task {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> done{false};

    void requestStop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
    }
    bool stopRequested()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stop;
    }
};

struct Running {
    std::shared_ptr<Task> task;
    std::thread thread;
};

class Registry {
public:
    static Registry& instance()
    {
        static Registry registry;
        return registry;
    }

    ~Registry()
    {
        std::vector<Running> all;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& entry : m_running) {
                all.push_back(std::move(entry.second));
            }
            m_running.clear();
            for (auto& r : m_retired) {
                all.push_back(std::move(r));
            }
            m_retired.clear();
        }
        for (auto& r : all) {
            r.task->requestStop();
        }
        // Wait briefly for the tasks to see their stop; a task blocked in a
        // device read or in the caller's function is left to end on its own.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (auto& r : all) {
            while (!r.task->done.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (r.task->done.load()) {
                r.thread.join();
            } else {
                r.thread.detach();
            }
        }
    }

    void launch(kyrHandle device, long period, const std::function<void(kyrDeviceStatus*)>& callback)
    {
        auto task = std::make_shared<Task>();
        std::function<void(kyrDeviceStatus*)> report = callback;
        std::lock_guard<std::mutex> lock(m_mutex);
        reapFinished();
        auto existing = m_running.find(device);
        if (existing != m_running.end()) {
            existing->second.task->requestStop();
            m_retired.push_back(std::move(existing->second));
            m_running.erase(existing);
        }
        std::thread thread(&Registry::run, task, device, static_cast<int64_t>(period), std::move(report));
        s_kyrHeartbeatStopped.exchange(false);
        m_running[device] = Running{task, std::move(thread)};
    }

    void stopAll()
    {
        s_kyrHeartbeatStopped.exchange(true);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_running) {
            entry.second.task->requestStop();
            m_retired.push_back(std::move(entry.second));
        }
        m_running.clear();
        reapFinished();
    }

    size_t running()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (auto& entry : m_running) {
            n += entry.second.task->done.load() ? 0 : 1;
        }
        for (auto& r : m_retired) {
            n += r.task->done.load() ? 0 : 1;
        }
        return n;
    }

private:
    // Joins the threads of tasks that have ended (their join cannot block).
    void reapFinished()
    {
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if (it->task->done.load()) {
                it->thread.join();
                it = m_retired.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void run(std::shared_ptr<Task> task, kyrHandle device, int64_t period,
                    std::function<void(kyrDeviceStatus*)> callback)
    {
        try {
            while (!task->stopRequested()) {
                kyrDeviceStatus status{device, kyrIsDeviceLinkHeartbeatActive(device)};
                callback(&status); // an empty function object throws and ends the task
                if (period > 0) {
                    std::unique_lock<std::mutex> lock(task->mutex);
                    task->wake.wait_for(lock, std::chrono::milliseconds(period), [&] { return task->stop; });
                }
            }
        } catch (...) {
            // A failing callback ends its own task only.
        }
        task->done.store(true);
    }

    std::mutex m_mutex;
    std::map<kyrHandle, Running> m_running;
    std::vector<Running> m_retired;
};

} // namespace

bool kyrIsDeviceLinkHeartbeatActive(kyrHandle device)
{
    double value = 0.0;
    try {
        return feature::getFloat(device, "DeviceLinkHeartbeatTimeout", &value, KYR_REMOTE_DEVICE_MODULE) ==
               KYR_SUCCESS;
    } catch (...) {
        return false;
    }
}

kyrErr kyrLaunchDeviceHeartbeat(kyrHandle device, long period, const std::function<void(kyrDeviceStatus*)>& callback)
{
    try {
        Registry::instance().launch(device, period, callback);
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        // No thread for the task: nothing was stored.
        KLOG_ERROR << "Failed to launch the device heartbeat. Error: " << e.what();
        return KYR_ERR_RESOURCE_EXHAUSTED;
    }
}

kyrErr kyrStopHeartbeat()
{
    Registry::instance().stopAll();
    return KYR_SUCCESS;
}

size_t heartbeatTasksRunning()
{
    return Registry::instance().running();
}

} // namespace KYR
