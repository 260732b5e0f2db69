// The horizontal line-profile viewer ("Horizontal Line Plot"): one curve per colour
// channel, the mean of every image column of the newest image.
#pragma once

#include "plots/Plot.h"

class HorizontalLinePlot : public Plot {
    Q_OBJECT

public:
    HorizontalLinePlot(const std::shared_ptr<ConfigData>& config, QWidget* parent);
    ~HorizontalLinePlot() override;

    void createPlotWorker() override;
};
