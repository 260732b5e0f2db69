// The device link heartbeat.
#include "discovery/deviceheartbeat.h"

#include "discovery/FeatureAccess.h"

#include "core/HandleMap.h"
#include "core/Log.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDevice.h"

#include <GenApi/GenApi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KYR {

std::atomic<bool> s_kyrHeartbeatStopped{false};
std::map<kyrHandle, std::future<void>> s_kyrHeartbeatFutures;

namespace {

// The stop signal of one task; a stop cuts the task's pause short.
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

struct Retired {
    std::shared_ptr<Task> task;
    std::future<void> future;
};

void runTask(std::shared_ptr<Task> task, kyrHandle device, int64_t period,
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

// The stop signals that belong to the futures of s_kyrHeartbeatFutures, and
// the futures of replaced tasks that still have to end.
class Registry {
public:
    static Registry& instance()
    {
        static Registry registry;
        return registry;
    }

    // Runs before s_kyrHeartbeatFutures is destroyed (constructed after it):
    // every task is told to stop and waited for briefly; the futures of tasks
    // still blocked in a device read or in the caller's function are set
    // aside, so that unloading does not wait for them.
    ~Registry()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_tasks) {
            entry.second->requestStop();
        }
        for (auto& r : m_retired) {
            r.task->requestStop();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        auto ended = [&](const std::shared_ptr<Task>& task) {
            while (!task->done.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return task->done.load();
        };
        // Futures of tasks that did not end are parked in a block that is
        // never freed (destroying them would wait); it stays reachable through
        // a static pointer and exists only when something was abandoned.
        static std::vector<std::future<void>>* abandoned = nullptr;
        auto park = [&](std::future<void>&& future) {
            if (abandoned == nullptr) {
                abandoned = new std::vector<std::future<void>>();
            }
            abandoned->push_back(std::move(future));
        };
        for (auto& entry : m_tasks) {
            auto future = s_kyrHeartbeatFutures.find(entry.first);
            if (!ended(entry.second) && future != s_kyrHeartbeatFutures.end()) {
                park(std::move(future->second));
            }
        }
        for (auto& r : m_retired) {
            if (!ended(r.task)) {
                park(std::move(r.future));
            }
        }
        m_retired.clear();
    }

    void launch(kyrHandle device, long period, const std::function<void(kyrDeviceStatus*)>& callback)
    {
        std::function<void(kyrDeviceStatus*)> report = callback;
        auto task = std::make_shared<Task>();
        std::lock_guard<std::mutex> lock(m_mutex);
        reapFinished();
        // No thread for the task: std::system_error leaves here, nothing stored.
        std::future<void> future =
            std::async(std::launch::async, runTask, task, device, static_cast<int64_t>(period), std::move(report));
        s_kyrHeartbeatStopped.exchange(false);
        auto existing = m_tasks.find(device);
        if (existing != m_tasks.end()) {
            existing->second->requestStop();
            m_retired.push_back(Retired{existing->second, std::move(s_kyrHeartbeatFutures[device])});
        }
        m_tasks[device] = task;
        s_kyrHeartbeatFutures[device] = std::move(future);
    }

    void stopAll()
    {
        s_kyrHeartbeatStopped.exchange(true);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_tasks) {
            entry.second->requestStop();
        }
        reapFinished();
    }

    size_t running()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (auto& entry : m_tasks) {
            n += entry.second->done.load() ? 0 : 1;
        }
        for (auto& r : m_retired) {
            n += r.task->done.load() ? 0 : 1;
        }
        return n;
    }

private:
    // Ends the threads of the tasks that have ended (cannot block: their
    // functions have returned). A task's thread is joined only when its
    // future is waited for or destroyed; until then the thread's stack stays
    // mapped, one for every camera opened and closed. The futures of
    // replaced tasks are dropped; the last future of each open device stays
    // in s_kyrHeartbeatFutures, waited for, and its stop signal is dropped.
    // The future of a device that is closed goes: handles are never reused,
    // so nothing would ever replace it.
    void reapFinished()
    {
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if (it->task->done.load()) {
                it = m_retired.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            if (!it->second->done.load()) {
                ++it;
                continue;
            }
            auto future = s_kyrHeartbeatFutures.find(it->first);
            if (future != s_kyrHeartbeatFutures.end()) {
                if (future->second.valid()) {
                    future->second.wait();
                }
                if (!HandleMap::getInstance()->findHandle(it->first)) {
                    s_kyrHeartbeatFutures.erase(future);
                }
            }
            it = m_tasks.erase(it);
        }
    }

    std::mutex m_mutex;
    std::map<kyrHandle, std::shared_ptr<Task>> m_tasks;
    std::vector<Retired> m_retired;
};

} // namespace

namespace {

const char* const kHeartbeatTimeout = "DeviceLinkHeartbeatTimeout";
// Every camera names its vendor; the text sits in the device's bootstrap
// registers on the common transport layers.
const char* const kDeviceIdentity = "DeviceVendorName";

// The remote node map of a device whose description lacks a usable
// "DeviceLinkHeartbeatTimeout" (no such node, or not implemented or not
// available); empty for every other handle, and when that cannot be told.
GenTLCpp::NodeMapRef mapWithoutHeartbeatTimeout(kyrHandle device)
{
    std::shared_ptr<GenTLCpp::Device> module;
    if (HandleMap::getInstance()->getObj(device, module) != KYR_SUCCESS) {
        return GenTLCpp::NodeMapRef();
    }
    try {
        GenTLCpp::NodeMapRef map = module->getRemoteNodeMap();
        if (!map) {
            return map;
        }
        GenApi::INode* node = map->GetNode(kHeartbeatTimeout);
        return node == nullptr || !GenApi::IsAvailable(node->GetAccessMode()) ? map : GenTLCpp::NodeMapRef();
    } catch (...) {
        return GenTLCpp::NodeMapRef();
    }
}

// Reads the device's identity past the node map's cache, so that the read
// reaches the device.
bool identityAnswers(GenApi::INodeMap& map)
{
    GenApi::CValuePtr value(map.GetNode(kDeviceIdentity));
    if (!value.IsValid()) {
        KLOG_WARNING << "Failed to get parameter! Parameter: " << kDeviceIdentity
                     << " Error: Feature node was not found!";
        return false;
    }
    try {
        value->ToString(false, true);
        return true;
    } catch (const GenICam::GenericException& e) {
        KLOG_WARNING << "Failed to get parameter! Parameter: " << kDeviceIdentity << " Error: " << e.GetDescription();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Failed to get parameter! Parameter: " << kDeviceIdentity << " Error: " << e.what();
    }
    return false;
}

} // namespace

bool kyrIsDeviceLinkHeartbeatActive(kyrHandle device)
{
    double value = 0.0;
    try {
        // A camera without the timeout feature still answers the read of its
        // identity while its link holds.
        if (GenTLCpp::NodeMapRef map = mapWithoutHeartbeatTimeout(device)) {
            return identityAnswers(*map);
        }
        return feature::getFloat(device, kHeartbeatTimeout, &value, KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS;
    } catch (...) {
        return false;
    }
}

kyrErr kyrLaunchDeviceHeartbeat(kyrHandle device, long period, const std::function<void(kyrDeviceStatus*)>& callback)
{
    Registry::instance().launch(device, period, callback);
    return KYR_SUCCESS;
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
