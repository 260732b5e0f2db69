/*
 * Shows per-channel counts as QCustomPlot bars in place of the base class's line graphs. The
 * constructor makes the bars before the worker, whose thread then calls createPlotStatistics and
 * setBarData on this object. The GUI thread picks the result up in Plot::updatePlot, which comes
 * back here for options, colours and axis ranges. Both threads meet at plotMutex, which guards the
 * bars and the values noted about them, while atomic flags announce new data and a restart of the
 * view.
 */
#include "plots/HistogramPlot.h"

#include "plots/HistogramPlotWorker.h"
#include "plots/PlotOptions.h"
#include "ui_Plot.h"
#include "views/ROIWindow.h"

#include "core/Log.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// Order in which the bars are made and coloured.
const Plot::EChannel kBarOrder[] = {Plot::TOTAL, Plot::ALPHA, Plot::RED, Plot::GREEN, Plot::BLUE};

} // namespace

// The bars have to exist before the worker does, since its passes fill them. createPlotWorker is
// called here and not in the base constructor because a virtual call there would not reach this
// class.
HistogramPlot::HistogramPlot(const std::shared_ptr<ConfigData>& config, QWidget* parent) : Plot(config, parent)
{
    setTitle(QStringLiteral("Histogram Plot"));
    setupBars();
    setupPlotViewLabels();
    setupLegend();
    createPlotWorker();
    plotOptions->setOptionEnabled(PlotOptions::TOTAL_OPTION);
    // These fields show the position under the mouse for the line plots; the histogram keeps them
    // hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->l_x, ui->l_xValue, ui->xLine, ui->l_y, ui->l_yValue, ui->yLine}) {
        w->hide();
    }
}

// The worker calls virtual methods of this class, so its pass must end while this part of the
// object still exists. The worker itself is deleted later by the base destructor.
HistogramPlot::~HistogramPlot()
{
    stopPlotWorker();
}

void HistogramPlot::createPlotWorker()
{
    replacePlotWorker(new HistogramPlotWorker(this));
}

void HistogramPlot::setupPlotViewLabels() const
{
    plotView->xAxis->setLabel(tr("intensity value"));
    plotView->yAxis->setLabel(tr("count"));
}

void HistogramPlot::setupLegend() const
{
    plotView->legend->setVisible(true);
    // Index 0 is the legend, the first element QCustomPlot puts into the inset layout of its axis
    // rectangle.
    plotView->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    QFont font;
    font.setPointSize(8);
    plotView->legend->setFont(font);
}

// Left empty on purpose of the override: the base version would add line graphs next to the bars.
void HistogramPlot::setupGraphs() {}

// Bars are made in the order of kBarOrder, which is also the order of the legend entries and of
// painting, so the colour bars lie over the total. Their colours are partly transparent (155 of
// 255), which keeps overlapped bars visible.
void HistogramPlot::setupBars()
{
    QMutexLocker lock(&plotMutex);
    barParams.clear();
    barParams[TOTAL] = {QColor(255, 102, 0, 155), QStringLiteral("total")};
    barParams[RED] = {QColor(255, 51, 0, 155), QStringLiteral("red")};
    barParams[GREEN] = {QColor(0, 255, 51, 155), QStringLiteral("green")};
    barParams[BLUE] = {QColor(0, 51, 255, 155), QStringLiteral("blue")};
    barParams[ALPHA] = {QColor(168, 168, 168, 155), QStringLiteral("alpha")};
    for (EChannel channel : kBarOrder) {
        auto* bar = new QCPBars(plotView->xAxis, plotView->yAxis);
        bars[channel] = bar;
        bar->setName(barParams[channel].barName);
        bar->setAntialiased(false);
        bar->setAntialiasedFill(false);
        bar->setStackingGap(1.0);
        // The width is in axis units, so a bar covers one step of intensity at any zoom.
        bar->setWidth(1.0);
        bar->setPen(QPen(Qt::NoPen));
    }
    // loadOptions puts the entry back once the alpha option becomes available.
    bars[ALPHA]->removeFromLegend();
    updatePlotColors();
}

// Takes no lock itself: setupBars and Plot::customizeView call it with plotMutex held, which
// covers the bars and the grey flag. For a grey image every bar turns gray, as a colour per
// channel would tell nothing.
void HistogramPlot::updatePlotColors()
{
    if (barParams.empty()) {
        KLOG_ERROR << "Initialize bar params first.";
        return;
    }
    if (bars.isEmpty()) {
        KLOG_ERROR << "Initialize bars first.";
        return;
    }
    const bool grey = defaultImageGrayscale;
    for (EChannel channel : kBarOrder) {
        QCPBars* bar = bars.value(channel);
        if (bar == nullptr) {
            continue;
        }
        bar->setBrush(QBrush(grey ? QColor(Qt::gray) : barParams[channel].barColor, Qt::SolidPattern));
    }
}

// Called on the worker thread at the end of a pass. It replaces the contents of all bars under
// plotMutex, so the GUI thread never draws some channels of one image with others of the next.
void HistogramPlot::setBarData(const QVector<double>& xValues, const QMap<int, QVector<double>>& histograms)
{
    {
        QMutexLocker lock(&plotMutex);
        if (bars.isEmpty()) {
            return;
        }
        try {
            for (EChannel channel : {RED, GREEN, BLUE, TOTAL, ALPHA}) {
                QCPBars* bar = bars.value(channel);
                if (bar == nullptr) {
                    continue;
                }
                const QVector<double> counts = histograms.value(channel);
                // A channel that is missing from the map yields an empty vector here. It is
                // emptied like one of the wrong length, otherwise bars of an earlier image would
                // remain.
                if (!counts.isEmpty() && counts.size() == xValues.size()) {
                    bar->setData(xValues, counts, false);
                } else {
                    bar->setData(QVector<double>(), QVector<double>());
                }
            }
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to set the data for a custom plot: " << e.what();
        }
        const QCPBars* alpha = bars.value(ALPHA);
        // Kept as an atomic so that isAlphaChannelAvailable can answer without the mutex.
        alphaDataAvailable.store(alpha != nullptr && alpha->dataCount() > 0);
        double largest = 0.0;
        bool colour = false;
        for (auto it = histograms.constBegin(); it != histograms.constEnd(); ++it) {
            if (it.value().size() != xValues.size()) {
                continue;
            }
            for (double count : it.value()) {
                largest = std::max(largest, count);
                // Only green and blue tell colour from grey, since a grey image leaves those two
                // without counts.
                colour = colour || ((it.key() == GREEN || it.key() == BLUE) && count > 0);
            }
        }
        // The axis limits are ints. A count above 2147483647 is cut to that value first, because
        // converting a double that does not fit is undefined.
        shownLargest = static_cast<int>(std::min(largest, static_cast<double>(std::numeric_limits<int>::max())));
        // Bars of another bit depth or of colour after grey (or the other
        // way round): the ranges kept so far were set for another kind of
        // image (say the still frame of the previous pixel format) and may
        // cut these off. The view starts over as for its first data.
        if (shownBins != 0 && (xValues.size() != shownBins || colour != shownColour)) {
            // Going from 256 to 4096 bins, for example, gets here. With shownBins at 0 there was
            // no earlier data and so no old range to drop. Plot::updatePlot takes the flag on the
            // GUI thread and sets ranges and spin boxes afresh.
            restartView.store(true);
        }
        shownBins = xValues.size();
        shownColour = colour;
    }
    // Raised last, so a refresh that sees it finds the bars, the largest count and the restart
    // flag already in place.
    newDataAvailable.store(true);
}

// Runs before each drawing and carries the state of the option boxes over to the bars. The lock is
// needed because the worker may be filling the same bars.
void HistogramPlot::loadOptions()
{
    QMutexLocker lock(&plotMutex);
    plotOptions->updateView();
    QCPBars* alpha = bars.value(ALPHA);
    if (alpha != nullptr) {
        if (plotOptions->isAlphaOptionAvailable()) {
            alpha->addToLegend();
        } else {
            alpha->removeFromLegend();
        }
    }
    const struct {
        EChannel channel;
        PlotOptions::EOption option;
    } visibility[] = {{RED, PlotOptions::RED_OPTION},
                      {GREEN, PlotOptions::GREEN_OPTION},
                      {BLUE, PlotOptions::BLUE_OPTION},
                      {TOTAL, PlotOptions::TOTAL_OPTION},
                      {ALPHA, PlotOptions::ALPHA_OPTION}};
    for (const auto& entry : visibility) {
        if (QCPBars* bar = bars.value(entry.channel)) {
            bar->setVisible(plotOptions->isOptionEnabled(entry.option));
        }
    }
}

// The bin index is the intensity and the bin holds its count. Bins {0, 2, 0, 2} give count 4 and
// weighted sum 1*2 + 3*2 = 8, so mean 2, lowest 1, highest 3 and deviation sqrt((2*1 + 2*1) / 4) =
// 1. The mean is a whole-number quotient. No lock is taken, as only the argument is read.
Plot::Statistics HistogramPlot::createPlotStatistics(const QMap<int, QVector<double>>& histograms) const
{
    Statistics result;
    for (auto it = histograms.constBegin(); it != histograms.constEnd(); ++it) {
        const QVector<double>& bins = it.value();
        uint64_t count = 0;
        uint64_t weighted = 0;
        int lowest = -1;
        int highest = -1;
        for (int i = 0; i < bins.size(); ++i) {
            const double c = bins[i];
            if (c > 0) {
                const auto n = static_cast<uint64_t>(c);
                count += n;
                weighted += static_cast<uint64_t>(i) * n;
                if (lowest < 0) {
                    lowest = i;
                }
                highest = i;
            }
        }
        // A channel without counts is divided by 1 instead of 0 and reports mean 0, deviation 0,
        // minimum 255 and maximum 0, like an empty series in the base class.
        const uint64_t divisor = std::max<uint64_t>(count, 1);
        const double mean = static_cast<double>(weighted / divisor);
        double squares = 0.0;
        for (int i = 0; i < bins.size(); ++i) {
            if (bins[i] > 0) {
                squares += bins[i] * (i - mean) * (i - mean);
            }
        }
        result.channels.push_back(it.key());
        result.mean.push_back(mean);
        result.min.push_back(lowest < 0 ? 255.0 : lowest);
        result.max.push_back(highest < 0 ? 0.0 : highest);
        result.stdDev.push_back(std::sqrt(squares / static_cast<double>(divisor)));
    }
    return result;
}

int HistogramPlot::getDataRangeX() const
{
    if (bars.isEmpty() || plotWorker == nullptr) {
        return 0;
    }
    // The axis ends at the highest value and not at the number of values: a range of 256 gives
    // 255.
    return plotWorker->getDataRangeAccordingToBitsPerChannel() - 1;
}

int HistogramPlot::getDataRangeY() const
{
    if (bars.isEmpty() || plotWorker == nullptr) {
        return 0;
    }
    // The bars shown, not the worker's newest pass, which may be of a later
    // image than the bars the range is set for.
    return shownLargest;
}

bool HistogramPlot::isAlphaChannelAvailable() const
{
    return alphaDataAvailable.load();
}

bool HistogramPlot::isTotalChannelAvailable() const
{
    return true;
}

// Returns 0 when the file was written and 2 when there is no image, no name was chosen or the file
// cannot be opened. An empty file name brings up the save dialog.
int HistogramPlot::exportToCSV(const QString& fileName)
{
    const QImage image = getDefaultImage();
    if (image.isNull()) {
        qWarning() << "Plot::exportToCSV" << ": A plot image is empty";
        return 2;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString name = fileName.isEmpty() ? askSaveFileName(tr("Export to CSV"), folder, tr("CSV (*.csv)")) : fileName;
    if (name.isEmpty()) {
        return 2;
    }
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << "File: " << name << " couldn't write to file!";
        return 2;
    }
    const QChar s = csvSeparator();
    const QRect region = exportRegion(image);

    QVector<QPair<int, QVector<double>>> rows;
    {
        // The counts are copied under the lock and written after it, so a slow disk does not hold
        // up the worker.
        QMutexLocker lock(&plotMutex);
        for (auto it = bars.constBegin(); it != bars.constEnd(); ++it) {
            QVector<double> values;
            values.reserve(it.value()->dataCount());
            for (auto bin = it.value()->data()->constBegin(); bin != it.value()->data()->constEnd(); ++bin) {
                values.append(bin->value);
            }
            rows.append(qMakePair(it.key(), values));
        }
    }

    QTextStream out(&file);
    out << "Title" << s << getPlotTitle() << '\n';
    out << "Start x" << s << region.left() << '\n';
    out << "Start y" << s << region.top() << '\n';
    out << "Width" << s << region.width() << '\n';
    out << "Height" << s << region.height() << '\n';
    out << '\n';
    for (const auto& row : rows) {
        out << channelName(row.first) << s;
        for (double value : row.second) {
            // Counts are whole numbers: written in full, so that counts of a
            // million and more keep every digit.
            if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
                // The limit of 9.0e15 lies just under 2^53, up to which a double holds every whole
                // number exactly, and fits a qint64 easily. A count of 1234567 is written as such,
                // where the stream's six digits would make it 1.23457e+06.
                out << QString::number(static_cast<qint64>(value));
            } else {
                out << value;
            }
            out << s;
        }
        out << '\n';
    }
    out.flush();
    file.close();
    qDebug() << "File has been saved to: " << name;
    return 0;
}
