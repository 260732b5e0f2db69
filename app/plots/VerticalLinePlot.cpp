/*
 * Pairs the common plot with the worker for row means.
 */
#include "plots/VerticalLinePlot.h"

#include "plots/VerticalLinePlotWorker.h"

VerticalLinePlot::VerticalLinePlot(const std::shared_ptr<ConfigData>& config, QWidget* parent) : Plot(config, parent)
{
    setTitle(QStringLiteral("Vertical Line Plot"));
    setupGraphs();
    setupPlotViewLabels();
    createPlotWorker();
}

VerticalLinePlot::~VerticalLinePlot()
{
    // Stops the worker while this object is still a complete VerticalLinePlot.
    stopPlotWorker();
}

void VerticalLinePlot::createPlotWorker()
{
    replacePlotWorker(new VerticalLinePlotWorker(this));
}
