/*
 * Keeps copies of the latest frames in a bounded buffer so that a panel's slider or spin box can
 * show them again. A stream's signal runs takeFrame in the emitting thread; the copy reaches
 * addFrame directly or, from another thread, through m_taken and a queued addTakenFrames. addFrame
 * trims the buffer and emits imageAcquired, which moves the controls of enabled panels, while a
 * control moved by the user emits newImageData towards the viewers. m_takenMutex guards m_taken
 * and m_lastTaken but not m_buffer, which has to stay on this object's thread. A panel must go
 * through init before execute can connect its stream.
 */
#include "views/FrameburstCommand.h"

#include "device/CameraQt.h"
#include "device/DataStreamQt.h"
#include "device/PixelFormatConversionProcessor.h"
#include "display/CentralDisplay.h"
#include "display/CentralViewer.h"
#include "views/ImageOptions.h"

#include "core/Log.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QThread>

#include <cstring>
#include <exception>

namespace QLV {

FrameburstCommand::FrameburstCommand(QLV::IDevice* device) : QObject(nullptr), m_device(device) {}

// The connected lambdas use this object's members, so they are disconnected while those still
// exist; QObject's own destructor would do it only after they are gone.
FrameburstCommand::~FrameburstCommand()
{
    for (auto& [id, entry] : m_displayData) {
        disconnectAll(entry.streamConnections);
        disconnectAll(entry.panelConnections);
    }
    m_displayData.clear();
    clearBuffer();
}

void FrameburstCommand::disconnectAll(std::vector<QMetaObject::Connection>& connections)
{
    for (const QMetaObject::Connection& connection : connections) {
        QObject::disconnect(connection);
    }
    // Emptying the list makes a repeated call harmless.
    connections.clear();
}

// Returns null for an unknown id, which is how the panel lambdas notice that their entry has been
// removed. The pointer is only good until the entry is erased.
const FrameburstCommand::CentralDisplayData* FrameburstCommand::displayData(uint64_t displayId) const
{
    const auto it = m_displayData.find(displayId);
    return it != m_displayData.end() ? &it->second : nullptr;
}

bool FrameburstCommand::execute()
{
    // A new acquisition: frames that cannot be buffered are reported anew,
    // and every stream's first frame is taken.
    m_failureReported = false;
    {
        std::lock_guard<std::mutex> lock(m_takenMutex);
        // Without this, a new run that delivers the same frame object with the same number as the
        // last one taken would lose its first frame in takeFrame.
        m_lastTaken.clear();
    }
    // Runs at every start because only streams open at that moment are connected. The buffer is
    // not emptied, so older frames stay until new ones push them out.
    setupConnections();
    return true;
}

void FrameburstCommand::init(CentralDisplay* display)
{
    if (display == nullptr) {
        return;
    }
    CentralDisplayData& entry = m_displayData[display->getId()];
    // A panel introduced again keeps one set of connections.
    disconnectAll(entry.streamConnections);
    disconnectAll(entry.panelConnections);
    // Assigning a fresh entry discards the connection handles without disconnecting anything,
    // which is why both lists are disconnected first.
    entry = CentralDisplayData();
    // setupConnections compares streams with this stored name, not with the panel's current one.
    entry.streamName = display->getCurrentDataStreamName();
    setupFrameburstConnections(display);
    setupCentralDisplayConnections(display);
}

void FrameburstCommand::close()
{
    for (auto& [id, entry] : m_displayData) {
        disconnectAll(entry.streamConnections);
        disconnectAll(entry.panelConnections);
    }
    m_displayData.clear();
    clearBuffer();
    // Disconnecting only stops this object from listening; the streams have to be told separately
    // to stop sending.
    if (m_device != nullptr) {
        for (DataStreamQt* stream : m_device->getAllDataStreams()) {
            stream->sendImageDataToBufferEnabled(false);
        }
    }
}

void FrameburstCommand::setupConnections()
{
    // Old connections go first, even when there is no device, so repeated starts do not deliver a
    // frame several times to one panel.
    for (auto& [id, entry] : m_displayData) {
        disconnectAll(entry.streamConnections);
    }
    if (m_device == nullptr) {
        return;
    }
    const QList<DataStreamQt*> streams = m_device->getAllDataStreams();
    for (auto& [id, entry] : m_displayData) {
        if (!entry.enabled) {
            continue;
        }
        for (DataStreamQt* stream : streams) {
            if (stream->displayName() != entry.streamName || !stream->isOpen()) {
                continue;
            }
            // The direct connection lets takeFrame copy the frame before the emit returns, so the
            // bare pointer is not kept for later use. Two enabled panels on one stream connect
            // twice; takeFrame's repeat test then lets each frame through once.
            entry.streamConnections.push_back(connect(stream, &DataStreamQt::sendImageDataToBuffer, this,
                                                      [this, stream](KYR::Frame* frame) { takeFrame(stream, frame); },
                                                      Qt::DirectConnection));
        }
    }
}

namespace {

// A record that owns a copy of the frame's pixels, for frames without a
// delivery record of their own; null when the frame holds no image.
std::shared_ptr<KYR::kyrNewBufferEventData> recordFromImageData(const KYR::Frame& frame)
{
    const KYR::kyrImageInfo info = frame.imageInfo();
    const uint64_t size = frame.dataSizeBytes();
    const uint8_t* data = frame.data();
    // The product is formed in 64 bits so that large dimensions cannot wrap and slip past the size
    // test.
    if (data == nullptr || size == 0 || info.width == 0 || info.height == 0 ||
        static_cast<uint64_t>(info.bytesPerLine) * info.height > size) {
        return nullptr;
    }
    auto record = std::make_shared<KYR::kyrNewBufferEventData>();
    record->imageData = new uint8_t[size];
    // Copies all the bytes the frame reports, including any that follow the last row.
    std::memcpy(record->imageData, data, size);
    record->imageDataSize = size;
    record->frameId = static_cast<uint64_t>(frame.number());
    record->timestampMs = frame.timestamp();
    record->timestampNs = frame.timestamp() * 1000000ull;
    record->imageInfo = info;
    return record;
}

// A deep copy of the frame: of its delivery record where it has one, else
// of its image data.
std::shared_ptr<KYR::kyrNewBufferEventData> copyOfFrame(const KYR::Frame& frame, std::string& failure)
{
    // Converted frames have no delivery record: asking for it would only
    // throw, once per frame.
    if (dynamic_cast<const QLV::ImageProcessing::ProcessedFrameProxy*>(&frame) == nullptr) {
        try {
            // A null record and an exception both lead on to the copy from image data.
            if (const KYR::kyrNewBufferEventData* data = frame.getNewBufferEventData()) {
                return std::make_shared<KYR::kyrNewBufferEventData>(*data);
            }
        } catch (const std::exception&) {
            // Buffered from its image data below.
        }
    }
    std::shared_ptr<KYR::kyrNewBufferEventData> record = recordFromImageData(frame);
    if (!record) {
        failure = "The frame holds no image data!";
    }
    return record;
}

} // namespace

// Runs in whichever thread emits the stream's signal, so it touches m_buffer only after finding
// that this is the object's own thread.
void FrameburstCommand::takeFrame(const DataStreamQt* stream, KYR::Frame* frame)
{
    Taken taken;
    if (frame == nullptr) {
        taken.failure = "The frame is empty!";
    } else {
        {
            std::lock_guard<std::mutex> lock(m_takenMutex);
            LastTaken& last = m_lastTaken[stream];
            // Address and number must both match, since a frame object can come back with a new
            // number. The entry is per stream, so equal numbers on two streams do not hide each
            // other. The stored pointer is only compared, never followed.
            if (last.frame == frame && last.number == frame->number()) {
                return; // the same result, announced again
            }
            last.frame = frame;
            last.number = frame->number();
        }
        // Copied outside the lock, so a large image does not hold up other threads waiting for the
        // mutex.
        taken.record = copyOfFrame(*frame, taken.failure);
    }
    if (QThread::currentThread() == thread()) {
        addFrame(std::move(taken));
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_takenMutex);
        // Only the frame that finds the queue empty posts a call, as one call drains everything:
        // three frames arriving before the event loop runs cause a single addTakenFrames.
        post = m_taken.empty();
        m_taken.push_back(std::move(taken));
        if (m_taken.size() > kMaxFrames) {
            m_taken.pop_front(); // never more than the buffer can hold
        }
    }
    if (post) {
        QMetaObject::invokeMethod(this, &FrameburstCommand::addTakenFrames, Qt::QueuedConnection);
    }
}

void FrameburstCommand::addTakenFrames()
{
    std::deque<Taken> taken;
    {
        std::lock_guard<std::mutex> lock(m_takenMutex);
        // The swap keeps the lock short and releases it before addFrame emits a signal; a slot
        // calling clearBuffer would otherwise lock the same mutex twice. If clearBuffer ran in the
        // meantime, the queue is empty and nothing happens.
        taken.swap(m_taken);
    }
    for (Taken& frame : taken) {
        addFrame(std::move(frame));
    }
}

void FrameburstCommand::addFrame(Taken taken)
{
    if (!taken.record) {
        if (!m_failureReported) {
            m_failureReported = true;
            KYR_LOG(error) << "The frame can not be buffered: " << taken.failure
                           << " (reported once per acquisition)";
        }
        return;
    }
    m_buffer.push_back(std::move(taken.record));
    // A loop, because the capacity may have been lowered: with 10 frames stored and a new limit of
    // 4, the next frame makes 11 and 7 are dropped from the old end. A capacity of 0 leaves the
    // buffer empty.
    while (m_buffer.size() > m_capacity) {
        m_buffer.pop_front();
    }
    emit imageAcquired(m_buffer.size());
}

// Index 0 is the oldest frame. The buffer keeps ownership, so the pointer must not be held while
// new frames may arrive or clearBuffer may run.
KYR::kyrNewBufferEventData* FrameburstCommand::getFrameFromBuffer(size_t index) const
{
    return index < m_buffer.size() ? m_buffer[index].get() : nullptr;
}

void FrameburstCommand::sendFrameToDataStream(size_t index)
{
    if (index >= m_buffer.size()) {
        return;
    }
    // The new frame shares the record instead of copying its pixels, and keeps it alive even if
    // the buffer drops it while it is on screen.
    emit newImageData(std::make_shared<KYR::OwningRawFrame>(m_buffer[index]));
}

void FrameburstCommand::clearBuffer()
{
    m_buffer.clear();
    std::lock_guard<std::mutex> lock(m_takenMutex);
    // Waiting frames are dropped as well; otherwise a pending addTakenFrames would put them into
    // the emptied buffer.
    m_taken.clear();
}

void FrameburstCommand::updateControls(CentralDisplay* display, int value) const
{
    const size_t n = m_buffer.size();
    // A position beyond the stored frames is ignored and leaves the controls as they are.
    if (display == nullptr || value < 0 || n < static_cast<size_t>(value)) {
        return;
    }
    QGroupBox* box = display->groupBox;
    auto* slider = box->findChild<QSlider*>(QStringLiteral("s_frameburst"));
    auto* spin = box->findChild<QSpinBox*>(QStringLiteral("sb_frameburst"));
    // Positions count from 1, and 0 occurs only with an empty buffer. A value of 0 while frames
    // are stored is raised to 1 by the widgets' range.
    const int low = n > 0 ? 1 : 0;
    const int high = static_cast<int>(n);
    if (slider != nullptr) {
        // Blocked because a change made here would count as the user's move and send a buffered
        // frame to the viewers.
        slider->blockSignals(true);
        slider->setRange(low, high);
        slider->setValue(value);
        slider->blockSignals(false);
    }
    if (spin != nullptr) {
        spin->blockSignals(true);
        spin->setRange(low, high);
        spin->setValue(value);
        spin->blockSignals(false);
    }
}

void FrameburstCommand::enableControls(CentralDisplay* display, bool enabled) const
{
    if (display == nullptr) {
        return;
    }
    QGroupBox* box = display->groupBox;
    // Each control is looked up on its own, so a panel lacking one of them still has the others
    // switched.
    if (auto* slider = box->findChild<QSlider*>(QStringLiteral("s_frameburst"))) {
        slider->setEnabled(enabled);
    }
    if (auto* spin = box->findChild<QSpinBox*>(QStringLiteral("sb_frameburst"))) {
        spin->setEnabled(enabled);
    }
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("l_frameburst"))) {
        label->setEnabled(enabled);
    }
}

void FrameburstCommand::setupFrameburstConnections(CentralDisplay* display)
{
    CentralDisplayData& entry = m_displayData[display->getId()];
    auto* slider = display->findChild<QSlider*>(QStringLiteral("s_frameburst"));
    auto* spin = display->findChild<QSpinBox*>(QStringLiteral("sb_frameburst"));
    if (slider != nullptr && spin != nullptr) {
        entry.panelConnections.push_back(connect(
            slider, &QSlider::valueChanged, this,
            [this, spin](int value) {
                // Keeps the spin box from calling back into the slider while this handler runs.
                const bool blocked = spin->blockSignals(true);
                spin->setValue(value);
                spin->blockSignals(blocked);
                // Slider position 1 is buffer index 0, the oldest frame; position 0 means there is
                // none to show.
                if (value >= 1) {
                    sendFrameToDataStream(static_cast<size_t>(value - 1));
                }
            },
            Qt::DirectConnection));
        // The spin box only moves the slider, so the frame is sent from one place, the slider's
        // handler.
        entry.panelConnections.push_back(connect(
            spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [slider](int value) { slider->setValue(value); },
            Qt::DirectConnection));
    }
    enableControls(display, entry.enabled);
}

void FrameburstCommand::setupCentralDisplayConnections(CentralDisplay* display)
{
    const uint64_t id = display->getId();
    CentralDisplayData& entry = m_displayData[id];
    std::vector<QMetaObject::Connection>& c = entry.panelConnections;
    ImageOptions* options = display->getImageOptions();

    if (options != nullptr) {
        c.push_back(connect(
            options, &ImageOptions::framesValueChanged, this,
            [this, display](int value) {
                // Values outside 0 to kMaxFrames leave the capacity as it was.
                if (value < 0 || static_cast<uint64_t>(value) > kMaxFrames) {
                    return;
                }
                m_capacity = static_cast<uint64_t>(value);
                updateControls(display, value); // the next frame cuts the buffer down
            },
            Qt::DirectConnection));
        c.push_back(connect(
            options, &ImageOptions::frameburstOptionChanged, this,
            [this, display, id](bool on) {
                // Looked up on each call instead of holding a reference, since the entry may have
                // been erased in the meantime.
                auto it = m_displayData.find(id);
                if (it == m_displayData.end()) {
                    return;
                }
                it->second.enabled = on;
                enableControls(display, on);
                updateControls(display, 0);
                // Dropped on switching on as well as off: setupConnections makes them anew at the
                // next execute, so a burst enabled during an acquisition starts with the following
                // one.
                disconnectAll(it->second.streamConnections);
                clearBuffer();
                if (m_device != nullptr) {
                    for (DataStreamQt* stream : m_device->getAllDataStreams()) {
                        stream->sendImageDataToBufferEnabled(on);
                    }
                }
            },
            Qt::DirectConnection));
    }
    c.push_back(connect(display, &CentralDisplay::acquisitionStarted, this, [](bool) {}));
    if (m_device != nullptr) {
        // The controls are locked while frames arrive, since imageAcquired keeps moving them to
        // the newest frame.
        c.push_back(connect(m_device, &QLV::IDevice::acquisitionStarting, this,
                            [this, display](bool) { enableControls(display, false); }));
        c.push_back(connect(m_device, &QLV::IDevice::acquisitionStopping, this, [this, display, id]() {
            // Read when the acquisition stops, so a burst option changed while it ran is
            // respected.
            const CentralDisplayData* data = displayData(id);
            enableControls(display, data != nullptr && data->enabled);
        }));
    }
    // The count is also the position of the newest frame, so the controls follow the buffer as it
    // fills.
    c.push_back(connect(this, &FrameburstCommand::imageAcquired, this, [this, display, id](size_t n) {
        const CentralDisplayData* data = displayData(id);
        if (data != nullptr && data->enabled) {
            updateControls(display, static_cast<int>(n));
        }
    }));
    // The handler does not ask which panel's slider sent the frame, so each registered panel with
    // a viewer shows it.
    c.push_back(connect(
        this, &FrameburstCommand::newImageData, this,
        [display](BaseImageContainerPtr frame) {
            // A buffered frame shown again: the panel counts and measures
            // only frames that arrive.
            if (CentralViewer* viewer = display->getViewerWidget()) {
                viewer->onUpdateImageData(frame, false);
            }
        },
        Qt::DirectConnection));
    c.push_back(connect(
        display, &QObject::destroyed, this,
        [this, id]() {
            // Works from the id alone, because the panel is already being destroyed. The panel
            // connections include the one now running, so the entry is erased last and nothing
            // uses it afterwards.
            auto it = m_displayData.find(id);
            if (it == m_displayData.end()) {
                return;
            }
            disconnectAll(it->second.streamConnections);
            disconnectAll(it->second.panelConnections);
            m_displayData.erase(it);
        },
        Qt::DirectConnection));
}

} // namespace QLV
