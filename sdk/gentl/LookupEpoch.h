#pragma once
// Counts the changes after which a node map that a handle led to may no
// longer be the one it leads to: a handle let go of, a module's feature list
// (or port) replaced or dropped. A lookup that remembers where a handle led
// keeps the count it saw before it looked and trusts what it remembered only
// while the count stays the same. Nothing is ever looked up under this; it
// only tells that something may have changed.

#include <atomic>
#include <cstdint>

namespace GenTLCpp {

class LookupEpoch {
public:
    // Never 0.
    static uint64_t current() { return s_epoch.load(std::memory_order_acquire); }
    // After the change.
    static void advance() { s_epoch.fetch_add(1, std::memory_order_acq_rel); }

private:
    static std::atomic<uint64_t> s_epoch;
};

} // namespace GenTLCpp
