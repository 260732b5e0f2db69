// The worker of the horizontal line profile: the mean of every image column
// per channel, over the plot's region of interest when one is selected.
#pragma once

#include "plots/LinePlotWorker.h"

class HorizontalLinePlotWorker : public LinePlotWorker {
    Q_OBJECT

public:
    explicit HorizontalLinePlotWorker(Plot* plot);
};
