#include "gentl/PollThread.h"

#include "gentl/GenTLProducer.h"

#include <chrono>
#include <unordered_set>

namespace GenTLCpp {

namespace {

// Every poll thread that was started and not yet destroyed. Never destroyed
// itself: it is used at exit.
struct Started {
    std::mutex mutex;
    std::unordered_set<PollThread*> threads;
};

Started& started()
{
    static Started* instance = new Started();
    return *instance;
}

thread_local bool t_pollThread = false;

} // namespace

bool PollThread::onPollThread()
{
    return t_pollThread;
}

PollThread::PollThread(const NodeMapRef& nodeMap, uint32_t periodMs) : nodeMap_(nodeMap), periodMs_(periodMs) {}

PollThread::~PollThread()
{
    {
        std::lock_guard<std::mutex> guard(started().mutex);
        started().threads.erase(this);
    }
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
        t_pollThread = true;
        run();
        running_.store(false);
    });
    std::lock_guard<std::mutex> guard(started().mutex);
    started().threads.insert(this);
}

void PollThread::waitForPollsInProgress()
{
    std::lock_guard<std::mutex> guard(started().mutex);
    for (PollThread* thread : started().threads) {
        // A poll holds this lock from start to end.
        std::lock_guard<std::recursive_mutex> poll(thread->mutex_);
    }
}

void PollThread::stop()
{
    // A module's close and the list's destruction may both stop it.
    std::lock_guard<std::mutex> stopping(stopMutex_);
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
        if (nodeMap_ && !producersLeftAlone()) {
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
