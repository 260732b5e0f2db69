#pragma once
// How far a module's close has come, readable by every thread without a lock.
// One close claims it before it calls the producer, so a module reaches the
// producer's close once however many threads close it; the module counts as
// closed once that call has returned. From the claim on, the module hands
// its producer handle to nobody.

#include <atomic>

namespace GenTLCpp {

class CloseState {
public:
    // True for the one caller that goes on to close in the producer.
    bool claim() { return !closing_.exchange(true, std::memory_order_acq_rel); }
    // The producer's close has returned.
    void markClosed() { closed_.store(true, std::memory_order_release); }

    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // Claimed, whether or not the producer's close has returned yet.
    bool closingOrClosed() const { return closing_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> closing_{false};
    std::atomic<bool> closed_{false};
};

} // namespace GenTLCpp
