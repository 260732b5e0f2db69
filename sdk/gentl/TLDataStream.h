/*
 * Carries image data out of an opened device: memory is announced to the producer, queued for
 * filling, and given up again when it is revoked. Several operations come in pairs, one working on
 * raw GenTL handles and one on Buffer objects. By the GenTL rules a buffer has to be announced
 * before it can be queued, and acquisition fills the queued ones. The stream holds its Device
 * strongly and the Device holds its interface, so neither is destroyed while the stream exists.
 */
#pragma once
// An opened data stream of a device.

#include "gentl/GenTLProducer.h"
#include "gentl/TLModule.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class Buffer;
class ConcretePort;
class Device;
class NewBufferEvent;

class DataStream : public BaseModuleReflected<DataStream> {
public:
    // The handle comes from DevOpenDataStream, as Device::openDataStream passes it, so the stream
    // is already open in the producer when this object is made.
    DataStream(const std::shared_ptr<Device>& device, GenTL::DS_HANDLE handle);
    ~DataStream() override;

    void onClose() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkValid() override;
    ModuleType type() const override { return ModuleType_DataStream; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getNativeProducerHandle() const override;
    std::shared_ptr<BaseModule> parentModule() const override;

    std::shared_ptr<Device> getParent() const { return device_; }
    std::shared_ptr<ConcretePort> getPort();
    GenTL::DS_HANDLE getHandle();

    // The memory stays the caller's and GenTL fills it in place, so it has to remain allocated
    // until the buffer is revoked.
    GenTL::BUFFER_HANDLE DSAnnounceBuffer(void* memory, size_t size, void* userPointer);
    std::shared_ptr<Buffer> announceBuffer(void* memory, size_t size, void* userPointer);
    // Here the producer supplies the memory, so its lifetime ends with the revocation and not with
    // a free by the caller.
    GenTL::BUFFER_HANDLE DSAllocAndAnnounceBuffer(size_t size, void* userPointer);
    std::shared_ptr<Buffer> allocAndAnnounceBuffer(size_t size, void* userPointer);
    // Both answer the buffer's user pointer.
    void* DSRevokeBuffer(GenTL::BUFFER_HANDLE buffer);
    void* DSRevokeProducerAllocatedBuffer(GenTL::BUFFER_HANDLE buffer);
    void* revokeBuffer(const std::shared_ptr<Buffer>& buffer);

    // These hand the producer's code back unchecked.
    GenTL::GC_ERROR DSQueueBuffer(GenTL::BUFFER_HANDLE buffer, bool clear);
    GenTL::GC_ERROR queueBuffer(const std::shared_ptr<Buffer>& buffer, bool clear);
    GenTL::GC_ERROR DSFlushQueue(GenTL::ACQ_QUEUE_TYPE operation);
    GenTL::GC_ERROR flushQueue(GenTL::ACQ_QUEUE_TYPE operation);
    GenTL::GC_ERROR DSStartAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t count);
    GenTL::GC_ERROR startAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t count);
    GenTL::GC_ERROR DSStopAcquisition(GenTL::ACQ_STOP_FLAGS flags);
    GenTL::GC_ERROR stopAcquisition(GenTL::ACQ_STOP_FLAGS flags);
    GenTL::GC_ERROR DSClose();

    GenTL::BUFFER_HANDLE DSGetBufferID(uint32_t index);
    // Part indexes count from 0: a buffer with 3 parts takes 0 to 2 in the part calls.
    uint32_t DSGetNumBufferParts(GenTL::BUFFER_HANDLE buffer);
    uint64_t DSGetBufferPartDataOffset(GenTL::BUFFER_HANDLE buffer, uint32_t part);
    std::string DSGetBufferInfo(GenTL::BUFFER_HANDLE buffer, GenTL::BUFFER_INFO_CMD command);

    // Raw access for the buffer and part information of Buffer.
    void bufferInfo(GenTL::BUFFER_HANDLE buffer, GenTL::BUFFER_INFO_CMD command, void* out, size_t size);
    void bufferPartInfo(GenTL::BUFFER_HANDLE buffer, uint32_t part, GenTL::BUFFER_PART_INFO_CMD command, void* out,
                        size_t size);

    GenTL::EVENT_HANDLE GCRegisterEvent(GenTL::EVENTSRC_HANDLE module, GenTL::EVENT_TYPE eventType);
    std::shared_ptr<NewBufferEvent> registerNewBufferEvent();

    std::string getID();
    int64_t getNumDelivered();
    int64_t getNumUnderrun();
    size_t getNumAnnounced();
    size_t getNumQueued();
    size_t getNumAwaitingDelivery();
    int64_t getNumStarted();
    size_t getPayloadSize();
    bool isGrabbing();
    // By GenTL, true means that buffers are sized by getPayloadSize; otherwise the size comes from
    // the remote device's own PayloadSize feature.
    bool definesPayloadSize();
    std::string getTransportLayerType();
    size_t getNumChunksMax();
    size_t getBufferAnnounceMin();
    size_t getBufferAlignment();

    // The port that the stream's own description is read through, made on
    // first use by whichever thread asks first; the others get the same one.
    std::shared_ptr<ConcretePort> getDescriptionPort();
    // Description of the stream itself through its own port (first URL only).
    GenICam::gcstring RetrieveXmlFromDataStream();

private:
    std::string infoText(GenTL::STREAM_INFO_CMD command);
    uint64_t infoUInt64(GenTL::STREAM_INFO_CMD command);
    bool infoFlag(GenTL::STREAM_INFO_CMD command);

    // Keeps the device from being destroyed, and so from closing itself in its destructor, while
    // this stream exists.
    std::shared_ptr<Device> device_;
    GenTL::DS_HANDLE handle_;
    std::unique_ptr<ModDS> table_;
    std::unique_ptr<ModEVENT> eventTable_;
    FirstUse<ConcretePort> streamPort_;
};

} // namespace GenTLCpp
