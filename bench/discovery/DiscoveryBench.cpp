// Device discovery of 4 producers with 4 cameras each on the simulated
// producer, reported per device. Without open cameras every discovery closes
// and reloads the producers, as a host's discovery dialog does.
#include "kyr.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace KYR;

namespace {

class Producers {
public:
    Producers(int producers, int cameras, int delayMs)
    {
        std::string pattern = (fs::temp_directory_path() / "kyrbench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        for (int p = 0; p < producers; ++p) {
            const std::string name = "bench" + std::to_string(p) + ".cti";
            fs::copy_file(KYRSIM_CTI, fs::path(folder_) / name);
            std::string json = "{\"tl\":{\"id\":\"" + name + "\"},\"interfaces\":[{\"id\":\"IF0\",\"devices\":[";
            for (int c = 0; c < cameras; ++c) {
                json += (c ? "," : "") + std::string("{\"id\":\"D") + std::to_string(c) + "\",\"serial\":\"S" +
                        std::to_string(p) + "_" + std::to_string(c) + "\"}";
            }
            json += "]}]";
            if (delayMs > 0) {
                json += ",\"faults\":{\"delayMs\":{\"IFUpdateDeviceList\":" + std::to_string(delayMs) + "}}";
            }
            std::ofstream(fs::path(folder_) / (name + ".json")) << json << "}";
        }
    }
    ~Producers()
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

void discover(benchmark::State& state, int producers, int cameras, int delayMs, bool hold = false)
{
    Producers files(producers, cameras, delayMs);
    kyrInit(KYR_LOG_NONE, nullptr, nullptr);
    kyrDiscoveryInfo info;
    const int devices = producers * cameras;
    if (hold) {
        // One open camera per producer keeps the producers loaded, so that
        // the discovery walks them without loading them again.
        kyrDiscoverDevices(&info, 400, nullptr, files.folder().c_str(), true);
        for (uint32_t i = 0; i < info.deviceCount; ++i) {
            kyrHandle h = 0;
            if (std::string(info.devices[i].deviceId) == "D0") {
                kyrOpenDevice(info.devices[i].deviceId, info.devices[i].interfaceId, &h, 400, KYR_ACCESS_CONTROL);
            }
        }
    }
    for (auto _ : state) {
        if (kyrDiscoverDevices(&info, 400, nullptr, files.folder().c_str(), true) != KYR_SUCCESS ||
            info.deviceCount != static_cast<uint32_t>(devices)) {
            state.SkipWithError("discovery did not list every device");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * devices);
    state.counters["per_device"] =
        benchmark::Counter(static_cast<double>(state.iterations() * devices), benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
    kyrClose();
}

void BM_Discovery4x4(benchmark::State& state)
{
    discover(state, 4, 4, 0);
}
BENCHMARK(BM_Discovery4x4)->Unit(benchmark::kMillisecond);

// The same with the producers kept loaded: the discovery's own cost.
void BM_Discovery4x4Loaded(benchmark::State& state)
{
    discover(state, 4, 4, 0, true);
}
BENCHMARK(BM_Discovery4x4Loaded)->Unit(benchmark::kMillisecond);

// Each producer's device-list update takes 20 ms: the discovery takes about
// the sum of what the producers take, and nothing more.
void BM_Discovery4x4Slow(benchmark::State& state)
{
    discover(state, 4, 4, 20);
}
BENCHMARK(BM_Discovery4x4Slow)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
