// Conversion of Bayer frames into RGB8 inside a pool of conversion buffers,
// with the pool's frame records and the proxies consumers hold.
#pragma once

#include "device/DeviceMetaTypes.h"

#include "object/Frame.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace QLV {
namespace ImageProcessing {

// One converted frame in a pool slot; the slot's buffer holds its bytes.
class ProcessedFrame : public KYR::Frame, public KYR::Noncopyable {
public:
    using ReleaseCallback = std::function<void(int64_t number, int64_t slot)>;

    ProcessedFrame(ReleaseCallback callback, const KYR::kyrImageInfo& info, const KYR::kyrImageInfo& deliveredInfo,
                   const uint8_t* sourceData, uint64_t number, uint64_t timestamp, uint8_t* data,
                   uint64_t dataSizeBytes, int64_t slotIndex);
    ~ProcessedFrame() override = default;

    KYR::kyrImageInfo imageInfo() const override { return m_imageInfo; }
    // The description of the raw frame the result was converted from, as
    // the stream delivered it.
    KYR::kyrImageInfo deliveredImageInfo() const { return m_deliveredInfo; }
    uint64_t dataSizeBytes() const override { return m_dataSizeBytes; }
    uint8_t* data() override { return m_data; }
    const uint8_t* data() const override { return m_data; }
    bool isNull() const override { return m_sourceData == nullptr; }
    int64_t number() const override { return static_cast<int64_t>(m_number); }
    uint64_t timestamp() const override { return m_timestamp; }
    KYR::Frame* copy() const override;
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override;
    void clearDataStream() override {}

    void setNumberOfBytesPerRow(size_t n);
    // Describes a new result in the same slot.
    void reset(const KYR::kyrImageInfo& info, const KYR::kyrImageInfo& deliveredInfo, const uint8_t* sourceData,
               uint64_t number, uint64_t timestamp, uint64_t dataSizeBytes);

    const ReleaseCallback& releaseCallback() const { return m_releaseCallback; }
    int64_t slotIndex() const { return m_slotIndex; }

private:
    ReleaseCallback m_releaseCallback;
    KYR::kyrImageInfo m_imageInfo;
    KYR::kyrImageInfo m_deliveredInfo;
    const uint8_t* m_sourceData;
    uint64_t m_number;
    uint64_t m_timestamp;
    uint8_t* m_data;
    uint64_t m_dataSizeBytes;
    int64_t m_slotIndex;
};

// What consumers hold: a weak reference to a record; dropping the last proxy
// gives the slot back.
class ProcessedFrameProxy : public KYR::Frame, public KYR::Noncopyable {
public:
    ProcessedFrameProxy(uint64_t number, int64_t slotIndex, std::weak_ptr<ProcessedFrame> frame);
    ~ProcessedFrameProxy() override;

    KYR::kyrImageInfo imageInfo() const override;
    // That of the raw frame the result was converted from (zero once the
    // record has gone).
    KYR::kyrImageInfo deliveredImageInfo() const;
    uint64_t dataSizeBytes() const override;
    uint8_t* data() override;
    const uint8_t* data() const override;
    bool isNull() const override;
    int64_t number() const override;
    uint64_t timestamp() const override;
    KYR::Frame* copy() const override;
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override;
    void clearDataStream() override {}

private:
    uint64_t m_number;
    int64_t m_slotIndex;
    std::weak_ptr<ProcessedFrame> m_frame;
};

// The description of `frame` as its stream delivered it: for a converted
// frame that of the raw frame it was converted from, for every other frame
// its own. What went over the wire is measured by it, not by the result of
// a conversion.
KYR::kyrImageInfo deliveredImageInfo(const KYR::Frame& frame);

class PixelFormatConversionProcessor : public QObject {
    Q_OBJECT

public:
    static const char* const m_pixelFormatFeatureName;
    static const char* const m_bufferSizeFeatureName;
    static const std::vector<KYR::kyrPixelFormat> m_responsibilityInputFormatCollection;
    static const KYR::kyrPixelFormat m_outputFormat;
    static const uint32_t m_numberOfOutputChannels;

    PixelFormatConversionProcessor();
    ~PixelFormatConversionProcessor() override;

    static bool isResponsible(KYR::kyrHandle handle, KYR::kyrModuleLevel level);
    static bool isResponsibleFormat(KYR::kyrPixelFormat format);

    bool initProcessor(size_t count, KYR::kyrHandle handle, KYR::kyrModuleLevel level);
    // Builds the pool for frames of up to `payloadBytes` bytes (what
    // initProcessor does once it knows the payload size); false for 0 slots.
    bool initPool(size_t count, uint64_t payloadBytes);
    std::shared_ptr<ProcessedFrameProxy> getOutputFrame();
    void onReleaseProcessedFrame(int64_t number, int64_t slot);

    // The input frame of the latest conversion attempt (not owned); read
    // without a lock by the stream whenever a result is announced.
    KYR::Frame* lastInputFrame() const { return m_lastInputFrame.load(); }

    // For tests and diagnostics.
    size_t slotCount();
    uint64_t slotState(size_t slot);
    int currentIndex();

public slots:
    void processItemSync(KYR::Frame* frame);

signals:
    void onProcessItemFinished(KYR::Frame* frame);

protected:
    void reset();
    bool processItemSyncIntern(KYR::Frame* frame, int32_t slot);
    bool initFrameProcessing(const KYR::Frame* frame, int32_t slot);

private:
    std::mutex m_mutex;
    std::atomic<KYR::Frame*> m_lastInputFrame{nullptr};
    std::vector<std::shared_ptr<ProcessedFrame>> m_processedFrames;
    // The proxy each slot's result is handed out in while consumers hold it.
    std::vector<std::weak_ptr<ProcessedFrameProxy>> m_handedOut;
    std::vector<std::vector<uint8_t>> m_processingBuffers;
    std::vector<uint64_t> m_bufferStates;
    int32_t m_currentIndex = -1;
    bool m_reuseLogged = false;
    // Lets records made by this processor reach it only while it lives.
    std::shared_ptr<PixelFormatConversionProcessor*> m_self;
};

} // namespace ImageProcessing
} // namespace QLV
