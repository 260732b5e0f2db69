// One data stream of an open camera: opens the SDK stream, runs the grab and
// statistics threads while the camera acquires, converts Bayer frames, keeps
// the queue of last images, makes display images and calls the listeners.
//
// Bayer frames are converted beside the grab thread (QLV::ConvertingThread),
// which never waits for a conversion and copies no pixel: it leaves each raw
// frame with its buffer as the one pending frame (a pending frame it
// replaces is not converted). The converting thread takes the newest pending
// frame, copies it and hands its buffer back before it converts, and then
// calls the listeners once for every frame received since its last round;
// getLastImageData() hands them the newest result.
#pragma once

#include "device/ConvertingThread.h"
#include "device/DeviceMetaTypes.h"
#include "device/FrameContainers.h"
#include "device/ModuleQt.h"

#include "object/DataStream.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <memory>
#include <mutex>
#include <vector>

class ConfigData;
class GrabThread;
class StatisticsThread;

namespace QLV {
class GrabThreadFactory;
namespace ImageProcessing {
class PixelFormatConversionProcessor;
}
} // namespace QLV

// The program's own event type: a new display image of a data stream. Its
// listeners are called before those of new buffers.
constexpr KYR::kyrEventType KYR_EVT_NEWDISPLAYIMAGE = static_cast<KYR::kyrEventType>(0x6051);

class DataStreamQt : public ModuleQt, public KYR::DataStream {
    Q_OBJECT

public:
    DataStreamQt(KYR::kyrDataStreamInfo info, unsigned long deviceHandle, unsigned long bufferSizeBytes,
                 std::shared_ptr<ConfigData> config, QObject* parent);
    ~DataStreamQt() override;

    // ModuleQt
    QString displayName() const override { return m_displayName; }
    ModuleQt* parentModule() override;
    KYR::ModuleInterface* moduleInterface() const override;

    // KYR::DataStreamInterface
    void open() override;
    void close() override;
    BaseImageContainerPtr getLastImageData() override;
    void scheduleFrame(KYR::Frame* frame) override;
    uint32_t getNumBuffers() const override;
    uint64_t getBufferSizeBytes() const override;
    void onStartAcquisition() override;
    void onStopAcquisition() override;

    uint32_t index() const { return m_streamInfo.index; }
    KYR::kyrHandle getDeviceHandle() const { return m_deviceHandle; }
    GrabThread* getGrabThread() const { return m_grabThread; }
    unsigned getNumConfiguredBuffers() const;
    void setThreadFactory(QLV::GrabThreadFactory* factory);

    void cleanup();
    void checkIfConfigChanged();
    void stopWorkers();
    void startGrabThread();
    void stopGrabThread();
    void startStatsThread();
    void stopStatsThread();
    bool newImageDataFromFrameQueue() const;

    std::shared_ptr<KYR::Frame> getLastProcessedImageData();
    QPixmap getLastDisplayImage();
    bool isInputPipelineInUse() const;
    void setSupportedDisplayFormats(const std::vector<KYR::kyrPixelFormat>& formats);
    bool isDisplaySupported(KYR::Frame* frame) const;
    void sendImageDataToBufferEnabled(bool enabled);
    bool isSendImageDataToBufferEnabled() const;
    void clearDataStreamReferences();
    void callListeners();

    // The number of frames in the queue of last images.
    size_t queuedFrameCount();

    // What the Bayer conversion did since the last grab start: frames
    // received, converted, and left unconverted because newer ones came
    // first or every conversion slot was held.
    struct ConversionCounts {
        uint64_t received = 0;
        uint64_t converted = 0;
        uint64_t notConverted = 0;
    };
    ConversionCounts conversionCounts() const;
    StatisticsThread* getStatisticsThread() const { return m_statsThread; }
    QLV::ImageProcessing::PixelFormatConversionProcessor* getConversionProcessor() const { return m_processor; }

    using ModuleQt::getFeatureManager;

    // Bracket the camera's SDK stop: hand-backs wait meanwhile, and buffers
    // of the stopped acquisition (which the SDK has flushed back) are not
    // handed back again afterwards.
    void beginAcquisitionStop();
    void endAcquisitionStop();
    uint64_t acquisitionGeneration() const { return m_generation.load(); }

signals:
    void newAcquisitionStatistics(KYR::kyrAcquistionStatistics stats);
    void grabThreadStarted();
    void newImageDataToProcess(KYR::Frame* frame);
    void sendImageDataToBuffer(KYR::Frame* frame);
    void newImageData(KYR::Frame* frame);

public slots:
    void onNewRawImage(KYR::Frame* frame);
    void onStartGrabbing(bool snapImage = false);
    void onStopGrabbing();
    void onNewRawImageReadyToProcess(KYR::Frame* frame);
    void onNewProcessedImage(KYR::Frame* frame);
    void createDisplayImage(KYR::Frame* image);

private slots:
    // With frames for the frame-burst buffer the raw frames are handled on
    // the stream's own thread: the grab thread leaves each one here (the
    // stream owns it from then on) and one queued call at a time hands
    // whatever waits to onNewRawImage. No queued event holds a frame.
    void queueRawImage(KYR::Frame* frame);
    void deliverQueuedRawImages();

private:
    // Gives the buffers of frames still waiting for deliverQueuedRawImages
    // back and deletes the frames.
    void dropQueuedRawImages();
    // Hands a frame's buffer back, ignoring a failure.
    void giveBack(KYR::Frame* frame);
    // A frame without width, height or number: warned about, its buffer
    // handed back and the frame deleted; true then.
    bool takeBackMalformed(KYR::Frame* frame);
    // Converts `frame` into the next display slot and publishes it; false
    // when the conversion failed. Takes the stream mutex.
    bool convertDisplayImage(KYR::Frame* frame);

    // What the converting thread does with the stream's frames.
    QLV::ConvertingThread::Handlers conversionHandlers();
    // Converts a raw Bayer frame with the processor; a refusal is counted.
    void convertRawImage(KYR::Frame* frame);
    // Counts frames that were not converted; the first of an acquisition is
    // logged.
    void countNotConverted(uint64_t frames);

    GrabThread* m_grabThread = nullptr;
    uint64_t m_numConfiguredBuffers;
    QLV::ImageProcessing::PixelFormatConversionProcessor* m_processor = nullptr;
    StatisticsThread* m_statsThread = nullptr;
    uint64_t m_bufferSizeBytes;
    std::atomic<bool> m_snapImage{false};
    QImage m_displayImages[2];
    uint8_t m_displayIndex = 0;
    std::atomic<bool> m_sendToBuffer{false};
    QPixmap m_lastDisplayImage;
    std::vector<KYR::kyrPixelFormat> m_supportedDisplayFormats;
    QString m_displayName;
    QLV::GrabThreadFactory* m_factory = nullptr;

    // Conversion pipeline: whether it is wired, and whether the last grab
    // start chose it (what getLastImageData hands out follows that).
    bool m_pipelineWired = false;
    std::atomic<bool> m_converting{false};

    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_converted{0};
    std::atomic<uint64_t> m_notConverted{0};
    std::atomic<bool> m_notConvertedLogged{false};

    std::mutex m_queuedRawMutex;
    std::vector<KYR::Frame*> m_queuedRawFrames; // owned

    std::shared_timed_mutex m_releaseMutex;
    std::atomic<uint64_t> m_generation{1};
    bool m_stopBracketed = false;

    // The converting thread of Bayer streams, running while the grab thread
    // runs; stopping it converts what is still pending first. Last, so that
    // it has ended before anything it uses goes.
    QLV::ConvertingThread m_conversion;
};
