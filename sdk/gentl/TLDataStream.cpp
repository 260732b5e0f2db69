/*
 * Wraps one open data stream of a device: it announces, queues and revokes buffers, starts and
 * stops acquisition, registers events and reads stream and buffer information. Calls into the
 * producer go through function tables bound at construction, with callBound() answering for
 * entries the library lacks. getHandle() is the gate in front of them: it checks the device and
 * the stream's close state and throws once either is closed. Closing is claimed through
 * closeState_, so that one thread does it while others wait. Queueing, flushing, starting and
 * stopping return the producer's error code, whereas announcing, revoking and queries turn it into
 * an exception.
 */
#include "gentl/TLDataStream.h"

#include "gentl/GenTLException.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDevice.h"
#include "gentl/TLEvent.h"
#include "gentl/TLNewBufferEvent.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace GenTLCpp {

namespace {
// Capacity of the text queries: at most 1023 characters, as the last byte is kept for the
// terminator.
constexpr size_t kTextSize = 1024;
}

DataStream::DataStream(const std::shared_ptr<Device>& device, GenTL::DS_HANDLE handle)
    : BaseModuleReflected<DataStream>(handle), device_(device), handle_(handle)
{
    // The stream owns its own tables, but the library handle in them is borrowed from the device.
    // A name the library does not export leaves an empty entry, and that shows only when the entry
    // is called, as GC_ERR_NOT_AVAILABLE.
    void* library = device_ ? device_->getNativeProducerHandle() : nullptr;
    table_ = std::make_unique<ModDS>();
    table_->Set(library);
    eventTable_ = std::make_unique<ModEVENT>();
    eventTable_->Set(library);
    trace("DataStream()");
}

DataStream::~DataStream()
{
    trace("~DataStream()");
    // Closed here and not left to a base class: once this destructor has ended, virtual calls no
    // longer reach the overrides of DataStream. The tables and the device pointer are members, so
    // they are still there during the close.
    close();
    streamPort_.exchange(nullptr);
}

void DataStream::onClose()
{
    // A stream closed with its device is not closed again; one that another
    // thread is closing is waited for. From the claim on, getHandle() refuses
    // the handle.
    if (!isOpen() || !closeState_->claim()) {
        awaitClose();
        return;
    }
    closeClaimed([this] {
        trace("DSClose()");
        // Uses handle_ directly, because getHandle() refuses it from the claim on and would throw
        // here. The producer's answer is dropped, so a refused DSClose raises no exception from
        // this step.
        callBound(table_->DSClose, handle_);
    });
}

// Not the exact opposite of isOpen(): while a close is under way the stream is no longer open but
// need not count as closed yet. A stream without a device counts as closed.
bool DataStream::isClosed() const
{
    return closeState_->closed() || !device_ || device_->isClosed();
}

bool DataStream::isOpen() const
{
    return !closeState_->closingOrClosed() && device_ && device_->isOpen();
}

std::shared_ptr<BaseModule> DataStream::parentModule() const
{
    return device_;
}

// Has three outcomes: an invalid device throws, a stream that is itself closing or closed gives
// false, and otherwise the result is true. Callers must therefore be ready for the exception as
// well as for false.
bool DataStream::checkValid()
{
    bool deviceValid = false;
    try {
        deviceValid = device_ && device_->checkValid();
    } catch (const ClosedException&) {
        // The device's own ClosedException is swallowed so that the caller gets the message below,
        // which names the stream. Exceptions of other types pass through.
        deviceValid = false;
    }
    if (!deviceValid) {
        throw ClosedException("Device is closed, cannot access DataStream");
    }
    return !closeState_->closingOrClosed();
}

void* DataStream::getNativeProducerHandle() const
{
    return device_ ? device_->getNativeProducerHandle() : nullptr;
}

// Makes a new port on each call, unlike getDescriptionPort(), and throws when the stream is
// closed.
std::shared_ptr<ConcretePort> DataStream::getPort()
{
    return std::make_shared<ConcretePort>(_shared_from_this(), getHandle());
}

GenTL::DS_HANDLE DataStream::getHandle()
{
    if (!checkValid()) {
        throw ClosedException("Data stream is closed, cannot return handle");
    }
    return handle_;
}

GenTL::BUFFER_HANDLE DataStream::DSAnnounceBuffer(void* memory, size_t size, void* userPointer)
{
    GenTL::BUFFER_HANDLE buffer = nullptr;
    ThrowIfFailed(callBound(table_->DSAnnounceBuffer, getHandle(), memory, size, userPointer, &buffer));
    return buffer;
}

std::shared_ptr<Buffer> DataStream::announceBuffer(void* memory, size_t size, void* userPointer)
{
    // Taken first, so that a failure to share the stream comes before anything is announced;
    // otherwise the producer would hold a buffer that no Buffer object stands for.
    std::shared_ptr<DataStream> self = shared_from_this();
    GenTL::BUFFER_HANDLE handle = DSAnnounceBuffer(memory, size, userPointer);
    // The size becomes the announced size of the Buffer, which limits how much Buffer::clear()
    // sets to zero.
    return std::make_shared<Buffer>(self, handle, userPointer, size);
}

GenTL::BUFFER_HANDLE DataStream::DSAllocAndAnnounceBuffer(size_t size, void* userPointer)
{
    GenTL::BUFFER_HANDLE buffer = nullptr;
    ThrowIfFailed(callBound(table_->DSAllocAndAnnounceBuffer, getHandle(), size, userPointer, &buffer));
    return buffer;
}

std::shared_ptr<Buffer> DataStream::allocAndAnnounceBuffer(size_t size, void* userPointer)
{
    std::shared_ptr<DataStream> self = shared_from_this();
    GenTL::BUFFER_HANDLE handle = DSAllocAndAnnounceBuffer(size, userPointer);
    // The size recorded is the one asked for; Buffer::getBase() asks the producer where the memory
    // lies.
    return std::make_shared<Buffer>(self, handle, userPointer, size);
}

// Returns the user pointer given when the buffer was announced. The memory address that the
// producer also reports is not passed on, so a caller that owns the memory must keep track of it.
void* DataStream::DSRevokeBuffer(GenTL::BUFFER_HANDLE buffer)
{
    void* memory = nullptr;
    void* userPointer = nullptr;
    ThrowIfFailed(callBound(table_->DSRevokeBuffer, getHandle(), buffer, &memory, &userPointer));
    return userPointer;
}

void* DataStream::DSRevokeProducerAllocatedBuffer(GenTL::BUFFER_HANDLE buffer)
{
    return DSRevokeBuffer(buffer);
}

// The Buffer object itself is not changed and keeps the old handle value, so it must not be used
// for further calls after this.
void* DataStream::revokeBuffer(const std::shared_ptr<Buffer>& buffer)
{
    return DSRevokeBuffer(buffer->getHandle());
}

GenTL::GC_ERROR DataStream::DSQueueBuffer(GenTL::BUFFER_HANDLE buffer, bool clear)
{
    // Clearing comes before queueing, because a queued buffer belongs to the producer, which may
    // write to it at once. If either query fails, its exception leaves the method and the buffer
    // is not queued.
    if (clear) {
        uint64_t base = 0;
        uint64_t size = 0;
        bufferInfo(buffer, GenTL::BUFFER_INFO_BASE, &base, sizeof(base));
        bufferInfo(buffer, GenTL::BUFFER_INFO_SIZE, &size, sizeof(size));
        if (base != 0) {
            std::fputs("clearing buffer\n", stdout);
            std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(base)), 0, static_cast<size_t>(size));
        }
    }
    return callBound(table_->DSQueueBuffer, getHandle(), buffer);
}

GenTL::GC_ERROR DataStream::queueBuffer(const std::shared_ptr<Buffer>& buffer, bool clear)
{
    return DSQueueBuffer(buffer->getHandle(), clear);
}

GenTL::GC_ERROR DataStream::DSFlushQueue(GenTL::ACQ_QUEUE_TYPE operation)
{
    return callBound(table_->DSFlushQueue, getHandle(), operation);
}

GenTL::GC_ERROR DataStream::flushQueue(GenTL::ACQ_QUEUE_TYPE operation)
{
    return DSFlushQueue(operation);
}

// A failure of the producer comes back as a code that the caller must check, but a closed stream
// or device still throws, from getHandle().
GenTL::GC_ERROR DataStream::DSStartAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t count)
{
    return callBound(table_->DSStartAcquisition, getHandle(), flags, count);
}

GenTL::GC_ERROR DataStream::startAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t count)
{
    return DSStartAcquisition(flags, count);
}

GenTL::GC_ERROR DataStream::DSStopAcquisition(GenTL::ACQ_STOP_FLAGS flags)
{
    return callBound(table_->DSStopAcquisition, getHandle(), flags);
}

GenTL::GC_ERROR DataStream::stopAcquisition(GenTL::ACQ_STOP_FLAGS flags)
{
    return DSStopAcquisition(flags);
}

GenTL::GC_ERROR DataStream::DSClose()
{
    trace("DSClose()");
    return callBound(table_->DSClose, getHandle());
}

GenTL::BUFFER_HANDLE DataStream::DSGetBufferID(uint32_t index)
{
    GenTL::BUFFER_HANDLE buffer = nullptr;
    ThrowIfFailed(callBound(table_->DSGetBufferID, getHandle(), index, &buffer));
    return buffer;
}

uint32_t DataStream::DSGetNumBufferParts(GenTL::BUFFER_HANDLE buffer)
{
    uint32_t count = 0;
    ThrowIfFailed(callBound(table_->DSGetNumBufferParts, getHandle(), buffer, &count));
    return count;
}

// `size` is a copy whose address tells the producer how much room `out` has. What the producer
// writes back to it, and the data type it reports, are dropped, so the caller must pass a type
// that fits the command.
void DataStream::bufferInfo(GenTL::BUFFER_HANDLE buffer, GenTL::BUFFER_INFO_CMD command, void* out, size_t size)
{
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DSGetBufferInfo, getHandle(), buffer, command, &type, out, &size));
}

void DataStream::bufferPartInfo(GenTL::BUFFER_HANDLE buffer, uint32_t part, GenTL::BUFFER_PART_INFO_CMD command,
                                void* out, size_t size)
{
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DSGetBufferPartInfo, getHandle(), buffer, part, command, &type, out, &size));
}

uint64_t DataStream::DSGetBufferPartDataOffset(GenTL::BUFFER_HANDLE buffer, uint32_t part)
{
    uint64_t partBase = 0;
    uint64_t bufferBase = 0;
    bufferPartInfo(buffer, part, GenTL::BUFFER_PART_INFO_BASE, &partBase, sizeof(partBase));
    bufferInfo(buffer, GenTL::BUFFER_INFO_BASE, &bufferBase, sizeof(bufferBase));
    // A part at 0x10400 in a buffer at 0x10000 gives 0x400, or 1024 bytes. The numbers are
    // unsigned, so the part must not start below the buffer's base.
    return partBase - bufferBase;
}

std::string DataStream::DSGetBufferInfo(GenTL::BUFFER_HANDLE buffer, GenTL::BUFFER_INFO_CMD command)
{
    std::vector<char> text(kTextSize, 0);
    bufferInfo(buffer, command, text.data(), text.size());
    // Ends the text even if the producer filled all of the room; the string below is built up to
    // the first null character.
    text.back() = '\0';
    return std::string(text.data());
}

// Passes `module` on unchecked by getHandle(); the two register methods below fetch it from there
// first.
GenTL::EVENT_HANDLE DataStream::GCRegisterEvent(GenTL::EVENTSRC_HANDLE module, GenTL::EVENT_TYPE eventType)
{
    GenTL::EVENT_HANDLE event = nullptr;
    ThrowIfFailed(callBound(eventTable_->GCRegisterEvent, module, eventType, &event));
    return event;
}

std::shared_ptr<Event> DataStream::registerEvent(GenTL::EVENT_TYPE eventType)
{
    std::shared_ptr<DataStream> self = shared_from_this();
    // Fetched once, so that the handle the event is registered on and the one the event object
    // keeps are the same.
    GenTL::DS_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = GCRegisterEvent(handle, eventType);
    return std::make_shared<Event>(self, eventType, event, handle, getNativeProducerHandle());
}

std::shared_ptr<NewBufferEvent> DataStream::registerNewBufferEvent()
{
    std::shared_ptr<DataStream> self = shared_from_this();
    GenTL::DS_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = GCRegisterEvent(handle, GenTL::EVENT_NEW_BUFFER);
    return std::make_shared<NewBufferEvent>(self, event, handle, getNativeProducerHandle());
}

std::string DataStream::infoText(GenTL::STREAM_INFO_CMD command)
{
    std::vector<char> buffer(kTextSize, 0);
    size_t size = buffer.size();
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DSGetInfo, getHandle(), command, &type, static_cast<void*>(buffer.data()), &size));
    buffer.back() = '\0';
    return std::string(buffer.data());
}

uint64_t DataStream::infoUInt64(GenTL::STREAM_INFO_CMD command)
{
    // Starts at 0, so a shorter answer does not leave stray bytes in the result.
    uint64_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DSGetInfo, getHandle(), command, &type, static_cast<void*>(&value), &size));
    return value;
}

bool DataStream::infoFlag(GenTL::STREAM_INFO_CMD command)
{
    GenTL::bool8_t value = 0;
    size_t size = sizeof(value);
    GenTL::INFO_DATATYPE type = 0;
    ThrowIfFailed(callBound(table_->DSGetInfo, getHandle(), command, &type, static_cast<void*>(&value), &size));
    return value != 0;
}

std::string DataStream::getID() { return infoText(GenTL::STREAM_INFO_ID); }
int64_t DataStream::getNumDelivered() { return to<long, unsigned long>(infoUInt64(GenTL::STREAM_INFO_NUM_DELIVERED)); }
int64_t DataStream::getNumUnderrun() { return to<long, unsigned long>(infoUInt64(GenTL::STREAM_INFO_NUM_UNDERRUN)); }
size_t DataStream::getNumAnnounced() { return infoUInt64(GenTL::STREAM_INFO_NUM_ANNOUNCED); }
size_t DataStream::getNumQueued() { return infoUInt64(GenTL::STREAM_INFO_NUM_QUEUED); }
size_t DataStream::getNumAwaitingDelivery() { return infoUInt64(GenTL::STREAM_INFO_NUM_AWAIT_DELIVERY); }
int64_t DataStream::getNumStarted() { return to<long, unsigned long>(infoUInt64(GenTL::STREAM_INFO_NUM_STARTED)); }
size_t DataStream::getPayloadSize() { return infoUInt64(GenTL::STREAM_INFO_PAYLOAD_SIZE); }
bool DataStream::isGrabbing() { return infoFlag(GenTL::STREAM_INFO_IS_GRABBING); }
bool DataStream::definesPayloadSize() { return infoFlag(GenTL::STREAM_INFO_DEFINES_PAYLOADSIZE); }
std::string DataStream::getTransportLayerType() { return infoText(GenTL::STREAM_INFO_TLTYPE); }
size_t DataStream::getNumChunksMax() { return infoUInt64(GenTL::STREAM_INFO_NUM_CHUNKS_MAX); }
size_t DataStream::getBufferAnnounceMin() { return infoUInt64(GenTL::STREAM_INFO_BUF_ANNOUNCE_MIN); }
size_t DataStream::getBufferAlignment() { return infoUInt64(GenTL::STREAM_INFO_BUF_ALIGNMENT); }

std::shared_ptr<ConcretePort> DataStream::getDescriptionPort()
{
    // The stream keeps this port in streamPort_, so the port refers back to it only weakly. With a
    // strong reference the two would keep each other alive and the stream's destructor would not
    // run.
    return streamPort_.get(
        [this] { return std::make_shared<ConcretePort>(_shared_from_this(), getHandle(), ConcretePort::Hold::Weak); });
}

GenICam::gcstring DataStream::RetrieveXmlFromDataStream()
{
    const std::shared_ptr<ConcretePort> port = getDescriptionPort();
    std::string text;
    // Only the first URL is read. No URL at all and a URL that yields no text are treated alike,
    // as GC_ERR_NO_DATA, so the caller does not mistake an empty text for a description.
    if (port->getNumPortURLs() > 0) {
        text = readLocalUrl(port.get(), port->getUrl(0));
    }
    if (text.empty()) {
        ThrowIfError(GenTL::GC_ERR_NO_DATA, true);
    }
    return GenICam::gcstring(text.c_str());
}

} // namespace GenTLCpp
