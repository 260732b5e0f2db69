// The panel's side of the plot viewers (horizontal and vertical line plot,
// histogram): making one for a view type, wiring the pixel read-out's mouse
// events and the panel's resize to it, and resetting a line plot.
#pragma once

#include <QMetaObject>
#include <QVector>

#include <memory>

class CentralDisplay;
class CentralViewer;
class ConfigData;
class MousePositionWidget;

namespace DisplayPlots {

// A new plot viewer for view type 3, 4 or 5; null for other types.
CentralViewer* create(int viewType, const std::shared_ptr<ConfigData>& config);

// Line plots take mouse moves and wheel turns of the read-out, histograms
// the wheel only; both follow the panel's resize (queued). Nothing for a
// viewer that is not the plot of `viewType`.
QVector<QMetaObject::Connection> connect(int viewType, CentralViewer* viewer, MousePositionWidget* readout,
                                         CentralDisplay* display);

// Clears the ROI selection of a plot viewer and redraws it; false for other
// viewers.
bool resetPlotWindow(CentralViewer* viewer);

} // namespace DisplayPlots
