// The graphical program's device: a ModuleQt of level 3 and a KYR::Camera in
// one object, with its module wrappers, data-stream wrappers and snap.
#pragma once

#include "device/DataStreamQt.h"
#include "device/DeviceMetaTypes.h"
#include "device/ModuleQt.h"

#include "object/Camera.h"

#include <QList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ConfigData;

namespace QLV {

// ModuleQt has to stay the first base, because Qt's meta-object compiler expects the QObject side
// first.
class IDevice : public ModuleQt, public KYR::Camera {
    Q_OBJECT

public:
    IDevice(KYR::kyrDeviceInfo info, std::shared_ptr<ConfigData> config, QObject* parent)
        : ModuleQt(KYR::KYR_REMOTE_DEVICE_MODULE, std::move(config), parent)
        , KYR::Camera(info)
    {
    }
    ~IDevice() override = default;

    virtual uint64_t getBufferSizeBytes(unsigned int index) const = 0;
    virtual void setFilterDriverEnabled(bool enabled) const = 0;
    virtual bool isFilterDriverEnabled() const = 0;
    virtual std::string getFilterDriverVersion() const = 0;
    virtual LocalDeviceQt* getLocalDevice() const = 0;
    virtual DataStreamQt* getDataStream(unsigned int index) const = 0;
    virtual QList<DataStreamQt*> getAllDataStreams() const = 0;
    virtual void snapImage() = 0;

    using ModuleQt::getFeatureManager;

signals:
    void onCameraOpened();
    // Carries the handle the device had while open; the camera is already closed by then, so use
    // it only to identify the device.
    void onCameraClosed(KYR::kyrHandle handle);
    void onOpenStateChange(bool open);
    void onGrabStart();
    void onGrabStop();
    void onGrabStateChange(bool grabbing);
    void prepareForAcquisition();
    // Streams receive this only while open, through connections made in createDataStream(). The
    // flag tells whether a single frame is wanted.
    void acquisitionStarting(bool snapImage);
    void acquisitionStopping();
    // May be emitted from an event thread, since CameraQt answers it through a queued connection.
    // The stop has not happened yet when the emit returns.
    void requestAcquisitionStop();
};

} // namespace QLV

class CameraQt : public QLV::IDevice {
    Q_OBJECT

public:
    CameraQt(KYR::kyrDeviceInfo info, std::shared_ptr<ConfigData> config, QObject* parent);
    ~CameraQt() override;

    // ModuleQt
    QString displayName() const override { return QStringLiteral("Device"); }
    // Null until open() has succeeded and again after close().
    ModuleQt* parentModule() override { return m_interface; }
    KYR::ModuleInterface* moduleInterface() const override;

    // KYR::Camera
    void open(KYR::kyrDeviceAccessMode mode, unsigned long timeout) override;
    void close() override;
    DataStreamQt* createDataStream(unsigned int index) override;

    // QLV::IDevice
    uint64_t getBufferSizeBytes(unsigned int index) const override;
    void setFilterDriverEnabled(bool enabled) const override;
    bool isFilterDriverEnabled() const override;
    std::string getFilterDriverVersion() const override;
    // Also false when the query itself fails.
    bool isFilterDriverSupported() const;
    LocalDeviceQt* getLocalDevice() const override { return m_localDevice; }
    DataStreamQt* getDataStream(unsigned int index) const override;
    QList<DataStreamQt*> getAllDataStreams() const override;
    void snapImage() override;

    // Runs from onCameraOpened and needs an open camera, as it asks the device for its stream
    // count.
    void createAllDataStreams();
    void clearAllDataStreams();
    void listenerCleanup();
    void snapImageCleanup();
    void registerModuleEvents();
    void unregisterModuleEvents();

    // Acquisition hooks.
    void beforeStartAcquisition() override;
    void beforeStopAcquisition() override;
    void afterStopAcquisition() override;
    void onAcquisitionStart() override;
    void onAcquisitionStop() override;

    // Do not keep this pointer across open() or close(), as both delete the wrapper.
    InterfaceQt* getInterface() const { return m_interface; }
    size_t snapListenerCount() const;

private:
    void onSnapFrame(KYR::ModuleInterface* module);
    bool recordingErrorHandler(KYR::kyrErr err, KYR::kyrEventData* data);

    // Has no Qt parent here, so open(), close() and the destructor delete it explicitly.
    InterfaceQt* m_interface = nullptr;
    // Created once with the camera as Qt parent, which deletes it; opening and closing change only
    // its handle.
    LocalDeviceQt* m_localDevice = nullptr;
    // Also guarded by m_snapMutex. The callbacks capture the camera, so the listeners must be
    // unregistered before it is destroyed.
    std::vector<std::shared_ptr<KYR::EventListenerWrapper>> m_snapListeners;
    // Guards the snap map (the camera's snapshot marks), which the snap
    // listeners set on several event-fetching threads.
    mutable std::mutex m_snapMutex;
};
