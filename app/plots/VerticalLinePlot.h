// The vertical line-profile viewer ("Vertical Line Plot"): one curve per colour
// channel, the mean of every image row of the newest image.
#pragma once

#include "plots/Plot.h"

class VerticalLinePlot : public Plot {
    Q_OBJECT

public:
    VerticalLinePlot(const std::shared_ptr<ConfigData>& config, QWidget* parent);
    ~VerticalLinePlot() override;

    void createPlotWorker() override;
};
