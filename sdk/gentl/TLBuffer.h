#pragma once
// A buffer announced to a data stream.

#include "gentl/TLModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class DataStream;

class Buffer : public BaseModuleReflected<Buffer> {
public:
    // `announcedSize`: the bytes the buffer was announced with (its memory
    // as the consumer knows it).
    Buffer(const std::shared_ptr<DataStream>& stream, GenTL::BUFFER_HANDLE handle, void* userPointer,
           uint64_t announcedSize);
    ~Buffer() override;

    void onClose() override {}
    bool isClosed() const override { return false; }
    bool isOpen() const override { return false; }
    bool checkValid() override { return handle_ != nullptr; }
    ModuleType type() const override { return ModuleType_Buffer; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE) override { return std::shared_ptr<Event>(); }
    void* getNativeProducerHandle() const override;
    std::shared_ptr<BaseModule> parentModule() const override;
    // Buffers have no node map.
    NodeMapRef createNodeMap() override { return NodeMapRef(); }
    std::shared_ptr<FeatureList> createFeatureList(const NodeMapRef& nodeMap);
    using BaseModule::createFeatureList;

    std::shared_ptr<DataStream> getParent() const { return stream_; }
    void* getUserData() const { return userPointer_; }
    uint64_t getAnnouncedSize() const { return announcedSize_; }
    // The buffer handle while its stream is valid, otherwise ClosedException
    // "Data stream is closed, cannot return handle".
    GenTL::BUFFER_HANDLE getHandle();

    void accumulateLostDataSize(uint64_t bytes) { lostBytes_ += bytes; }
    void accumulateDeliveredDataSize(uint64_t bytes) { deliveredBytes_ += bytes; }
    uint64_t getTotalLostDataSizeSinceStart() const { return lostBytes_; }
    uint64_t getTotalDataSizeDeliveredSinceStart() const { return deliveredBytes_; }

    // Sets the whole buffer to zero.
    void clear();

    // Asked of the producer once; a base of 0, and a size beyond the
    // announced one, are asked again next time.
    uint64_t getBase();
    uint64_t getSize();
    uint64_t getTimeStamp();
    bool hasNewData();
    bool isQueued();
    bool isAcquiring();
    bool isIncomplete();
    std::string getTransportLayerType();
    uint64_t getSizeFilled();
    uint64_t getWidth();
    uint64_t getHeight();
    uint64_t getXOffset();
    uint64_t getYOffset();
    uint64_t getXPadding();
    uint64_t getYPadding();
    uint64_t getFrameID();
    uint64_t getImageOffset();
    uint64_t getPayloadType();
    uint64_t getPixelFormat();
    uint64_t getDataSize();
    uint64_t getTimeStampNs();

    uint32_t getNumBufferParts();
    uint64_t getPartDataOffset(uint32_t part);
    uint64_t getPartDataSize(uint32_t part);
    uint64_t getPartDataType(uint32_t part);
    uint64_t getPartDataFormat(uint32_t part);
    uint64_t getPartDataFormatNamespace(uint32_t part);
    uint64_t getPartWidth(uint32_t part);
    uint64_t getPartHeight(uint32_t part);
    uint64_t getPartXOffset(uint32_t part);
    uint64_t getPartYOffset(uint32_t part);
    uint64_t getPartXPadding(uint32_t part);
    uint64_t getPartSourceID(uint32_t part);
    uint64_t getPartDeliveredImageHeight(uint32_t part);

private:
    uint64_t number(GenTL::BUFFER_INFO_CMD command);
    uint64_t fixedNumber(std::atomic<uint64_t>& known, GenTL::BUFFER_INFO_CMD command, uint64_t keptUpTo);
    bool flag(GenTL::BUFFER_INFO_CMD command);
    uint64_t partNumber(uint32_t part, GenTL::BUFFER_PART_INFO_CMD command);

    std::shared_ptr<DataStream> stream_;
    GenTL::BUFFER_HANDLE handle_;
    void* userPointer_;
    uint64_t announcedSize_;
    uint64_t lostBytes_ = 0;
    uint64_t deliveredBytes_ = 0;
    // Base and size as the producer reported them; 0 until asked.
    std::atomic<uint64_t> base_{0};
    std::atomic<uint64_t> size_{0};
};

} // namespace GenTLCpp
