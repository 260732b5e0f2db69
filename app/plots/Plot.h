// The base of the plot viewers (histogram, horizontal and vertical line
// profile). A plot receives the frames and images of a data stream, shows
// them in its region-of-interest window and hands them to its worker thread,
// which computes the plot data and statistics and passes them back under
// plotMutex. The QCustomPlot is never shown: a 10 ms timer on the GUI
// thread renders it into a picture, only when new data have arrived, and
// the picture is shown in the plot's GLImageView, so the user zooms and pans
// the plot like an image.
//
// The refresh is paced like the view's repaints: new data are rendered only
// once the view has drawn the previous picture, and a refresh with the
// repaint that shows it take at most half of the GUI thread's time (see
// minimumRefreshIntervalMs). Data that arrive meanwhile wait for a later
// tick; only the newest counts.
//
// Threads: live frames arrive on the stream's event-fetching thread, loaded
// images on the GUI thread; the worker thread calls getROIWindow,
// createPlotStatistics, setDefaultImage, setGraphData or setBarData and
// setStatistics. Lock order: plotMutex before the worker's mutex.
#pragma once

#include "display/CentralViewer.h"

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <QVector>

#include <qcustomplot.h>

#include <atomic>
#include <chrono>
#include <vector>

class PlotOptions;
class PlotWorker;
class ROIWindow;
class Ui_Plot;
class QCheckBox;

class Plot : public CentralViewer {
    Q_OBJECT

public:
    enum EChannel { RED = 0, GREEN = 1, BLUE = 2, ALPHA = 3, TOTAL = 4 };
    Q_ENUM(EChannel)

    // Per-channel statistics of one worker pass; entry i of every vector
    // belongs to channels[i], in ascending channel order.
    struct Statistics {
        std::vector<double> mean;
        std::vector<double> min;
        std::vector<double> max;
        std::vector<double> stdDev;
        std::vector<int> channels;
    };

    // Colour and legend name of a channel's bars (histogram).
    struct GraphParams {
        QColor barColor;
        QString barName;
    };

    Plot(const std::shared_ptr<ConfigData>& config, QWidget* parent);
    ~Plot() override;

    // The key name of a channel ("RED", ... "TOTAL"); empty for other values.
    static QString channelName(int channel);

    // ---- viewer operations
    GLImageView* getGLImgView() const override { return glImageView; }
    void onNewImageData(const QImage& image, bool isStatic) override;
    void onNewImageData(BaseImageContainerPtr frame, bool isStatic) override;
    void onUpdateImageData(BaseImageContainerPtr frame, bool isStatic) override;

    virtual void createPlotWorker();
    virtual void setBarData(const QVector<double>& xValues, const QMap<int, QVector<double>>& series);
    virtual void setupBars();
    virtual void setupGraphs();
    // Runs with plotMutex held.
    virtual void updatePlotColors();
    virtual void setGraphData(const QVector<double>& xValues, const QMap<int, QVector<double>>& series);
    virtual void loadOptions();
    virtual Statistics createPlotStatistics(const QMap<int, QVector<double>>& series) const;
    // Writes the plotted values to a CSV file (asks for the file when the name
    // is empty); 0 when the file was written, 2 otherwise.
    virtual int exportToCSV(const QString& fileName);
    // Runs with plotMutex held.
    virtual int getDataRangeX() const;
    virtual int getDataRangeY() const;
    virtual bool isAlphaChannelAvailable() const;
    virtual bool isTotalChannelAvailable() const;
    virtual void setupPlotViewLabels() const;

    // ---- accessors
    ROIWindow* getROIWindow() const { return roiWindow; }
    PlotOptions* getPlotOptions() const { return plotOptions; }
    PlotWorker* getPlotWorker() const { return plotWorker; }
    QCustomPlot* getPlotView() const { return plotView; }
    const QMap<int, QCPBars*>& getBarData() const { return bars; }
    const QMap<int, QCPGraph*>& getGraphData() const { return graphs; }
    QImage getDefaultImage() const;
    void setDefaultImage(const QImage& image);
    QString getPlotTitle() const;
    void setTitle(const QString& title);
    Ui_Plot* form() const { return ui; }

    // ---- statistics
    void setStatistics(const Statistics& s);
    Statistics getStatistics() const;
    double getAverageForStatistic(const std::vector<double>& values) const;
    QString createToolTipForStatistic(const std::vector<double>& values) const;
    void updateUiStatistics();

    // ---- regions, redraw and export
    void setROISelectionRect(const QRect& rect);
    bool isSelectionActive() const;
    void render(bool doRender) const;
    void updatePlotViewImage();
    void saveToImage();
    // The current rendering of the plot at its own size.
    QImage renderPlotImage();

    // Wait and refresh steps, reachable for the viewer panel and tests.
    void updatePlot();
    // Whether a refresh for new data may run now: the view has drawn the
    // last picture and minimumRefreshIntervalMs has passed since the last
    // refresh began.
    bool isRefreshDue() const;
    // Shortest time between the starts of two refreshes for new data: twice
    // what the last refresh and the view's last repaint took together, at
    // most 500 ms; 0 before the first refresh.
    int minimumRefreshIntervalMs() const;
    QCPRange getViewRangeX() const { return viewRangeX; }
    QCPRange getViewRangeY() const { return viewRangeY; }

signals:
    void closed();

public slots:
    void onMouseMove(QEvent* event);
    void onMouseWheel(QEvent* event);
    void onROIWindowClose();
    void onResize();
    void resetPlotWindow();
    void selectROI();

protected:
    void closeEvent(QCloseEvent* event) override;

    // Ends the worker's thread and waits for it; concrete viewers call it
    // first in their destructors, so that no pass calls into a viewer that
    // is being destroyed.
    void stopPlotWorker();
    // Replaces the plot's worker (the previous one is deleted).
    void replacePlotWorker(PlotWorker* worker);
    // Asks for the name of a file to write (tests replace the dialog).
    virtual QString askSaveFileName(const QString& caption, const QString& folder, const QString& filter);
    // The region that the exports report: the selection when valid, else
    // the whole image.
    QRect exportRegion(const QImage& image) const;
    // The CSV field separator of the default locale.
    static QChar csvSeparator();

    Statistics statistics;
    Ui_Plot* ui = nullptr;
    QCustomPlot* plotView = nullptr;
    PlotOptions* plotOptions = nullptr;
    PlotWorker* plotWorker = nullptr;
    QMap<int, QCPBars*> bars;
    QMap<int, QCPGraph*> graphs;
    QCPRange viewRangeX;
    QCPRange viewRangeY;
    std::atomic<bool> newDataAvailable{false};
    std::atomic<bool> rangesChanged{false};
    // Set by a hand-over of data of another kind (the histogram of another
    // bit depth): the next refresh sets the view up as for the first data.
    std::atomic<bool> restartView{false};
    // Whether the last hand-over gave the alpha graph (bars) data; written
    // with the data under plotMutex, read without a lock by the options
    // window.
    std::atomic<bool> alphaDataAvailable{false};
    QImage defaultImage;
    bool defaultImageGrayscale = false; // isGrayscale() of defaultImage, worked out by the worker
    mutable QMutex plotMutex;
    GLImageView* glImageView = nullptr;
    ROIWindow* roiWindow = nullptr;
    QTimer updateTimer;
    bool initialized = false;
    bool lastGrayscale = false;
    bool viewFitted = false;
    std::atomic<bool> lastImageStatic{false};
    // Start and duration of the last refresh for new data (GUI thread).
    std::chrono::steady_clock::time_point lastRefreshStart{};
    double lastRefreshMs = 0.0;

private:
    void setupConnections();
    void setSpinBoxValueAutomatically(bool on);
    void setOptimalGraphGeometry();
    void keepTextsReadable();
    void setRanges();
    void setViewOptionsRange(int x, int y);
    void setViewPlotRange(int x, int y);
    void setUiViewOptionsToDefaults();
    void updateXMaxRange(int value);
    void updateXMinRange(int value);
    void updateYMaxRange(int value);
    void updateYMinRange(int value);
    void updatePlotViewRange();
    void initializePlot();
    void customizeView();
    void fitView();
};

