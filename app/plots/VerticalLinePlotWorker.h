// The worker of the vertical line profile: the mean of every image row
// per channel, over the plot's region of interest when one is selected.
#pragma once

#include "plots/PlotWorker.h"

#include <QMap>
#include <QVector>

class VerticalLinePlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit VerticalLinePlotWorker(Plot* plot);
    ~VerticalLinePlotWorker() override;

    void fillDataFromImage(const QImage& image) override;

protected:
    void run() override;

private:
    QMap<int, QVector<double>> channelMap;
    QVector<double> positions;
};
