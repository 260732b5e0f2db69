// Calls per second of kyrGetFeatureInt on one open simulated camera from
// several threads at once, as a host program's GUI thread, heartbeat,
// statistics threads, plug-ins and scripts make them. The feature (the
// remote device's Width) is cached, so a call is the SDK's own work: the
// handle table, the module and the node map. Every iteration runs one
// thread for a while and then the benchmark's thread count for as long,
// alternately, so that both see the same host. Counters:
//   calls_per_s             the threads' calls per second, all together
//   one_thread_calls_per_s  one thread's calls per second
//   ratio                   calls_per_s / one_thread_calls_per_s
//
// Against another build of libKYR: with KYR_CONTENTION_BASELINE set to the
// folder of that build's libKYR.so.0 (an older tree's build/lib, say), the
// same spells also run in a second process of this program that loads that
// library (the simulated camera is this build's for both), one after the
// other with this process's in every iteration, the order turning from one
// iteration to the next; only one of the two calls at a time. Further
// counters:
//   baseline_calls_per_s, baseline_one_thread_calls_per_s, baseline_ratio
//   vs_baseline             calls_per_s / baseline_calls_per_s
//   one_thread_vs_baseline  one_thread_calls_per_s / baseline_one_thread_calls_per_s
#include "SimRig.h"

#include "kyrFeatures.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace KYR;

namespace {

constexpr auto kSpell = std::chrono::milliseconds(250);
// Set in the second process, which answers spells on its standard streams.
constexpr const char* kServeVariable = "KYR_CONTENTION_SERVE";
constexpr const char* kBaselineVariable = "KYR_CONTENTION_BASELINE";

// One simulated camera for the whole run: the benchmark function is entered
// once per thread count.
struct Camera {
    Camera()
    {
        dev = rig.open();
        int64_t width = 0;
        // The first read fills the node map's cache.
        ok = kyrGetFeatureInt(dev, "Width", &width, KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS && width > 0;
    }
    acqtest::SimRig rig;
    kyrHandle dev = 0;
    bool ok = false;
};

struct Spell {
    uint64_t calls = 0;
    uint64_t failures = 0;
    double seconds = 0.0;

    Spell& operator+=(const Spell& other)
    {
        calls += other.calls;
        failures += other.failures;
        seconds += other.seconds;
        return *this;
    }
    double rate() const { return seconds > 0 ? static_cast<double>(calls) / seconds : 0.0; }
};

// `threads` threads calling for one spell, started together.
Spell callFrom(int threads, kyrHandle dev)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> failures{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i) {
        callers.emplace_back([&] {
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            uint64_t made = 0, failed = 0;
            int64_t width = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                failed += kyrGetFeatureInt(dev, "Width", &width, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS ? 1 : 0;
                ++made;
            }
            calls += made;
            failures += failed;
        });
    }
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(kSpell);
    stop = true;
    const auto end = std::chrono::steady_clock::now();
    for (std::thread& caller : callers) {
        caller.join();
    }
    // Calls that were under way at the stop count; the spell is long enough
    // for them not to matter.
    return {calls.load(), failures.load(), std::chrono::duration<double>(end - start).count()};
}

// The second process: a camera of its own, one spell per line "<threads>"
// on standard input, answered "<calls> <failures> <seconds>"; "ready" or
// "failed" first.
int serve()
{
    Camera camera;
    std::printf("%s\n", camera.ok ? "ready" : "failed");
    std::fflush(stdout);
    int threads = 0;
    while (camera.ok && std::scanf("%d", &threads) == 1) {
        const Spell s = callFrom(threads, camera.dev);
        std::printf("%llu %llu %.9f\n", static_cast<unsigned long long>(s.calls),
                    static_cast<unsigned long long>(s.failures), s.seconds);
        std::fflush(stdout);
    }
    return camera.ok ? 0 : 1;
}

// This program once more, on the other build's library.
class Baseline {
public:
    // Null without KYR_CONTENTION_BASELINE; fails the run when the process
    // cannot be started or its camera not opened.
    static Baseline* get()
    {
        static std::unique_ptr<Baseline> baseline = [] {
            const char* folder = std::getenv(kBaselineVariable);
            return folder != nullptr && *folder != '\0' ? std::make_unique<Baseline>(folder) : nullptr;
        }();
        return baseline.get();
    }

    explicit Baseline(const std::string& folder)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0 && entry.rfind(std::string(kBaselineVariable) + "=", 0) != 0) {
                variables.push_back(entry);
            }
        }
        variables.push_back("LD_LIBRARY_PATH=" + folder);
        variables.push_back(std::string(kServeVariable) + "=1");
        std::vector<char*> env;
        for (std::string& v : variables) {
            env.push_back(v.data());
        }
        env.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char* argv[] = {program, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const int spawned = posix_spawn(&pid_, program, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            pid_ = -1;
            return;
        }
        in_ = fdopen(toChild[1], "w");
        out_ = fdopen(fromChild[0], "r");
        char word[16] = {};
        ok_ = in_ != nullptr && out_ != nullptr && std::fscanf(out_, "%15s", word) == 1 && std::string(word) == "ready";
    }

    ~Baseline()
    {
        if (in_ != nullptr) {
            std::fclose(in_); // its end of input ends it
        }
        if (out_ != nullptr) {
            std::fclose(out_);
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    bool ok() const { return ok_; }

    Spell spell(int threads)
    {
        Spell s;
        unsigned long long calls = 0, failures = 0;
        if (!ok_ || std::fprintf(in_, "%d\n", threads) < 0 || std::fflush(in_) != 0 ||
            std::fscanf(out_, "%llu %llu %lf", &calls, &failures, &s.seconds) != 3) {
            ok_ = false;
            return s;
        }
        s.calls = calls;
        s.failures = failures;
        return s;
    }

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    bool ok_ = false;
};

void BM_CachedFeatureRead(benchmark::State& state)
{
    static Camera camera;
    if (!camera.ok) {
        state.SkipWithError("the camera's Width could not be read");
        return;
    }
    Baseline* baseline = Baseline::get();
    if (baseline != nullptr && !baseline->ok()) {
        state.SkipWithError("the baseline process could not be started or could not read the camera's Width");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    callFrom(threads, camera.dev); // threads and caches warm up
    if (baseline != nullptr) {
        baseline->spell(threads);
    }
    Spell one, many, baseOne, baseMany;
    bool baselineFirst = false;
    for (auto _ : state) {
        auto ours = [&] {
            one += callFrom(1, camera.dev);
            many += callFrom(threads, camera.dev);
        };
        auto theirs = [&] {
            if (baseline != nullptr) {
                baseOne += baseline->spell(1);
                baseMany += baseline->spell(threads);
            }
        };
        if (baselineFirst) {
            theirs();
            ours();
        } else {
            ours();
            theirs();
        }
        baselineFirst = !baselineFirst;
    }
    if (one.failures + many.failures + baseOne.failures + baseMany.failures > 0 || one.calls == 0) {
        state.SkipWithError("calls failed");
        return;
    }
    state.counters["calls_per_s"] = many.rate();
    state.counters["one_thread_calls_per_s"] = one.rate();
    state.counters["ratio"] = many.rate() / one.rate();
    if (baseline != nullptr) {
        if (!baseline->ok() || baseOne.calls == 0) {
            state.SkipWithError("the baseline process stopped answering");
            return;
        }
        state.counters["baseline_calls_per_s"] = baseMany.rate();
        state.counters["baseline_one_thread_calls_per_s"] = baseOne.rate();
        state.counters["baseline_ratio"] = baseMany.rate() / baseOne.rate();
        state.counters["vs_baseline"] = many.rate() / baseMany.rate();
        state.counters["one_thread_vs_baseline"] = one.rate() / baseOne.rate();
    }
}

} // namespace

BENCHMARK(BM_CachedFeatureRead)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (std::getenv(kServeVariable) != nullptr) {
        return serve();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
