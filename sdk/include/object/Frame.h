// Frames: the abstract image that travels through the program
// (KYR::Frame, shared as BaseImageContainerPtr) and its simplest form, the
// raw frame over the record of one delivered buffer (KYR::RawFrame).
#pragma once

#include "kyrTypes.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace KYR {

class Noncopyable {
protected:
    Noncopyable() = default;
    ~Noncopyable() = default;

public:
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
};

// One image.
class Frame {
public:
    virtual ~Frame() = default;

    virtual kyrImageInfo imageInfo() const = 0;
    virtual uint64_t dataSizeBytes() const = 0;
    virtual uint8_t* data() = 0;
    virtual const uint8_t* data() const = 0;
    // True when the frame has no image data.
    virtual bool isNull() const = 0;
    virtual int64_t number() const = 0;
    // Milliseconds since the epoch.
    virtual uint64_t timestamp() const = 0;
    // A new frame that owns its own copy of the image; the caller owns (and
    // deletes) the frame. Frames that cannot be copied throw
    // std::runtime_error.
    virtual Frame* copy() const = 0;
    // The record of the delivered buffer the frame stems from; frames that
    // stem from no delivered buffer throw std::runtime_error.
    virtual kyrNewBufferEventData* getNewBufferEventData() const = 0;
    // The data stream goes away: the frame must not touch it any more (and
    // no longer gives its buffer back to it).
    virtual void clearDataStream() = 0;
};

using BaseImageContainerPtr = std::shared_ptr<Frame>;

// A frame over the record of one delivered buffer. It does not own the
// record: the SDK's record of the buffer, or a record that its owner keeps
// alive longer than the frame.
class RawFrame : public Frame, private Noncopyable {
public:
    explicit RawFrame(kyrNewBufferEventData* eventData) : m_eventData(eventData) {}
    ~RawFrame() override = default;

    kyrImageInfo imageInfo() const override { return m_eventData->imageInfo; }
    uint64_t dataSizeBytes() const override { return m_eventData->imageDataSize; }
    uint8_t* data() override { return m_eventData->imageData; }
    const uint8_t* data() const override { return m_eventData->imageData; }
    bool isNull() const override { return m_eventData->imageData == nullptr; }
    int64_t number() const override { return static_cast<int64_t>(m_eventData->frameId); }
    uint64_t timestamp() const override { return m_eventData->timestampMs; }
    kyrNewBufferEventData* getNewBufferEventData() const override { return m_eventData; }
    void clearDataStream() override {}

    // A frame over a deep copy of the record (image bytes and raw event data
    // duplicated). The returned frame owns that copy, so it stays valid for
    // as long as the frame lives, whatever happens to this frame's record.
    Frame* copy() const override;

private:
    kyrNewBufferEventData* m_eventData;
};

// The owning form that RawFrame::copy() returns: a raw frame over a record
// that the frame itself holds.
class OwningRawFrame : public RawFrame {
public:
    explicit OwningRawFrame(std::unique_ptr<kyrNewBufferEventData> record)
        : RawFrame(record.get()), m_record(std::move(record))
    {
    }

    // Shares the record with the frame: it stays alive as long as the frame
    // or any other holder of the pointer.
    explicit OwningRawFrame(std::shared_ptr<kyrNewBufferEventData> record)
        : RawFrame(record.get()), m_record(std::move(record))
    {
    }

private:
    std::shared_ptr<kyrNewBufferEventData> m_record;
};

inline Frame* RawFrame::copy() const
{
    auto record = std::make_unique<kyrNewBufferEventData>(*m_eventData);
    return new OwningRawFrame(std::move(record));
}

} // namespace KYR

using BaseImageContainerPtr = KYR::BaseImageContainerPtr;
