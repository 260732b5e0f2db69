#pragma once
// How far a module's close has come, readable by every thread without a lock.
// One close claims it before it calls the producer, so a module reaches the
// producer's close once however many threads close it; the module counts as
// closed once that call has returned. From the claim on, the module hands
// its producer handle to nobody, and its ports (and those of the modules
// below it) let no call of another thread through: the closing thread waits
// for the port calls already under way to end before it calls the producer's
// close, so none of them overlaps it. The closing thread's own calls still
// go through. A second close waits here until the first has ended; no lock
// is held across the close.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace GenTLCpp {

class CloseState {
public:
    CloseState() = default;
    CloseState(const CloseState&) = delete;
    CloseState& operator=(const CloseState&) = delete;

    // True for the one caller that goes on to close in the producer; that
    // thread is the closing thread from then on.
    bool claim()
    {
        if (closing_.exchange(true, std::memory_order_seq_cst)) {
            return false;
        }
        closer_.store(std::this_thread::get_id(), std::memory_order_release);
        return true;
    }

    // The producer's close has returned (or was not needed); wakes the
    // threads waiting for the close to end.
    void markClosed()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_.store(true, std::memory_order_release);
        }
        changed_.notify_all();
    }

    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // Claimed, whether or not the producer's close has returned yet.
    bool closingOrClosed() const { return closing_.load(std::memory_order_acquire); }
    bool claimedByThisThread() const
    {
        return closing_.load(std::memory_order_acquire) &&
               closer_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // Returns once the close that another thread claimed has ended; at once
    // when no close was claimed or when this thread claimed it.
    void waitUntilClosed()
    {
        if (!closingOrClosed() || claimedByThisThread()) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closed_.load(std::memory_order_acquire); });
    }

    // A call through a port of the module or of one below it. False (and
    // nothing entered) once another thread has claimed the close.
    bool enterCall()
    {
        calls_.fetch_add(1, std::memory_order_seq_cst);
        if (closing_.load(std::memory_order_seq_cst) &&
            closer_.load(std::memory_order_acquire) != std::this_thread::get_id()) {
            leaveCall();
            return false;
        }
        return true;
    }

    void leaveCall()
    {
        if (calls_.fetch_sub(1, std::memory_order_seq_cst) == 1 && draining_.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lock(mutex_);
            changed_.notify_all();
        }
    }

    // The closing thread, after its claim: returns once no port call entered
    // before the claim is under way any more.
    void waitForCalls()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        draining_.store(true, std::memory_order_seq_cst);
        changed_.wait(lock, [this] { return calls_.load(std::memory_order_seq_cst) == 0; });
        draining_.store(false, std::memory_order_seq_cst);
    }

private:
    std::atomic<bool> closing_{false};
    std::atomic<bool> closed_{false};
    std::atomic<std::thread::id> closer_{};
    std::atomic<uint32_t> calls_{0};
    std::atomic<bool> draining_{false};
    // Only for the two waits; never held while the producer is called.
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace GenTLCpp
