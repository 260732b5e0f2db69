// The worker thread of a plot viewer. The plot hands it the newest frame
// (held weakly, so the worker never keeps a camera buffer alive) or an image,
// and asks for a pass with render(). A pass converts the frame into a QImage,
// cuts out the plot's region of interest, lets the concrete worker evaluate
// it and hands the results to the plot by direct calls; then the thread
// sleeps until the next render() or abort(). There is no queue: a pass takes
// whatever is pending when it starts.
//
// Lock order: the plot's mutex before workerMutex, never the reverse; the
// worker never calls into the plot while it holds workerMutex.
#pragma once

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class Plot;

class PlotWorker : public QThread {
    Q_OBJECT

public:
    explicit PlotWorker(Plot* plot);
    ~PlotWorker() override;

    // The largest y value of the last pass (the histogram's largest bin).
    virtual int getYPlotLength() const;
    // Evaluates one image into the worker's series.
    virtual void fillDataFromImage(const QImage& image);

    // Replaces the pending frame (weakly held); does not wake the thread.
    void setImageData(std::shared_ptr<KYR::Frame> frame);
    // Replaces the source image; a pending frame that still exists wins.
    void setImageData(const QImage& image);
    // Wakes the waiting thread, or starts it when it is not running.
    void render();
    // Ends the thread at its next check; final for this worker.
    void abort();

    // Distinct sample values of one channel for the last converted frame's
    // pixel format (256 before any frame).
    int getDataRangeAccordingToBitsPerChannel() const;
    static int dataRangeForPixelFormat(uint32_t pixelFormat);

    // Sample depth of the pixel format: true when its pixels are read with
    // 16-bit components (16, 48 or 64 bits per pixel).
    static bool usesSixteenBitSamples(uint32_t pixelFormat);

    bool isAbortRequested() const { return abortRequested.load(); }

protected:
    // Converts the pending frame, when it still exists, into sourceImage and
    // returns a copy of sourceImage.
    QImage convertFrameToImage();
    // The source image cut to the plot's region of interest (the whole image
    // while no valid region is selected).
    QImage selectWorkImage(const QImage& source) const;
    // The image description of the last converted frame.
    KYR::kyrImageInfo currentImageInfo() const;
    // Sleeps until render() or abort(); returns at once after an abort.
    void waitForWork();

    std::atomic<bool> abortRequested{false};
    mutable QMutex workerMutex;
    QWaitCondition wakeCondition;
    Plot* ownerPlot;

private:
    std::weak_ptr<KYR::Frame> pendingFrame;
    QImage sourceImage;
    KYR::kyrImageInfo sourceImageInfo{0, 0, 0, 0, 0};
};
