#include "views/FrameburstCommand.h"

#include "device/CameraQt.h"
#include "device/DataStreamQt.h"
#include "display/CentralDisplay.h"
#include "display/CentralViewer.h"
#include "views/ImageOptions.h"

#include "core/Log.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include <exception>

namespace QLV {

FrameburstCommand::FrameburstCommand(QLV::IDevice* device) : QObject(nullptr), m_device(device) {}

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
    connections.clear();
}

const FrameburstCommand::CentralDisplayData* FrameburstCommand::displayData(uint64_t displayId) const
{
    const auto it = m_displayData.find(displayId);
    return it != m_displayData.end() ? &it->second : nullptr;
}

bool FrameburstCommand::execute()
{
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
    entry = CentralDisplayData();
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
    if (m_device != nullptr) {
        for (DataStreamQt* stream : m_device->getAllDataStreams()) {
            stream->sendImageDataToBufferEnabled(false);
        }
    }
}

void FrameburstCommand::setupConnections()
{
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
            entry.streamConnections.push_back(connect(stream, &DataStreamQt::sendImageDataToBuffer, this,
                                                      [this](KYR::Frame* frame) { takeFrame(frame); },
                                                      Qt::DirectConnection));
        }
    }
}

void FrameburstCommand::takeFrame(KYR::Frame* frame)
{
    std::shared_ptr<KYR::kyrNewBufferEventData> record;
    std::string failure;
    if (frame != nullptr) {
        try {
            const KYR::kyrNewBufferEventData* data = frame->getNewBufferEventData();
            if (data != nullptr) {
                record = std::make_shared<KYR::kyrNewBufferEventData>(*data);
            } else {
                failure = "The frame carries no buffer data!";
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    const bool nullFrame = frame == nullptr;
    QMetaObject::invokeMethod(
        this, [this, record, nullFrame, failure]() { addFrame(record, nullFrame, failure); }, Qt::AutoConnection);
}

void FrameburstCommand::addFrame(std::shared_ptr<KYR::kyrNewBufferEventData> record, bool nullFrame,
                                 const std::string& failure)
{
    if (nullFrame) {
        KYR_LOG(error) << "The frame is empty!";
        return;
    }
    if (record == nullptr) {
        // Converted frames of colour-filter streams hold no buffer data.
        KYR_LOG(error) << "The frame can not be buffered: " << failure;
        return;
    }
    m_buffer.push_back(std::move(record));
    while (m_buffer.size() > m_capacity) {
        m_buffer.pop_front();
    }
    emit imageAcquired(m_buffer.size());
}

KYR::kyrNewBufferEventData* FrameburstCommand::getFrameFromBuffer(size_t index) const
{
    return index < m_buffer.size() ? m_buffer[index].get() : nullptr;
}

void FrameburstCommand::sendFrameToDataStream(size_t index)
{
    if (index >= m_buffer.size()) {
        return;
    }
    emit newImageData(std::make_shared<KYR::OwningRawFrame>(m_buffer[index]));
}

void FrameburstCommand::clearBuffer()
{
    m_buffer.clear();
}

void FrameburstCommand::updateControls(CentralDisplay* display, int value) const
{
    const size_t n = m_buffer.size();
    if (display == nullptr || value < 0 || n < static_cast<size_t>(value)) {
        return;
    }
    QGroupBox* box = display->groupBox;
    auto* slider = box->findChild<QSlider*>(QStringLiteral("s_frameburst"));
    auto* spin = box->findChild<QSpinBox*>(QStringLiteral("sb_frameburst"));
    const int low = n > 0 ? 1 : 0;
    const int high = static_cast<int>(n);
    if (slider != nullptr) {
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
                const bool blocked = spin->blockSignals(true);
                spin->setValue(value);
                spin->blockSignals(blocked);
                if (value >= 1) {
                    sendFrameToDataStream(static_cast<size_t>(value - 1));
                }
            },
            Qt::DirectConnection));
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
                auto it = m_displayData.find(id);
                if (it == m_displayData.end()) {
                    return;
                }
                it->second.enabled = on;
                enableControls(display, on);
                updateControls(display, 0);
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
        c.push_back(connect(m_device, &QLV::IDevice::acquisitionStarting, this,
                            [this, display](bool) { enableControls(display, false); }));
        c.push_back(connect(m_device, &QLV::IDevice::acquisitionStopping, this, [this, display, id]() {
            const CentralDisplayData* data = displayData(id);
            enableControls(display, data != nullptr && data->enabled);
        }));
    }
    c.push_back(connect(this, &FrameburstCommand::imageAcquired, this, [this, display, id](size_t n) {
        const CentralDisplayData* data = displayData(id);
        if (data != nullptr && data->enabled) {
            updateControls(display, static_cast<int>(n));
        }
    }));
    c.push_back(connect(
        this, &FrameburstCommand::newImageData, this,
        [display](BaseImageContainerPtr frame) {
            if (CentralViewer* viewer = display->getViewerWidget()) {
                viewer->onNewImageData(frame, false);
            }
        },
        Qt::DirectConnection));
    c.push_back(connect(
        display, &QObject::destroyed, this,
        [this, id]() {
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
