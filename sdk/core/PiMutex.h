// Locks that threads of every priority share: a time-critical grab thread
// and, say, the GUI thread or a low-priority converting thread. When a
// low-priority holder of a plain mutex is not run because the processor is
// busy, a time-critical waiter waits behind every other thread of the host,
// and frames are lost meanwhile. These locks use priority inheritance: the
// holder runs at the priority of its highest waiter until it lets go.
//
// A contended priority-inheritance mutex always sleeps in the kernel, and
// that costs far more than the fraction of a microsecond these locks are
// held. lock() therefore tries for a while first, as adaptive mutexes do,
// and sleeps only when the holder keeps it longer (for example because it
// is not running).
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace KYR {

namespace detail {

// Tries `tryLock` for a while (some microseconds), pausing between the
// tries; false when the lock stayed taken. Threads that found it taken and
// went to sleep get it handed over in the kernel one after the other, so
// trying long enough to see the usual holder let go keeps the others from
// queueing up behind a sleeper. On one processor the holder cannot let go
// while we try: no trying there.
template <typename TryLock>
bool spinTryLock(TryLock tryLock)
{
    static const bool worthIt = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    constexpr int kTries = 256;
    for (int i = 0; worthIt && i < kTries; ++i) {
        if (tryLock()) {
            return true;
        }
#if defined(__x86_64__) || defined(__i386__)
        for (int pause = 0; pause < 4; ++pause) {
            _mm_pause();
        }
#endif
    }
    return false;
}

} // namespace detail

class PiMutex {
public:
    PiMutex() : PiMutex(PTHREAD_MUTEX_DEFAULT) {}
    ~PiMutex() { pthread_mutex_destroy(&m_mutex); }
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;

    void lock()
    {
        if (!detail::spinTryLock([this] { return try_lock(); })) {
            pthread_mutex_lock(&m_mutex);
        }
    }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    pthread_mutex_t* native_handle() { return &m_mutex; }

protected:
    explicit PiMutex(int type)
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, type);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }

private:
    pthread_mutex_t m_mutex;
};

// May be locked again by the thread that holds it.
class PiRecursiveMutex : public PiMutex {
public:
    PiRecursiveMutex() : PiMutex(PTHREAD_MUTEX_RECURSIVE) {}
};

// A condition variable on a PiMutex, timed on the steady clock.
class PiCondition {
public:
    PiCondition()
    {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&m_condition, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~PiCondition() { pthread_cond_destroy(&m_condition); }
    PiCondition(const PiCondition&) = delete;
    PiCondition& operator=(const PiCondition&) = delete;

    void notify_one() { pthread_cond_signal(&m_condition); }
    void notify_all() { pthread_cond_broadcast(&m_condition); }

    void wait(std::unique_lock<PiMutex>& lock) { pthread_cond_wait(&m_condition, lock.mutex()->native_handle()); }

    template <typename Predicate>
    void wait(std::unique_lock<PiMutex>& lock, Predicate ready)
    {
        while (!ready()) {
            wait(lock);
        }
    }

private:
    pthread_cond_t m_condition;
};

} // namespace KYR
