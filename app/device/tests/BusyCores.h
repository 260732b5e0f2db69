// Busy loops on every core but one (at least one loop) while it lives: the
// machine of a user whose other programs keep the processor busy.
#pragma once

#include <algorithm>
#include <pthread.h>
#include <time.h>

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
    // The CPU time the loops have taken so far, in seconds.
    double cpuSeconds() const
    {
        double total = 0.0;
        for (const std::thread& thread : m_threads) {
            clockid_t clock;
            timespec spent{};
            if (pthread_getcpuclockid(const_cast<std::thread&>(thread).native_handle(), &clock) == 0 &&
                clock_gettime(clock, &spent) == 0) {
                total += static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
            }
        }
        return total;
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
