// The program's own frames: a raw SDK buffer that goes back to its stream
// when the last holder lets go (AutoFreeImageData), an owning wrapper of any
// frame (SnapImageContainer), a frame over a QImage (QImageContainer), and a
// deep copy of a delivered buffer's record (QLV::BufferEventDataSnapshot).
#pragma once

#include "device/DeviceMetaTypes.h"

#include "object/DataStream.h"
#include "object/Frame.h"

#include <QImage>

#include <atomic>
#include <memory>

class AutoFreeImageData : public KYR::Frame, public KYR::Noncopyable {
public:
    // Takes ownership of `frame`; hands its buffer back to `stream` when
    // destroyed, unless clearDataStream() came first.
    AutoFreeImageData(KYR::DataStreamInterface* stream, KYR::Frame* frame);
    ~AutoFreeImageData() override;

    KYR::kyrImageInfo imageInfo() const override;
    uint64_t dataSizeBytes() const override;
    uint8_t* data() override;
    const uint8_t* data() const override;
    bool isNull() const override;
    int64_t number() const override;
    uint64_t timestamp() const override;
    KYR::Frame* copy() const override;
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override;
    void clearDataStream() override;

private:
    std::atomic<KYR::DataStreamInterface*> m_stream;
    KYR::Frame* m_frame;
    std::atomic<bool> m_cleared{false};
};

using AutoFreeImageDataPtr = std::shared_ptr<AutoFreeImageData>;
Q_DECLARE_METATYPE(AutoFreeImageDataPtr)

class SnapImageContainer : public KYR::Frame, public KYR::Noncopyable {
public:
    // Takes ownership of `frame`, which must not be null.
    explicit SnapImageContainer(KYR::Frame* frame);
    ~SnapImageContainer() override;

    KYR::kyrImageInfo imageInfo() const override { return m_frame->imageInfo(); }
    uint64_t dataSizeBytes() const override { return m_frame->dataSizeBytes(); }
    uint8_t* data() override { return m_frame->data(); }
    const uint8_t* data() const override { return m_frame->data(); }
    bool isNull() const override { return m_frame->isNull(); }
    int64_t number() const override { return m_frame->number(); }
    uint64_t timestamp() const override { return m_frame->timestamp(); }
    KYR::Frame* copy() const override { return m_frame->copy(); }
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override { return m_frame->getNewBufferEventData(); }
    void clearDataStream() override {}

private:
    KYR::Frame* m_frame;
};

class QImageContainer : public KYR::Frame {
public:
    QImageContainer(const QImage& image, const KYR::Frame* source = nullptr);
    ~QImageContainer() override = default;

    static KYR::kyrImageInfo imageInfoFromQImage(const QImage& image);

    KYR::kyrImageInfo imageInfo() const override { return imageInfoFromQImage(m_image); }
    uint64_t dataSizeBytes() const override { return static_cast<uint64_t>(m_image.sizeInBytes()); }
    uint8_t* data() override { return m_image.bits(); }
    const uint8_t* data() const override { return m_image.constBits(); }
    bool isNull() const override { return m_image.isNull(); }
    int64_t number() const override { return static_cast<int64_t>(m_number); }
    uint64_t timestamp() const override { return m_timestamp; }
    KYR::Frame* copy() const override;
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override;
    void clearDataStream() override {}

    const QImage& image() const { return m_image; }

private:
    QImage m_image;
    uint64_t m_number = 0;
    uint64_t m_timestamp = 0;
};

namespace QLV {

class BufferEventDataSnapshot {
public:
    BufferEventDataSnapshot() = default;
    ~BufferEventDataSnapshot() = default;

    // Keeps a deep copy of the frame's delivery record (nothing for null).
    // The storage of the previous copy is used again when no loaded frame
    // shares it and the sizes fit. Not to be called while load() runs.
    void save(const KYR::Frame* frame);
    // A frame over the kept copy, or empty. The frame shares the copy, so it
    // stays valid after later saves and after the snapshot has gone.
    std::shared_ptr<KYR::RawFrame> load() const;
    // Exchanges the kept copies (and their storage) of two snapshots.
    void swap(BufferEventDataSnapshot& other) noexcept { m_data.swap(other.m_data); }

private:
    std::shared_ptr<KYR::kyrNewBufferEventData> m_data;
};

} // namespace QLV
