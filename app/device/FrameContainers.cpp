#include "device/FrameContainers.h"

#include <QDebug>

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

void BufferEventDataSnapshot::save(const KYR::Frame* frame)
{
    if (frame == nullptr) {
        return;
    }
    auto copy = std::make_shared<KYR::kyrNewBufferEventData>(*frame->getNewBufferEventData());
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
