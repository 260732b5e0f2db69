// The simulated camera through the real SDK for the object-layer tests:
// writes the simulator's configuration, initialises the SDK, discovers the
// simulated devices and binds the simulator's test hooks.
#pragma once

#include "kyr.h"

#include "KYRSim.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>
#include <stdexcept>
#include <string>

namespace objtest {

// Index 2 gives "VS21001002". The configuration and the lookups in SimCamera both use this, so an
// index means the same camera in each.
inline std::string serialOf(int index) { return "VS2100" + std::to_string(1000 + index); }

// `devices` cameras on one interface; `deviceExtra` is added to every
// device's JSON object (e.g. ",\"streams\":3").
inline std::string simConfig(int devices, const std::string& deviceExtra = "", const std::string& faults = "")
{
    std::string json = "{\"tl\":{\"id\":\"KYRSim.cti\"},\"interfaces\":[{\"devices\":[";
    for (int i = 0; i < devices; ++i) {
        // With two devices and no extra the list reads
        // {"serial":"VS21001000"},{"serial":"VS21001001"}; deviceExtra must bring its own leading
        // comma.
        json += std::string(i ? "," : "") + "{\"serial\":\"" + serialOf(i) + "\"" + deviceExtra + "}";
    }
    json += "]}]";
    // `faults` holds bare JSON members without the outer braces; when it is empty the key is left
    // out.
    if (!faults.empty()) {
        json += ",\"faults\":{" + faults + "}";
    }
    return json + "}";
}

// The folder of the test sources (for description files).
inline std::string testDataDir()
{
    const char* dir = std::getenv("KYR_TEST_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tests/data";
}

// start() must come first: until then discovery_ and the hook pointers are null, and the queries
// other than logged() go through them. Use one object at a time per process, since the
// configuration path and KYRSIM_CONFIG are shared.
class SimCamera {
public:
    // Returns false (and leaves a reason) when the SDK or the simulator
    // cannot serve; the test then skips or fails on its own terms.
    explicit SimCamera(const std::string& json = simConfig(1))
    {
        configFile_ = "/tmp/kyr_object_sim_" + std::to_string(getpid()) + ".json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before start() calls kyrInit.
        std::ofstream(configFile_) << json;
        setenv("KYRSIM_CONFIG", configFile_.c_str(), 1);
    }

    ~SimCamera()
    {
        // False when kyrInit failed or start() was not called; there is then no SDK to close.
        if (initialized_) {
            KYR::kyrClose();
        }
        std::remove(configFile_.c_str());
    }

    // Initialises the SDK and discovers the simulated devices.
    void start()
    {
        if (KYR::kyrInit(KYR::KYR_LOG_WARNING, &SimCamera::collectLog, nullptr) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("kyrInit failed");
        }
        // Set at once, so that when discovery or binding throws below, the destructor still closes
        // the SDK.
        initialized_ = true;
        discovery_ = std::make_unique<KYR::kyrDiscoveryInfo>();
        const KYR::kyrErr err = KYR::kyrDiscoverDevices(discovery_.get(), 500, nullptr, nullptr, false);
        if (err != KYR::KYR_SUCCESS) {
            throw std::runtime_error("kyrDiscoverDevices failed: " + std::to_string(err));
        }
        // Comes last because bindHooks looks up a producer that must already be loaded.
        bindHooks();
    }

    uint32_t deviceCount() const { return discovery_->deviceCount; }

    KYR::kyrDeviceInfo device(int index) const
    {
        const std::string serial = serialOf(index);
        // Searches by serial number, so the result does not depend on the order in which discovery
        // lists the devices.
        for (uint32_t i = 0; i < discovery_->deviceCount; ++i) {
            if (serial == discovery_->devices[i].serialNumber) {
                return discovery_->devices[i];
            }
        }
        throw std::runtime_error("device " + serial + " not discovered");
    }

    std::string feature(const char* name, int index = 0) const
    {
        char text[512] = {};
        if (getFeature_(serialOf(index).c_str(), name, text, sizeof(text)) != 0) {
            throw std::runtime_error(std::string("simulator has no feature ") + name);
        }
        return text;
    }

    KYRSimBufferCounters counters(uint32_t stream = 0, int index = 0) const
    {
        KYRSimBufferCounters c{};
        if (counters_(serialOf(index).c_str(), stream, &c) != 0) {
            throw std::runtime_error("no buffer counters");
        }
        return c;
    }

    // How many log records so far contain `text`.
    static int logged(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(logMutex());
        int count = 0;
        // Counts records, not occurrences: a record that holds `text` twice adds 1. Records of
        // earlier SimCamera objects in the process are included, so a test of new messages
        // compares the count before and after.
        for (const auto& record : logRecords()) {
            count += record.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The writes to features of the camera so far, "<feature>=<value>" each.
    std::vector<std::string> writeLog(int index = 0) const
    {
        size_t size = 1 << 16;
        std::string text(size, '\0');
        if (writeLog_(serialOf(index).c_str(), &text[0], &size) != 0) {
            throw std::runtime_error("no write log");
        }
        std::vector<std::string> lines;
        std::string line;
        // c_str() ends the text at the first null character and so drops the zero-filled rest of
        // the 65536-byte buffer.
        for (char c : std::string(text.c_str())) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        // Keeps a last line that has no newline; after a closing newline `line` is empty and no
        // blank entry is added.
        if (!line.empty()) {
            lines.push_back(line);
        }
        return lines;
    }

    decltype(&KYRSim_SetFault) setFault = nullptr;
    decltype(&KYRSim_SetSwitch) setSwitch = nullptr;
    decltype(&KYRSim_CallCount) callCount = nullptr;
    decltype(&KYRSim_WriteRegister) writeRegister = nullptr;

private:
    // F is deduced from the member, whose type comes from KYRSim.h, so the cast follows the
    // signature declared there.
    template <typename F>
    void bind(F& target, const char* name)
    {
        target = reinterpret_cast<F>(dlsym(library_, name));
        if (target == nullptr) {
            throw std::runtime_error(std::string("simulator hook missing: ") + name);
        }
    }

    void bindHooks()
    {
        const std::string path = std::string(std::getenv("GENICAM_GENTL64_PATH") ? std::getenv("GENICAM_GENTL64_PATH")
                                                                                 : ".") +
                                 "/KYRSim.cti";
        // RTLD_NOLOAD gives a handle only when the library is already in the process. Loading it
        // here could bring in a second instance with a state of its own, and hooks bound to that
        // would not act on the one the SDK uses.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library_ == nullptr) {
            throw std::runtime_error("simulated producer not loaded from " + path);
        }
        bind(setFault, "KYRSim_SetFault");
        bind(setSwitch, "KYRSim_SetSwitch");
        bind(callCount, "KYRSim_CallCount");
        bind(writeRegister, "KYRSim_WriteRegister");
        bind(getFeature_, "KYRSim_GetFeature");
        bind(counters_, "KYRSim_GetBufferCounters");
        bind(writeLog_, "KYRSim_WriteLog");
    }

    // Function-local statics are made at first use and outlast each SimCamera, so the static log
    // callback needs no object.
    static std::mutex& logMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& logRecords()
    {
        static std::vector<std::string> records;
        return records;
    }
    static void collectLog(KYR::kyrLogLevel, const char* text, KYR::kyrLogUserData*)
    {
        // logged() may read the records on another thread while the SDK calls back, so both take
        // this lock.
        std::lock_guard<std::mutex> lock(logMutex());
        logRecords().push_back(text ? text : "");
    }

    std::string configFile_;
    bool initialized_ = false;
    std::unique_ptr<KYR::kyrDiscoveryInfo> discovery_;
    void* library_ = nullptr;
    decltype(&KYRSim_GetFeature) getFeature_ = nullptr;
    decltype(&KYRSim_GetBufferCounters) counters_ = nullptr;
    decltype(&KYRSim_WriteLog) writeLog_ = nullptr;
};

} // namespace objtest
