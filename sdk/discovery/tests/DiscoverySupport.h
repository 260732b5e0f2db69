#pragma once
// Helpers of the discovery tests: temporary producer folders holding copies
// of the simulated producer (each copy is its own producer instance, its
// identity and cameras set by "<copy>.json"), log capture and the
// simulator's test hooks.

#include "kyr.h"

#include "core/HandleMap.h"
#include "discovery/TLDiscovery.h"

#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace disctest {

namespace fs = std::filesystem;

inline std::string simulatorPath() { return KYRSIM_CTI; }
inline std::string simulatorNoFrameRatePath() { return KYRSIM_NO_FRAMERATE_CTI; }

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kyrdisc-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = buffer.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const
    {
        fs::create_directories(fs::path(path_) / name);
        return (fs::path(path_) / name).string();
    }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A camera of a producer configuration.
struct Cam {
    std::string id, vendor = "Velmarinth", model = "VLS-4K-Mono", serial = "VS21000001";
    std::string extra; // further JSON members, with a leading comma
};

inline std::string camJson(const Cam& c)
{
    return "{\"id\":\"" + c.id + "\",\"vendor\":\"" + c.vendor + "\",\"model\":\"" + c.model + "\",\"serial\":\"" +
           c.serial + "\"" + c.extra + "}";
}

// Configuration of one producer with one interface per list of cameras.
inline std::string producerJson(const std::string& tlId, const std::vector<std::vector<Cam>>& interfaces,
                                const std::string& faults = "", const std::string& ifPrefix = "IF")
{
    std::string json = "{\"tl\":{\"id\":\"" + tlId + "\"},\"interfaces\":[";
    for (size_t i = 0; i < interfaces.size(); ++i) {
        json += (i ? "," : "") + std::string("{\"id\":\"") + ifPrefix + std::to_string(i) +
                "\",\"displayName\":\"Interface " + std::to_string(i) + "\",\"devices\":[";
        for (size_t d = 0; d < interfaces[i].size(); ++d) {
            json += (d ? "," : "") + camJson(interfaces[i][d]);
        }
        json += "]}";
    }
    json += "]";
    if (!faults.empty()) {
        json += ",\"faults\":" + faults;
    }
    return json + "}";
}

// Copies the simulated producer into `folder` as `name`, with its configuration.
inline std::string installProducer(const std::string& folder, const std::string& name, const std::string& config,
                                   const std::string& source = simulatorPath())
{
    fs::create_directories(folder);
    const std::string target = (fs::path(folder) / name).string();
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    if (!config.empty()) {
        writeFile(target + ".json", config);
    }
    return target;
}

// Log records the host callback receives.
struct LogCapture {
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& records()
    {
        static std::vector<std::string> r;
        return r;
    }
    static void callback(KYR::kyrLogLevel, const char* text, KYR::kyrLogUserData*)
    {
        std::lock_guard<std::mutex> lock(mutex());
        records().push_back(text ? text : "");
    }
    static std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return records();
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        records().clear();
    }
    static size_t count(const std::string& part)
    {
        auto r = snapshot();
        return std::count_if(r.begin(), r.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }
    static bool has(const std::string& part) { return count(part) > 0; }
};

inline void initSdk()
{
    ASSERT_EQ(KYR::kyrInit(KYR::KYR_LOG_VERBOSE, &LogCapture::callback, nullptr), KYR::KYR_SUCCESS);
}

// The device records of a discovery, all of them.
inline std::vector<KYR::kyrDeviceInfo> storedDevices()
{
    std::vector<KYR::kyrDeviceInfo> list;
    KYR::TLDiscovery::getInstance().getDeviceList(false, list, 0);
    return list;
}

inline const KYR::kyrDeviceInfo* findDevice(const std::vector<KYR::kyrDeviceInfo>& list, const std::string& serial)
{
    for (const auto& d : list) {
        if (serial == d.serialNumber) {
            return &d;
        }
    }
    return nullptr;
}

// A simulator hook of the loaded producer whose TL id contains `tlIdPart`.
template <typename F>
F simHook(const std::string& tlIdPart, const char* name)
{
    KYR::TLDiscovery::TLList tls;
    KYR::TLDiscovery::getInstance().getTransportLayers(false, tls);
    for (const auto& tl : tls) {
        if (tl->getParent()->getTLId().find(tlIdPart) != std::string::npos) {
            return reinterpret_cast<F>(dlsym(tl->getNativeProducerHandle(), name));
        }
    }
    return nullptr;
}

// The feature writes the simulated camera `serial` saw, one "name=value" a line.
inline std::string simWriteLog(const std::string& tlIdPart, const std::string& serial)
{
    using WriteLog = int (*)(const char*, char*, size_t*);
    auto hook = simHook<WriteLog>(tlIdPart, "KYRSim_WriteLog");
    if (hook == nullptr) {
        return "<no hook>";
    }
    size_t size = 0;
    hook(serial.c_str(), nullptr, &size);
    std::string text(size, '\0');
    if (hook(serial.c_str(), &text[0], &size) != 0) {
        return "<unknown device>";
    }
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

inline uint64_t simCallCount(const std::string& tlIdPart, const char* function)
{
    using CallCount = uint64_t (*)(const char*);
    auto hook = simHook<CallCount>(tlIdPart, "KYRSim_CallCount");
    return hook != nullptr ? hook(function) : ~uint64_t(0);
}

// Discovers the producers of the filter and opens the device of the serial
// number; 0 when it cannot be opened.
inline KYR::kyrHandle discoverAndOpen(const std::string& filter, const std::string& serial,
                                      KYR::kyrDeviceAccessMode access = KYR::KYR_ACCESS_CONTROL)
{
    KYR::kyrDiscoveryInfo info;
    if (KYR::kyrDiscoverDevices(&info, 100, nullptr, filter.c_str(), true) != KYR::KYR_SUCCESS) {
        return 0;
    }
    for (uint32_t i = 0; i < info.deviceCount; ++i) {
        if (serial == info.devices[i].serialNumber) {
            KYR::kyrHandle h = 0;
            if (KYR::kyrOpenDevice(info.devices[i].deviceId, info.devices[i].interfaceId, &h, 100, access) ==
                KYR::KYR_SUCCESS) {
                return h;
            }
        }
    }
    return 0;
}

// Every test ends by dropping its handles and closing the producers, so that
// nothing calls into a producer while the process exits.
class CloseAtEnd : public ::testing::Environment {
public:
    void TearDown() override
    {
        KYR::HandleMap::getInstance()->resetAll();
        KYR::kyrClose();
    }
};
inline ::testing::Environment* const closeAtEnd = ::testing::AddGlobalTestEnvironment(new CloseAtEnd);

} // namespace disctest
