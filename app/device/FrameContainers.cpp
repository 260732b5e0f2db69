#include "device/FrameContainers.h"

#include <QDebug>

#include <atomic>
#include <cstring>
#include <stdexcept>

AutoFreeImageData::AutoFreeImageData(KYR::DataStreamInterface* stream, KYR::Frame* frame)
    : m_stream(stream)
    , m_frame(frame)
{
}

AutoFreeImageData::~AutoFreeImageData()
{
    KYR::DataStreamInterface* stream = m_stream.exchange(nullptr);
    if (!m_cleared.load() && stream != nullptr && m_frame != nullptr) {
        try {
            stream->scheduleFrame(m_frame);
        } catch (const std::exception& e) {
            qWarning() << (QString("Could not schedule the frame: ") + QString::fromUtf8(e.what()));
        }
    }
    delete m_frame;
}

KYR::kyrImageInfo AutoFreeImageData::imageInfo() const { return m_frame->imageInfo(); }
uint64_t AutoFreeImageData::dataSizeBytes() const { return m_frame->dataSizeBytes(); }
uint8_t* AutoFreeImageData::data() { return m_frame->data(); }
const uint8_t* AutoFreeImageData::data() const { return m_frame->data(); }
bool AutoFreeImageData::isNull() const { return m_frame->isNull(); }
int64_t AutoFreeImageData::number() const { return m_frame->number(); }
uint64_t AutoFreeImageData::timestamp() const { return m_frame->timestamp(); }
KYR::Frame* AutoFreeImageData::copy() const { return m_frame->copy(); }
KYR::kyrNewBufferEventData* AutoFreeImageData::getNewBufferEventData() const { return m_frame->getNewBufferEventData(); }

void AutoFreeImageData::clearDataStream()
{
    m_cleared.store(true);
    m_stream.store(nullptr);
}

SnapImageContainer::SnapImageContainer(KYR::Frame* frame)
    : m_frame(frame)
{
    if (m_frame == nullptr) {
        throw std::invalid_argument("SnapImageContainer needs a frame");
    }
}

SnapImageContainer::~SnapImageContainer()
{
    delete m_frame;
}

QImageContainer::QImageContainer(const QImage& image, const KYR::Frame* source)
    : m_image(image)
{
    if (source != nullptr) {
        m_number = static_cast<uint64_t>(source->number());
        m_timestamp = source->timestamp();
    }
}

KYR::kyrImageInfo QImageContainer::imageInfoFromQImage(const QImage& image)
{
    KYR::kyrImageInfo info{};
    info.width = static_cast<uint32_t>(image.width());
    info.height = static_cast<uint32_t>(image.height());
    info.bytesPerLine = static_cast<uint32_t>(image.bytesPerLine());
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        info.channels = 1;
        info.pixelFormat = 0x01080001;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        info.channels = 3;
        info.pixelFormat = 0x02180014;
        break;
    case QImage::Format_RGBA8888:
        info.channels = 4;
        info.pixelFormat = 0x02200016;
        break;
    default:
        info.channels = static_cast<uint32_t>(image.colorCount());
        info.pixelFormat = 0;
        break;
    }
    return info;
}

KYR::Frame* QImageContainer::copy() const
{
    return new QImageContainer(m_image.copy(), nullptr);
}

KYR::kyrNewBufferEventData* QImageContainer::getNewBufferEventData() const
{
    throw std::runtime_error("This operation is now allowed!");
}

namespace QLV {

namespace {

// The size a copy of the record's block keeps (a copy keeps no block for a
// null pointer).
uint64_t keptSize(const uint8_t* data, uint64_t size)
{
    return data != nullptr ? size : 0;
}

// Writes `source` over `target`, whose blocks have the sizes of the
// source's: the same content as a fresh copy, without new blocks.
void overwrite(KYR::kyrNewBufferEventData& target, const KYR::kyrNewBufferEventData& source)
{
    if (target.imageDataSize != 0) {
        std::memcpy(target.imageData, source.imageData, target.imageDataSize);
    }
    if (target.eventDataSize != 0) {
        std::memcpy(target.eventData, source.eventData, target.eventDataSize);
    }
    target.eventType = source.eventType;
    target.moduleHandle = source.moduleHandle;
    target.moduleLevel = source.moduleLevel;
    target.eventId = source.eventId;
    target.bufferHandle = source.bufferHandle;
    target.frameId = source.frameId;
    target.newBufferData = target.eventData;
    target.timestampMs = source.timestampMs;
    target.timestampNs = source.timestampNs;
    target.imageInfo = source.imageInfo;
}

} // namespace

void BufferEventDataSnapshot::save(const KYR::Frame* frame)
{
    if (frame == nullptr) {
        return;
    }
    const KYR::kyrNewBufferEventData& source = *frame->getNewBufferEventData();
    // The kept copy is written over when no frame of load() shares it and
    // its blocks fit; otherwise it goes to its other holders and a new one
    // is made. Nothing can share it meanwhile: load() and save() are not
    // called at the same time.
    if (m_data && m_data.use_count() == 1 &&
        m_data->imageDataSize == keptSize(source.imageData, source.imageDataSize) &&
        m_data->eventDataSize == keptSize(source.eventData, source.eventDataSize)) {
        // The last other holder may have read the copy just before it let go.
        std::atomic_thread_fence(std::memory_order_acquire);
        overwrite(*m_data, source);
        return;
    }
    auto copy = std::make_shared<KYR::kyrNewBufferEventData>(source);
    m_data = std::move(copy);
}

std::shared_ptr<KYR::RawFrame> BufferEventDataSnapshot::load() const
{
    if (!m_data) {
        return nullptr;
    }
    return std::make_shared<KYR::OwningRawFrame>(m_data);
}

} // namespace QLV
