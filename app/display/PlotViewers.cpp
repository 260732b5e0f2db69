#include "display/PlotViewers.h"

#include "display/CentralDisplay.h"
#include "views/MousePositionWidget.h"

// The plot viewers are a part of the program of their own; without them the
// plot view types make no viewer.
#if __has_include("plots/HorizontalLinePlot.h") && __has_include("plots/VerticalLinePlot.h") && \
    __has_include("plots/HistogramPlot.h")
#define QLV_HAS_PLOT_VIEWERS 1
#include "plots/HistogramPlot.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/Plot.h"
#include "plots/VerticalLinePlot.h"
#endif

namespace DisplayPlots {

#ifdef QLV_HAS_PLOT_VIEWERS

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

#else

CentralViewer* create(int, const std::shared_ptr<ConfigData>&)
{
    return nullptr;
}

QVector<QMetaObject::Connection> connect(int, CentralViewer*, MousePositionWidget*, CentralDisplay*)
{
    return {};
}

bool resetPlotWindow(CentralViewer*)
{
    return false;
}

#endif

bool available()
{
#ifdef QLV_HAS_PLOT_VIEWERS
    return true;
#else
    return false;
#endif
}

} // namespace DisplayPlots
