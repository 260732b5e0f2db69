/*
 * Runs the SDK against a simulator library for the lifetime of one object. Construction writes a
 * JSON file, points the environment at it, then initialises the SDK and runs discovery; the hooks
 * are looked up last, in the library that discovery has loaded. Tests take a handle from open(),
 * steer the simulator through the hook pointers, and read registers or the write log by device
 * index, which serialOf() turns into a serial number. File names and environment variables belong
 * to the whole process, so one rig must be gone before the next is built.
 */
#pragma once
// A simulated camera for the legacy and scan tests: writes the simulator's
// configuration (optionally with a camera description of the test),
// initialises the SDK with a log collector, discovers the simulated cameras
// and opens them through the SDK, and binds the simulator's test hooks.

#include "KYRSim.h"

#include "kyr.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace legacytest {

inline std::string serialOf(int index)
{
    // Index 0 gives "VS31001000"; the configuration, open() and the hooks must all build the
    // serial this way to mean the same device.
    return "VS3100" + std::to_string(1000 + index);
}

// Every log text the SDK hands to the host.
struct LogCollector {
    std::mutex mutex;
    std::vector<std::string> texts;

    static void sink(KYR::kyrLogLevel, const char* text, KYR::kyrLogUserData* user)
    {
        // The user pointer is the collector's own address, as handed to kyrInit; a static function
        // is needed because the SDK takes a plain function pointer.
        auto* self = reinterpret_cast<LogCollector*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // A null text is stored as an empty one, since building a std::string from null is
        // undefined.
        self->texts.emplace_back(text != nullptr ? text : "");
    }
    bool contains(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& t : texts) {
            if (t.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// The texts go into the JSON unescaped, so each must already be a valid fragment at its place.
struct RigOptions {
    int devices = 1;
    std::string deviceExtra;  // further keys of every device, e.g. ",\"streams\":2"
    std::string faults;       // body of "faults"
    std::string description;  // camera description served instead of the built-in one
    // Changes only the id in the configuration; the library looked up for the hooks stays
    // KYRSim.cti.
    std::string tlId = "KYRSim.cti";
};

class LegacyRig {
public:
    explicit LegacyRig(const RigOptions& options = RigOptions())
    {
        const std::string base = "/tmp/kyr_legacy_sim_" + std::to_string(getpid());
        configFile_ = base + ".json";
        std::string extra = options.deviceExtra;
        if (!options.description.empty()) {
            descriptionFile_ = base + ".xml";
            std::ofstream(descriptionFile_) << options.description;
            // Only the bare file name is configured, for process 42 "kyr_legacy_sim_42.xml"; both
            // files lie in the same directory.
            extra += ",\"description\":\"" + descriptionFile_.substr(descriptionFile_.rfind('/') + 1) + "\"";
        }
        std::string json = "{\"tl\":{\"id\":\"" + options.tlId + "\"},\"interfaces\":[{\"devices\":[";
        for (int i = 0; i < options.devices; ++i) {
            json += std::string(i ? "," : "") + "{\"serial\":\"" + serialOf(i) + "\"" + extra + "}";
        }
        // Closes the devices, the interface and the interface list, but not the outer object, so
        // that "faults" can still be added as a further key.
        json += "]}]";
        if (!options.faults.empty()) {
            json += ",\"faults\":{" + options.faults + "}";
        }
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the SDK starts.
        std::ofstream(configFile_) << json << "}";
        setenv("KYRSIM_CONFIG", configFile_.c_str(), 1);
        setenv("GENICAM_GENTL64_PATH", KYR_GENTL_DIR, 1);
        if (KYR::kyrInit(KYR::KYR_LOG_VERBOSE, &LogCollector::sink, reinterpret_cast<KYR::kyrLogUserData*>(&log)) !=
            KYR::KYR_SUCCESS) {
            throw std::runtime_error("kyrInit failed");
        }
        auto discovery = std::make_unique<KYR::kyrDiscoveryInfo>();
        if (KYR::kyrDiscoverDevices(discovery.get(), 200, nullptr, KYR_GENTL_DIR, true) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("discovery failed");
        }
        const std::string path = std::string(KYR_GENTL_DIR) + "/KYRSim.cti";
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so the hooks
        // act on the very instance the SDK uses. It also takes a reference, which the destructor
        // gives back.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library_ == nullptr) {
            throw std::runtime_error("simulated producer not loaded");
        }
        bind(setSwitch, "KYRSim_SetSwitch");
        bind(setFault, "KYRSim_SetFault");
        bind(setDelay, "KYRSim_SetDelay");
        bind(writeLogRaw, "KYRSim_WriteLog");
        bind(readRegister, "KYRSim_ReadRegister");
        bind(writeRegister, "KYRSim_WriteRegister");
        bind(callCount, "KYRSim_CallCount");
        bind(counters, "KYRSim_GetBufferCounters");
    }

    ~LegacyRig()
    {
        // The SDK is closed while the log collector still exists, because members are destroyed
        // only after this body.
        KYR::kyrClose();
        if (library_ != nullptr) {
            dlclose(library_);
        }
        std::remove(configFile_.c_str());
        if (!descriptionFile_.empty()) {
            std::remove(descriptionFile_.c_str());
        }
    }

    KYR::kyrHandle open(int index = 0)
    {
        KYR::kyrHandle handle = KYR::KYR_EMPTY_HANDLE;
        const std::string id = "KYRSimDev_" + serialOf(index);
        if (KYR::kyrOpenDevice(id.c_str(), "KYRSimIF0", &handle, 1000, KYR::KYR_ACCESS_EXCLUSIVE) !=
            KYR::KYR_SUCCESS) {
            throw std::runtime_error("device " + id + " not opened");
        }
        return handle;
    }

    uint32_t reg(uint64_t address, int index = 0) const
    {
        uint32_t value = 0;
        if (readRegister(serialOf(index).c_str(), address, &value) != 0) {
            throw std::runtime_error("register not read");
        }
        return value;
    }

    // The feature writes the camera saw, one "<name>=<value>" per line.
    std::string writeLog(int index = 0) const
    {
        size_t size = 1 << 20;
        std::string text(size, '\0');
        writeLogRaw(serialOf(index).c_str(), text.data(), &size);
        // Cuts the buffer at the first NUL; it starts zeroed, so a call that writes nothing yields
        // an empty text.
        text.resize(std::strlen(text.c_str()));
        return text;
    }

    LogCollector log;
    // decltype takes the signatures from KYRSim.h without calling or linking the functions; the
    // addresses come from bind().
    decltype(&KYRSim_SetSwitch) setSwitch = nullptr;
    decltype(&KYRSim_SetFault) setFault = nullptr;
    decltype(&KYRSim_SetDelay) setDelay = nullptr;
    decltype(&KYRSim_WriteLog) writeLogRaw = nullptr;
    decltype(&KYRSim_ReadRegister) readRegister = nullptr;
    decltype(&KYRSim_WriteRegister) writeRegister = nullptr;
    decltype(&KYRSim_CallCount) callCount = nullptr;
    decltype(&KYRSim_GetBufferCounters) counters = nullptr;

private:
    template <class T> void bind(T& entry, const char* name)
    {
        entry = reinterpret_cast<T>(dlsym(library_, name));
        if (entry == nullptr) {
            throw std::runtime_error(std::string("simulator hook missing: ") + name);
        }
    }

    std::string configFile_;
    std::string descriptionFile_;
    void* library_ = nullptr;
};

} // namespace legacytest
