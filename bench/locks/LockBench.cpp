// Contended locking: threads that each take the lock for a short section
// (a few shared counters, about what the SDK's handle table and the
// simulated camera's state are held for) and do a little work of their own
// between two sections. Measured side by side in every iteration:
//   pi_sections_per_s     with KYR::PiMutex (priority inheritance)
//   plain_sections_per_s  with std::mutex, the same sections
//   ratio                 pi_sections_per_s / plain_sections_per_s
//   pi_kernel_sections_per_s  with a bare priority-inheritance pthread
//                         mutex that sleeps in the kernel at once when it
//                         is taken (for comparison; not part of the ratio)
// Argument: the number of threads.
#include "core/PiMutex.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPhase = std::chrono::milliseconds(400);

// A priority-inheritance mutex as pthreads gives it: no trying first.
class BarePiMutex {
public:
    BarePiMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~BarePiMutex() { pthread_mutex_destroy(&m_mutex); }
    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

struct alignas(64) Shared {
    std::array<uint64_t, 32> values{};
};

// Sections per second that `threads` threads complete together.
template <typename Mutex>
double sectionsPerSecond(int threads)
{
    Mutex mutex;
    Shared shared;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<uint64_t> counts(static_cast<size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) {
            }
            uint64_t own = static_cast<uint64_t>(t) + 1;
            uint64_t done = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                {
                    std::lock_guard<Mutex> lock(mutex);
                    for (uint64_t& value : shared.values) {
                        value += own;
                    }
                }
                for (int i = 0; i < 64; ++i) { // work of its own between two sections
                    own = own * 6364136223846793005ull + 1442695040888963407ull;
                }
                benchmark::DoNotOptimize(own);
                ++done;
            }
            counts[static_cast<size_t>(t)] = done;
        });
    }
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(kPhase);
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    uint64_t total = 0;
    for (uint64_t count : counts) {
        total += count;
    }
    benchmark::DoNotOptimize(shared.values[0]);
    return static_cast<double>(total) / seconds;
}

void BM_ContendedLock(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    double pi = 0.0;
    double plain = 0.0;
    double bare = 0.0;
    for (auto _ : state) {
        pi += sectionsPerSecond<KYR::PiMutex>(threads);
        plain += sectionsPerSecond<std::mutex>(threads);
        bare += sectionsPerSecond<BarePiMutex>(threads);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pi_sections_per_s"] = pi / n;
    state.counters["plain_sections_per_s"] = plain / n;
    state.counters["pi_kernel_sections_per_s"] = bare / n;
    state.counters["ratio"] = plain > 0.0 ? pi / plain : 0.0;
}

} // namespace

BENCHMARK(BM_ContendedLock)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
