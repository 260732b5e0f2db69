// Throughput of a 64 MiB file through the simulated camera's file store, in
// both directions, against a memcpy of the same size, in one run.
#include "kyr.h"

#include <benchmark/benchmark.h>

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
        char tmpl[] = "/tmp/kyr_ft_bench_XXXXXX";
        folder = mkdtemp(tmpl);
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

void BM_DownloadToDevice(benchmark::State& state)
{
    Camera& c = camera();
    if (!c.ok) {
        state.SkipWithError("no simulated camera");
        return;
    }
    for (auto _ : state) {
        if (KYR::kyrFileDownloadToDevice(c.device, c.device, c.sendPath.c_str(), "UserSet1", 9000, nullptr,
                                         nullptr) != KYR::KYR_SUCCESS) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_UploadFromDevice(benchmark::State& state)
{
    Camera& c = camera();
    if (!c.ok || KYR::kyrFileDownloadToDevice(c.device, c.device, c.sendPath.c_str(), "UserSet1", 9000, nullptr,
                                              nullptr) != KYR::KYR_SUCCESS) {
        state.SkipWithError("no simulated camera");
        return;
    }
    for (auto _ : state) {
        if (KYR::kyrFileUploadFromDevice(c.device, c.device, c.backPath.c_str(), "UserSet1", 9000, nullptr,
                                         nullptr) != KYR::KYR_SUCCESS) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<char> from(kFileSize, 1);
    std::vector<char> to(kFileSize, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFileSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadToDevice)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadFromDevice)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
