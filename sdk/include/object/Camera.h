// KYR::Camera: one remote device over the SDK's flat functions. It opens,
// closes and resets the device, starts, stops and aborts acquisition, lists
// the data streams and keeps the device's own report of a failed start.
// Creating data-stream objects is left to a derived class, and the
// acquisition steps call virtual hooks that derived classes override.
#pragma once

#include "object/DataStream.h"
#include "object/Exceptions.h"
#include "object/Module.h"

#include "core/Log.h"
#include "kyrAcquisition.h"
#include "kyrDiscovery.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace KYR {

// Contract for camera users, with the module functions inherited from ModuleInterface. Code that
// holds a camera through this type reaches the overrides of derived classes.
class CameraInterface : public ModuleInterface {
public:
    virtual void open(kyrDeviceAccessMode mode, uint64_t timeout) = 0;
    virtual void close() = 0;
    virtual void reset() = 0;
    virtual bool isOpen() const = 0;
    virtual kyrDeviceInfo getDeviceInfo() const = 0;
    virtual const char* name() const = 0;
    virtual void startAcquisition(kyrAcquisitionMode mode) = 0;
    virtual void stopAcquisition() = 0;
    virtual void abortAcquisition() = 0;
    virtual uint32_t getNumAvailableDataStreams() const = 0;
    virtual std::vector<kyrDataStreamInfo> getDataStreamInfos() const = 0;
    // Camera leaves this pure, so Camera is abstract too and a derived class must supply its own
    // stream type.
    virtual DataStreamInterface* createDataStream(unsigned index) = 0;
    virtual void readRegister(uint64_t address, void* buffer, uint64_t& size) = 0;
    virtual void writeRegister(uint64_t address, const void* buffer, uint64_t size) = 0;
    virtual void readMemory(uint64_t address, void* buffer, uint64_t& size) = 0;
    virtual void writeMemory(uint64_t address, const void* buffer, uint64_t size) = 0;
};

// Binds the module part to the remote-device level and the device id, so the inherited feature
// access addresses the camera rather than the producer's modules.
class CameraBase : public ModuleForwarder<CameraInterface> {
public:
    CameraBase(const std::string& identifier, const std::string& displayName)
        : ModuleForwarder(KYR_REMOTE_DEVICE_MODULE, identifier)
    {
        boundedCopy(m_baseInfo.displayName, displayName.c_str());
    }
    ~CameraBase() override = default;

    // A copy would refer to the same open device, and closing one object would leave the other
    // with a dead handle.
    CameraBase(const CameraBase&) = delete;
    CameraBase& operator=(const CameraBase&) = delete;


protected:
    // Just the display name is filled in here; the complete record is Camera's m_deviceInfo.
    kyrDeviceInfo m_baseInfo{};
};

class Camera : public CameraBase {
public:
    // Takes the record by value and keeps its own copy, so the discovery record it came from may
    // go away. The camera starts closed.
    explicit Camera(kyrDeviceInfo info)
        : CameraBase(textOf(info.deviceId), textOf(info.displayName)), m_deviceInfo(info)
    {
    }
    // Neither stops nor closes anything itself: the hooks of a derived class can no longer be
    // reached from a base destructor. Call close() before destroying the object.
    ~Camera() override = default;

    // ------------------------------------------------ device
    void open(kyrDeviceAccessMode mode, uint64_t timeout) override
    {
        // The handle stays local until the SDK has succeeded; a failed open throws here and leaves
        // the camera's handle, mode and timeout as they were.
        kyrHandle device = KYR_EMPTY_HANDLE;
        kyrThrowOnErr(kyrOpenDevice(m_deviceInfo.deviceId, m_deviceInfo.interfaceId, &device, timeout, mode));
        m_accessMode = mode;
        m_openTimeout = timeout;
        m_module.setHandle(device);
    }

    void close() override
    {
        // Comes first because stopping needs the handle and runs the hooks. SDK failures in it are
        // logged, not thrown, so closing still goes on.
        stopAcquisition();
        // The features go while the device is open, so that each takes its
        // invalidation callback off the device's feature list.
        const kyrHandle device = nativeHandle();
        m_module.setHandle(KYR_EMPTY_HANDLE);
        kyrErr err = kyrCloseDevice(device);
        // The handle is already cleared, so the camera counts as closed even when this throws.
        kyrThrowOnErr(err);
        m_accessMode = KYR_ACCESS_NONE;
    }

    void reset() override
    {
        // Ends the acquisition in good order before the device restarts. The handle is kept
        // afterwards, so isOpen() alone does not tell whether the device is back.
        stopAcquisition();
        kyrThrowOnErr(kyrExecuteCommand(nativeHandle(), "DeviceReset", KYR_REMOTE_DEVICE_MODULE));
    }

    bool isOpen() const override { return nativeHandle() != KYR_EMPTY_HANDLE; }
    kyrDeviceInfo getDeviceInfo() const override { return m_deviceInfo; }
    // Points into this object's own record and is valid as long as the camera exists.
    const char* name() const override { return m_deviceInfo.displayName; }

    // ------------------------------------------------ acquisition
    // Always a continuous acquisition, whatever `mode` asks; never throws a
    // std::exception (a failure is logged).
    void startAcquisition(kyrAcquisitionMode /*mode*/) override
    {
        try {
            // Since failures end in the log, callers find out through acquisitionRunning() and
            // getAcquisitionErrorMessage(). Derived classes that want the exception call
            // internalStartAcquisition themselves.
            internalStartAcquisition(false);
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to start the acquisition! Error: " << e.what();
        }
    }

    // Sets the mode, prepares the buffers, starts the SDK and then marks the camera as running.
    // Failures are thrown, after a failed SDK start has been cleaned up.
    void internalStartAcquisition(bool singleFrame)
    {
        // A second start is refused with a warning and leaves the running acquisition alone.
        if (m_running.load()) {
            KLOG_WARNING << "The acquisition is not ready to start!";
            return;
        }
        if (isSingleFrameAcquisitionModeSupported()) {
            updateAcquisitionMode(singleFrame);
        } else {
            // Without the device mode, m_frameCount is not touched here and stays continuous by
            // default; the flag tells the derived class to stop after the first frame.
            m_singleFrame.store(singleFrame);
        }
        beforeStartAcquisition();
        kyrErr err = kyrStartAcquisition(nativeHandle(), m_frameCount);
        if (err != KYR_SUCCESS) {
            // Read before the cleanup, so that the stop calls cannot change the device's error
            // first.
            saveErrorMessage();
            // Runs the stop hooks although onAcquisitionStart was not called, so overrides must
            // cope with that. If the stop fails as well, its error is thrown from here in place of
            // the start's.
            stopOnError(err);
            kyrThrowOnErr(err);
        }
        // Set before the hook, so onAcquisitionStart already sees acquisitionRunning() as true.
        m_running.store(true);
        onAcquisitionStart();
    }

    void stopAcquisition() override
    {
        // Returning quietly lets close() and reset() call this without checking first.
        if (!m_running.load()) {
            return;
        }
        try {
            // Even when this throws, the running flag has been cleared, so the camera counts as
            // stopped and can be started again.
            internalStopAcquisition();
        } catch (const GenericException& e) {
            KLOG_ERROR << "The acquisition could not be stopped! Error: " << e.what();
        }
    }

    void abortAcquisition() override
    {
        if (!m_running.load()) {
            return;
        }
        // Unlike stopAcquisition, a failure here reaches the caller.
        internalAbortAcquisition();
    }

    bool acquisitionRunning() const { return m_running.load(); }

    // ------------------------------------------------ streams
    uint32_t getNumAvailableDataStreams() const override
    {
        uint32_t count = 0;
        kyrErr err = kyrGetNumberOfDataStreams(nativeHandle(), &count);
        // A producer without this function is treated as having no streams, not as an error.
        if (err == KYR_ERR_NOT_IMPLEMENTED) {
            return 0;
        }
        kyrThrowOnErr(err);
        return count;
    }

    std::vector<kyrDataStreamInfo> getDataStreamInfos() const override
    {
        std::vector<kyrDataStreamInfo> infos;
        const uint32_t count = getNumAvailableDataStreams();
        for (uint32_t index = 0; index < count; ++index) {
            kyrDataStreamInfo info;
            std::memset(&info, 0, sizeof(info));
            // Streams that cannot be described are left out, so a position in the result may
            // differ from the stream index: with three streams and a failure at 1, position 1
            // holds stream 2.
            if (kyrGetDeviceDataStreamInfo(nativeHandle(), index, &info) == KYR_SUCCESS) {
                infos.push_back(info);
            }
        }
        return infos;
    }

    // ------------------------------------------------ registers and memory (not offered)
    void readRegister(uint64_t, void*, uint64_t&) override {}
    // These four do nothing and report nothing: a read leaves the caller's buffer and size as they
    // were.
    void writeRegister(uint64_t, const void*, uint64_t) override {}
    void readMemory(uint64_t, void*, uint64_t&) override {}
    void writeMemory(uint64_t, const void*, uint64_t) override {}

    // ------------------------------------------------ producer and device reports
    bool isSelvaneTL() const
    {
        bool selvane = false;
        // A failed query also answers false, so true means the SDK has confirmed it.
        return kyrIsUsingSelvaneTL(nativeHandle(), &selvane) == KYR_SUCCESS && selvane;
    }

    // Hands out the device's saved error report of the last failed start,
    // stop or abort and forgets it.
    void getAcquisitionErrorMessage(std::string& code, std::string& message)
    {
        // One lock covers both strings, so code and message belong to the same report. Both come
        // back empty when nothing was saved.
        std::lock_guard<std::mutex> lock(m_errorMutex);
        code = m_errorCode;
        message = m_errorMessage;
        m_errorCode.clear();
        m_errorMessage.clear();
    }

    bool isSingleFrameAcquisitionModeSupported() const
    {
        // Any failure of the query counts as "not supported", which sends the start down the
        // m_singleFrame path.
        auto entry = std::make_unique<kyrFeatureParameter>();
        return kyrGetFeatureEnumEntryByName(nativeHandle(), "AcquisitionMode", "SingleFrame", entry.get(),
                                            KYR_REMOTE_DEVICE_MODULE) == KYR_SUCCESS;
    }

    // ------------------------------------------------ hooks
    // Stops an acquisition that still runs on the device and lets the SDK
    // give the open streams new buffers when the payload size changed.
    virtual void beforeStartAcquisition()
    {
        if (m_running.load()) {
            bool active = true;
            do {
                kyrExecuteCommand(nativeHandle(), "AcquisitionStop", KYR_REMOTE_DEVICE_MODULE);
                // Cleared before the query, so the loop repeats just when the SDK reports the
                // start command as still active.
                active = false;
                if (kyrIsCommandActive(nativeHandle(), "AcquisitionStart", &active, KYR_REMOTE_DEVICE_MODULE) !=
                    KYR_SUCCESS) {
                    break;
                }
            } while (active);
        }
        // The result is not checked, so the start goes ahead either way. An override that still
        // needs matching buffers must call this base version.
        kyrCheckAndReallocBuffers(nativeHandle());
    }
    // The stop hooks run in the order beforeStopAcquisition, SDK call, afterStopAcquisition,
    // onAcquisitionStop, for a stop, an abort and the cleanup of a failed start.
    virtual void beforeStopAcquisition() {}
    virtual void afterStopAcquisition() {}
    virtual void onAcquisitionStop() {}
    virtual void onAcquisitionStart() {}

protected:
    void updateAcquisitionMode(bool singleFrame)
    {
        auto features = getFeatureManager();
        if (!features) {
            throw NotFoundException("No feature manager available!");
        }
        std::string current;
        features->getValue("AcquisitionMode", current);
        const std::string wanted = singleFrame ? "SingleFrame" : "Continuous";
        // Writes the feature just when it differs, which spares the device a needless change.
        if (current != wanted) {
            features->setValue("AcquisitionMode", wanted);
        }
        // Must follow the mode written above: "SingleFrame" gives 1, "Continuous" the continuous
        // value, and kyrStartAcquisition receives it. at() throws for a name missing from the map.
        m_frameCount = m_acquisitionModes.at(wanted);
    }

    void internalStopAcquisition() { finishAcquisition(&kyrStopAcquisition); }
    void internalAbortAcquisition() { finishAcquisition(&kyrAbortAcquisition); }

    void stopOnError(kyrErr code)
    {
        if (code != KYR_SUCCESS) {
            internalStopAcquisition();
        }
    }

    // Keeps the device's "DeviceErrorCode" and the current entry of
    // "DeviceErrorMessage" when the device reports an error.
    void saveErrorMessage()
    {
        // A failed read or a code of 0 means there is nothing to report, and an earlier saved
        // report stays in place.
        int64_t deviceCode = 0;
        if (kyrGetFeatureInt(nativeHandle(), "DeviceErrorCode", &deviceCode, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS ||
            deviceCode == 0) {
            return;
        }
        auto entry = std::make_unique<kyrFeatureParameter>();
        std::memset(entry.get(), 0, sizeof(kyrFeatureParameter));
        if (kyrGetFeatureEnum(nativeHandle(), "DeviceErrorMessage", entry.get(), KYR_REMOTE_DEVICE_MODULE) !=
            KYR_SUCCESS) {
            return;
        }
        char hex[32];
        // Pads to at least eight digits: 4660 becomes "00001234" and is saved as "DeviceErrorCode:
        // 0X00001234". A negative code takes 16 digits, which still fit the buffer.
        std::snprintf(hex, sizeof(hex), "%08llX", static_cast<unsigned long long>(static_cast<uint64_t>(deviceCode)));
        // Taken after the device queries, so a slow device does not block a thread fetching the
        // last report.
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errorCode = std::string("DeviceErrorCode: ") + "0X" + hex;
        m_errorMessage = textOf(entry->displayName) + "\n" + textOf(entry->tooltip);
    }

    kyrDeviceInfo m_deviceInfo;
    kyrDeviceAccessMode m_accessMode = KYR_ACCESS_NONE;
    uint64_t m_openTimeout = 2000;
    // Never taken by the camera itself: for derived classes' own state.
    std::mutex m_mutex;
    // Set when a single frame was asked for and the device has no
    // "SingleFrame" mode: the derived class ends the acquisition itself.
    std::atomic<bool> m_singleFrame{false};
    std::map<std::string, bool> m_snapshotMarks;
    std::atomic<bool> m_running{false};
    std::string m_errorMessage;
    std::string m_errorCode;
    kyrAcquisitionMode m_frameCount = KYR_ACQUISITION_CONTINUOUS;
    // Must hold each name updateAcquisitionMode can ask for.
    const std::map<std::string, kyrAcquisitionMode> m_acquisitionModes{{"SingleFrame", 1},
                                                                      {"Continuous", KYR_ACQUISITION_CONTINUOUS}};

private:
    // Stops at 512 characters, so a field without a terminating zero is not read past its end. Use
    // it on fields of KYR_TEXT_SIZE bytes.
    static std::string textOf(const char* text) { return std::string(text, strnlen(text, KYR_TEXT_SIZE)); }

    // Common course of stop and abort, which differ just in the SDK function passed in.
    void finishAcquisition(kyrErr (*sdkCall)(kyrHandle))
    {
        // Cleared before the hooks and the SDK call, so both see the camera as stopped and a
        // failure does not leave it marked as running.
        m_running.store(false);
        m_singleFrame.store(false);
        beforeStopAcquisition();
        kyrErr err = sdkCall(nativeHandle());
        if (err != KYR_SUCCESS) {
            saveErrorMessage();
        }
        afterStopAcquisition();
        onAcquisitionStop();
        // Thrown last, so that the error report is saved and the closing hooks run even when the
        // SDK call fails.
        kyrThrowOnErr(err);
    }

    // Guards the two error strings. It is separate from m_mutex, so saving a report does not
    // deadlock when a derived class stops the camera while holding that one.
    std::mutex m_errorMutex;
};

} // namespace KYR
