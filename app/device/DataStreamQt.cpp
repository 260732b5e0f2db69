/*
 * Runs one camera stream from open to close and moves its frames from the grab thread to the
 * consumers. At each grab start the frames get one of three routes: through the converting thread,
 * queued to this object's own thread, or handled directly on the grab thread. Each route ends in
 * callListeners, and consumers then fetch the result through getLastImageData. The stream mutex
 * guards the queue, the display images and the processor's creation, while the release mutex and a
 * generation number decide whether a buffer may still go back to the SDK.
 */
#include "device/DataStreamQt.h"

#include "device/ConfigData.h"
#include "device/FrameContainers.h"
#include "device/GrabThread.h"
#include "device/ImageConvert.h"
#include "device/PixelFormatConversionProcessor.h"

#include "core/Log.h"
#include "kyrAcquisition.h"

#include <QDebug>
#include <QThread>

#include <cstring>

using QLV::ImageProcessing::PixelFormatConversionProcessor;

DataStreamQt::DataStreamQt(KYR::kyrDataStreamInfo info, unsigned long deviceHandle, unsigned long bufferSizeBytes,
                           std::shared_ptr<ConfigData> config, QObject* parent)
    : ModuleQt(KYR::KYR_STREAM_MODULE, std::move(config), parent)
    , KYR::DataStream(info, deviceHandle)
    , m_numConfiguredBuffers(0)
    , m_bufferSizeBytes(bufferSizeBytes)
    , m_displayName(QString::fromUtf8(info.streamName, static_cast<int>(strnlen(info.streamName, sizeof(info.streamName)))))
    , m_factory(new QLV::GrabThreadFactory(this))
    , m_conversion(conversionHandlers())
{
    // Assigned in the body because the lookup asks the DataStream base for its identifier, which
    // needs that base constructed.
    m_numConfiguredBuffers = getNumConfiguredBuffers();
}

DataStreamQt::~DataStreamQt()
{
    // A destructor is noexcept by default, so an exception leaving close() would end the program;
    // it is logged instead and the members are still freed.
    try {
        close();
    } catch (const std::exception& e) {
        qCritical() << e.what();
    }
    delete m_factory;
    m_factory = nullptr;
    delete m_statsThread;
    m_statsThread = nullptr;
    // close() has stopped both threads already; should it not have, the
    // converting thread ends after the grab thread and before its processor.
    delete m_grabThread;
    m_grabThread = nullptr;
    m_conversion.stop();
    delete m_processor;
    m_processor = nullptr;
    dropQueuedRawImages();
}

ModuleQt* DataStreamQt::parentModule()
{
    // Gives null when the stream has no parent or when the parent is not a ModuleQt.
    return dynamic_cast<ModuleQt*>(parent());
}

KYR::ModuleInterface* DataStreamQt::moduleInterface() const
{
    return const_cast<KYR::ModuleInterface*>(static_cast<const KYR::ModuleInterface*>(this));
}

unsigned DataStreamQt::getNumConfiguredBuffers() const
{
    const std::shared_ptr<ConfigData>& config = getConfigData();
    if (!config) {
        // Without a configuration the stream falls back to five buffers.
        return 5;
    }
    return config->getNumImageBuffers(QString::fromStdString(KYR::DataStream::identifier()));
}

uint32_t DataStreamQt::getNumBuffers() const
{
    return getNumConfiguredBuffers();
}

uint64_t DataStreamQt::getBufferSizeBytes() const
{
    return m_bufferSizeBytes;
}

void DataStreamQt::setThreadFactory(QLV::GrabThreadFactory* factory)
{
    // The stream owns its factory. Setting the current one again must do nothing, as the delete
    // below would otherwise leave m_factory pointing at a destroyed object.
    if (factory == m_factory) {
        return;
    }
    delete m_factory;
    m_factory = factory;
}

// ------------------------------------------------------------------ open/close

void DataStreamQt::open()
{
    if (isOpen()) {
        return;
    }
    emit onOpening();
    KYR::DataStream::open();
}

void DataStreamQt::close()
{
    // The workers stop even when the stream is not open. An acquisition stop still bracketed is
    // ended next, because this thread would block on itself if it took m_releaseMutex below while
    // the bracket held it.
    stopWorkers();
    endAcquisitionStop();
    if (!isOpen()) {
        return;
    }
    emit onClosing();
    {
        // Frames still held by consumers must not hand buffers of the
        // closed stream back.
        std::unique_lock<std::shared_timed_mutex> lock(m_releaseMutex);
        // For example, a frame grabbed under generation 1 finds 2 here when its consumer lets go,
        // and scheduleFrame returns without calling the SDK.
        ++m_generation;
    }
    try {
        KYR::DataStream::close();
    } catch (...) {
        // The cleanup runs on both paths, so a failed SDK close still clears the frames' stream
        // references before the error goes on to the caller.
        cleanup();
        throw;
    }
    cleanup();
}

void DataStreamQt::cleanup()
{
    onStopGrabbing();
}

void DataStreamQt::checkIfConfigChanged()
{
    // Compares the count the configuration asks for now with the one the stream holds. Only a
    // difference costs a close and reopen.
    if (getNumConfiguredBuffers() == m_numBuffers) {
        return;
    }
    // Receivers must not take this internal reopen for a real one, so onClosing and onOpening stay
    // silent. The earlier blocking state is kept and put back on both paths, which leaves a block
    // set by the caller in force.
    const bool blocked = blockSignals(true);
    try {
        close();
        open();
    } catch (...) {
        blockSignals(blocked);
        throw;
    }
    blockSignals(blocked);
}

// ------------------------------------------------------------------ acquisition

void DataStreamQt::onStartGrabbing(bool snapImage)
{
    // Stored before the acquisition starts, since onStartAcquisition and startGrabThread read the
    // flag to set up the grab thread.
    m_snapImage.store(snapImage);
    KYR::DataStreamBase::startAcquisition();
}

void DataStreamQt::onStartAcquisition()
{
    // Comes before the test of m_grabThread: a changed buffer count closes the stream, which ends
    // the grab thread, and a new one is then started below.
    checkIfConfigChanged();
    if (m_grabThread != nullptr) {
        m_grabThread->setupLegacySnapMode(m_snapImage.load());
        return;
    }
    startGrabThread();
    startStatsThread();
}

void DataStreamQt::onStopGrabbing()
{
    clearDataStreamReferences();
    KYR::DataStreamBase::stopAcquisition();
}

void DataStreamQt::onStopAcquisition()
{
    // After a snap the workers stay alive, so the next snap only passes its mode to the existing
    // grab thread in onStartAcquisition. close() ends them in either mode.
    if (!m_snapImage.load()) {
        stopWorkers();
    }
}

void DataStreamQt::stopWorkers()
{
    stopStatsThread();
    stopGrabThread();
}

void DataStreamQt::startGrabThread()
{
    if (m_grabThread != nullptr) {
        qWarning() << "Tried to start grabbing a second time, but is already active!";
        return;
    }
    m_grabThread = m_factory->createThread();
    m_grabThread->setupLegacySnapMode(m_snapImage.load());

    bool pipeline = false;
    // Until the route is settled, getLastImageData answers from the ordinary frame queue.
    m_converting.store(false);
    {
        std::unique_lock<std::mutex> lock(m_streamMutex);
        if (PixelFormatConversionProcessor::isResponsible(m_deviceHandle, KYR::KYR_REMOTE_DEVICE_MODULE)) {
            // The processor is created at the first start that needs it and kept for later ones;
            // each start only initialises it again with the current buffer count and device.
            if (m_processor == nullptr) {
                m_processor = new PixelFormatConversionProcessor();
            }
            if (!m_processor->initProcessor(static_cast<size_t>(m_numConfiguredBuffers), m_deviceHandle,
                                            KYR::KYR_REMOTE_DEVICE_MODULE)) {
                KYR_LOG(error) << "Image preprocessing can not be initialized!";
                return;
            }
            pipeline = true;
        }
    }

    m_pipelineWired = pipeline;
    m_converting.store(pipeline);
    // The counters restart while neither the grab thread nor the converting thread runs, so no
    // frame of the new acquisition is lost from them.
    m_received.store(0);
    m_converted.store(0);
    m_notConverted.store(0);
    m_notConvertedLogged.store(false);
    if (pipeline) {
        // The grab thread only leaves each frame as the pending one; the
        // converting thread does the rest.
        connect(m_grabThread, &GrabThread::newImageData, this, &DataStreamQt::onNewRawImageReadyToProcess,
                Qt::DirectConnection);
        connect(m_processor, &PixelFormatConversionProcessor::onProcessItemFinished, this,
                &DataStreamQt::onNewProcessedImage, Qt::DirectConnection);
        m_conversion.start();
    } else if (m_sendToBuffer.load()) {
        // Handled on this object's thread (the GUI thread), in order.
        connect(m_grabThread, &GrabThread::newImageData, this, &DataStreamQt::queueRawImage, Qt::DirectConnection);
    } else {
        connect(m_grabThread, &GrabThread::newImageData, this, &DataStreamQt::onNewRawImage, Qt::DirectConnection);
        connect(m_grabThread, &GrabThread::newImageData, this, &DataStreamQt::newImageData, Qt::DirectConnection);
    }
    // Started last: the connections exist and the converting thread is ready before the first
    // frame can arrive.
    m_grabThread->start(QThread::TimeCriticalPriority);
    emit grabThreadStarted();
}

void DataStreamQt::stopGrabThread()
{
    if (m_grabThread == nullptr) {
        return;
    }
    m_grabThread->stop();
    // The thread and its event fetcher end before the connections go: a
    // frame the fetcher still delivers meanwhile reaches this stream as
    // every frame does, instead of leaving in a signal that nobody receives.
    GrabThread* thread = m_grabThread;
    m_grabThread = nullptr;
    delete thread; // waits for run() and ends the event fetcher; its connections go with it
    if (m_pipelineWired) {
        // What is still pending is converted and announced first, so the
        // last frame received is the last one shown.
        m_conversion.stop();
        // The processor outlives the grab thread, so its connection has to be cut by hand.
        // Otherwise the next start would add a second one and each result would be handled and
        // counted twice.
        disconnect(m_processor, &PixelFormatConversionProcessor::onProcessItemFinished, this,
                   &DataStreamQt::onNewProcessedImage);
    }
    m_pipelineWired = false;
    // A delivery already posted to this object's thread may still run later; it then finds an
    // empty queue and does nothing.
    dropQueuedRawImages();
}

void DataStreamQt::queueRawImage(KYR::Frame* frame)
{
    if (frame == nullptr) {
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_queuedRawMutex);
        // Only the frame that finds the queue empty posts a call. If three frames arrive before
        // delivery, the first posts and the other two are just appended, and one call handles all
        // three in order.
        post = m_queuedRawFrames.empty();
        m_queuedRawFrames.push_back(frame);
    }
    if (post) {
        QMetaObject::invokeMethod(this, &DataStreamQt::deliverQueuedRawImages, Qt::QueuedConnection);
    }
}

void DataStreamQt::deliverQueuedRawImages()
{
    std::vector<KYR::Frame*> frames;
    {
        std::lock_guard<std::mutex> lock(m_queuedRawMutex);
        // Swapping empties the shared queue in one short step, so the grab thread can go on
        // queueing while the frames are handled without the lock. A frame that arrives meanwhile
        // finds the queue empty and posts the next call.
        frames.swap(m_queuedRawFrames);
    }
    for (KYR::Frame* frame : frames) {
        onNewRawImage(frame);
    }
}

void DataStreamQt::dropQueuedRawImages()
{
    std::vector<KYR::Frame*> frames;
    {
        std::lock_guard<std::mutex> lock(m_queuedRawMutex);
        frames.swap(m_queuedRawFrames);
    }
    for (KYR::Frame* frame : frames) {
        giveBack(frame);
        delete frame;
    }
}

void DataStreamQt::startStatsThread()
{
    if (m_statsThread != nullptr) {
        return;
    }
    m_statsThread = new StatisticsThread(KYR::DataStream::nativeHandle(), this);
    connect(m_statsThread, &StatisticsThread::newAcquisitionStatistics, this,
            &DataStreamQt::newAcquisitionStatistics, Qt::DirectConnection);
    m_statsThread->start(QThread::TimeCriticalPriority);
}

void DataStreamQt::stopStatsThread()
{
    if (m_statsThread == nullptr) {
        return;
    }
    // Cut before the stop, so no statistics are forwarded while the thread winds down. Frames need
    // the opposite order in stopGrabThread because they carry buffers that must go back.
    disconnect(m_statsThread, nullptr, nullptr, nullptr);
    m_statsThread->stop();
    StatisticsThread* thread = m_statsThread;
    m_statsThread = nullptr;
    delete thread;
}

bool DataStreamQt::newImageDataFromFrameQueue() const
{
    return m_grabThread != nullptr && m_grabThread->dequeueFrame();
}

// ------------------------------------------------------------------ frames

void DataStreamQt::scheduleFrame(KYR::Frame* frame)
{
    if (frame == nullptr) {
        return;
    }
    if (dynamic_cast<DetachedRawFrame*>(frame) != nullptr) {
        return; // a copy whose buffer has already gone back
    }
    // Shared, so several threads can hand buffers back at once, while a stop or close, which locks
    // exclusively, waits for them. The lock covers both the generation test and the SDK call, so
    // no stop can slip in between.
    std::shared_lock<std::shared_timed_mutex> lock(m_releaseMutex);
    if (auto* grabbed = dynamic_cast<GrabbedFrame*>(frame)) {
        // Generation 0 skips the comparison; m_generation itself starts at 1 and only rises.
        if (grabbed->generation() != 0 && grabbed->generation() != m_generation.load()) {
            return; // its acquisition was stopped: the SDK has taken the buffer back
        }
    }
    KYR::kyrThrowOnErr(KYR::kyrReleaseImage(KYR::DataStream::nativeHandle(), frame->getNewBufferEventData()));
}

void DataStreamQt::beginAcquisitionStop()
{
    if (m_stopBracketed) {
        return;
    }
    // The lock stays held after this function returns, until endAcquisitionStop, which must run on
    // the same thread. The flag turns a repeated begin into a no-op instead of a second lock of a
    // mutex already held.
    m_releaseMutex.lock();
    m_stopBracketed = true;
}

void DataStreamQt::endAcquisitionStop()
{
    if (!m_stopBracketed) {
        return;
    }
    // Raised while the lock is still held, so a hand-back that waited through the stop sees the
    // new number as soon as it gets in and drops its stale buffer.
    ++m_generation;
    m_stopBracketed = false;
    m_releaseMutex.unlock();
}

void DataStreamQt::giveBack(KYR::Frame* frame)
{
    try {
        scheduleFrame(frame);
    } catch (const std::exception&) {
        // The SDK has logged the refusal; nothing else can be done here.
    }
}

bool DataStreamQt::takeBackMalformed(KYR::Frame* frame)
{
    const KYR::kyrImageInfo info = frame->imageInfo();
    // Number 0 is valid; only negative ones are rejected. When this function returns true the
    // frame is gone, and the caller must not touch it again.
    if (info.width != 0 && info.height != 0 && frame->number() >= 0) {
        return false;
    }
    KYR_LOG(warning) << "The image has incorrect parameters: width = " << info.width << "; height = " << info.height
                     << "; number = " << frame->number();
    giveBack(frame);
    delete frame;
    return true;
}

// Takes ownership of the frame: each path below either puts it in a container that keeps it or
// gives its buffer back and deletes it.
void DataStreamQt::onNewRawImage(KYR::Frame* frame)
{
    if (frame == nullptr) {
        KYR_LOG(warning) << "The image is empty!";
        return;
    }
    if (takeBackMalformed(frame)) {
        return;
    }

    // Asked once and remembered, so that a listener added or removed meanwhile cannot make the
    // frame be converted twice or not at all.
    const bool displayListeners = m_module.hasListeners(KYR_EVT_NEWDISPLAYIMAGE);
    bool displayConverted = false;
    if (displayListeners) {
        displayConverted = convertDisplayImage(frame);
    }

    if (isDisplaySupported(frame)) {
        if (m_snapImage.load()) {
            // The buffer goes back at once: the queue keeps a copy of its own.
            KYR::Frame* copy = nullptr;
            try {
                copy = frame->copy();
            } catch (const std::exception&) {
                // With no memory for a copy nothing is queued, but the buffer still goes back and
                // the listeners are still called.
                copy = nullptr;
            }
            if (copy != nullptr) {
                pushFrame(std::make_shared<SnapImageContainer>(copy));
            }
            giveBack(frame);
            delete frame;
        } else {
            pushFrame(std::make_shared<AutoFreeImageData>(this, frame));
        }
    } else {
        // The views cannot draw this format: they get the 32-bit RGB image of
        // this very frame (converted here when nobody asked for display
        // images), or an empty image when the conversion failed.
        if (!displayListeners) {
            displayConverted = convertDisplayImage(frame);
        }
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            // A deep copy, since the display slot is written again two conversions later while the
            // queued image may still be in use.
            const QImage image = displayConverted ? m_displayImages[m_displayIndex].copy() : QImage();
            m_frames.push_back(std::make_shared<QImageContainer>(image, frame));
        }
        giveBack(frame);
        delete frame;
    }
    // Called with the stream mutex released, because listeners may call getLastImageData or
    // queuedFrameCount, which lock it themselves.
    callListeners();
}

void DataStreamQt::onNewRawImageReadyToProcess(KYR::Frame* frame)
{
    if (frame == nullptr) {
        KYR_LOG(warning) << "The raw image is empty!";
        return;
    }
    if (takeBackMalformed(frame)) {
        return; // no frame for the listeners either
    }
    // Counted before the hand-over, as the converting thread may finish the frame at once and the
    // converted count should not run ahead of the received one.
    m_received.fetch_add(1, std::memory_order_relaxed);
    m_conversion.offer(frame);
}

// The handlers run on different threads: convert and announce on the converting thread, replaced
// on the grab thread, and release on either of them or on the thread that calls stop(). They
// capture this object, which owns the converting thread and so outlives it.
QLV::ConvertingThread::Handlers DataStreamQt::conversionHandlers()
{
    QLV::ConvertingThread::Handlers handlers;
    handlers.release = [this](KYR::Frame* frame) {
        giveBack(frame);
        delete frame;
    };
    handlers.convert = [this](KYR::Frame* frame) { convertRawImage(frame); };
    // If three frames came in during one conversion, the next round converts the newest, the other
    // two count as replaced, and the listeners are called three times.
    handlers.announce = [this](uint64_t frames) {
        for (uint64_t i = 0; i < frames; ++i) {
            callListeners();
        }
    };
    // A newer frame came before the conversion took the pending one.
    handlers.replaced = [this](uint64_t frames) { countNotConverted(frames); };
    return handlers;
}

void DataStreamQt::convertRawImage(KYR::Frame* frame)
{
    try {
        m_processor->processItemSync(frame);
    } catch (const std::exception& e) {
        // The kit refused the frame: nothing new to show.
        if (!m_notConvertedLogged.load()) {
            KYR_LOG(error) << e.what();
        }
        countNotConverted(1);
    }
}

void DataStreamQt::countNotConverted(uint64_t frames)
{
    m_notConverted.fetch_add(frames, std::memory_order_relaxed);
    // The exchange sets the flag and returns its old value in one step, so only one message
    // appears even when the grab thread and the converting thread count at the same moment.
    if (!m_notConvertedLogged.exchange(true)) {
        KYR_LOG(warning) << "Stream " << m_displayName.toStdString()
                         << ": frames are left unconverted (a newer frame came before the conversion was free, every "
                            "conversion buffer was held, or the conversion failed); they are counted, and this is "
                            "said once per acquisition.";
    }
}

DataStreamQt::ConversionCounts DataStreamQt::conversionCounts() const
{
    // The three counters are read one after the other while frames may be moving, so they need not
    // add up: a pending frame or one being converted is in received only.
    ConversionCounts counts;
    counts.received = m_received.load();
    counts.converted = m_converted.load();
    counts.notConverted = m_notConverted.load();
    return counts;
}

void DataStreamQt::onNewProcessedImage(KYR::Frame* frame)
{
    if (frame == nullptr) {
        // Every conversion slot is held by consumers, or the processor
        // refused the frame (and said why).
        countNotConverted(1);
        return;
    }
    m_converted.fetch_add(1, std::memory_order_relaxed);
    createDisplayImage(frame);
}

bool DataStreamQt::convertDisplayImage(KYR::Frame* frame)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    // Flips between 0 and 1 before converting, so the previous image is left intact. If the
    // conversion fails the index stays flipped, but m_lastDisplayImage keeps the last good
    // picture.
    m_displayIndex = static_cast<uint8_t>(m_displayIndex ^ 1u);
    try {
        QLV::ImageConvert::convertToQImage(m_displayImages[m_displayIndex], *frame);
        m_lastDisplayImage = QPixmap::fromImage(m_displayImages[m_displayIndex]);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void DataStreamQt::createDisplayImage(KYR::Frame* image)
{
    // Without display listeners the conversion to a QImage is skipped for each processed frame.
    if (image == nullptr || !m_module.hasListeners(KYR_EVT_NEWDISPLAYIMAGE)) {
        return;
    }
    convertDisplayImage(image);
}

BaseImageContainerPtr DataStreamQt::getLastImageData()
{
    // The flag keeps its value after grabbing stops, so the last converted frame can still be
    // fetched until the next start chooses again.
    if (m_converting.load()) {
        return getLastProcessedImageData();
    }
    return KYR::DataStreamBase::getLastImageData();
}

std::shared_ptr<KYR::Frame> DataStreamQt::getLastProcessedImageData()
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_processor == nullptr) {
        return nullptr;
    }
    return m_processor->getOutputFrame();
}

QPixmap DataStreamQt::getLastDisplayImage()
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_lastDisplayImage;
}

bool DataStreamQt::isInputPipelineInUse() const
{
    // Chosen at each grab start from the camera's pixel format; read here
    // for every frame, so the feature is not read again.
    return m_processor != nullptr && m_converting.load();
}

void DataStreamQt::setSupportedDisplayFormats(const std::vector<KYR::kyrPixelFormat>& formats)
{
    m_supportedDisplayFormats = formats;
}

bool DataStreamQt::isDisplaySupported(KYR::Frame* frame) const
{
    if (frame == nullptr) {
        return false;
    }
    const KYR::kyrPixelFormat format = frame->imageInfo().pixelFormat;
    // With an empty list no format counts as supported, and onNewRawImage then queues RGB images
    // for all frames.
    for (KYR::kyrPixelFormat supported : m_supportedDisplayFormats) {
        if (supported == format) {
            return true;
        }
    }
    return false;
}

void DataStreamQt::sendImageDataToBufferEnabled(bool enabled)
{
    // Takes effect at the next grab start, where the connections are chosen; a running grab thread
    // keeps its route.
    m_sendToBuffer.store(enabled);
}

bool DataStreamQt::isSendImageDataToBufferEnabled() const
{
    return m_sendToBuffer.load();
}

void DataStreamQt::clearDataStreamReferences()
{
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        waiting = !m_frames.empty();
    }
    // When frames are queued the calling thread sleeps for one second, once, to give consumers
    // time to finish. The mutex is free during the sleep, so they can still reach the queue.
    if (waiting) {
        QThread::sleep(1);
        qDebug() << "Waiting for " << 1 << " seconds";
    }
    std::lock_guard<std::mutex> lock(m_streamMutex);
    // The containers stay in the queue and only lose their link to the stream. The list is read
    // afresh here, as it may have changed during the sleep.
    for (const BaseImageContainerPtr& frame : m_frames) {
        if (frame) {
            frame->clearDataStream();
        }
    }
}

void DataStreamQt::callListeners()
{
    if (m_module.hasListeners(KYR_EVT_NEWDISPLAYIMAGE)) {
        m_module.callListeners(KYR_EVT_NEWDISPLAYIMAGE, moduleInterface());
    }
    m_module.callListeners(KYR::KYR_EVT_NEWIMAGEDATA, moduleInterface());
}

size_t DataStreamQt::queuedFrameCount()
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_frames.size();
}
