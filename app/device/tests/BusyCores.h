// Busy loops on every core but one (at least one loop) while it lives: the
// machine of a user whose other programs keep the processor busy.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class BusyCores {
public:
    explicit BusyCores(bool on = true)
    {
        const unsigned n = on ? std::max(2u, std::thread::hardware_concurrency()) - 1 : 0;
        for (unsigned i = 0; i < n; ++i) {
            m_threads.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
