#pragma once
// Lets a node map refresh its polled nodes periodically.

#include "gentl/TLModule.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace GenTLCpp {

class PollThread {
public:
    PollThread(const NodeMapRef& nodeMap, uint32_t periodMs);
    ~PollThread();
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    void start();
    // Returns promptly, also in the middle of a wait.
    void stop();
    bool isRunning() const { return running_.load(); }

    // The poll lock, held for the whole of each poll.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // Returns once no poll thread is inside a poll; polls that start later
    // see producersLeftAlone() and skip the node map.
    static void waitForPollsInProgress();
    // Whether the calling thread is a poll thread (node-map callbacks of a
    // poll run on it).
    static bool onPollThread();

private:
    void run();

    NodeMapRef nodeMap_;
    uint32_t periodMs_;
    std::thread thread_;
    std::atomic<bool> keepRunning_{false};
    std::atomic<bool> running_{false};
    std::condition_variable_any wakeUp_;
    std::recursive_mutex mutex_;
    std::mutex stopMutex_;
};

} // namespace GenTLCpp
