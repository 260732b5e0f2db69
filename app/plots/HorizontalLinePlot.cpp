/*
 * Supplies the worker that averages columns; curves, ranges, statistics and export come from Plot.
 */
#include "plots/HorizontalLinePlot.h"

#include "plots/HorizontalLinePlotWorker.h"

HorizontalLinePlot::HorizontalLinePlot(const std::shared_ptr<ConfigData>& config, QWidget* parent) : Plot(config, parent)
{
    setTitle(QStringLiteral("Horizontal Line Plot"));
    setupGraphs();
    setupPlotViewLabels();
    createPlotWorker();
}

HorizontalLinePlot::~HorizontalLinePlot()
{
    // Ends the running pass before the object is taken apart; Plot deletes the worker.
    stopPlotWorker();
}

void HorizontalLinePlot::createPlotWorker()
{
    replacePlotWorker(new HorizontalLinePlotWorker(this));
}
