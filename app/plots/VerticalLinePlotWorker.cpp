/*
 * Picks the row-wise profile by handing false to LinePlotWorker.
 */
#include "plots/VerticalLinePlotWorker.h"

VerticalLinePlotWorker::VerticalLinePlotWorker(Plot* plot) : LinePlotWorker(plot, false) {}
