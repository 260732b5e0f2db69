/*
 * Runs the real SDK against a simulated GenTL producer and gives tests a second way into the
 * simulator, past the SDK. config() builds JSON text, which the SimRig constructor puts where the
 * simulator finds it before the SDK starts; discovery then loads the producer, and only after that
 * can the hooks be looked up in it. Tests open a camera, get a stream and event from openGrab(),
 * start the acquisition themselves and check pixels with isRamp(). The file name, the environment
 * and the SDK are shared by the process, so rigs must follow one another, not overlap.
 */
#pragma once
// A simulated camera set for the stream and acquisition tests: writes the
// simulator's configuration, initialises the SDK, discovers the simulated
// producer's cameras and opens them through the SDK, and binds the
// simulator's test hooks.

#include "KYRSim.h"

#include "core/HandleMap.h"
#include "kyr.h"

#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"

#include <GenApi/GenApi.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace acqtest {

// Serial numbers the simulator gives the devices of its first interface.
inline std::string serialOf(int index)
{
    return "VS2100" + std::to_string(1000 + index);
}

// A configuration with `devices` cameras on one interface.
inline std::string config(int devices, const std::string& deviceExtra = "", const std::string& faults = "",
                          const std::string& tlId = "KYRSim.cti")
{
    std::string json = "{\"tl\":{\"id\":\"" + tlId + "\"},\"interfaces\":[{\"devices\":[";
    for (int i = 0; i < devices; ++i) {
        // deviceExtra is pasted in unescaped behind the serial, so it must bring its own leading
        // comma, as in ,"byteOrder":"big".
        json += std::string(i ? "," : "") + "{\"serial\":\"" + serialOf(i) + "\"" + deviceExtra + "}";
    }
    json += "]}]";
    if (!faults.empty()) {
        // Unlike deviceExtra, this text takes no leading comma, because it is the whole content of
        // its object.
        json += ",\"faults\":{" + faults + "}";
    }
    return json + "}";
}

class SimRig {
public:
    // `producers`: the folder whose producer the SDK loads (the simulated
    // one, or one that forwards to it); the simulator's hooks are bound
    // either way.
    explicit SimRig(const std::string& json = config(1), const std::string& producers = KYR_GENTL_DIR)
    {
        configFile_ = "/tmp/kyr_acq_sim_" + std::to_string(getpid()) + ".json";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the SDK starts.
        std::ofstream(configFile_) << json;
        setenv("KYRSIM_CONFIG", configFile_.c_str(), 1);
        setenv("GENICAM_GENTL64_PATH", producers.c_str(), 1);
        const std::string path = std::string(KYR_GENTL_DIR) + "/KYRSim.cti";
        if (KYR::kyrInit(KYR::KYR_LOG_WARNING, nullptr, nullptr) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("kyrInit failed");
        }
        auto discovery = std::make_unique<KYR::kyrDiscoveryInfo>();
        if (KYR::kyrDiscoverDevices(discovery.get(), 200, nullptr, producers.c_str(), true) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("discovery failed");
        }
        // RTLD_NOLOAD yields a handle only if the library is already loaded, here by discovery.
        // The hooks thus act on the very copy that the SDK uses.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library_ == nullptr) {
            throw std::runtime_error("simulated producer not loaded");
        }
        bind(counters, "KYRSim_GetBufferCounters");
        bind(setSwitch, "KYRSim_SetSwitch");
        bind(setFault, "KYRSim_SetFault");
        bind(setDelay, "KYRSim_SetDelay");
        bind(writeLogRaw, "KYRSim_WriteLog");
        bind(readRegister, "KYRSim_ReadRegister");
        bind(writeRegister, "KYRSim_WriteRegister");
        bind(fireEvent, "KYRSim_FireEvent");
        bind(callCount, "KYRSim_CallCount");
    }

    ~SimRig()
    {
        // The SDK shuts down first, while this rig still holds the producer loaded; dlclose then
        // gives back just the reference taken by the constructor.
        KYR::kyrClose();
        if (library_ != nullptr) {
            dlclose(library_);
        }
        std::remove(configFile_.c_str());
    }

    // Opens the device with the serial number of `index` through the SDK.
    KYR::kyrHandle open(int index = 0) { return openSerial(serialOf(index)); }

    KYR::kyrHandle openSerial(const std::string& serial)
    {
        KYR::kyrHandle handle = KYR::KYR_EMPTY_HANDLE;
        const std::string id = "KYRSimDev_" + serial;
        if (KYR::kyrOpenDevice(id.c_str(), "KYRSimIF0", &handle, 1000, KYR::KYR_ACCESS_EXCLUSIVE) !=
            KYR::KYR_SUCCESS) {
            throw std::runtime_error("device " + id + " not opened");
        }
        return handle;
    }

    void close(KYR::kyrHandle device)
    {
        if (KYR::kyrCloseDevice(device) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("device not closed");
        }
    }

    static std::shared_ptr<GenTLCpp::Device> device(KYR::kyrHandle handle)
    {
        std::shared_ptr<GenTLCpp::Device> d;
        if (KYR::HandleMap::getInstance()->getObj(handle, d) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("not a device handle");
        }
        return d;
    }

    // Does not throw as device() does, so the handle must belong to an open stream before the
    // result is used.
    static std::shared_ptr<GenTLCpp::DataStream> stream(KYR::kyrHandle handle)
    {
        std::shared_ptr<GenTLCpp::DataStream> s;
        KYR::HandleMap::getInstance()->getObj(handle, s);
        return s;
    }

    int64_t getInt(KYR::kyrHandle device, const char* name) const
    {
        GenApi::CIntegerPtr node(SimRig::device(device)->getRemoteNodeMap()->GetNode(name));
        // The second argument bypasses the node cache, so a value changed elsewhere, such as
        // TLParamsLocked, is read afresh.
        return node->GetValue(false, true);
    }
    void setInt(KYR::kyrHandle device, const char* name, int64_t value) const
    {
        GenApi::CIntegerPtr node(SimRig::device(device)->getRemoteNodeMap()->GetNode(name));
        node->SetValue(value);
    }
    // Writes straight to the node map and does not refit stream buffers; after a format change the
    // test calls kyrCheckAndReallocBuffers itself.
    void setEnum(KYR::kyrHandle device, const char* name, const char* entry) const
    {
        GenApi::CEnumerationPtr node(SimRig::device(device)->getRemoteNodeMap()->GetNode(name));
        node->FromString(entry);
    }

    KYRSimBufferCounters bufferCounters(int deviceIndex, uint32_t stream = 0) const
    {
        KYRSimBufferCounters c{};
        if (counters(serialOf(deviceIndex).c_str(), stream, &c) != 0) {
            throw std::runtime_error("no buffer counters");
        }
        return c;
    }

    // The feature writes the camera saw, one "<name>=<value>" per line.
    std::string writeLog(int deviceIndex) const { return writeLogOf(serialOf(deviceIndex)); }
    std::string writeLogOf(const std::string& serial) const
    {
        // Room for 1 MiB of log, passed in as the capacity. The string is zero-filled and later
        // cut at the first terminator, so unused space does not end up in the result.
        size_t size = 1 << 20;
        std::string text(size, '\0');
        writeLogRaw(serial.c_str(), text.data(), &size);
        text.resize(std::strlen(text.c_str()));
        return text;
    }

    // Taking the types from the simulator's header keeps each pointer in step with the declared
    // signature, which dlsym cannot check.
    decltype(&KYRSim_GetBufferCounters) counters = nullptr;
    decltype(&KYRSim_SetSwitch) setSwitch = nullptr;
    decltype(&KYRSim_SetFault) setFault = nullptr;
    decltype(&KYRSim_SetDelay) setDelay = nullptr;
    decltype(&KYRSim_WriteLog) writeLogRaw = nullptr;
    decltype(&KYRSim_ReadRegister) readRegister = nullptr;
    decltype(&KYRSim_WriteRegister) writeRegister = nullptr;
    decltype(&KYRSim_FireEvent) fireEvent = nullptr;
    decltype(&KYRSim_CallCount) callCount = nullptr;

private:
    template <class T> void bind(T& entry, const char* name)
    {
        entry = reinterpret_cast<T>(dlsym(library_, name));
        if (entry == nullptr) {
            throw std::runtime_error(std::string("simulator hook missing: ") + name);
        }
    }

    std::string configFile_;
    void* library_ = nullptr;
};

// A stream with buffers and its registered new-buffer event.
struct Grab {
    KYR::kyrHandle stream = 0;
    KYR::kyrHandle event = 0;
};

// The stream comes first, since the event is registered on its handle. Acquisition is not started,
// and Grab cleans nothing up: closing the handles is left to the test or to the rig's kyrClose.
inline Grab openGrab(KYR::kyrHandle device, uint32_t buffers, size_t size = 0, uint32_t index = 0)
{
    Grab g;
    if (KYR::kyrCreateDataStream(device, index, &g.stream, buffers, size) != KYR::KYR_SUCCESS) {
        throw std::runtime_error("stream not created");
    }
    if (KYR::kyrRegisterEvent(g.stream, KYR::KYR_EVT_NEWIMAGEDATA, &g.event, KYR::KYR_STREAM_MODULE) !=
        KYR::KYR_SUCCESS) {
        throw std::runtime_error("event not registered");
    }
    return g;
}

// Whether every line of a Mono8 frame holds the ramp (s + x) mod 256.
inline bool isRamp(const KYR::kyrNewBufferEventData& d, uint8_t start)
{
    const uint8_t* p = d.imageData;
    for (uint32_t y = 0; y < d.imageInfo.height; ++y) {
        for (uint32_t x = 0; x < d.imageInfo.width; ++x) {
            // The sum wraps at 256: start 250 at x = 10 expects 4. Only width pixels are compared,
            // so padding up to bytesPerLine is ignored.
            if (p[size_t(y) * d.imageInfo.bytesPerLine + x] != static_cast<uint8_t>(start + x)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace acqtest
