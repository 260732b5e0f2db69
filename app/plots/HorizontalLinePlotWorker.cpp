#include "plots/HorizontalLinePlotWorker.h"

#include "plots/Plot.h"
#include "plots/PlotComputation.h"

HorizontalLinePlotWorker::HorizontalLinePlotWorker(Plot* plot) : PlotWorker(plot) {}

HorizontalLinePlotWorker::~HorizontalLinePlotWorker()
{
    // The pass uses the series below: it must have ended before they go.
    abort();
    wait();
}

void HorizontalLinePlotWorker::fillDataFromImage(const QImage& image)
{
    const KYR::kyrImageInfo info = currentImageInfo();
    PlotComputation::lineProfile(image, info.channels, info.pixelFormat, true, positions, channelMap);
}

void HorizontalLinePlotWorker::run()
{
    while (!abortRequested.load()) {
        const QImage source = convertFrameToImage();
        if (source.isNull()) {
            return;
        }
        const QImage work = selectWorkImage(source);
        const KYR::kyrImageInfo info = currentImageInfo();
        PlotComputation::prepareLineSeries(true ? work.width() : work.height(), info.channels, positions, channelMap);
        fillDataFromImage(work);
        const Plot::Statistics statistics = ownerPlot->createPlotStatistics(channelMap);
        ownerPlot->setDefaultImage(source);
        ownerPlot->setGraphData(positions, channelMap);
        ownerPlot->setStatistics(statistics);
        waitForWork();
    }
}
