// The producer's locks. Consumers call in from threads of every priority:
// a time-critical grab thread and, say, a low-priority converting thread
// that hands a buffer back. A plain mutex held by the low-priority caller
// leaves the grab thread waiting behind every other thread of the host for
// as long as the holder is not run, and frames are lost meanwhile. These
// locks use priority inheritance: the holder runs at the priority of its
// highest waiter until it lets go.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kyrsim {

class PiMutex {
 public:
  PiMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~PiMutex() { pthread_mutex_destroy(&m_); }
  PiMutex(const PiMutex &) = delete;
  PiMutex &operator=(const PiMutex &) = delete;

  // A contended priority-inheritance mutex always sleeps in the kernel,
  // which costs far more than the short sections it guards here, and the
  // kernel hands it to the sleepers one after the other while others queue
  // up behind them. So lock() tries for some microseconds first (not on one
  // processor, where the holder cannot let go meanwhile).
  void lock() {
    static const bool worthIt = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    constexpr int kTries = 256;
    for (int i = 0; worthIt && i < kTries; ++i) {
      if (try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      for (int pause = 0; pause < 4; ++pause) _mm_pause();
#endif
    }
    pthread_mutex_lock(&m_);
  }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }
  void unlock() { pthread_mutex_unlock(&m_); }
  pthread_mutex_t *native_handle() { return &m_; }

 private:
  pthread_mutex_t m_;
};

using Lock = std::unique_lock<PiMutex>;
using Guard = std::lock_guard<PiMutex>;

// A condition variable on a PiMutex, timed on the steady clock.
class PiCondition {
 public:
  PiCondition() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&c_, &attr);
    pthread_condattr_destroy(&attr);
  }
  ~PiCondition() { pthread_cond_destroy(&c_); }
  PiCondition(const PiCondition &) = delete;
  PiCondition &operator=(const PiCondition &) = delete;

  void notify_one() { pthread_cond_signal(&c_); }
  void notify_all() { pthread_cond_broadcast(&c_); }

  void wait(Lock &lock) { pthread_cond_wait(&c_, lock.mutex()->native_handle()); }

  template <typename Predicate>
  void wait(Lock &lock, Predicate ready) {
    while (!ready()) wait(lock);
  }

  template <typename Duration>
  std::cv_status wait_until(Lock &lock, const std::chrono::time_point<std::chrono::steady_clock, Duration> &until) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    pthread_cond_timedwait(&c_, lock.mutex()->native_handle(), &ts);
    return std::chrono::steady_clock::now() < until ? std::cv_status::no_timeout : std::cv_status::timeout;
  }

 private:
  pthread_cond_t c_;
};

}  // namespace kyrsim
