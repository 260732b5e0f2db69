// The worker of the histogram viewer: counts the sample values of the
// newest image per channel (red, green, blue, alpha and their total), over
// the plot's region of interest when one is selected. Large images are
// sampled at every s-th pixel of every s-th row, each sample counting s.
#pragma once

#include "plots/PlotWorker.h"

#include <QMap>
#include <QVector>

class HistogramPlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit HistogramPlotWorker(Plot* plot);
    ~HistogramPlotWorker() override;

    // The largest bin count of the last pass.
    int getYPlotLength() const override;
    void fillDataFromImage(const QImage& image) override;

protected:
    void run() override;

private:
    QMap<int, QVector<double>> histograms;
    QVector<double> xValues;
    int yPlotLength = 0; // guarded by workerMutex
};
