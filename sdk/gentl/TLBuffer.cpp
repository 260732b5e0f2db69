/*
 * Answers questions about one announced buffer by passing its handle and an info command to the
 * data stream it belongs to. The getters are thin: they choose a command and go through a few
 * helpers, which differ in the width of the answer and in whether it is remembered. The helpers
 * fetch the handle through getHandle(), so a closed stream ends in a ClosedException before the
 * producer is asked. The shared pointer to the stream keeps the stream object alive as long as the
 * buffer object exists.
 */
#include "gentl/TLBuffer.h"

#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/TLDataStream.h"
#include "gentl/Tracing.h"

#include <algorithm>
#include <cstring>

namespace GenTLCpp {

Buffer::Buffer(const std::shared_ptr<DataStream>& stream, GenTL::BUFFER_HANDLE handle, void* userPointer,
               uint64_t announcedSize)
    : BaseModuleReflected<Buffer>(handle), stream_(stream), handle_(handle), userPointer_(userPointer),
      announcedSize_(announcedSize)
{
    trace("Buffer()");
}

// Does not revoke the buffer: it stays announced in the producer until the stream's revokeBuffer()
// is called for it.
Buffer::~Buffer()
{
    trace("~Buffer()");
}

void* Buffer::getNativeProducerHandle() const
{
    return stream_ ? stream_->getNativeProducerHandle() : nullptr;
}

std::shared_ptr<BaseModule> Buffer::parentModule() const
{
    return stream_;
}

std::shared_ptr<FeatureList> Buffer::createFeatureList(const NodeMapRef& nodeMap)
{
    return BaseModule::createFeatureList(nodeMap, "Buffer");
}

GenTL::BUFFER_HANDLE Buffer::getHandle()
{
    // The stream's checkValid() returns false when the stream itself is closing or closed, but
    // throws its own ClosedException when the device is, so the message tells the two apart.
    if (!stream_ || !stream_->checkValid()) {
        throw ClosedException("Data stream is closed, cannot return handle");
    }
    return handle_;
}

void Buffer::clear()
{
    // Never more than the memory the buffer was announced with.
    const uint64_t base = getBase();
    // A buffer announced with 1000 bytes for which the producer reports 4096 has only its first
    // 1000 bytes set to zero.
    const uint64_t size = std::min(getSize(), announcedSize_);
    if (base != 0) {
        std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(base)), 0, static_cast<size_t>(size));
    }
}

uint64_t Buffer::number(GenTL::BUFFER_INFO_CMD command)
{
    // Starts at 0, so bytes that the producer leaves unwritten read as 0.
    uint64_t value = 0;
    stream_->bufferInfo(getHandle(), command, &value, sizeof(value));
    return value;
}

// A buffer's base and size are those it was announced with and stay so
// while it is announced: the producer is asked once (every delivery needs
// both, and each question takes the producer's lock). An answer that cannot
// be the buffer's (0, or beyond `keptUpTo`) is not kept: the next question
// asks again. A closed stream still refuses the question.
uint64_t Buffer::fixedNumber(std::atomic<uint64_t>& known, GenTL::BUFFER_INFO_CMD command, uint64_t keptUpTo)
{
    // 0 stands for "not known yet", which is why a reported 0 is asked for again even though it is
    // stored below. Relaxed order is enough: the number stands alone, and two threads that both
    // find 0 merely ask twice.
    if (const uint64_t value = known.load(std::memory_order_relaxed)) {
        // Called only for its check; without it a remembered value would still be answered after
        // the stream was closed.
        getHandle();
        return value;
    }
    const uint64_t value = number(command);
    // With 1000 bytes announced, a reported size of 4096 is returned to this caller but not
    // stored, while 800 is stored and answers the later calls.
    if (value <= keptUpTo) {
        known.store(value, std::memory_order_relaxed);
    }
    return value;
}

bool Buffer::flag(GenTL::BUFFER_INFO_CMD command)
{
    // The answer is read into GenTL's own flag type, whose size is passed along, and only then
    // turned into a C++ bool.
    GenTL::bool8_t value = 0;
    stream_->bufferInfo(getHandle(), command, &value, sizeof(value));
    return value != 0;
}

uint64_t Buffer::partNumber(uint32_t part, GenTL::BUFFER_PART_INFO_CMD command)
{
    uint64_t value = 0;
    stream_->bufferPartInfo(getHandle(), part, command, &value, sizeof(value));
    return value;
}

// UINT64_MAX sets no upper limit, as an address has none to compare with; only a base of 0 is
// asked for again.
uint64_t Buffer::getBase() { return fixedNumber(base_, GenTL::BUFFER_INFO_BASE, UINT64_MAX); }
uint64_t Buffer::getSize() { return fixedNumber(size_, GenTL::BUFFER_INFO_SIZE, announcedSize_); }
uint64_t Buffer::getTimeStamp() { return number(GenTL::BUFFER_INFO_TIMESTAMP); }
bool Buffer::hasNewData() { return flag(GenTL::BUFFER_INFO_NEW_DATA); }
bool Buffer::isQueued() { return flag(GenTL::BUFFER_INFO_IS_QUEUED); }
bool Buffer::isAcquiring() { return flag(GenTL::BUFFER_INFO_IS_ACQUIRING); }
bool Buffer::isIncomplete() { return flag(GenTL::BUFFER_INFO_IS_INCOMPLETE); }
// A text, so it takes the stream's text query and not the fixed-width helpers.
std::string Buffer::getTransportLayerType() { return stream_->DSGetBufferInfo(getHandle(), GenTL::BUFFER_INFO_TLTYPE); }
uint64_t Buffer::getSizeFilled() { return number(GenTL::BUFFER_INFO_SIZE_FILLED); }
uint64_t Buffer::getWidth() { return number(GenTL::BUFFER_INFO_WIDTH); }
uint64_t Buffer::getHeight() { return number(GenTL::BUFFER_INFO_HEIGHT); }
uint64_t Buffer::getXOffset() { return number(GenTL::BUFFER_INFO_XOFFSET); }
uint64_t Buffer::getYOffset() { return number(GenTL::BUFFER_INFO_YOFFSET); }
uint64_t Buffer::getXPadding() { return number(GenTL::BUFFER_INFO_XPADDING); }
uint64_t Buffer::getYPadding() { return number(GenTL::BUFFER_INFO_YPADDING); }
uint64_t Buffer::getFrameID() { return number(GenTL::BUFFER_INFO_FRAMEID); }
uint64_t Buffer::getImageOffset() { return number(GenTL::BUFFER_INFO_IMAGEOFFSET); }
uint64_t Buffer::getPayloadType() { return number(GenTL::BUFFER_INFO_PAYLOADTYPE); }
uint64_t Buffer::getPixelFormat() { return number(GenTL::BUFFER_INFO_PIXELFORMAT); }
uint64_t Buffer::getDataSize() { return number(GenTL::BUFFER_INFO_DATA_SIZE); }
uint64_t Buffer::getTimeStampNs() { return number(GenTL::BUFFER_INFO_TIMESTAMP_NS); }

uint32_t Buffer::getNumBufferParts() { return stream_->DSGetNumBufferParts(getHandle()); }
// Computed by the stream from two addresses; the other part getters below return a single answer
// of the producer.
uint64_t Buffer::getPartDataOffset(uint32_t part) { return stream_->DSGetBufferPartDataOffset(getHandle(), part); }
uint64_t Buffer::getPartDataSize(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_DATA_SIZE); }
uint64_t Buffer::getPartDataType(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_DATA_TYPE); }
uint64_t Buffer::getPartDataFormat(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_DATA_FORMAT); }
uint64_t Buffer::getPartDataFormatNamespace(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE); }
uint64_t Buffer::getPartWidth(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_WIDTH); }
uint64_t Buffer::getPartHeight(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_HEIGHT); }
uint64_t Buffer::getPartXOffset(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_XOFFSET); }
uint64_t Buffer::getPartYOffset(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_YOFFSET); }
uint64_t Buffer::getPartXPadding(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_XPADDING); }
uint64_t Buffer::getPartSourceID(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_SOURCE_ID); }
uint64_t Buffer::getPartDeliveredImageHeight(uint32_t part) { return partNumber(part, GenTL::BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT); }

} // namespace GenTLCpp
