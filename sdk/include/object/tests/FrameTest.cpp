// Raw frames over delivered-buffer records, and their owning copies.
#include "object/Frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace KYR;

namespace {

// A record as the SDK fills it for one delivery; the bytes belong to the
// fixture (the SDK's own buffer), not to the record.
struct Delivery {
    std::vector<uint8_t> image;
    std::vector<uint8_t> event;
    kyrNewBufferEventData record;

    Delivery(uint8_t fill, uint64_t frameId)
        : image(16, fill), event(4, static_cast<uint8_t>(fill + 1))
    {
        refill(fill, frameId);
    }
    ~Delivery()
    {
        // The record does not own the SDK's buffer.
        record.imageData = nullptr;
        record.eventData = nullptr;
    }
    void refill(uint8_t fill, uint64_t frameId)
    {
        std::memset(image.data(), fill, image.size());
        std::memset(event.data(), fill + 1, event.size());
        record.imageData = image.data();
        record.imageDataSize = image.size();
        record.eventData = event.data();
        record.eventDataSize = event.size();
        record.frameId = frameId;
        record.timestampNs = frameId * 1000000000ull + 5;
        record.timestampMs = frameId * 1000ull;
        record.imageInfo = {4, 4, 4, 1, 0x01080001};
        record.moduleHandle = 7;
    }
};

} // namespace

TEST(RawFrame, ReadsEverythingFromTheRecord)
{
    Delivery delivery(0x11, 42);
    RawFrame frame(&delivery.record);
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(frame.dataSizeBytes(), 16u);
    EXPECT_EQ(frame.data(), delivery.image.data());
    EXPECT_EQ(static_cast<const RawFrame&>(frame).data(), delivery.image.data());
    EXPECT_EQ(frame.number(), 42);
    EXPECT_EQ(frame.timestamp(), 42000u);
    EXPECT_EQ(frame.imageInfo().width, 4u);
    EXPECT_EQ(frame.imageInfo().pixelFormat, 0x01080001u);
    EXPECT_EQ(frame.getNewBufferEventData(), &delivery.record);
    frame.clearDataStream(); // no tie to a stream: nothing happens
    EXPECT_EQ(frame.data(), delivery.image.data());
}

TEST(RawFrame, RecordWithoutImageIsNullButKeepsItsSizeField)
{
    kyrNewBufferEventData record;
    record.imageDataSize = 1234;
    RawFrame frame(&record);
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(frame.dataSizeBytes(), 1234u);
    EXPECT_EQ(frame.data(), nullptr);

    // A copy of such a record is a null frame of its own.
    std::unique_ptr<Frame> copy(frame.copy());
    EXPECT_TRUE(copy->isNull());
}

TEST(RawFrame, CopyOwnsItsDataAndOutlivesTheDelivery)
{
    std::unique_ptr<Frame> copy;
    std::unique_ptr<Frame> copyOfCopy;
    {
        Delivery delivery(0x22, 7);
        RawFrame frame(&delivery.record);
        copy.reset(frame.copy());

        // The SDK reuses the buffer for the next delivery.
        delivery.refill(0x33, 8);
        EXPECT_EQ(frame.number(), 8);
        EXPECT_EQ(frame.data()[0], 0x33);

        ASSERT_NE(copy->data(), delivery.image.data());
        EXPECT_NE(copy->getNewBufferEventData(), &delivery.record);
        copyOfCopy.reset(copy->copy());
    } // the delivery's buffers and record are gone

    for (const auto* f : {copy.get(), copyOfCopy.get()}) {
        ASSERT_FALSE(f->isNull());
        EXPECT_EQ(f->number(), 7);
        EXPECT_EQ(f->timestamp(), 7000u);
        EXPECT_EQ(f->dataSizeBytes(), 16u);
        EXPECT_EQ(f->imageInfo().height, 4u);
        const kyrNewBufferEventData* record = f->getNewBufferEventData();
        ASSERT_NE(record->eventData, nullptr);
        EXPECT_EQ(record->eventDataSize, 4u);
        EXPECT_EQ(record->eventData[3], 0x23);
        for (uint64_t i = 0; i < f->dataSizeBytes(); ++i) {
            ASSERT_EQ(f->data()[i], 0x22) << i;
        }
    }
    // Copies are independent of each other too.
    copy->data()[0] = 0x99;
    EXPECT_EQ(copyOfCopy->data()[0], 0x22);
}

TEST(RawFrame, SharedOwningFrameKeepsTheRecordForEveryHolder)
{
    auto record = std::make_shared<kyrNewBufferEventData>();
    record->imageData = new uint8_t[3]{1, 2, 3};
    record->imageDataSize = 3;
    record->frameId = 5;
    BaseImageContainerPtr frame = std::make_shared<OwningRawFrame>(record);
    record.reset();
    EXPECT_EQ(frame->number(), 5);
    EXPECT_EQ(frame->data()[2], 3);
}
