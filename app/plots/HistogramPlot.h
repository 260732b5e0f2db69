// The histogram viewer ("Histogram Plot"): how often each intensity value
// occurs in the newest image, as one set of bars per channel (red, green,
// blue, alpha and the total over them), with per-channel statistics.
#pragma once

#include "plots/Plot.h"

#include <unordered_map>

class HistogramPlot : public Plot {
public:
    HistogramPlot(const std::shared_ptr<ConfigData>& config, QWidget* parent);
    ~HistogramPlot() override;

    void createPlotWorker() override;
    void setBarData(const QVector<double>& xValues, const QMap<int, QVector<double>>& histograms) override;
    void setupBars() override;
    void setupGraphs() override;
    void updatePlotColors() override;
    void loadOptions() override;
    Statistics createPlotStatistics(const QMap<int, QVector<double>>& histograms) const override;
    int exportToCSV(const QString& fileName) override;
    int getDataRangeX() const override;
    int getDataRangeY() const override;
    bool isAlphaChannelAvailable() const override;
    bool isTotalChannelAvailable() const override;
    void setupPlotViewLabels() const override;

    void setupLegend() const;

private:
    std::unordered_map<int, GraphParams> barParams;
    // Of the bars handed over last (under plotMutex): their number per
    // channel, whether they count colours, and the largest count, which the
    // y range holds.
    int shownBins = 0;
    bool shownColour = false;
    int shownLargest = 0;
};
