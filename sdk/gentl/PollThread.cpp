#include "gentl/PollThread.h"

#include <chrono>

namespace GenTLCpp {

PollThread::PollThread(const NodeMapRef& nodeMap, uint32_t periodMs) : nodeMap_(nodeMap), periodMs_(periodMs) {}

PollThread::~PollThread()
{
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PollThread::start()
{
    if (thread_.joinable()) {
        return;
    }
    running_.store(true);
    keepRunning_.store(true);
    thread_ = std::thread([this] {
        run();
        running_.store(false);
    });
}

void PollThread::stop()
{
    if (thread_.joinable()) {
        {
            // Taking the lock orders the flag change against the waiter's
            // predicate check, so the wake-up cannot be missed.
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            keepRunning_.store(false);
        }
        wakeUp_.notify_all();
        if (thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
}

void PollThread::run()
{
    while (keepRunning_.load()) {
        std::unique_lock<std::recursive_mutex> guard(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs_);
        wakeUp_.wait_until(guard, deadline, [this] { return !keepRunning_.load(); });
        if (!keepRunning_.load()) {
            break;
        }
        if (nodeMap_) {
            try {
                nodeMap_->Poll(static_cast<int64_t>(periodMs_));
            } catch (...) {
                // A failing poll (a device that stopped answering) must not
                // end the thread; the next period tries again.
            }
        }
    }
}

} // namespace GenTLCpp
