/*
 * Runs the histogram passes on a thread of its own: take the frame, cut it to the region, count,
 * then hand image, bars and statistics to the plot. The series belong to that thread, and only the
 * largest count is shared, under workerMutex.
 */
#include "plots/HistogramPlotWorker.h"

#include "plots/Plot.h"
#include "plots/PlotComputation.h"

#include <QMutexLocker>

HistogramPlotWorker::HistogramPlotWorker(Plot* plot) : PlotWorker(plot) {}

HistogramPlotWorker::~HistogramPlotWorker()
{
    // The pass uses the series below: it must have ended before they go.
    abort();
    wait();
}

int HistogramPlotWorker::getYPlotLength() const
{
    QMutexLocker lock(&workerMutex);
    return yPlotLength;
}

void HistogramPlotWorker::fillDataFromImage(const QImage& image)
{
    const KYR::kyrImageInfo info = currentImageInfo();
    const int largest = PlotComputation::countHistogram(image, info.channels, info.pixelFormat, histograms);
    // Locked after the counting, so getYPlotLength never waits for a whole pass.
    QMutexLocker lock(&workerMutex);
    yPlotLength = largest;
}

void HistogramPlotWorker::run()
{
    while (!abortRequested.load()) {
        const QImage source = convertFrameToImage();
        if (source.isNull()) {
            return;
        }
        const QImage work = selectWorkImage(source);
        const int range = getDataRangeAccordingToBitsPerChannel();
        // Has to precede the counting, which adds to the series laid out here.
        PlotComputation::prepareHistogram(range, currentImageInfo().channels, xValues, histograms);
        fillDataFromImage(work);
        const Plot::Statistics statistics = ownerPlot->createPlotStatistics(histograms);
        // The plot keeps the whole image, not the region that was counted.
        ownerPlot->setDefaultImage(source);
        ownerPlot->setBarData(xValues, histograms);
        ownerPlot->setStatistics(statistics);
        waitForWork();
    }
}
