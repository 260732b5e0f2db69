/*
 * Feeds frames to the OpenGL view inside the scroll area, either unchanged or reduced to the
 * selected channel, and signals the details of what was handed over. onNewImageData and
 * onUpdateImageData share the route through createSingleChannelFrame, but only the former obeys
 * the draw mode and announces a changed channel count. The draw mode starts at 0, which makes
 * onNewImageData drop its frames until applyConfig has read another mode from a configuration.
 * Selection, draw mode and channel count are atomics because frames and settings can arrive on
 * different threads.
 */
#include "views/ImageViewScrolled.h"

#include "views/FrameConversion.h"
#include "views/GLImageView.h"
#include "views/ScrollArea.h"

#include "device/ConfigData.h"
#include "device/FrameContainers.h"
#include "device/PixelFormatConversionProcessor.h"

#include "core/Log.h"

#include <QCloseEvent>

#include <cstring>
#include <exception>

ImageViewScrolled::ImageViewScrolled(const std::shared_ptr<ConfigData>& config) : CentralViewer(config, nullptr)
{
    setupUi(this);
    QLV::registerViewMetaTypes();
    // Null when the viewport is not a GLImageView; each use of the pointer in the methods below is
    // guarded against that.
    m_glImageView = qobject_cast<GLImageView*>(scrollArea->viewport());
    if (m_glImageView != nullptr) {
        m_glImageView->setFitToWindow(true);
    }
    if (config) {
        connect(config.get(), &ConfigData::onConfigChange, this, &ImageViewScrolled::applyConfig);
    }
    // Qt deletes the viewer once a close is accepted, so it has to live on the heap, and a plain
    // pointer to it is dangling afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    applyConfig();
}

ImageViewScrolled::~ImageViewScrolled() = default;

void ImageViewScrolled::applyConfig()
{
    const std::shared_ptr<ConfigData>& configuration = config();
    if (m_glImageView == nullptr || !configuration) {
        return;
    }
    const int mode = configuration->getDrawImagesVal();
    // Only mode 2 hands on the configured count. Each other mode sets 1, so a count left over from
    // mode 2 does not linger.
    m_glImageView->setNthImageToDraw(mode == 2 ? configuration->getDrawCountVal() : 1u);
    m_drawMode = mode;
}

void ImageViewScrolled::setSingleChannelType(const SingleChannelType& type)
{
    m_singleChannelType = type;
}

QString ImageViewScrolled::getCurrentChannelTypeString() const
{
    switch (m_singleChannelType.load()) {
    case SINGLE_CHANNEL_GREY: return QStringLiteral("Grey");
    case SINGLE_CHANNEL_RED: return QStringLiteral("Red");
    case SINGLE_CHANNEL_GREEN: return QStringLiteral("Green");
    case SINGLE_CHANNEL_BLUE: return QStringLiteral("Blue");
    case SINGLE_CHANNEL_ALPHA: return QStringLiteral("Alpha");
    default: return QString();
    }
}

void ImageViewScrolled::closeEvent(QCloseEvent* event)
{
    if (m_glImageView != nullptr) {
        // The images are cleared and the signal is sent before the base class handles the event,
        // while viewer and view still exist.
        m_glImageView->clearImages();
    }
    emit onWindowClose();
    QWidget::closeEvent(event);
}

void ImageViewScrolled::onNewImageData(BaseImageContainerPtr frame, bool stillImage)
{
    if (!frame) {
        KLOG_ERROR << "The provided image for rendering on image view is empty.";
        return;
    }
    // Mode 0 drops the frame here without drawing or signalling. onUpdateImageData has no such
    // test, so its frames reach the view in that mode too.
    if (m_glImageView == nullptr || m_drawMode.load() == 0) {
        return;
    }
    const KYR::kyrImageInfo info = frame->imageInfo();
    // Reported as delivered (the read-outs measure the stream by it),
    // whatever the view makes of the frame.
    const KYR::kyrImageInfo delivered = QLV::ImageProcessing::deliveredImageInfo(*frame);
    const double fps = m_glImageView->getFps();
    if (m_singleChannelType.load() == SINGLE_CHANNEL_NONE) {
        m_glImageView->onNewImageData(frame);
        emit newImageInfo(delivered, static_cast<int>(frame->number()), static_cast<int64_t>(frame->timestamp()), fps);
        return;
    }
    // A one-channel frame is used as it is. This also keeps it out of the live branch of
    // createSingleChannelFrame, which returns empty for such frames.
    BaseImageContainerPtr shown = info.channels == 1 ? frame : createSingleChannelFrame(frame, stillImage);
    if (!shown) {
        KLOG_ERROR << "The single channel frame is empty.";
        return;
    }
    m_glImageView->onNewImageData(shown);
    emit newImageInfo(delivered, static_cast<int>(shown->number()), static_cast<int64_t>(shown->timestamp()), fps);
    const auto channels = static_cast<int32_t>(info.channels);
    // The exchange stores the new count and returns the old one in a single atomic step, so a run
    // of equal counts signals once. Counts of 3, 3, 1 signal at the first and the third frame.
    if (m_channelCount.exchange(channels) != channels) {
        emit numberOfChannelsChanged(channels);
    }
}

void ImageViewScrolled::onUpdateImageData(BaseImageContainerPtr frame, bool stillImage)
{
    if (!frame) {
        KLOG_ERROR << "The image is empty!";
        return;
    }
    if (m_glImageView == nullptr) {
        KLOG_ERROR << "The gl image viewer has not been initialized!";
        return;
    }
    if (m_singleChannelType.load() == SINGLE_CHANNEL_NONE) {
        m_glImageView->onNewImageData(frame);
        emit updateImageInfo(QLV::ImageProcessing::deliveredImageInfo(*frame), static_cast<int>(frame->number()),
                             static_cast<int64_t>(frame->timestamp()), m_glImageView->getFps());
        return;
    }
    // A one-channel frame is its own single channel.
    BaseImageContainerPtr created = frame->imageInfo().channels == 1 ? frame : createSingleChannelFrame(frame, stillImage);
    if (!created) {
        KLOG_ERROR << "Created frame is empty.";
        return;
    }
    m_glImageView->onNewImageData(created);
    emit updateImageInfo(QLV::ImageProcessing::deliveredImageInfo(*frame), static_cast<int>(created->number()),
                         static_cast<int64_t>(created->timestamp()), m_glImageView->getFps());
}

void ImageViewScrolled::onNewImageData(const QImage& image, bool)
{
    QImage shown = image;
    // Indexed8 and Grayscale8 already hold one byte per pixel and stay as they are; other formats
    // become RGB888, with three bytes per pixel.
    if (image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_Grayscale8) {
        shown = image.convertToFormat(QImage::Format_RGB888);
    }
    onNewImageData(std::make_shared<QImageContainer>(shown), false);
}

BaseImageContainerPtr ImageViewScrolled::createSingleChannelFrame(BaseImageContainerPtr frame, bool stillImage) const
{
    if (!frame) {
        KLOG_ERROR << "Cannot create a single channgel frame from an empty one!";
        return {};
    }
    frame = QLV::FrameConversion::withStoredLayout(frame);
    // Read after the frame has been replaced, so that the description and the bytes used below
    // belong to the same frame.
    const KYR::kyrImageInfo info = frame->imageInfo();
    const int channel = m_singleChannelType.load();

    // Still images branch off before the channel-count tests, so a one-channel still image gets as
    // far as extractStillChannel, while a live one ends in the empty result below.
    if (stillImage) {
        QImage grey = QLV::FrameConversion::extractStillChannel(frame->data(), frame->dataSizeBytes(), info, channel);
        if (grey.isNull()) {
            KLOG_ERROR << "The image's data do not hold the image it describes.";
            return {};
        }
        return std::make_shared<QImageContainer>(grey);
    }

    if (info.channels == 1) {
        return {};
    }
    if (info.channels != 3 && info.channels != 4) {
        KLOG_ERROR << "unsupported number of channels: " << info.channels << "!";
        return {};
    }
    QLV::FrameConversion::ChannelLayout layout;
    if (!QLV::FrameConversion::channelLayout(info.pixelFormat, channel, layout)) {
        KLOG_ERROR << "unsupported pixel format: " << info.pixelFormat << "!";
        return {};
    }
    // The last row may lack its padding. With 4 pixels of 3 bytes, 2 rows and 16 bytes per line, a
    // row needs 12 bytes and the image 1 * 16 + 12 = 28, not 32. The zero-height test must come
    // before the subtraction, which would wrap around in unsigned arithmetic.
    const uint64_t rowBytes = static_cast<uint64_t>(info.width) * layout.pixelBytes;
    if (frame->data() == nullptr || info.width == 0 || info.height == 0 || rowBytes > info.bytesPerLine
        || static_cast<uint64_t>(info.height - 1) * info.bytesPerLine + rowBytes > frame->dataSizeBytes()) {
        KLOG_ERROR << "The frame's data do not hold the image it describes.";
        return {};
    }

    auto record = std::make_unique<KYR::kyrNewBufferEventData>();
    // The delivery record of the source, where it has one; converted and
    // still frames have none and give their number and time stamp instead.
    const KYR::kyrNewBufferEventData* source = nullptr;
    // An exception counts the same as a null record: both lead to the branch that builds the
    // record from the frame's number and time stamp.
    try {
        source = frame->getNewBufferEventData();
    } catch (const std::exception&) {
        source = nullptr;
    }
    if (source != nullptr) {
        record->eventType = source->eventType;
        record->moduleHandle = source->moduleHandle;
        record->moduleLevel = source->moduleLevel;
        if (source->eventData != nullptr && source->eventDataSize > 0) {
            // The event bytes are copied, so the new record does not depend on how long the source
            // frame lives. newBufferData below points into this same copy and is not a second
            // allocation.
            record->eventData = new uint8_t[source->eventDataSize];
            std::memcpy(record->eventData, source->eventData, source->eventDataSize);
            record->eventDataSize = source->eventDataSize;
        }
        record->eventId = source->eventId;
        record->bufferHandle = source->bufferHandle;
        record->frameId = source->frameId;
        record->newBufferData = record->eventData;
        record->timestampMs = source->timestampMs;
        record->timestampNs = source->timestampNs;
    } else {
        record->frameId = static_cast<uint64_t>(frame->number());
        record->timestampMs = frame->timestamp();
        // Milliseconds to nanoseconds: 5 becomes 5000000.
        record->timestampNs = frame->timestamp() * 1000000ull;
    }
    // The result has no row padding: 640 pixels with 2-byte samples give 1280 bytes per line, and
    // 480 such lines give 614400 bytes.
    const uint32_t outBytesPerLine = info.width * layout.sampleBytes;
    const uint64_t outSize = static_cast<uint64_t>(info.height) * outBytesPerLine;
    record->imageData = new uint8_t[outSize];
    record->imageDataSize = outSize;
    QLV::FrameConversion::extractSamples(frame->data(), info.width, info.height, info.bytesPerLine, layout,
                                         record->imageData);
    record->imageInfo = {info.width, info.height, outBytesPerLine, 1, layout.resultFormat};
    return std::make_shared<KYR::OwningRawFrame>(std::move(record));
}
