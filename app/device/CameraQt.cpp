/*
 * Runs one camera for the graphical program, turning its opening, acquisition and closing into Qt
 * signals. Opening builds the interface wrapper and one stream wrapper per available data stream,
 * and closing undoes this before the camera handle goes away. A snap marks each open stream,
 * listens for its frames and asks for a stop once every mark is set. Stop requests may come from
 * event threads, so they pass through a queued signal. m_mutex covers work on the set of streams,
 * while m_snapMutex covers the snap marks and listeners.
 */
#include "device/CameraQt.h"

#include "device/ConfigData.h"

#include "core/Log.h"
#include "kyrAcquisition.h"
#include "kyrDiscovery.h"
#include "kyrFeatures.h"

#include <QDebug>

#include <cstring>

CameraQt::CameraQt(KYR::kyrDeviceInfo info, std::shared_ptr<ConfigData> config, QObject* parent)
    : QLV::IDevice(info, std::move(config), parent)
{
    m_localDevice = new LocalDeviceQt(this);
    // Queued, so the emitting callback returns first and the stop runs later from the camera's
    // event loop; a direct call would stop the acquisition from inside an event callback.
    connect(this, &QLV::IDevice::requestAcquisitionStop, this, [this] { KYR::Camera::stopAcquisition(); },
            Qt::QueuedConnection);
    // Connected before outside code can connect, so direct receivers of onCameraOpened that come
    // later already find the streams created.
    connect(this, &QLV::IDevice::onCameraOpened, this, &CameraQt::createAllDataStreams);
}

CameraQt::~CameraQt()
{
    // An exception leaving a destructor ends the program, so library errors from close() are
    // swallowed; the lines below then release what an aborted close() left behind.
    try {
        close();
    } catch (const KYR::GenericException&) {
    }
    listenerCleanup();
    delete m_interface;
    m_interface = nullptr;
}

// The cast goes through KYR::Camera to select that base's ModuleInterface; const_cast is needed
// because callers get a mutable pointer from a const method.
KYR::ModuleInterface* CameraQt::moduleInterface() const
{
    return const_cast<KYR::ModuleInterface*>(static_cast<const KYR::ModuleInterface*>(static_cast<const KYR::Camera*>(this)));
}

void CameraQt::open(KYR::kyrDeviceAccessMode mode, unsigned long timeout)
{
    emit onOpening();
    // If this throws, the old interface wrapper and local device handle stay as they were and
    // onCameraOpened is not emitted.
    KYR::Camera::open(mode, timeout);
    const KYR::kyrHandle device = KYR::Camera::nativeHandle();
    // The old wrapper is deleted only after the new one exists, so a throwing constructor leaves
    // m_interface valid.
    InterfaceQt* previous = m_interface;
    m_interface = new InterfaceQt(device);
    delete previous;
    m_localDevice->setHandle(device);
    emit onCameraOpened();
    emit onOpenStateChange(true);
    registerModuleEvents();
}

void CameraQt::close()
{
    if (!isOpen()) {
        return;
    }
    // Saved now because the local device's handle is emptied below, while onCameraClosed still has
    // to report which device was closed.
    const KYR::kyrHandle handle = m_localDevice->nativeHandle();
    listenerCleanup();
    // Needs m_interface to reach the parent module, so it must come before the wrapper is deleted.
    unregisterModuleEvents();
    emit onClosing();
    clearAllDataStreams();
    delete m_interface;
    m_interface = nullptr;
    m_localDevice->setHandle(KYR::KYR_EMPTY_HANDLE);
    KYR::Camera::close();
    emit onCameraClosed(handle);
    emit onOpenStateChange(false);
}

void CameraQt::createAllDataStreams()
{
    const uint32_t count = getNumAvailableDataStreams();
    for (uint32_t index = 0; index < count; ++index) {
        createDataStream(index);
    }
}

DataStreamQt* CameraQt::createDataStream(unsigned int index)
{
    KYR::kyrDataStreamInfo info;
    std::memset(&info, 0, sizeof(info));
    KYR::kyrThrowOnErr(KYR::kyrGetDeviceDataStreamInfo(KYR::Camera::nativeHandle(), index, &info));
    // The camera becomes the Qt parent; getAllDataStreams() and clearAllDataStreams() find streams
    // through that relation, not through a separate list.
    auto* stream = new DataStreamQt(info, KYR::Camera::nativeHandle(), getBufferSizeBytes(index), getConfigData(), this);

    std::lock_guard<std::mutex> lock(m_mutex);
    // The start and stop slots are attached only while the stream is open, so a closed stream gets
    // no grabbing signals. The unique connection keeps a repeated onOpening from attaching them
    // twice.
    connect(
        stream, &ModuleQt::onOpening, this,
        [this, stream] {
            connect(this, &QLV::IDevice::acquisitionStarting, stream, &DataStreamQt::onStartGrabbing,
                    Qt::UniqueConnection);
            connect(this, &QLV::IDevice::acquisitionStopping, stream, &DataStreamQt::onStopGrabbing,
                    Qt::UniqueConnection);
        },
        Qt::DirectConnection);
    connect(
        stream, &ModuleQt::onClosing, this,
        [this, stream] {
            disconnect(this, &QLV::IDevice::acquisitionStarting, stream, &DataStreamQt::onStartGrabbing);
            disconnect(this, &QLV::IDevice::acquisitionStopping, stream, &DataStreamQt::onStopGrabbing);
        },
        Qt::DirectConnection);
    return stream;
}

QList<DataStreamQt*> CameraQt::getAllDataStreams() const
{
    return findChildren<DataStreamQt*>(QString(), Qt::FindChildrenRecursively);
}

DataStreamQt* CameraQt::getDataStream(unsigned int index) const
{
    for (DataStreamQt* stream : getAllDataStreams()) {
        if (stream->index() == index) {
            return stream;
        }
    }
    return nullptr;
}

void CameraQt::clearAllDataStreams()
{
    // Held during the deletions. The mutex is not recursive, so nothing a stream's destructor
    // triggers may call createDataStream() or the filter driver methods on this thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (;;) {
        // Deleting a child takes it out of the parent's list, so searching afresh each round
        // avoids stale pointers and ends with null.
        DataStreamQt* stream = findChild<DataStreamQt*>(QString(), Qt::FindChildrenRecursively);
        if (stream == nullptr) {
            break;
        }
        delete stream;
    }
}

// Returns twice the payload size for index 4 on a Selvane TL, so a payload of 1000 gives 2000. Any
// other case, a failed read or a negative payload gives 0.
uint64_t CameraQt::getBufferSizeBytes(unsigned int index) const
{
    if (index != 4 || !isSelvaneTL()) {
        return 0;
    }
    int64_t payload = 0;
    if (KYR::kyrGetFeatureInt(KYR::Camera::nativeHandle(), "PayloadSize", &payload, KYR::KYR_REMOTE_DEVICE_MODULE) !=
            KYR::KYR_SUCCESS ||
        payload < 0) {
        return 0;
    }
    return static_cast<uint64_t>(payload) * 2;
}

void CameraQt::setFilterDriverEnabled(bool enabled) const
{
    // The method is const but locking changes the mutex, hence the const_cast. The setting goes
    // through the first stream found, and without streams the call does nothing.
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_mutex));
    const QList<DataStreamQt*> streams = getAllDataStreams();
    if (streams.isEmpty()) {
        return;
    }
    KYR::kyrThrowOnErr(KYR::kyrSetFeatureBool(streams.first()->KYR::DataStream::nativeHandle(), "EnableFilterDriver",
                                              enabled, KYR::KYR_STREAM_MODULE));
}

bool CameraQt::isFilterDriverEnabled() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_mutex));
    const QList<DataStreamQt*> streams = getAllDataStreams();
    if (streams.isEmpty()) {
        return false;
    }
    bool enabled = false;
    KYR::kyrThrowOnErr(KYR::kyrGetFeatureBool(streams.first()->KYR::DataStream::nativeHandle(), "EnableFilterDriver",
                                              &enabled, KYR::KYR_STREAM_MODULE));
    return enabled;
}

std::string CameraQt::getFilterDriverVersion() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_mutex));
    const QList<DataStreamQt*> streams = getAllDataStreams();
    if (streams.isEmpty()) {
        return std::string();
    }
    // Caching is switched off just for this read and switched back on only if it was on before.
    bool cachingDisabled = false;
    KYR::kyrIsFeatureCachingDisabled(&cachingDisabled);
    if (!cachingDisabled) {
        KYR::kyrSetFeatureCachingDisabled(true);
    }
    char text[512] = {};
    size_t length = sizeof(text);
    const KYR::kyrErr err = KYR::kyrGetFeatureString(streams.first()->KYR::DataStream::nativeHandle(),
                                                     "FilterDriverVersion", text, &length, KYR::KYR_STREAM_MODULE);
    if (!cachingDisabled) {
        KYR::kyrSetFeatureCachingDisabled(false);
    }
    // Thrown only after caching is restored, so a failed read cannot leave it disabled.
    KYR::kyrThrowOnErr(err);
    return std::string(text, strnlen(text, sizeof(text)));
}

bool CameraQt::isFilterDriverSupported() const
{
    bool s2i = false;
    return KYR::kyrIsUsingS2iTL(KYR::Camera::nativeHandle(), &s2i) == KYR::KYR_SUCCESS && s2i;
}

void CameraQt::listenerCleanup()
{
    // The list is swapped out under the lock and unregistered outside it, because onSnapFrame()
    // takes the same mutex and could otherwise block against an unregistration in progress. A
    // second call finds an empty list.
    std::vector<std::shared_ptr<KYR::EventListenerWrapper>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        listeners.swap(m_snapListeners);
    }
    for (auto& listener : listeners) {
        // Caught per listener, so one failure does not keep the rest registered.
        try {
            listener->doUnregister();
        } catch (const std::exception&) {
        }
    }
}

void CameraQt::snapImageCleanup()
{
    listenerCleanup();
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snapshotMarks.clear();
}

size_t CameraQt::snapListenerCount() const
{
    std::lock_guard<std::mutex> lock(m_snapMutex);
    return m_snapListeners.size();
}

// Runs on event threads. With streams A and B, A's frame leaves B's mark false and nothing
// happens; B's frame makes both true and requests the stop.
void CameraQt::onSnapFrame(KYR::ModuleInterface* module)
{
    if (module == nullptr) {
        return;
    }
    const std::string id = module->identifier();
    bool all = true;
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snapshotMarks[id] = true;
        for (const auto& mark : m_snapshotMarks) {
            all = all && mark.second;
        }
    }
    if (all) {
        emit requestAcquisitionStop();
    }
}

void CameraQt::snapImage()
{
    snapImageCleanup();
    for (DataStreamQt* stream : getAllDataStreams()) {
        // A closed stream gets no mark, since it would deliver no frame and its false mark would
        // hold back the stop.
        if (!stream->isOpen()) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_snapMutex);
            m_snapshotMarks[stream->KYR::DataStream::identifier()] = false;
        }
        auto listener = std::make_shared<KYR::EventListenerWrapper>(
            [this](KYR::kyrEventType, KYR::ModuleInterface* module, KYR::CallbackUserData*) { onSnapFrame(module); },
            stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
        listener->doRegister();
        {
            std::lock_guard<std::mutex> lock(m_snapMutex);
            m_snapListeners.push_back(listener);
        }
        // When this returns true, the snap ends here without starting an acquisition.
        if (stream->newImageDataFromFrameQueue()) {
            return;
        }
    }
    try {
        internalStartAcquisition(true);
    } catch (const std::exception& e) {
        KYR_LOG(error) << "virtual void CameraQt::snapImage()" << " " << "Failed to start the acquisition! Error: "
                       << (e.what() ? e.what() : "(null)");
    }
}

void CameraQt::registerModuleEvents()
{
    if (!isSelvaneTL() || m_interface == nullptr || m_interface->parentModule() == nullptr) {
        return;
    }
    m_interface->parentModule()->registerEventQt(
        KYR::KYR_EVT_ERROR,
        [this](KYR::kyrErr err, KYR::kyrEventData* data) { return recordingErrorHandler(err, data); },
        std::chrono::milliseconds(1000));
}

void CameraQt::unregisterModuleEvents()
{
    if (m_interface == nullptr || m_interface->parentModule() == nullptr || !isSelvaneTL()) {
        return;
    }
    m_interface->parentModule()->unregisterEventQt(KYR::KYR_EVT_ERROR);
}

bool CameraQt::recordingErrorHandler(KYR::kyrErr err, KYR::kyrEventData* data)
{
    if (err != KYR::KYR_SUCCESS || data == nullptr || data->valueText == nullptr) {
        return true;
    }
    // A length of 0 falls back to a limit of 4096, and strnlen drops a counted terminator: the
    // CRITICAL text with length 32 yields 31 characters and still matches.
    const std::string id(data->valueText, strnlen(data->valueText, data->valueTextLength ? data->valueTextLength : 4096));
    if (id == "SELVANE_ERROR_EVENT_ID_CRITICAL") {
        emit requestAcquisitionStop();
        qCritical() << "Critical error event during acquisition (SELVANE_ERROR_EVENT_ID_CRITICAL)! Stopping acquisition "
                       "now...";
    } else if (id == "SELVANE_ERROR_EVENT_ID_FAILURE") {
        emit requestAcquisitionStop();
        qCritical() << "Fatal error event during acquisition (SELVANE_ERROR_EVENT_ID_FAILURE)! Stopping acquisition "
                       "now. System restart might be necessary.";
    }
    return true;
}

void CameraQt::beforeStartAcquisition()
{
    emit prepareForAcquisition();
    KYR::Camera::beforeStartAcquisition();
    // Reaches the onStartGrabbing slot of the open streams, after the base class has done its own
    // preparation.
    emit acquisitionStarting(m_singleFrame.load());
}

void CameraQt::beforeStopAcquisition()
{
    for (DataStreamQt* stream : getAllDataStreams()) {
        if (stream->isOpen()) {
            stream->beginAcquisitionStop();
        }
    }
}

// Unlike beforeStopAcquisition(), this handles closed streams too. Snap listeners go last, after
// the streams have been told to stop grabbing.
void CameraQt::afterStopAcquisition()
{
    for (DataStreamQt* stream : getAllDataStreams()) {
        stream->endAcquisitionStop();
    }
    emit acquisitionStopping();
    listenerCleanup();
}

void CameraQt::onAcquisitionStart()
{
    emit onGrabStart();
    emit onGrabStateChange(true);
}

void CameraQt::onAcquisitionStop()
{
    emit onGrabStop();
    emit onGrabStateChange(false);
}
