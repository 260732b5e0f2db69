/*
 * Converts raw camera frames to packed RGB8 in a fixed pool of slots and lends the results to
 * consumers. initPool() must run first; then processItemSync() picks a slot, fills its record and
 * pixels and emits onProcessItemFinished, and getOutputFrame() hands out the newest result as a
 * proxy. The proxy refers to the slot's record weakly, and its destructor gives the slot back
 * through the release callback. A slot's state is 0 without a result, 1 when written or being
 * written, and 1 plus the number of proxies while it is lent. m_mutex guards the slot bookkeeping
 * but is not held during the conversion.
 */
#include "device/PixelFormatConversionProcessor.h"

#include "device/ImageConvert.h"

#include "core/Log.h"
#include "kyrFeatures.h"

#include <algorithm>
#include <stdexcept>

namespace QLV {
namespace ImageProcessing {

const char* const PixelFormatConversionProcessor::m_pixelFormatFeatureName = "PixelFormat";
const char* const PixelFormatConversionProcessor::m_bufferSizeFeatureName = "PayloadSize";
// isResponsibleFormat() accepts exactly these values. A format added here must be one the kit can
// convert, and its RGB8 result must fit into four times the input's bytes, the size of a slot.
const std::vector<KYR::kyrPixelFormat> PixelFormatConversionProcessor::m_responsibilityInputFormatCollection = {
    0x01080008, 0x01080009, 0x0108000A, 0x0108000B, 0x01100010, 0x01100011, 0x01100012, 0x01100013};
// Has to agree with what convertImgToRGB8() writes without alpha: 3 bytes per pixel, as the
// channel count below also says.
const KYR::kyrPixelFormat PixelFormatConversionProcessor::m_outputFormat = 0x02180014;
const uint32_t PixelFormatConversionProcessor::m_numberOfOutputChannels = 3;

// ----------------------------------------------------------- ProcessedFrame

ProcessedFrame::ProcessedFrame(ReleaseCallback callback, const KYR::kyrImageInfo& info,
                               const KYR::kyrImageInfo& deliveredInfo, const uint8_t* sourceData, uint64_t number,
                               uint64_t timestamp, uint8_t* data, uint64_t dataSizeBytes, int64_t slotIndex)
    : m_releaseCallback(std::move(callback))
    , m_imageInfo(info)
    , m_deliveredInfo(deliveredInfo)
    , m_sourceData(sourceData)
    , m_number(number)
    , m_timestamp(timestamp)
    , m_data(data)
    , m_dataSizeBytes(dataSizeBytes)
    , m_slotIndex(slotIndex)
{
}

KYR::Frame* ProcessedFrame::copy() const
{
    throw std::runtime_error("This operation is not allowed!");
}

KYR::kyrNewBufferEventData* ProcessedFrame::getNewBufferEventData() const
{
    throw std::runtime_error("This operation is not allowed!");
}

// Fills the record for a new input. The data pointer, slot index and release callback stay,
// because a slot keeps the same buffer for as long as its pool exists.
void ProcessedFrame::reset(const KYR::kyrImageInfo& info, const KYR::kyrImageInfo& deliveredInfo,
                           const uint8_t* sourceData, uint64_t number, uint64_t timestamp, uint64_t dataSizeBytes)
{
    m_imageInfo = info;
    m_deliveredInfo = deliveredInfo;
    m_sourceData = sourceData;
    m_number = number;
    m_timestamp = timestamp;
    m_dataSizeBytes = dataSizeBytes;
}

// Changes only the description; no pixel is moved. With a height of 480, a row length of 2048
// gives a data size of 983040 bytes.
void ProcessedFrame::setNumberOfBytesPerRow(size_t n)
{
    m_imageInfo.bytesPerLine = static_cast<uint32_t>(n);
    m_dataSizeBytes = static_cast<uint64_t>(n) * m_imageInfo.height;
}

// ------------------------------------------------------ ProcessedFrameProxy

namespace {
const KYR::kyrNewBufferEventData& emptyNewBufferEventData()
{
    static const KYR::kyrNewBufferEventData empty;
    return empty;
}
} // namespace

ProcessedFrameProxy::ProcessedFrameProxy(uint64_t number, int64_t slotIndex, std::weak_ptr<ProcessedFrame> frame)
    : m_number(number)
    , m_slotIndex(slotIndex)
    , m_frame(std::move(frame))
{
}

// Lending ends here. If the pool was rebuilt or destroyed in the meantime, the weak pointer no
// longer locks and there is no slot to give back.
ProcessedFrameProxy::~ProcessedFrameProxy()
{
    if (std::shared_ptr<ProcessedFrame> frame = m_frame.lock()) {
        if (frame->releaseCallback()) {
            frame->releaseCallback()(static_cast<int64_t>(m_number), m_slotIndex);
        }
    }
}

// Like the other getters of the proxy, it locks the record for the length of the call and falls
// back to an empty value once the record is gone.
KYR::kyrImageInfo ProcessedFrameProxy::imageInfo() const
{
    if (auto frame = m_frame.lock()) {
        return frame->imageInfo();
    }
    return KYR::kyrImageInfo{0, 0, 0, 0, 0};
}

KYR::kyrImageInfo ProcessedFrameProxy::deliveredImageInfo() const
{
    if (auto frame = m_frame.lock()) {
        return frame->deliveredImageInfo();
    }
    return KYR::kyrImageInfo{0, 0, 0, 0, 0};
}

uint64_t ProcessedFrameProxy::dataSizeBytes() const
{
    auto frame = m_frame.lock();
    return frame ? frame->dataSizeBytes() : 0;
}

// The pointer is not kept alive by the lock taken here. It stays usable while this proxy holds the
// slot and the pool is not rebuilt or destroyed.
uint8_t* ProcessedFrameProxy::data()
{
    auto frame = m_frame.lock();
    return frame ? frame->data() : nullptr;
}

const uint8_t* ProcessedFrameProxy::data() const
{
    auto frame = m_frame.lock();
    return frame ? static_cast<const ProcessedFrame*>(frame.get())->data() : nullptr;
}

bool ProcessedFrameProxy::isNull() const
{
    auto frame = m_frame.lock();
    return frame ? frame->isNull() : true;
}

int64_t ProcessedFrameProxy::number() const
{
    auto frame = m_frame.lock();
    return frame ? frame->number() : 0;
}

uint64_t ProcessedFrameProxy::timestamp() const
{
    auto frame = m_frame.lock();
    return frame ? frame->timestamp() : 0;
}

KYR::Frame* ProcessedFrameProxy::copy() const
{
    throw std::runtime_error("This operation is not allowed!");
}

KYR::kyrNewBufferEventData* ProcessedFrameProxy::getNewBufferEventData() const
{
    if (auto frame = m_frame.lock()) {
        return frame->getNewBufferEventData();
    }
    // This is one static object shared by all proxies, so callers must not write through the
    // pointer despite its non-const type.
    return const_cast<KYR::kyrNewBufferEventData*>(&emptyNewBufferEventData());
}

// ----------------------------------------------------------------- delivered frames

KYR::kyrImageInfo deliveredImageInfo(const KYR::Frame& frame)
{
    // A converted frame reports the RGB8 layout from imageInfo(), so the layout of the raw input
    // has to come from the proxy or the record. Other frames were not converted here, and their
    // own info is the delivered one.
    if (const auto* proxy = dynamic_cast<const ProcessedFrameProxy*>(&frame)) {
        return proxy->deliveredImageInfo();
    }
    if (const auto* record = dynamic_cast<const ProcessedFrame*>(&frame)) {
        return record->deliveredImageInfo();
    }
    return frame.imageInfo();
}

// ----------------------------------------------------------------- processor

PixelFormatConversionProcessor::PixelFormatConversionProcessor()
    : QObject(nullptr)
    , m_self(std::make_shared<PixelFormatConversionProcessor*>(this))
{
    QLV::registerDeviceMetaTypes();
    KYR_LOG(info) << "PixelFormatConversionProcessor: ctor";
}

PixelFormatConversionProcessor::~PixelFormatConversionProcessor()
{
    KYR_LOG(info) << "PixelFormatConversionProcessor: dtor";
    // Goes first: the release callbacks hold m_self only weakly, so a proxy destroyed after this
    // point no longer calls into the processor.
    m_self.reset();
    m_lastInputFrame.store(nullptr);
    m_processedFrames.clear();
    m_processingBuffers.clear();
    m_bufferStates.clear();
}

bool PixelFormatConversionProcessor::isResponsibleFormat(KYR::kyrPixelFormat format)
{
    return std::find(m_responsibilityInputFormatCollection.begin(), m_responsibilityInputFormatCollection.end(),
                     format) != m_responsibilityInputFormatCollection.end();
}

// A feature that cannot be read counts as not responsible, the same answer as for a format outside
// the list.
bool PixelFormatConversionProcessor::isResponsible(KYR::kyrHandle handle, KYR::kyrModuleLevel level)
{
    int64_t value = 0;
    if (KYR::kyrGetFeatureInt(handle, m_pixelFormatFeatureName, &value, level) != KYR::KYR_SUCCESS) {
        KYR_LOG(warning) << "PixelFormatConversionProcessor: The pixel format feature cann not be read.";
        return false;
    }
    // The feature arrives as a 64-bit integer; only its low 32 bits are compared as the pixel
    // format.
    return isResponsibleFormat(static_cast<KYR::kyrPixelFormat>(value & 0xFFFFFFFF));
}

// The payload size is read from the remote device module, whichever level the caller passes. An
// unreadable or negative size leaves the existing pool as it was.
bool PixelFormatConversionProcessor::initProcessor(size_t count, KYR::kyrHandle handle, KYR::kyrModuleLevel)
{
    int64_t payload = 0;
    if (KYR::kyrGetFeatureInt(handle, m_bufferSizeFeatureName, &payload, KYR::KYR_REMOTE_DEVICE_MODULE) !=
            KYR::KYR_SUCCESS ||
        payload < 0) {
        KYR_LOG(error) << "PixelFormatConversionProcessor: The payload feature cann not be read.";
        return false;
    }
    return initPool(count, static_cast<uint64_t>(payload));
}

// Replaces the whole pool. Proxies still held from the old one lose their record and report empty
// values. A count of 0 is refused before anything is touched, so the old pool survives it.
bool PixelFormatConversionProcessor::initPool(size_t count, uint64_t payloadBytes)
{
    if (count == 0) {
        return false; // a pool without slots could not take any frame
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    reset();
    m_processedFrames.resize(count);
    m_handedOut.resize(count);
    m_bufferStates.assign(count, 0);
    m_processingBuffers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Each slot takes four times the payload, enough for the 3 output bytes per pixel of an
        // input with one byte per pixel. A payload of 1000 bytes gives 4000, while 1000 such
        // pixels need 3000.
        m_processingBuffers.emplace_back(static_cast<size_t>(payloadBytes) * 4, static_cast<uint8_t>(0xCF));
    }
    return true;
}

// Calls must not overlap: a slot being written has state 1, which the search below treats as free,
// so a second call could choose the same one. Before initPool() there are no slots, and the call
// ends with a null result.
void PixelFormatConversionProcessor::processItemSync(KYR::Frame* frame)
{
    int32_t next = -1;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Slots are taken in rotation; a slot whose frame a consumer holds is
        // skipped, so that its pixels stay as they are until it is let go.
        const int32_t slotTotal = static_cast<int32_t>(m_bufferStates.size());
        for (int32_t step = 1; step <= slotTotal; ++step) {
            // The search starts behind the newest result and reaches that slot last. With 3 slots
            // and index 1 the order is 2, 0, 1; with index -1 it is 0, 1, 2.
            const int32_t candidate = (std::max(m_currentIndex, -1) + step) % slotTotal;
            // States 0 and 1 mean that no proxy holds the slot, so it may be overwritten.
            if (m_bufferStates[candidate] < 2) {
                next = candidate;
                break;
            }
        }
        if (next < 0) {
            // Every slot is out: this frame is not converted, and announcing
            // it as the last input gives its buffer back at once.
            m_lastInputFrame.store(frame);
            // Unlocked before the signal, since a directly connected receiver may call
            // getOutputFrame(), which takes the same mutex.
            lock.unlock();
            emit onProcessItemFinished(nullptr);
            return;
        }
        // Happens with a single slot, or when all the others are lent. If the conversion then
        // fails, the index stays -1 and getOutputFrame() returns null until a later input
        // succeeds.
        if (next == m_currentIndex) {
            // The newest result is about to be written over: nothing is
            // handed out until the new one is there.
            m_currentIndex = -1;
        }
        m_bufferStates[next] = 1;
    }
    // The slot is written without the lock: consumers meanwhile take the
    // previous result, and nothing hands this slot out before it is done.
    bool ok = false;
    try {
        ok = processItemSyncIntern(frame, next);
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bufferStates[next] = 0; // its bytes may be half written: no result
        // The exception goes on to the caller without a finished signal. A previous result in
        // another slot remains the current one.
        throw;
    }
    KYR::Frame* result = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored only now, after the conversion has finished reading the input, because this value
        // announces that its buffer can be given back.
        m_lastInputFrame.store(frame);
        if (ok) {
            m_currentIndex = next;
            result = m_processedFrames[next].get();
        } else {
            m_bufferStates[next] = 0; // the next input takes the same slot again
        }
    }
    // The pointer is the pool's own record and does not hold the slot. A receiver that needs the
    // pixels to stay unchanged must take a proxy from getOutputFrame().
    emit onProcessItemFinished(result);
}

bool PixelFormatConversionProcessor::processItemSyncIntern(KYR::Frame* frame, int32_t slot)
{
    // A frame without image or of a format this processor does not convert
    // gives no result (instead of announcing the slot's earlier bytes).
    if (frame == nullptr || frame->isNull()) {
        return false;
    }
    // The record is filled before the pixels are converted. Nobody is handed the new description
    // early, because m_currentIndex does not name this slot until processItemSync() has finished.
    if (!initFrameProcessing(frame, slot)) {
        return false;
    }
    const KYR::kyrImageInfo info = frame->imageInfo();
    unsigned long size = 0;
    ImageConvert::convertImgToRGB8(info.pixelFormat, false, info.width, info.height, frame->data(), info.bytesPerLine,
                                   m_processingBuffers[slot].data(), size);
    return true;
}

bool PixelFormatConversionProcessor::initFrameProcessing(const KYR::Frame* frame, int32_t slot)
{
    if (frame == nullptr || m_processingBuffers.empty()) {
        KYR_LOG(error)
            << "PixelFormatConversionProcessor: The provided raw frame buffer and or the processing buffer is empty.";
        return false;
    }
    // All slots have the same size, so the first stands for every one. After a payload of 1000
    // bytes, a frame of 1001 needs 4004 bytes and is refused; the pool does not grow by itself.
    if (m_processingBuffers.front().size() < 4 * frame->dataSizeBytes()) {
        KYR_LOG(error) << "PixelFormatConversionProcessor: The provided raw frame buffer was increased.";
        return false;
    }
    const KYR::kyrImageInfo info = frame->imageInfo();
    if (!isResponsibleFormat(info.pixelFormat)) {
        return false;
    }
    // The RGB8 result must fit the slot too (a frame may describe more pixels
    // than its bytes hold).
    if (static_cast<uint64_t>(info.width) * info.height * 3 > m_processingBuffers[slot].size() ||
        static_cast<uint64_t>(info.bytesPerLine) * info.height > frame->dataSizeBytes()) {
        KYR_LOG(error)
            << "PixelFormatConversionProcessor: The provided raw frame buffer and or the processing buffer is empty.";
        return false;
    }
    if (m_processedFrames[slot] && !m_reuseLogged) {
        // Once per pool: from here on every slot is used again in turn.
        m_reuseLogged = true;
        KYR_LOG(info) << "PixelFormatConversionProcessor: The process buffer is reused.";
    }
    // The input must be a frame that supplies event data: the source address, frame number and
    // timestamp of the result come from it.
    const KYR::kyrNewBufferEventData* event = frame->getNewBufferEventData();

    KYR::kyrImageInfo outInfo{};
    outInfo.width = info.width;
    outInfo.height = info.height;
    // Rows are packed without padding: a width of 640 gives 1920 bytes per line.
    outInfo.bytesPerLine = 3 * info.width;
    outInfo.channels = m_numberOfOutputChannels;
    outInfo.pixelFormat = m_outputFormat;
    // The 64-bit factor comes first so that the product cannot wrap at 32 bits; 40000 x 40000
    // pixels already need 4.8 billion bytes.
    const uint64_t outBytes = static_cast<uint64_t>(3) * info.width * info.height;

    if (std::shared_ptr<ProcessedFrame>& record = m_processedFrames[slot]) {
        // No consumer holds the slot (it would not have been chosen), so no
        // proxy names its record: the record is filled again in place.
        record->reset(outInfo, info, event->imageData, event->frameId, event->timestampMs, outBytes);
        return true;
    }
    // The callback is copied into the record and may be called late. Capturing the weak token
    // instead of `this` lets it notice that the processor is gone.
    std::weak_ptr<PixelFormatConversionProcessor*> self = m_self;
    auto release = [self](int64_t number, int64_t slotIndex) {
        if (auto processor = self.lock()) {
            (*processor)->onReleaseProcessedFrame(number, slotIndex);
        }
    };
    m_processedFrames[slot] = std::make_shared<ProcessedFrame>(release, outInfo, info, event->imageData,
                                                               event->frameId, event->timestampMs,
                                                               m_processingBuffers[slot].data(), outBytes, slot);
    return true;
}

// Returns null before the first result, after a pool reset, and while the only available slot is
// being written again.
std::shared_ptr<ProcessedFrameProxy> PixelFormatConversionProcessor::getOutputFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_currentIndex < 0 || static_cast<size_t>(m_currentIndex) >= m_bufferStates.size() ||
        m_bufferStates[m_currentIndex] == 0 || !m_processedFrames[m_currentIndex]) {
        return nullptr;
    }
    // Every consumer of the same result shares one proxy; the slot counts
    // the proxies that hold it (state 1 + their number).
    if (std::shared_ptr<ProcessedFrameProxy> out = m_handedOut[m_currentIndex].lock()) {
        return out;
    }
    // The count can pass 2: when the last owner lets go, the weak pointer has already expired
    // while the old proxy's destructor still waits for the mutex. A new proxy then raises 2 to 3,
    // and the late release brings it back to 2.
    ++m_bufferStates[m_currentIndex];
    const auto& record = m_processedFrames[m_currentIndex];
    auto proxy = std::make_shared<ProcessedFrameProxy>(static_cast<uint64_t>(record->number()), m_currentIndex, record);
    m_handedOut[m_currentIndex] = proxy;
    return proxy;
}

void PixelFormatConversionProcessor::onReleaseProcessedFrame(int64_t number, int64_t slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot < 0 || static_cast<size_t>(slot) >= m_processedFrames.size()) {
        return;
    }
    // The record stays: until the slot is written again, the same result
    // can be handed out once more.
    const auto& record = m_processedFrames[slot];
    // The number check ignores a late release meant for an earlier record in this slot, for
    // example after a pool rebuild. The state does not fall below 1 here, since 0 would mark the
    // slot as having no result.
    if (record && record->number() == number && m_bufferStates[slot] > 1) {
        --m_bufferStates[slot];
    }
}

// Takes no lock itself: initPool() calls it with m_mutex held, and locking the mutex again would
// block.
void PixelFormatConversionProcessor::reset()
{
    m_lastInputFrame.store(nullptr);
    m_processedFrames.clear();
    m_handedOut.clear();
    m_processingBuffers.clear();
    m_bufferStates.clear();
    m_currentIndex = -1;
    m_reuseLogged = false;
}

size_t PixelFormatConversionProcessor::slotCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bufferStates.size();
}

uint64_t PixelFormatConversionProcessor::slotState(size_t slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index outside the pool gives 0, the same value as a slot without a result.
    return slot < m_bufferStates.size() ? m_bufferStates[slot] : 0;
}

int PixelFormatConversionProcessor::currentIndex()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentIndex;
}

} // namespace ImageProcessing
} // namespace QLV
