/*
 * Runs the line-profile passes on a thread of its own and hands each result to the plot. The flag
 * given at construction selects columns or rows; the rest of the pass is the same for both.
 */
#include "plots/LinePlotWorker.h"

#include "plots/Plot.h"
#include "plots/PlotComputation.h"

LinePlotWorker::LinePlotWorker(Plot* plot, bool horizontal) : PlotWorker(plot), horizontal(horizontal) {}

LinePlotWorker::~LinePlotWorker()
{
    // The pass uses the series below: it must have ended before they go.
    abort();
    wait();
}

void LinePlotWorker::fillDataFromImage(const QImage& image)
{
    const KYR::kyrImageInfo info = currentImageInfo();
    PlotComputation::lineProfile(image, info.channels, info.pixelFormat, horizontal, positions, channelMap);
}

void LinePlotWorker::run()
{
    while (!abortRequested.load()) {
        const QImage source = convertFrameToImage();
        // An empty image ends the thread's loop, not just this pass.
        if (source.isNull()) {
            return;
        }
        const QImage work = selectWorkImage(source);
        const KYR::kyrImageInfo info = currentImageInfo();
        // One point per column or row of the region: a region 200 wide and 50 high gives 200
        // points horizontally and 50 vertically.
        PlotComputation::prepareLineSeries(horizontal ? work.width() : work.height(), info.channels, positions,
                                           channelMap);
        fillDataFromImage(work);
        const Plot::Statistics statistics = ownerPlot->createPlotStatistics(channelMap);
        // The whole image goes to the plot, not the region.
        ownerPlot->setDefaultImage(source);
        ownerPlot->setGraphData(positions, channelMap);
        ownerPlot->setStatistics(statistics);
        waitForWork();
    }
}
