// The scenario of a lock with priority inheritance, for the tests of every
// such lock: a normal thread holds it while needing processor time, busy
// real-time work takes the processor, and a real-time waiter of a higher
// priority asks for the lock. Every thread runs on one processor.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace pitest {

// Real-time threads are permitted, and a processor is left for the rest.
inline bool canRun()
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
        return false;
    }
    bool permitted = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 2;
        permitted = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    }).join();
    return permitted;
}

inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Whether a real-time waiter got the lock while busy real-time work of a
// lower priority was still running.
template <typename Mutex>
inline bool waiterOvertakesBusyWork()
{
    Mutex m;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    // The policy first: a normal thread moved onto the busy processor would
    // not run again until the busy work ends.
    auto pin = [&](int realTime) {
        if (realTime > 0) {
            sched_param p{};
            p.sched_priority = realTime;
            sched_setscheduler(0, SCHED_FIFO, &p);
        }
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    };
    std::atomic<bool> held{false}, busy{false}, stopBusy{false}, busyWhenTaken{false};
    // Normal; needs 150 ms of processor time with the lock, which the busy
    // work leaves it only in the 5 % the kernel keeps for normal threads.
    std::thread holder([&] {
        pin(0);
        std::lock_guard<Mutex> lock(m);
        held = true;
        const double start = threadCpuSeconds();
        while (threadCpuSeconds() - start < 0.15) {
        }
    });
    while (!held) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::thread busyWork([&] { // 2 s or until told
        pin(1);
        busy = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!stopBusy && std::chrono::steady_clock::now() < end) {
        }
        busy = false;
    });
    while (!busy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::thread waiter([&] {
        pin(2);
        std::lock_guard<Mutex> lock(m);
        busyWhenTaken = busy.load();
    });
    waiter.join();
    stopBusy = true;
    busyWork.join();
    holder.join();
    return busyWhenTaken;
}

} // namespace pitest
