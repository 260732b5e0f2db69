// The worker of the vertical line profile: the mean of every image row
// per channel, over the plot's region of interest when one is selected.
#pragma once

#include "plots/LinePlotWorker.h"

class VerticalLinePlotWorker : public LinePlotWorker {
    Q_OBJECT

public:
    explicit VerticalLinePlotWorker(Plot* plot);
};
