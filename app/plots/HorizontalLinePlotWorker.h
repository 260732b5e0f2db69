// The worker of the horizontal line profile: the mean of every image column
// per channel, over the plot's region of interest when one is selected.
#pragma once

#include "plots/PlotWorker.h"

#include <QMap>
#include <QVector>

class HorizontalLinePlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit HorizontalLinePlotWorker(Plot* plot);
    ~HorizontalLinePlotWorker() override;

    void fillDataFromImage(const QImage& image) override;

protected:
    void run() override;

private:
    QMap<int, QVector<double>> channelMap;
    QVector<double> positions;
};
