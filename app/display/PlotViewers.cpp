#include "display/PlotViewers.h"

#include "display/CentralDisplay.h"
#include "views/MousePositionWidget.h"

namespace DisplayPlots {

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

} // namespace DisplayPlots
