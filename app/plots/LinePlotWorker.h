// The common worker of the line profiles: the mean of every image column
// (horizontal) or row (vertical) per channel, over the plot's region of
// interest when one is selected.
#pragma once

#include "plots/PlotWorker.h"

#include <QMap>
#include <QVector>

class LinePlotWorker : public PlotWorker {
    Q_OBJECT

public:
    ~LinePlotWorker() override;

    void fillDataFromImage(const QImage& image) override;

protected:
    LinePlotWorker(Plot* plot, bool horizontal);
    void run() override;

private:
    const bool horizontal;
    QMap<int, QVector<double>> channelMap;
    QVector<double> positions;
};
