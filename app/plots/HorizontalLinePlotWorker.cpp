/*
 * Selects columns by passing true to the common line worker.
 */
#include "plots/HorizontalLinePlotWorker.h"

HorizontalLinePlotWorker::HorizontalLinePlotWorker(Plot* plot) : LinePlotWorker(plot, true) {}
