#include "plots/VerticalLinePlotWorker.h"

#include "plots/Plot.h"
#include "plots/PlotComputation.h"

VerticalLinePlotWorker::VerticalLinePlotWorker(Plot* plot) : PlotWorker(plot) {}

VerticalLinePlotWorker::~VerticalLinePlotWorker()
{
    // The pass uses the series below: it must have ended before they go.
    abort();
    wait();
}

void VerticalLinePlotWorker::fillDataFromImage(const QImage& image)
{
    const KYR::kyrImageInfo info = currentImageInfo();
    PlotComputation::lineProfile(image, info.channels, info.pixelFormat, false, positions, channelMap);
}

void VerticalLinePlotWorker::run()
{
    while (!abortRequested.load()) {
        const QImage source = convertFrameToImage();
        if (source.isNull()) {
            return;
        }
        const QImage work = selectWorkImage(source);
        const KYR::kyrImageInfo info = currentImageInfo();
        PlotComputation::prepareLineSeries(false ? work.width() : work.height(), info.channels, positions, channelMap);
        fillDataFromImage(work);
        const Plot::Statistics statistics = ownerPlot->createPlotStatistics(channelMap);
        ownerPlot->setDefaultImage(source);
        ownerPlot->setGraphData(positions, channelMap);
        ownerPlot->setStatistics(statistics);
        waitForWork();
    }
}
