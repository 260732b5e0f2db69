/*
 * Maps view types to the concrete plot classes and afterwards works on the viewer through its base
 * Plot. The caller passes connect the viewer together with the view type it was made for, and gets
 * the connections back so that it can undo them later. A mismatch or a null argument gives an
 * empty list.
 */
#include "display/PlotViewers.h"

#include "display/CentralDisplay.h"
#include "views/MousePositionWidget.h"

#include "plots/HistogramPlot.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/Plot.h"
#include "plots/VerticalLinePlot.h"

namespace DisplayPlots {

CentralViewer* create(int viewType, const std::shared_ptr<ConfigData>& config)
{
    switch (viewType) {
    case VIEW_TYPE_HORIZONTAL_LINE_PLOT:
        return new HorizontalLinePlot(config, nullptr);
    case VIEW_TYPE_VERTICAL_LINE_PLOT:
        return new VerticalLinePlot(config, nullptr);
    case VIEW_TYPE_HISTOGRAM:
        return new HistogramPlot(config, nullptr);
    default:
        return nullptr;
    }
}

QVector<QMetaObject::Connection> connect(int viewType, CentralViewer* viewer, MousePositionWidget* readout,
                                         CentralDisplay* display)
{
    QVector<QMetaObject::Connection> connections;
    // View type and class must agree: a HistogramPlot passed with a line plot type fails both
    // tests and stays unconnected. A null viewer ends the same way, since dynamic_cast of null
    // gives null.
    const bool linePlot = (viewType == VIEW_TYPE_HORIZONTAL_LINE_PLOT && dynamic_cast<HorizontalLinePlot*>(viewer)) ||
        (viewType == VIEW_TYPE_VERTICAL_LINE_PLOT && dynamic_cast<VerticalLinePlot*>(viewer));
    const bool histogram = viewType == VIEW_TYPE_HISTOGRAM && dynamic_cast<HistogramPlot*>(viewer);
    auto* plot = dynamic_cast<Plot*>(viewer);
    if (plot == nullptr || readout == nullptr || display == nullptr || (!linePlot && !histogram)) {
        return connections;
    }
    if (linePlot) {
        connections << QObject::connect(readout, &MousePositionWidget::mouseMove, plot, &Plot::onMouseMove);
    }
    connections << QObject::connect(readout, &MousePositionWidget::mouseWheel, plot, &Plot::onMouseWheel);
    // Queued, so the plot reacts only after the display has returned from its own resize handling.
    connections << QObject::connect(display, &CentralDisplay::resized, plot, &Plot::onResize, Qt::QueuedConnection);
    return connections;
}

bool resetPlotWindow(CentralViewer* viewer)
{
    auto* plot = dynamic_cast<Plot*>(viewer);
    if (plot == nullptr) {
        return false;
    }
    plot->resetPlotWindow();
    return true;
}


} // namespace DisplayPlots
