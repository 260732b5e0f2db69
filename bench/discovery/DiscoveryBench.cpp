// Device discovery of 4 producers with 4 cameras each on the simulated
// producer, through the SDK, against the bare GenTL walk over the same
// producers, both in every iteration; "ratio" is the SDK's time over the bare
// walk's. "per_device_ms" is the SDK's time per device, "bare_ms" the bare
// walk's time per discovery.
//
// The bare walk is the least a discovery must do with the GenTL C functions
// (platform/gentl): list the folder's producer files; dlopen each, dlsym the
// functions it calls, GCInitLib, TLOpen; read the producer's name, display
// name, path and id; TLUpdateInterfaceList, list and open the interfaces,
// read each one's display name, IFUpdateDeviceList, list the devices and read
// each device's texts and access status into the same device records the SDK
// returns; close the interfaces. A producer initialises once per process, so
// the bare walk loads its own copies of the same producer file, with the same
// settings, from a second folder.
//
// BM_Discovery4x4: no camera is open; every SDK discovery closes the producers
// of the previous one and loads them again, and every bare walk loads its
// producers and closes them (TLClose, GCCloseLib, dlclose).
// BM_Discovery4x4Loaded: one camera per producer is open on both sides, so
// neither loads a producer; the held interfaces stay open.
// BM_Discovery4x4Slow: each producer's device-list update takes 20 ms on both
// sides: the discovery takes about the sum of what the producers take.
#include "kyr.h"

#include <GenTL.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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
                // Device ids differ between producers, so that a camera is
                // opened by its device and interface ids alone.
                const std::string id = std::to_string(p) + "_" + std::to_string(c);
                json += (c ? "," : "") + std::string("{\"id\":\"D") + id + "\",\"serial\":\"S" + id + "\"}";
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

// One producer as the bare walk holds it.
struct BareProducer {
    std::string path;
    void* library = nullptr;
    GenTL::PGCInitLib GCInitLib = nullptr;
    GenTL::PGCCloseLib GCCloseLib = nullptr;
    GenTL::PGCGetInfo GCGetInfo = nullptr;
    GenTL::PTLOpen TLOpen = nullptr;
    GenTL::PTLClose TLClose = nullptr;
    GenTL::PTLUpdateInterfaceList TLUpdateInterfaceList = nullptr;
    GenTL::PTLGetNumInterfaces TLGetNumInterfaces = nullptr;
    GenTL::PTLGetInterfaceID TLGetInterfaceID = nullptr;
    GenTL::PTLOpenInterface TLOpenInterface = nullptr;
    GenTL::PIFClose IFClose = nullptr;
    GenTL::PIFGetInfo IFGetInfo = nullptr;
    GenTL::PIFUpdateDeviceList IFUpdateDeviceList = nullptr;
    GenTL::PIFGetNumDevices IFGetNumDevices = nullptr;
    GenTL::PIFGetDeviceID IFGetDeviceID = nullptr;
    GenTL::PIFGetDeviceInfo IFGetDeviceInfo = nullptr;
    GenTL::PIFOpenDevice IFOpenDevice = nullptr;
    GenTL::PDevClose DevClose = nullptr;
    GenTL::TL_HANDLE tl = nullptr;
    // The interface and device held open by an open camera, if any.
    std::string heldInterfaceId;
    GenTL::IF_HANDLE heldInterface = nullptr;
    GenTL::DEV_HANDLE heldDevice = nullptr;
};

template <typename Fn>
bool bindSymbol(void* library, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// The producer files of a folder, as a discovery must list them.
std::vector<std::string> listProducers(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return files;
    }
    while (const dirent* entry = readdir(dir)) {
        const size_t n = std::strlen(entry->d_name);
        if (n > 4 && std::strcmp(entry->d_name + n - 4, ".cti") == 0) {
            files.push_back(folder + "/" + entry->d_name);
        }
    }
    closedir(dir);
    return files;
}

// dlopen, dlsym, GCInitLib, TLOpen.
bool load(BareProducer& p)
{
    p.library = dlopen(p.path.c_str(), RTLD_LAZY);
    if (p.library == nullptr) {
        return false;
    }
    void* l = p.library;
    const bool bound = bindSymbol(l, p.GCInitLib, "GCInitLib") && bindSymbol(l, p.GCCloseLib, "GCCloseLib") &&
                       bindSymbol(l, p.GCGetInfo, "GCGetInfo") && bindSymbol(l, p.TLOpen, "TLOpen") &&
                       bindSymbol(l, p.TLClose, "TLClose") && bindSymbol(l, p.TLUpdateInterfaceList, "TLUpdateInterfaceList") &&
                       bindSymbol(l, p.TLGetNumInterfaces, "TLGetNumInterfaces") &&
                       bindSymbol(l, p.TLGetInterfaceID, "TLGetInterfaceID") &&
                       bindSymbol(l, p.TLOpenInterface, "TLOpenInterface") && bindSymbol(l, p.IFClose, "IFClose") &&
                       bindSymbol(l, p.IFGetInfo, "IFGetInfo") && bindSymbol(l, p.IFUpdateDeviceList, "IFUpdateDeviceList") &&
                       bindSymbol(l, p.IFGetNumDevices, "IFGetNumDevices") && bindSymbol(l, p.IFGetDeviceID, "IFGetDeviceID") &&
                       bindSymbol(l, p.IFGetDeviceInfo, "IFGetDeviceInfo") && bindSymbol(l, p.IFOpenDevice, "IFOpenDevice") &&
                       bindSymbol(l, p.DevClose, "DevClose");
    if (!bound || p.GCInitLib() != GenTL::GC_ERR_SUCCESS) {
        dlclose(p.library);
        p.library = nullptr;
        return false;
    }
    if (p.TLOpen(&p.tl) != GenTL::GC_ERR_SUCCESS) {
        p.GCCloseLib();
        dlclose(p.library);
        p.library = nullptr;
        return false;
    }
    return true;
}

// TLClose, GCCloseLib, dlclose.
void unload(BareProducer& p)
{
    if (p.library == nullptr) {
        return;
    }
    if (p.heldDevice != nullptr) {
        p.DevClose(p.heldDevice);
    }
    if (p.heldInterface != nullptr) {
        p.IFClose(p.heldInterface);
    }
    p.heldDevice = p.heldInterface = nullptr;
    p.TLClose(p.tl);
    p.GCCloseLib();
    dlclose(p.library);
    p.library = nullptr;
}

// Opens the first interface and its first device of a loaded producer, as
// an open camera holds them.
bool hold(BareProducer& p)
{
    char id[KYR_TEXT_SIZE];
    size_t size = sizeof(id);
    if (p.TLUpdateInterfaceList(p.tl, nullptr, 400) != GenTL::GC_ERR_SUCCESS ||
        p.TLGetInterfaceID(p.tl, 0, id, &size) != GenTL::GC_ERR_SUCCESS ||
        p.TLOpenInterface(p.tl, id, &p.heldInterface) != GenTL::GC_ERR_SUCCESS) {
        return false;
    }
    p.heldInterfaceId = id;
    size = sizeof(id);
    return p.IFUpdateDeviceList(p.heldInterface, nullptr, 400) == GenTL::GC_ERR_SUCCESS &&
           p.IFGetDeviceID(p.heldInterface, 0, id, &size) == GenTL::GC_ERR_SUCCESS &&
           p.IFOpenDevice(p.heldInterface, id, GenTL::DEVICE_ACCESS_CONTROL, &p.heldDevice) ==
               GenTL::GC_ERR_SUCCESS;
}

// A text read straight into a record's field.
template <typename Fn>
bool text(char (&field)[KYR_TEXT_SIZE], Fn&& read)
{
    GenTL::INFO_DATATYPE type = 0;
    size_t size = KYR_TEXT_SIZE;
    return read(&type, static_cast<void*>(field), &size) == GenTL::GC_ERR_SUCCESS;
}

// Walks one loaded producer and appends its devices to `out`.
bool walk(BareProducer& p, kyrDiscoveryInfo& out)
{
    kyrDeviceInfo producer;
    auto tlText = [&](char (&field)[KYR_TEXT_SIZE], GenTL::TL_INFO_CMD cmd) {
        return text(field, [&](auto* t, void* b, size_t* s) { return p.GCGetInfo(cmd, t, b, s); });
    };
    if (!tlText(producer.producerName, GenTL::TL_INFO_NAME) ||
        !tlText(producer.producerDisplayName, GenTL::TL_INFO_DISPLAYNAME) ||
        !tlText(producer.producerPath, GenTL::TL_INFO_PATHNAME) || !tlText(producer.tlId, GenTL::TL_INFO_ID)) {
        return false;
    }
    uint32_t interfaces = 0;
    if (p.TLUpdateInterfaceList(p.tl, nullptr, 400) != GenTL::GC_ERR_SUCCESS ||
        p.TLGetNumInterfaces(p.tl, &interfaces) != GenTL::GC_ERR_SUCCESS) {
        return false;
    }
    for (uint32_t i = 0; i < interfaces; ++i) {
        char ifid[KYR_TEXT_SIZE];
        size_t size = sizeof(ifid);
        if (p.TLGetInterfaceID(p.tl, i, ifid, &size) != GenTL::GC_ERR_SUCCESS) {
            return false;
        }
        const bool held = p.heldInterface != nullptr && p.heldInterfaceId == ifid;
        GenTL::IF_HANDLE iface = p.heldInterface;
        if (!held && p.TLOpenInterface(p.tl, ifid, &iface) != GenTL::GC_ERR_SUCCESS) {
            return false;
        }
        char ifDisplayName[KYR_TEXT_SIZE];
        uint32_t devices = 0;
        bool ok = text(ifDisplayName,
                       [&](auto* t, void* b, size_t* s) {
                           return p.IFGetInfo(iface, GenTL::INTERFACE_INFO_DISPLAYNAME, t, b, s);
                       }) &&
                  p.IFUpdateDeviceList(iface, nullptr, 400) == GenTL::GC_ERR_SUCCESS &&
                  p.IFGetNumDevices(iface, &devices) == GenTL::GC_ERR_SUCCESS;
        for (uint32_t d = 0; ok && d < devices && out.deviceCount < KYR_MAX_DISCOVERED; ++d) {
            kyrDeviceInfo& r = out.devices[out.deviceCount];
            std::memset(&r, 0, sizeof(r));
            size = sizeof(r.deviceId);
            ok = p.IFGetDeviceID(iface, d, r.deviceId, &size) == GenTL::GC_ERR_SUCCESS;
            auto deviceText = [&](char (&field)[KYR_TEXT_SIZE], GenTL::DEVICE_INFO_CMD cmd) {
                return text(field, [&](auto* t, void* b, size_t* s) {
                    return p.IFGetDeviceInfo(iface, r.deviceId, cmd, t, b, s);
                });
            };
            int32_t access = 0;
            GenTL::INFO_DATATYPE type = 0;
            size = sizeof(access);
            ok = ok && deviceText(r.vendor, GenTL::DEVICE_INFO_VENDOR) &&
                 deviceText(r.model, GenTL::DEVICE_INFO_MODEL) &&
                 deviceText(r.displayName, GenTL::DEVICE_INFO_DISPLAYNAME) &&
                 p.IFGetDeviceInfo(iface, r.deviceId, GenTL::DEVICE_INFO_ACCESS_STATUS, &type, &access, &size) ==
                     GenTL::GC_ERR_SUCCESS &&
                 deviceText(r.userDefinedName, GenTL::DEVICE_INFO_USER_DEFINED_NAME) &&
                 deviceText(r.version, GenTL::DEVICE_INFO_VERSION) &&
                 deviceText(r.tlType, GenTL::DEVICE_INFO_TLTYPE) &&
                 deviceText(r.serialNumber, GenTL::DEVICE_INFO_SERIAL_NUMBER);
            r.accessStatus = static_cast<kyrDeviceAccessStatus>(access);
            std::memcpy(r.interfaceId, ifid, sizeof(r.interfaceId));
            std::memcpy(r.interfaceDisplayName, ifDisplayName, sizeof(r.interfaceDisplayName));
            std::memcpy(r.producerName, producer.producerName, sizeof(r.producerName));
            std::memcpy(r.producerDisplayName, producer.producerDisplayName, sizeof(r.producerDisplayName));
            std::memcpy(r.producerPath, producer.producerPath, sizeof(r.producerPath));
            std::memcpy(r.tlId, producer.tlId, sizeof(r.tlId));
            out.deviceCount += ok ? 1 : 0;
        }
        if (!held) {
            p.IFClose(iface);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The bare discovery over one folder: its producers loaded for each walk
// and closed after it, or kept loaded with one camera open on each.
class BareDiscovery {
public:
    BareDiscovery(const std::string& folder, bool keepLoaded) : m_folder(folder), m_keepLoaded(keepLoaded)
    {
        if (!keepLoaded) {
            return;
        }
        for (const std::string& path : listProducers(folder)) {
            m_loaded.emplace_back();
            m_loaded.back().path = path;
            if (!load(m_loaded.back()) || !hold(m_loaded.back())) {
                throw std::runtime_error("cannot load " + path);
            }
        }
    }
    ~BareDiscovery()
    {
        for (BareProducer& p : m_loaded) {
            unload(p);
        }
    }

    // One discovery; the number of devices listed.
    uint32_t discover(kyrDiscoveryInfo& out)
    {
        out.deviceCount = 0;
        for (const std::string& path : listProducers(m_folder)) {
            if (m_keepLoaded) {
                for (BareProducer& p : m_loaded) {
                    if (p.path == path && !walk(p, out)) {
                        return 0;
                    }
                }
                continue;
            }
            BareProducer p;
            p.path = path;
            if (!load(p)) {
                return 0;
            }
            const bool ok = walk(p, out);
            unload(p);
            if (!ok) {
                return 0;
            }
        }
        return out.deviceCount;
    }

private:
    std::string m_folder;
    bool m_keepLoaded;
    std::vector<BareProducer> m_loaded;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void discover(benchmark::State& state, int producers, int cameras, int delayMs, bool hold = false)
{
    Producers files(producers, cameras, delayMs);
    Producers bareFiles(producers, cameras, delayMs);
    kyrInit(KYR_LOG_NONE, nullptr, nullptr);
    kyrDiscoveryInfo info;
    static kyrDiscoveryInfo bareInfo;
    const int devices = producers * cameras;
    if (hold) {
        // One open camera per producer keeps the producers loaded, so that
        // the discovery walks them without loading them again.
        kyrDiscoverDevices(&info, 400, nullptr, files.folder().c_str(), true);
        int opened = 0;
        for (uint32_t i = 0; i < info.deviceCount; ++i) {
            kyrHandle h = 0;
            const std::string id = info.devices[i].deviceId;
            if (id.size() > 2 && id.compare(id.size() - 2, 2, "_0") == 0 &&
                kyrOpenDevice(info.devices[i].deviceId, info.devices[i].interfaceId, &h, 400, KYR_ACCESS_CONTROL) ==
                    KYR_SUCCESS) {
                ++opened;
            }
        }
        if (opened != producers) {
            state.SkipWithError("not every producer has an open camera");
            kyrClose();
            return;
        }
    }
    {
        BareDiscovery bare(bareFiles.folder(), hold);
        double sdk = 0, walked = 0;
        for (auto _ : state) {
            Clock::time_point start = Clock::now();
            const bool listed = kyrDiscoverDevices(&info, 400, nullptr, files.folder().c_str(), true) ==
                                    KYR_SUCCESS &&
                                info.deviceCount == static_cast<uint32_t>(devices);
            const double t = secondsSince(start);
            state.SetIterationTime(t);
            sdk += t;
            start = Clock::now();
            const uint32_t bareCount = bare.discover(bareInfo);
            walked += secondsSince(start);
            if (!listed || bareCount != static_cast<uint32_t>(devices)) {
                state.SkipWithError("discovery did not list every device");
                break;
            }
        }
        const double n = static_cast<double>(state.iterations());
        state.counters["per_device_ms"] = sdk / n / devices * 1e3;
        state.counters["bare_ms"] = walked / n * 1e3;
        state.counters["ratio"] = sdk / walked;
    }
    kyrClose();
}

void BM_Discovery4x4(benchmark::State& state)
{
    discover(state, 4, 4, 0);
}
BENCHMARK(BM_Discovery4x4)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same with the producers kept loaded: the discovery's own cost.
void BM_Discovery4x4Loaded(benchmark::State& state)
{
    discover(state, 4, 4, 0, true);
}
BENCHMARK(BM_Discovery4x4Loaded)->Unit(benchmark::kMillisecond)->UseManualTime();

// Each producer's device-list update takes 20 ms: the discovery takes about
// the sum of what the producers take, and nothing more.
void BM_Discovery4x4Slow(benchmark::State& state)
{
    discover(state, 4, 4, 20);
}
BENCHMARK(BM_Discovery4x4Slow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
