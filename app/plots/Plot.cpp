/*
 * Turns images into a drawn plot in two halves that meet at plotMutex and a few atomic flags. The
 * intake methods give the image to the worker, whose thread hands back image, series and
 * statistics and raises newDataAvailable. On the GUI thread a timer calls updatePlot, which sizes
 * a hidden QCustomPlot, sets its ranges, renders it to a picture and passes that to the
 * GLImageView. Derived classes create their worker in the constructor and stop it in the
 * destructor, because the worker calls virtual methods of the plot.
 */
#include "plots/Plot.h"

#include "plots/PlotOptions.h"
#include "plots/PlotWorker.h"
#include "ui_Plot.h"
#include "views/GLImageView.h"
#include "views/ImageViewScrolled.h"
#include "views/ROIWindow.h"
#include "views/ScrollArea.h"

#include "device/FrameContainers.h"

#include "core/Log.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImageWriter>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRubberBand>
#include <QStandardPaths>
#include <QTextStream>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initPlotsResources()
{
    Q_INIT_RESOURCE(plots);
}

namespace {

const Plot::EChannel kGraphChannels[] = {Plot::RED, Plot::GREEN, Plot::BLUE, Plot::ALPHA};

// Must keep the order and length of kGraphChannels, since loadOptions pairs the two by index.
const PlotOptions::EOption kGraphOptions[] = {PlotOptions::RED_OPTION, PlotOptions::GREEN_OPTION,
                                              PlotOptions::BLUE_OPTION, PlotOptions::ALPHA_OPTION};

// Channel colours of the line graphs; filled on first use.
const QMap<int, Qt::GlobalColor>& graphColors()
{
    static const QMap<int, Qt::GlobalColor> colors = {
        {Plot::RED, Qt::red}, {Plot::GREEN, Qt::green}, {Plot::BLUE, Qt::blue}, {Plot::ALPHA, Qt::darkGray}};
    return colors;
}

// Takes no lock, so callers pass their own copies or hold plotMutex. It stops at the shorter of
// the two lists.
QString toolTipFor(const std::vector<double>& values, const std::vector<int>& channels)
{
    QStringList lines;
    for (size_t i = 0; i < values.size() && i < channels.size(); ++i) {
        lines << Plot::channelName(channels[i]) + QStringLiteral(": ") + QString::number(values[i], 'g', 6);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

Plot::Plot(const std::shared_ptr<ConfigData>& config, QWidget* /*parent*/) : CentralViewer(config, nullptr)
{
    initPlotsResources();
    ui = new Ui_Plot;
    ui->setupUi(this);
    // Needs setupUi first: the scroll area made there has the GLImageView as its viewport.
    glImageView = qobject_cast<GLImageView*>(ui->scrollArea->viewport());
    glImageView->setFitToWindow(true);

    roiWindow = new ROIWindow(this);
    plotOptions = new PlotOptions(this);
    // Has no parent and is never shown. It serves only to render pictures, so the destructor has
    // to delete it.
    plotView = new QCustomPlot(nullptr);
    plotView->setOpenGl(true, 16);
    // Asks back whether OpenGL was really taken into use; if not, QCustomPlot goes on drawing
    // without it.
    if (!plotView->openGl()) {
        KLOG_WARNING << "OpenGl is disabled for a plot!";
    }
    setSpinBoxValueAutomatically(false);
    setupConnections();
    // A tick every 10 ms is cheap, since updatePlot returns at once without new data or while the
    // last refresh is too recent.
    updateTimer.start(10);
}

Plot::~Plot()
{
    // No pass may run while the members it calls into go away.
    delete plotWorker;
    plotWorker = nullptr;
    delete ui;
    ui = nullptr;
    updateTimer.stop();
    delete roiWindow;
    roiWindow = nullptr;
    delete plotOptions;
    plotOptions = nullptr;
    delete plotView;
    plotView = nullptr;
}

// Gives the name of the enumerator itself, such as RED. A value that is not in the enum gives an
// empty string.
QString Plot::channelName(int channel)
{
    return QString::fromLatin1(QMetaEnum::fromType<EChannel>().valueToKey(channel));
}

void Plot::setupConnections()
{
    connect(roiWindow->getImageViewScrolled(), &ImageViewScrolled::onWindowClose, this, &Plot::onROIWindowClose);
    // A new zoom asks for another pass only when the image is static, as a live stream brings its
    // next pass by itself.
    connect(glImageView->viewrect(), &Viewrect::zoomValueChanged, this, [this](float) { render(lastImageStatic.load()); });
    connect(&updateTimer, &QTimer::timeout, this, &Plot::updatePlot);
    // The empty name makes exportToCSV ask for one.
    connect(ui->pb_csv, &QPushButton::clicked, this, [this] { exportToCSV(QString()); });
    connect(ui->pb_option, &QPushButton::clicked, plotOptions, &PlotOptions::makeActive);
    connect(ui->pb_reset, &QPushButton::clicked, this, &Plot::resetPlotWindow);
    connect(ui->pb_save, &QPushButton::clicked, this, [this] { saveToImage(); });
    connect(ui->pb_selectROI, &QPushButton::clicked, this, &Plot::selectROI);
    connect(ui->sb_xMax, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { updateXMaxRange(v); });
    connect(ui->sb_xMin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { updateXMinRange(v); });
    connect(ui->sb_yMax, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { updateYMaxRange(v); });
    connect(ui->sb_yMin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { updateYMinRange(v); });
}

// With tracking off, a box reports a typed value once editing ends. Typing 255 then does not
// redraw the plot for 2 and 25 on the way.
void Plot::setSpinBoxValueAutomatically(bool on)
{
    for (QSpinBox* box : {ui->sb_xMin, ui->sb_xMax, ui->sb_yMin, ui->sb_yMax}) {
        box->setKeyboardTracking(on);
    }
}

// ---- worker

void Plot::createPlotWorker() {}

// The new worker is in place before the old one is deleted, so plotWorker never points to a
// deleted object. The workers' destructors wait for a running pass.
void Plot::replacePlotWorker(PlotWorker* worker)
{
    PlotWorker* previous = plotWorker;
    plotWorker = worker;
    delete previous;
}

// Ends the thread but leaves the object, which the base destructor deletes. Derived destructors
// call this while their overrides can still be reached.
void Plot::stopPlotWorker()
{
    if (plotWorker != nullptr) {
        plotWorker->abort();
        plotWorker->wait();
    }
}

void Plot::render(bool doRender) const
{
    if (doRender && plotWorker != nullptr) {
        plotWorker->render();
    }
}

// ---- image intake

void Plot::onNewImageData(const QImage& image, bool isStatic)
{
    if (image.isNull()) {
        KLOG_WARNING << "An image for a plot is empty!";
        return;
    }
    lastImageStatic = isStatic;
    roiWindow->updateDisplayedImage(image);
    if (plotWorker != nullptr) {
        // The image goes in before the pass is requested, so that the pass works on this image and
        // not on the one before.
        plotWorker->setImageData(image);
        plotWorker->render();
    }
}

void Plot::onNewImageData(BaseImageContainerPtr frame, bool isStatic)
{
    if (!frame) {
        return;
    }
    lastImageStatic = isStatic;
    roiWindow->getImageViewScrolled()->onNewImageData(frame, false);
    if (plotWorker != nullptr) {
        plotWorker->setImageData(frame);
        plotWorker->render();
    }
}

// Takes the same way as a new frame, but passes the frame to the region window as an update
// together with the caller's static flag.
void Plot::onUpdateImageData(BaseImageContainerPtr frame, bool isStatic)
{
    if (!frame) {
        return;
    }
    lastImageStatic = isStatic;
    roiWindow->getImageViewScrolled()->onUpdateImageData(frame, isStatic);
    if (plotWorker != nullptr) {
        plotWorker->setImageData(frame);
        plotWorker->render();
    }
}

// ---- accessors

QImage Plot::getDefaultImage() const
{
    // The copy shares its pixels with the stored image, so the lock is held only briefly, and the
    // caller's copy stays valid when the worker stores the next one.
    QMutexLocker lock(&plotMutex);
    return defaultImage;
}

void Plot::setDefaultImage(const QImage& image)
{
    // The grey test may read every pixel: done here, on the worker thread.
    const bool grey = !image.isNull() && image.isGrayscale();
    // Locked only for the two assignments: drawing is not held up by the grey test, and the flag
    // always belongs to the image stored with it.
    QMutexLocker lock(&plotMutex);
    defaultImage = image;
    defaultImageGrayscale = grey;
}

QString Plot::getPlotTitle() const
{
    return ui->gb_linePlot->title();
}

void Plot::setTitle(const QString& title)
{
    ui->gb_linePlot->setTitle(title);
}

// ---- refresh and redraw

void Plot::updatePlot()
{
    if (!newDataAvailable.load()) {
        return;
    }
    if (!isRefreshDue()) {
        // The flag stays raised, so nothing is lost; data arriving meanwhile simply replace the
        // waiting ones.
        return; // the new data wait for a later tick
    }
    const auto start = std::chrono::steady_clock::now();
    // Cleared before the drawing. Data that arrive during it raise the flag again and get a
    // refresh of their own.
    newDataAvailable.exchange(false);
    setOptimalGraphGeometry();
    // setGraphData raises this when the number of points changed. The limits then follow, while
    // the restart below also puts the spin boxes back to their full range.
    if (rangesChanged.load()) {
        rangesChanged.exchange(false);
        setRanges();
    }
    if (restartView.exchange(false)) {
        initialized = false;
    }
    initializePlot();
    updatePlotViewImage();
    updateUiStatistics();
    // The start is stored and not the end, so the minimum interval runs from start to start and
    // includes the time spent drawing.
    lastRefreshStart = start;
    lastRefreshMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool Plot::isRefreshDue() const
{
    // A picture that the view has not drawn yet (it repaints at its screen's
    // and its own pace, and not at all while hidden) would only be replaced
    // unseen: rendering another one is wasted work.
    if (glImageView->isSourceImageAvailable()) {
        return false;
    }
    return std::chrono::steady_clock::now() - lastRefreshStart >=
           std::chrono::milliseconds(minimumRefreshIntervalMs());
}

int Plot::minimumRefreshIntervalMs() const
{
    // Rendering the plot (replot, pixmap, image) and showing the picture take
    // at most half of the GUI thread's time however slow the machine is, so
    // that user input keeps getting through; the plot still follows its
    // data at least twice a second.
    const double cycle = lastRefreshMs + glImageView->repaintCycleMs();
    // A cycle of 30 ms gives an interval of 60 ms; one of 400 ms would give 800 and is held at
    // 500.
    return static_cast<int>(std::ceil(std::min(2.0 * cycle, 500.0)));
}

// Locked throughout, because replot and toPixmap read the graph data that the worker replaces.
// Width and height 0 mean the current size of the plot, which setOptimalGraphGeometry has set.
QImage Plot::renderPlotImage()
{
    QMutexLocker lock(&plotMutex);
    plotView->replot(QCustomPlot::rpRefreshHint);
    return plotView->toPixmap(0, 0, 1.0).toImage();
}

// Visibility, ranges and colours must be in place before the rendering, as the picture is a
// snapshot. The first three steps lock for themselves where they need to, so this must not be
// called with plotMutex held.
void Plot::updatePlotViewImage()
{
    loadOptions();
    updatePlotViewRange();
    customizeView();
    QImage picture;
    try {
        picture = renderPlotImage();
    } catch (const std::exception& e) {
        KLOG_ERROR << "Custom plot error: " << e.what();
        // The view keeps its previous picture.
        return;
    }
    if (picture.isNull()) {
        return;
    }
    BaseImageContainerPtr frame = std::make_shared<QImageContainer>(picture.convertToFormat(QImage::Format_RGB888));
    glImageView->onNewImageData(frame);
}

// Gives the hidden plot the size at which its picture is shown, so that texts and lines are drawn
// sharp at each zoom instead of being scaled.
void Plot::setOptimalGraphGeometry()
{
    keepTextsReadable();
    const int viewWidth = glImageView->width();
    const int viewHeight = glImageView->height();
    int h = glImageView->viewrect()->virtualSize().height();
    if (viewWidth <= 0 || viewHeight <= 0 || h <= 0) {
        return; // a hidden view has no size to follow
    }
    // A picture fitted to the view is as high as the view but for the
    // rounding of the zoom; drawn at the one height and shown at the other
    // it would be drawn again at every change of the zoom, without end.
    if (std::abs(h - viewHeight) <= 1) {
        h = viewHeight;
    }
    // Keeps the proportions of the view: a view of 800 by 400 and a picture height of 600 give a
    // width of 800 * 600 / 400 = 1200.
    const int w = static_cast<int>(std::floor(static_cast<double>(viewWidth) * h / viewHeight));
    if (w <= 0) {
        return;
    }
    plotView->setGeometry(0, 0, w, h);
    // The plot is never shown, so it gets no resize event: its drawing area
    // follows here.
    plotView->setViewport(QRect(0, 0, w, h));
    // A short plot gets fewer y-axis ticks, so that their labels never
    // print over each other: at most one tick per three label heights.
    const int labelHeight = QFontMetrics(plotView->yAxis->tickLabelFont()).height();
    if (labelHeight > 0) {
        // With labels 15 high, a plot 300 high has room for 300 / 45 = 6 ticks and gets the limit
        // of 5, one 100 high gets 2, and one 30 high still gets 1.
        plotView->yAxis->ticker()->setTickCount(std::max(1, std::min(5, h / (3 * labelHeight))));
    }
}

void Plot::keepTextsReadable()
{
    // The picture is drawn at the height of its view: a short view leaves the
    // axis rectangle no room for the y-axis label, which runs along it, nor
    // for the legend inside it. The view keeps the height they need above
    // the margins of the axes (as the last drawing laid them out); a short
    // viewer panel scrolls the plot instead.
    const QRect area = plotView->axisRect()->rect();
    if (area.width() <= 0) {
        return; // not laid out yet
    }
    // What the axes, their tick labels and titles take up above and below the drawing area.
    const int margins = plotView->viewport().height() - area.height();
    // The label is turned by a quarter, so the length of its text is the height it needs.
    int needed = QFontMetrics(plotView->yAxis->labelFont()).horizontalAdvance(plotView->yAxis->label());
    if (plotView->legend->visible()) {
        const QRect legend = plotView->legend->outerRect();
        // The gap above the legend is counted twice to leave the same space below it.
        needed = std::max(needed, legend.height() + 2 * std::max(0, legend.top() - area.top()));
    }
    // With margins of 50, a need of 80 and a frame of 1 the minimum height is 50 + 80 + 2 = 132.
    ui->scrollArea->setMinimumHeight(margins + needed + 2 * ui->scrollArea->frameWidth());
}

void Plot::fitView()
{
    glImageView->viewrect()->fitToBorder(glImageView->size());
}

void Plot::customizeView()
{
    {
        QMutexLocker lock(&plotMutex);
        const bool grey = defaultImageGrayscale;
        // Colours are set again only when the image changes between grey and colour, not at each
        // drawing.
        if (grey != lastGrayscale) {
            updatePlotColors();
            lastGrayscale = grey;
        }
    }
    // Fitted once only, so that a zoom chosen later by the user survives the next refresh.
    if (!viewFitted) {
        fitView();
        viewFitted = true;
    }
}

// ---- axis ranges

void Plot::setRanges()
{
    int x = 0;
    int y = 0;
    {
        // The getters read data that the worker replaces. The lock must end before the spin boxes
        // are touched: new limits can change a box's value, and its signal leads to a drawing that
        // takes plotMutex itself.
        QMutexLocker lock(&plotMutex);
        x = getDataRangeX();
        y = getDataRangeY();
    }
    setViewOptionsRange(x, y);
    // Comes after the boxes, because their signals may have written single bounds into the view
    // range.
    setViewPlotRange(x, y);
}

void Plot::setViewOptionsRange(int x, int y)
{
    // Maximum boxes start at 1 and minimum boxes at 0, which leaves room for the distance of one
    // that the update methods keep.
    ui->sb_xMax->setRange(1, x);
    ui->sb_xMin->setRange(0, x);
    ui->sb_yMax->setRange(1, y);
    ui->sb_yMin->setRange(0, y);
}

void Plot::setViewPlotRange(int x, int y)
{
    viewRangeX = QCPRange(0.0, x);
    viewRangeY = QCPRange(0.0, y);
}

// Goes by the limits of the boxes, so setViewOptionsRange must have run for the current data. Each
// box that changes also redraws the plot through its signal.
void Plot::setUiViewOptionsToDefaults()
{
    ui->sb_xMax->setValue(ui->sb_xMax->maximum());
    ui->sb_xMin->setValue(ui->sb_xMin->minimum());
    ui->sb_yMax->setValue(ui->sb_yMax->maximum());
    ui->sb_yMin->setValue(ui->sb_yMin->minimum());
}

// Keeps the lower bound at least one below the upper. With a lower bound of 50 and a new maximum
// of 40, the minimum box is set to 39 first; its signal stores 39 and redraws, and then 40 is
// stored here.
void Plot::updateXMaxRange(int value)
{
    if (viewRangeX.lower > value - 1) {
        ui->sb_xMin->setValue(value - 1);
    }
    viewRangeX.upper = value;
    updatePlotViewImage();
}

// The counterpart for the lower bound: a new minimum of 60 under an upper bound of 50 first moves
// the maximum box to 61, as far as its limit allows.
void Plot::updateXMinRange(int value)
{
    if (value + 1 > viewRangeX.upper) {
        ui->sb_xMax->setValue(value + 1);
    }
    viewRangeX.lower = value;
    updatePlotViewImage();
}

// Same rule for the y axis as in updateXMaxRange, with its own boxes and range.
void Plot::updateYMaxRange(int value)
{
    if (viewRangeY.lower > value - 1) {
        ui->sb_yMin->setValue(value - 1);
    }
    viewRangeY.upper = value;
    updatePlotViewImage();
}

// Same rule for the y axis as in updateXMinRange.
void Plot::updateYMinRange(int value)
{
    if (value + 1 > viewRangeY.upper) {
        ui->sb_yMax->setValue(value + 1);
    }
    viewRangeY.lower = value;
    updatePlotViewImage();
}

void Plot::updatePlotViewRange()
{
    plotView->xAxis->setRange(viewRangeX);
    plotView->yAxis->setRange(viewRangeY);
}

// Does its work only while the initialized flag is down, which a restart or a reset brings about.
// Ranges come before defaults, since the defaults are the new limits. Otherwise the bounds chosen
// by the user are kept.
void Plot::initializePlot()
{
    if (!initialized) {
        setRanges();
        setUiViewOptionsToDefaults();
        fitView();
    }
    initialized = true;
}

// The number of points in the first graph, so a profile over 640 columns gives an axis from 0 to
// 640. Callers hold plotMutex.
int Plot::getDataRangeX() const
{
    if (graphs.isEmpty()) {
        return 0;
    }
    return graphs.first()->dataCount();
}

// The highest sample value for the bit depth, one less than the number of values: 256 gives 255.
// Without a worker the range for format 0 is used.
int Plot::getDataRangeY() const
{
    const int range = plotWorker != nullptr ? plotWorker->getDataRangeAccordingToBitsPerChannel()
                                            : PlotWorker::dataRangeForPixelFormat(0);
    return range - 1;
}

void Plot::setupPlotViewLabels() const
{
    plotView->xAxis->setLabel(tr("pixel position"));
    plotView->yAxis->setLabel(tr("grey value [DN]"));
}

// ---- graphs

void Plot::setupBars() {}

void Plot::setBarData(const QVector<double>&, const QMap<int, QVector<double>>&) {}

// Holds the lock across updatePlotColors too, which relies on its caller for that.
void Plot::setupGraphs()
{
    QMutexLocker lock(&plotMutex);
    for (EChannel channel : kGraphChannels) {
        QCPGraph* graph = plotView->addGraph();
        graphs[channel] = graph;
        graph->setAntialiased(false);
        graph->setAntialiasedFill(false);
    }
    updatePlotColors();
}

// Called with plotMutex held, by setupGraphs and customizeView, because it reads the graphs and
// the grey flag without locking. Grey images get gray curves in all channels.
void Plot::updatePlotColors()
{
    const QMap<int, Qt::GlobalColor>& colors = graphColors();
    if (graphs.isEmpty()) {
        KLOG_ERROR << "Initialize graphs first.";
        return;
    }
    const bool grey = defaultImageGrayscale;
    for (EChannel channel : kGraphChannels) {
        QCPGraph* graph = graphs.value(channel);
        if (graph == nullptr) {
            continue;
        }
        const QColor color = grey ? QColor(Qt::gray) : QColor(colors.value(channel));
        graph->setPen(QPen(QBrush(color, Qt::SolidPattern), 1.0));
    }
}

// Called on the worker thread at the end of a pass. All curves change under one lock, so a drawing
// never mixes two passes.
void Plot::setGraphData(const QVector<double>& xValues, const QMap<int, QVector<double>>& series)
{
    int before = 0;
    int after = 0;
    {
        QMutexLocker lock(&plotMutex);
        if (graphs.isEmpty()) {
            return;
        }
        try {
            before = getDataRangeX();
            for (EChannel channel : kGraphChannels) {
                QCPGraph* graph = graphs.value(channel);
                if (graph == nullptr) {
                    continue;
                }
                const QVector<double> values = series.value(channel);
                if (!values.isEmpty()) {
                    graph->setData(xValues, values, false);
                } else {
                    // A channel that the image lacks is emptied, or its curve from an earlier
                    // image would stay.
                    graph->setData(QVector<double>(), QVector<double>());
                }
            }
            after = getDataRangeX();
            const QCPGraph* alpha = graphs.value(ALPHA);
            alphaDataAvailable.store(alpha != nullptr && alpha->dataCount() > 0);
        } catch (const std::exception& e) {
            const char* text = e.what();
            KLOG_ERROR << "Failed to set the data for a custom plot: " << (text != nullptr ? text : "(null)");
            // Leaves without announcing new data, so this pass starts no refresh.
            return;
        }
    }
    // The flag is only raised here and never lowered. If one pass goes from 640 to 320 points and
    // the next stays at 320 before the GUI thread has looked, the change still counts.
    if (!rangesChanged.load()) {
        rangesChanged.store(after != before);
    }
    newDataAvailable.store(true);
}

// Runs before each drawing, under the lock because the worker may be filling the same graphs.
void Plot::loadOptions()
{
    QMutexLocker lock(&plotMutex);
    plotOptions->updateView();
    for (size_t i = 0; i < 4; ++i) {
        if (QCPGraph* graph = graphs.value(kGraphChannels[i])) {
            graph->setVisible(plotOptions->isOptionEnabled(kGraphOptions[i]));
        }
    }
}

bool Plot::isAlphaChannelAvailable() const
{
    return alphaDataAvailable.load();
}

bool Plot::isTotalChannelAvailable() const
{
    return false;
}

// ---- statistics

Plot::Statistics Plot::createPlotStatistics(const QMap<int, QVector<double>>& series) const
{
    // Values 10, 20 and 30 give mean 20, minimum 10, maximum 30 and deviation sqrt(200 / 3), about
    // 8.16. An empty series reports mean 0, minimum 255, maximum 0 and deviation 0. The entries of
    // the five lists belong together by index, so each channel must add to all of them.
    Statistics result;
    for (auto it = series.constBegin(); it != series.constEnd(); ++it) {
        const QVector<double>& v = it.value();
        double mean = 0.0;
        double minimum = 255.0;
        double maximum = 0.0;
        double deviation = 0.0;
        if (!v.isEmpty()) {
            const double n = static_cast<double>(v.size());
            double sum = 0.0;
            minimum = v.first();
            for (double value : v) {
                sum += value;
                minimum = std::min(minimum, value);
                maximum = std::max(maximum, value);
            }
            mean = sum / n;
            double squares = 0.0;
            for (double value : v) {
                squares += (value - mean) * (value - mean);
            }
            deviation = std::sqrt(squares / n);
        }
        result.mean.push_back(mean);
        result.min.push_back(minimum);
        result.max.push_back(maximum);
        result.stdDev.push_back(deviation);
        result.channels.push_back(it.key());
    }
    return result;
}

void Plot::setStatistics(const Statistics& s)
{
    QMutexLocker lock(&plotMutex);
    statistics = s;
}

Plot::Statistics Plot::getStatistics() const
{
    QMutexLocker lock(&plotMutex);
    return statistics;
}

// The mean over the channels' values, with 0 for none so that nothing is divided by zero.
double Plot::getAverageForStatistic(const std::vector<double>& values) const
{
    if (values.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

// Locks only for the channel list; the values are the caller's and should stem from the same
// statistics.
QString Plot::createToolTipForStatistic(const std::vector<double>& values) const
{
    QMutexLocker lock(&plotMutex);
    return toolTipFor(values, statistics.channels);
}

void Plot::updateUiStatistics()
{
    if (getDefaultImage().isNull()) {
        return;
    }
    Statistics s;
    bool grey = false;
    {
        QMutexLocker lock(&plotMutex);
        // Copied together, so that the statistics can be worked on without the lock while the
        // worker stores the next ones.
        s = statistics;
        grey = defaultImageGrayscale;
    }
    // The labels average only the channels the image has: a grey image
    // leaves the green and blue series empty (line plots: zeros).
    const auto ofImage = [&s, grey](const std::vector<double>& values) {
        std::vector<double> kept;
        for (size_t i = 0; i < values.size(); ++i) {
            const int channel = i < s.channels.size() ? s.channels[i] : -1;
            // For a grey image with means red 120, green 0 and blue 0 the label shows 120, where
            // all three would average to 40. A value without a known channel has the number -1 and
            // is kept.
            if (!grey || (channel != GREEN && channel != BLUE)) {
                kept.push_back(values[i]);
            }
        }
        return kept;
    };
    ui->l_meanValue->setText(QString::number(getAverageForStatistic(ofImage(s.mean)), 'g', 6));
    ui->l_stdDevValue->setText(QString::number(getAverageForStatistic(ofImage(s.stdDev)), 'g', 6));
    ui->l_minValue->setText(QString::number(getAverageForStatistic(ofImage(s.min)), 'g', 6));
    ui->l_maxValue->setText(QString::number(getAverageForStatistic(ofImage(s.max)), 'g', 6));
    // Names and values from the one copy, so both belong to the same pass.
    ui->l_meanValue->setToolTip(toolTipFor(s.mean, s.channels));
    ui->l_stdDevValue->setToolTip(toolTipFor(s.stdDev, s.channels));
    ui->l_minValue->setToolTip(toolTipFor(s.min, s.channels));
    ui->l_maxValue->setToolTip(toolTipFor(s.max, s.channels));
}

// ---- mouse

void Plot::onMouseMove(QEvent* event)
{
    if (event == nullptr || event->type() != QEvent::MouseMove) {
        return;
    }
    const QPointF local = static_cast<QMouseEvent*>(event)->localPos();
    const QPoint p(qRound(local.x()), qRound(local.y()));
    // The plot may be scrolled inside its view, so the offset is taken off before pixels become
    // axis values: pointer at 120 and offset 20 mean plot pixel 100.
    const QPoint v = ui->scrollArea->virtualPos();
    const int xc = static_cast<int>(std::trunc(plotView->xAxis->pixelToCoord(p.x() - v.x())));
    const int yc = static_cast<int>(std::trunc(plotView->yAxis->pixelToCoord(p.y() - v.y())));
    // Left of or below the origin both fields are cleared. Truncation goes towards zero, so a
    // position of -0.4 still counts as 0.
    if (xc < 0 || yc < 0) {
        ui->l_xValue->clear();
        ui->l_yValue->clear();
    } else {
        ui->l_xValue->setText(QString::number(xc));
        ui->l_yValue->setText(QString::number(yc));
    }
}

void Plot::onMouseWheel(QEvent* event)
{
    if (event == nullptr || event->type() != QEvent::Wheel) {
        return;
    }
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint angle = wheel->angleDelta();
    // Some wheels and key combinations report only horizontal movement, which then counts instead.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // The plot grows with the zoom, and so does the cost of drawing it. Beyond 5000 pixels in
    // either direction positive steps are dropped, while negative ones still get through to the
    // view.
    if ((plotView->width() > 5000 || plotView->height() > 5000) && delta > 0) {
        return;
    }
    glImageView->onMouseWheel(event);
}

// ---- region of interest, reset, close

void Plot::selectROI()
{
    if (getDefaultImage().isNull()) {
        KLOG_DEBUG << "There is no image to display!";
        // The click has already switched the button on, so it is put back when there is nothing to
        // select in.
        ui->pb_selectROI->setChecked(false);
        return;
    }
    ImageViewScrolled* view = roiWindow->getImageViewScrolled();
    if (ui->pb_selectROI->isChecked()) {
        view->setWindowModality(Qt::WindowModal);
        view->show();
    } else {
        view->hide();
    }
}

void Plot::onROIWindowClose()
{
    // Keeps the button in step with the window; isSelectionActive then reports no selection.
    ui->pb_selectROI->setChecked(false);
}

void Plot::onResize() {}

void Plot::setROISelectionRect(const QRect& rect)
{
    roiWindow->setSelectionRect(rect);
}

bool Plot::isSelectionActive() const
{
    // A rubber band alone is not enough: the button must be on as well.
    return ui->pb_selectROI->isChecked() && roiWindow->getRubberBand()->isVisible();
}

// The selection is removed before the image is sent again, so that the new pass covers the whole
// image. The stored default image serves as input, since it is the full source and not the region.
void Plot::resetPlotWindow()
{
    // Lowered first, or initializePlot below would do nothing.
    initialized = false;
    roiWindow->clearPreviousSelection();
    roiWindow->getRubberBand()->hide();
    roiWindow->updateTitle();
    initializePlot();
    onNewImageData(getDefaultImage(), lastImageStatic.load());
    // The ranges just set are those of the last pass, over the selection;
    // the pass over the whole image requested above sets them again at the
    // refresh that shows it, with the spin boxes at their defaults.
    initialized = false;
}

// The worker is stopped before closed is emitted, so whoever handles the signal meets a plot
// without a running pass.
void Plot::closeEvent(QCloseEvent* event)
{
    if (plotWorker != nullptr) {
        plotWorker->abort();
        plotWorker->quit();
        plotWorker->wait();
    }
    emit closed();
    event->accept();
}

// ---- export

QString Plot::askSaveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(this, caption, folder, filter);
}

QRect Plot::exportRegion(const QImage& image) const
{
    const QRect selection = roiWindow->selectionSnapshot();
    // An empty QRect has its right edge at -1 and its left at 0, so without a selection this fails
    // and the whole image is reported.
    if (selection.left() <= selection.right() && selection.top() <= selection.bottom()) {
        return selection;
    }
    return QRect(0, 0, image.width(), image.height());
}

// German gets a semicolon, since its group separator is a point; other languages use their own
// group separator, a comma for US English.
QChar Plot::csvSeparator()
{
    const QLocale locale;
    KLOG_DEBUG << "Detected system locale: " << locale.name().toStdString();
    return locale.language() == QLocale::German ? QChar(';') : locale.groupSeparator();
}

// Returns 0 when the file was written and 2 when there is no image, no name was chosen or the file
// cannot be opened. Opening for writing empties an existing file.
int Plot::exportToCSV(const QString& fileName)
{
    const QImage image = getDefaultImage();
    if (image.isNull()) {
        KLOG_WARNING << "A plot image is empty";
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
    QLocale locale;
    const QChar s = csvSeparator();
    // Values never carry the group separator: under most locales it is the
    // field separator too.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QRect region = exportRegion(image);

    QVector<QPair<int, QVector<double>>> rows;
    {
        // Copies the curves so that the file is written without the lock and the worker can go on.
        QMutexLocker lock(&plotMutex);
        for (auto it = graphs.constBegin(); it != graphs.constEnd(); ++it) {
            QVector<double> values;
            values.reserve(it.value()->dataCount());
            for (auto point = it.value()->data()->constBegin(); point != it.value()->data()->constEnd(); ++point) {
                values.append(point->value);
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
            // Three decimals in the user's notation: 12.5 becomes 12.500, or 12,500 in German,
            // where the semicolon keeps the fields apart.
            out << locale.toString(value, 'f', 3) << s;
        }
        out << '\n';
    }
    out.flush();
    file.close();
    qDebug() << "File has been saved to: " << name;
    return 0;
}

void Plot::saveToImage()
{
    if (getDefaultImage().isNull()) {
        qWarning() << "Plot::saveToImage" << ": A plot image is empty";
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    qDebug() << "Supported image formats: " << formats;
    QString filter = QStringLiteral("Images (");
    // Puts every format that Qt can write here into one filter, in the manner of "Images ( *.bmp
    // *.png)".
    for (const QByteArray& format : formats) {
        filter += QStringLiteral(" *.") + QString::fromLatin1(format);
    }
    filter += QLatin1Char(')');
    const QString caption = QStringLiteral("Save ") + getPlotTitle() + QStringLiteral(" as an image");
    const QString name = askSaveFileName(caption, folder, filter);
    if (name.isEmpty()) {
        return;
    }
    // No format is named, so QImageWriter goes by the suffix of the chosen file name.
    QImageWriter writer(name, QByteArray());
    // Draws the plot anew at its current size, so the saved picture follows the zoom of the view
    // and holds the newest data.
    if (writer.write(renderPlotImage())) {
        qDebug() << "File has been saved to: " << name;
    } else {
        qWarning() << "Couldn't export a plot to the current image format!";
    }
}
