// Throughput of a 64 MiB file through the simulated camera's file store, in
// both directions, each against a memcpy of the same 64 MiB measured in the
// same benchmark function, one after the other in every iteration. Counters:
// "MBps" of the transfer, "memcpy_MBps", and "ratio", the transfer's time
// over the memcpy's (the target is a transfer of at least 1 GB/s).
#include "kyr.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFileSize = size_t(64) << 20;

struct Camera {
    KYR::kyrHandle device = 0;
    std::string folder;
    std::string sendPath;
    std::string backPath;
    bool ok = false;

    Camera()
    {
        // The local files live in memory when the machine has a memory file
        // system, as the simulated camera's files do.
        char shm[] = "/dev/shm/kyr_ft_bench_XXXXXX";
        char tmp[] = "/tmp/kyr_ft_bench_XXXXXX";
        const char* made = mkdtemp(shm);
        folder = made != nullptr ? made : mkdtemp(tmp);
        const std::string cfg = folder + "/sim.json";
        std::ofstream(cfg) << "{\"interfaces\": [{\"id\": \"IF0\", \"devices\": [{\"id\": \"DEV0\", "
                              "\"fileAccessBufferSize\": 65535}]}]}";
        setenv("KYRSIM_CONFIG", cfg.c_str(), 1);
        if (std::getenv("GENICAM_GENTL64_PATH") == nullptr) {
            setenv("GENICAM_GENTL64_PATH", KYR_GENTL_DIR, 1);
        }
        sendPath = folder + "/send.bin";
        backPath = folder + "/back.bin";
        std::vector<char> data(kFileSize);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>(i * 131 + (i >> 13));
        }
        std::ofstream(sendPath, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        if (KYR::kyrInit(KYR::KYR_LOG_ERROR, nullptr, nullptr) != KYR::KYR_SUCCESS) {
            return;
        }
        static KYR::kyrDiscoveryInfo info;
        if (KYR::kyrDiscoverDevices(&info, 2000, nullptr, nullptr, false) != KYR::KYR_SUCCESS || info.deviceCount == 0) {
            return;
        }
        ok = KYR::kyrOpenDevice(info.devices[0].deviceId, info.devices[0].interfaceId, &device, 5000,
                                KYR::KYR_ACCESS_EXCLUSIVE) == KYR::KYR_SUCCESS;
    }
    ~Camera()
    {
        KYR::kyrClose();
        std::remove(sendPath.c_str());
        std::remove(backPath.c_str());
        std::remove((folder + "/sim.json").c_str());
        rmdir(folder.c_str());
    }
};

Camera& camera()
{
    static Camera c;
    return c;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs `transfer` and a memcpy of the file's size in turn; the benchmark's
// time is the transfer's.
void measure(benchmark::State& state, const std::function<bool()>& transfer)
{
    std::vector<char> from(kFileSize, 1);
    std::vector<char> to(kFileSize, 0);
    double transferSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!transfer()) {
            state.SkipWithError("transfer failed");
            return;
        }
        const double t = seconds(start);
        state.SetIterationTime(t);
        transferSeconds += t;
        start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), kFileSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copySeconds += seconds(start);
    }
    const double bytes = static_cast<double>(kFileSize) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MBps"] = bytes / transferSeconds / 1e6;
    state.counters["memcpy_MBps"] = bytes / copySeconds / 1e6;
    state.counters["ratio"] = transferSeconds / copySeconds;
}

void BM_DownloadToDevice(benchmark::State& state)
{
    Camera& c = camera();
    if (!c.ok) {
        state.SkipWithError("no simulated camera");
        return;
    }
    measure(state, [&] {
        return KYR::kyrFileDownloadToDevice(c.device, c.device, c.sendPath.c_str(), "UserSet1", 9000, nullptr,
                                            nullptr) == KYR::KYR_SUCCESS;
    });
}

void BM_UploadFromDevice(benchmark::State& state)
{
    Camera& c = camera();
    if (!c.ok || KYR::kyrFileDownloadToDevice(c.device, c.device, c.sendPath.c_str(), "UserSet1", 9000, nullptr,
                                              nullptr) != KYR::KYR_SUCCESS) {
        state.SkipWithError("no simulated camera");
        return;
    }
    measure(state, [&] {
        return KYR::kyrFileUploadFromDevice(c.device, c.device, c.backPath.c_str(), "UserSet1", 9000, nullptr,
                                            nullptr) == KYR::KYR_SUCCESS;
    });
}

} // namespace

BENCHMARK(BM_DownloadToDevice)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UploadFromDevice)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
