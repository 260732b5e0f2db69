/*
 * Supplies the hand-over and sleep steps from which concrete workers build their pass. Callers
 * store a frame or image and then call render(); the thread side converts, cuts and waits.
 * workerMutex guards the pending frame, the source image and its description, while the abort flag
 * is atomic and can be polled without the lock.
 */
#include "plots/PlotWorker.h"

#include "plots/Plot.h"
#include "views/ROIWindow.h"

#include "device/ImageConvert.h"

#include <QMutexLocker>

PlotWorker::PlotWorker(Plot* plot) : QThread(nullptr), ownerPlot(plot) {}

PlotWorker::~PlotWorker()
{
    abort();
    wait();
}

int PlotWorker::getYPlotLength() const
{
    return 0;
}

void PlotWorker::fillDataFromImage(const QImage&) {}

void PlotWorker::setImageData(std::shared_ptr<KYR::Frame> frame)
{
    QMutexLocker lock(&workerMutex);
    pendingFrame = frame;
}

void PlotWorker::setImageData(const QImage& image)
{
    QMutexLocker lock(&workerMutex);
    sourceImage = image;
}

void PlotWorker::render()
{
    QMutexLocker lock(&workerMutex);
    if (isRunning()) {
        wakeCondition.wakeOne();
    } else {
        start(QThread::NormalPriority);
    }
}

void PlotWorker::abort()
{
    // The flag is set before the lock is taken: waitForWork() tests it under the same mutex, so it
    // either sees the flag or is already waiting when the wake arrives.
    abortRequested.store(true);
    QMutexLocker lock(&workerMutex);
    wakeCondition.wakeOne();
}

int PlotWorker::dataRangeForPixelFormat(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 0x01100003: // Mono10
    case 0x02300018: // RGB10
    case 0x0240005F: // RGBa10
        return 1024;
    case 0x01100005: // Mono12
    case 0x01100007: // Mono16: shown with the range of Mono12
    case 0x0230001A: // RGB12
    case 0x02400061: // RGBa12
        return 4096;
    default: return 256;
    }
}

bool PlotWorker::usesSixteenBitSamples(uint32_t pixelFormat)
{
    // Bits 16 to 23 hold the pixel size: 0x0230001A gives 0x30 = 48, so 16-bit samples; 0x02200016
    // gives 32, so 8-bit.
    const uint32_t bitsPerPixel = (pixelFormat >> 16) & 0xFFu;
    return bitsPerPixel == 16 || bitsPerPixel == 48 || bitsPerPixel == 64;
}

int PlotWorker::getDataRangeAccordingToBitsPerChannel() const
{
    QMutexLocker lock(&workerMutex);
    return dataRangeForPixelFormat(sourceImageInfo.pixelFormat);
}

KYR::kyrImageInfo PlotWorker::currentImageInfo() const
{
    QMutexLocker lock(&workerMutex);
    return sourceImageInfo;
}

QImage PlotWorker::convertFrameToImage()
{
    QMutexLocker lock(&workerMutex);
    // The shared pointer keeps the frame alive during the conversion; when the frame has already
    // gone, the previous image is returned.
    if (std::shared_ptr<KYR::Frame> frame = pendingFrame.lock()) {
        sourceImageInfo = frame->imageInfo();
        sourceImage = QLV::ImageConvert::convertToQImage(frame);
    }
    return sourceImage;
}

QImage PlotWorker::selectWorkImage(const QImage& source) const
{
    const QRect selection = ownerPlot->getROIWindow()->selectionSnapshot();
    // QRect edges are inclusive, so left == right is a selection one pixel wide, while a default
    // QRect has right = left - 1 and selects the whole image.
    if (selection.left() <= selection.right() && selection.top() <= selection.bottom()) {
        return source.copy(selection);
    }
    return source;
}

void PlotWorker::waitForWork()
{
    QMutexLocker lock(&workerMutex);
    if (!abortRequested.load()) {
        wakeCondition.wait(&workerMutex);
    }
}
