// The viewer panel of one data stream: a settings bar (source, view type,
// image buffer, image options, channel), the viewer (image view or plot) as
// the only, maximised, frameless sub-window of an MDI area, and the
// read-outs (frame counter, size, frame rates, zoom, view buttons, pixel
// under the mouse; folded network row with frame id, time stamp, transfer
// speed and the stream's counters).
//
// The viewer is rebuilt (connections removed, new viewer, connections made)
// whenever the view type changes and on resetCentralViewer(). Everything
// runs on the GUI thread except the viewer's image information: it arrives
// on the thread that hands the frame to the viewer and is counted there, and
// the image row shows the newest of it once per tick of a 100 ms timer (and
// once more when grabbing stops). Channel-count reports arrive queued.
#pragma once

#include "ui_centralDisplay.h"

#include "display/CentralViewer.h"

#include "views/Fps.h"
#include "views/MousePositionWidget.h"

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QImage>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ConfigData;
class FlowLayout;
class ImageViewScrolled;
class QMdiSubWindow;
class QSpacerItem;

namespace QLV {
class ImageOptions;
}

enum ViewType : int {
    VIEW_TYPE_UNKNOWN = 0,
    VIEW_TYPE_ALL_CHANNEL = 1,
    VIEW_TYPE_SINGLE_CHANNEL = 2,
    VIEW_TYPE_HORIZONTAL_LINE_PLOT = 3,
    VIEW_TYPE_VERTICAL_LINE_PLOT = 4,
    VIEW_TYPE_HISTOGRAM = 5,
};

enum ChannelType : int {
    CHANNEL_RED = 0,
    CHANNEL_GREEN = 1,
    CHANNEL_BLUE = 2,
};

// What the image row shows of the last frame.
struct FrameInfoData {
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t frameId = 0;
    int64_t timeStamp = 0;
    double fps = 0.0;        // measured by the panel, never below 0
    double fpsDrawing = 0.0; // at which the image view draws
};

// What the network row shows: the estimated bandwidth and the stream's
// counters (negative when the producer does not report one).
struct DataTransferStats {
    double transferSpeed = 0.0; // GBit/s
    int64_t numUnderrun = 0;
    int64_t frameLoss = 0;
    int64_t numDelivered = 0;
    int64_t packetsReceived = 0;
    int64_t packetsLost = 0;
};

class CentralDisplay : public QWidget, public Ui::centralDisplay {
    Q_OBJECT

public:
    CentralDisplay(const std::shared_ptr<ConfigData>& config, const QStringList& dataStreamNames,
                   const QString& dataStreamName, const ViewType& viewType, QWidget* parent, const QString& channel,
                   const QString& devSerialNumber);
    ~CentralDisplay() override;

    CentralViewer* getViewerWidget() const { return m_viewer.data(); }
    CentralViewer* getCentralViewer() const { return m_viewer.data(); }
    void setCentralViewer(CentralViewer* viewer);
    // The lock under which other threads hand frames to this panel's viewer
    // (the stream listeners). The panel holds it while it replaces or
    // deletes its viewer, so that no frame reaches a viewer that is going.
    // Null (the default): no lock.
    void setViewerMutex(std::recursive_mutex* mutex) { m_viewerMutex = mutex; }
    MousePositionWidget* getMousePositionWidget() const { return m_mousePositionWidget; }
    QLV::ImageOptions* getImageOptions() const { return m_imageOptions; }
    uint64_t getId() const { return m_id; }
    QString getDevSerialNumberr() const { return m_devSerialNumber; }

    QString getCurrentDataStreamName() const { return m_currentDataStreamName; }
    void setCurrentDataStreamName(const QString& name) { m_currentDataStreamName = name; }
    ViewType getCurrentViewType() const { return m_viewType; }
    QString getCurrentViewTypeStr() const { return viewTypeString(m_viewType); }
    ChannelType getCurrentSelChan() const { return m_selChannel; }
    QString getCurrentSelChanStr() const { return selChanString(m_selChannel); }
    void setTabPosIndex(int index) { m_tabPosIndex = index; }
    int getTabPosIndex() const { return m_tabPosIndex; }

    static QString viewTypeString(ViewType type);
    static ViewType stringToViewType(const QString& text);
    static QString selChanString(ChannelType channel);
    static ChannelType stringToSelChan(const QString& text);

    QStringList getDataStreamNames() const { return m_dataStreamNames; }
    void updateSourceList();
    void addDataStreamToList(const QString& name);
    void remDataStreamFromList(const QString& name);

    // Viewer life cycle.
    void createViewerWidget();
    void initializeViewer();
    void initializeCentralViewerObjects();
    void destroyCentralViewerObjects();
    void resetCentralViewer();
    QMdiSubWindow* setSubWin(ImageViewScrolled* unused, const QString& title);

    // Pixel read-out.
    void setPositionOnMouseMove(QEvent* event);
    void setTransformedMousePosition() const;
    bool isNon8BitsColorImage(const KYR::kyrImageInfo& info) const;
    void setTransformedMousePositionForNon8BitsColorImage(const QPoint& imagePos, const KYR::kyrImageInfo& info) const;
    QPoint getCurrentCoordinate();
    QPoint getMousePosition() const { return m_mousePosition; }

    // Still images.
    void displayStaticImage(const QImage& image);
    void displayStaticImage(const BaseImageContainerPtr& frame) const;

    // Channel list of the single-channel view: -1 from the camera's pixel
    // format, else from a channel count.
    void fillChannelTypes(int numChannels) const;
    int stringToSingleChannelType(const QString& text) const;

    // The SDK handle of the camera whose "PixelFormat" the channel list
    // reads. By default the handle is taken from the stream name, which ends
    // in "D" and the device handle; the main window may install a lookup of
    // its own (for example by the serial number).
    using DeviceHandleLookup = std::function<KYR::kyrHandle(const CentralDisplay&)>;
    static void setDeviceHandleLookup(DeviceHandleLookup lookup);
    KYR::kyrHandle getDeviceHandle() const;

    // Read-outs.
    void updateFrameInfos(const FrameInfoData& info);
    void updateNetworkInfos(const DataTransferStats& stats) const;
    double* getFPSData() { return &m_fps; }
    FrameInfoData frameInfo() const;
    const DataTransferStats& transferStats() const { return m_transferStats; }
    int64_t frameCounter() const;
    // Shows the frame information reported since the last refresh, if any
    // (what the read-out timer does on every tick); with nothing new it
    // stops the timer, which the next frame starts again.
    void refreshFrameInfos();
    // Period of the read-out timer.
    static constexpr int kReadoutIntervalMs = 100;
    bool readoutTimerActive() const { return m_readoutTimer != nullptr && m_readoutTimer->isActive(); }

    // Reads the acquisition statistics of the panel's stream now; false
    // when they cannot be read. At grabbing's stop the panel reads them once
    // more, so that the network row shows the final counts; the records of
    // the statistics thread still on their way then are older and are not
    // shown, until grabbing starts again. None set: no read at the stop.
    using StatisticsReader = std::function<bool(KYR::kyrAcquistionStatistics& stats)>;
    void setStatisticsReader(StatisticsReader reader) { m_statisticsReader = std::move(reader); }
    // The measuring window, so that a test can put its start back.
    Interval& measuringWindow() { return m_interval; }

    // The network row: its groups in the order of the form, going on in a
    // further line where the visible part of the read-out area is too
    // narrow for them (the read-out area grows by a line's height then).
    FlowLayout* networkStatusBar = nullptr;
    // The height of a read-out row, and of each line of the network row.
    static constexpr int kReadoutRowHeight = 20;

signals:
    void closeDataStream();
    void dataStreamChanged(QString dataStreamName);
    void viewTypeChanged(QString viewType);
    void selChannelChanged(QString channel);
    void displayed();
    void resized();
    void acquisitionStarted(bool snap);

public slots:
    void onNewAcquisitionStats(KYR::kyrAcquistionStatistics stats);
    void onGrabbingStart();
    void onGrabbingStop();
    void updateFrameCounter(int n);

private slots:
    void onSourceChanged(QString text);
    void onViewTypeChanged(QString text);
    void onSelChannelChanged(QString text);
    // Both may run on any thread; they only record what the image row shows.
    void onNewImageInfoData(KYR::kyrImageInfo imageInfo, int frameID, int64_t timeStamp, double fpsDrawing);
    void onUpdateImageInfoData(KYR::kyrImageInfo imageInfo, int frameID, int64_t timeStamp, double fpsDrawing);
    void onPlusClicked();
    void onScrollbarRangeChanged(int min, int max);
    void onZoomValueChanged(float zoom);
    void setupLineEditSizes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUIInternal();
    void setupNetworkRow();
    // Sets the read-out area's height for its rows and scroll bar.
    void fitReadoutHeight();
    void addViewerSubWindow();
    void waitForViewerPaint() const;
    void recordFrameInfo(const KYR::kyrImageInfo& imageInfo, int frameID, int64_t timeStamp, double fpsDrawing);
    void showAcquisitionStats(const KYR::kyrAcquistionStatistics& stats);
    void showFrameCounter(int64_t n);
    bool isImageViewType() const { return m_viewType == VIEW_TYPE_ALL_CHANNEL || m_viewType == VIEW_TYPE_SINGLE_CHANNEL; }

    QStringList m_dataStreamNames;
    QString m_currentDataStreamName;
    ViewType m_viewType = VIEW_TYPE_UNKNOWN;
    ChannelType m_selChannel = CHANNEL_RED;
    std::shared_ptr<ConfigData> m_config;
    // The viewer may close itself (and be deleted on close).
    QPointer<CentralViewer> m_viewer;
    std::recursive_mutex* m_viewerMutex = nullptr;
    QString m_devSerialNumber;
    MousePositionWidget* m_mousePositionWidget = nullptr;
    MousePositionWidget::MouseMoveEventFilter* m_mouseEventFilter = nullptr;
    QPoint m_mousePosition;
    // Guards the frame information, the last image information, the frame
    // counter and the frame-rate measurement: the viewer reports frames on
    // the thread that delivers them.
    mutable std::mutex m_readoutMutex;
    bool m_frameInfoPending = false;
    // Runs while frames come (started on the GUI thread for the first frame
    // after a refresh that found none).
    QTimer* m_readoutTimer = nullptr;
    StatisticsReader m_statisticsReader;
    // The final statistics of the last acquisition are shown.
    bool m_statisticsFinal = false;
    FrameInfoData m_frameInfo;
    DataTransferStats m_transferStats;
    KYR::kyrImageInfo m_lastImageInfo{};
    int m_tabPosIndex = 0;
    uint64_t m_id = 0;
    int64_t m_frameCounter = 0;
    double m_fps = 0.0;
    double m_fpsWindowCount = 0.0;
    Interval m_interval;
    QLV::ImageOptions* m_imageOptions = nullptr;
    QSpacerItem* m_trailingSpacer = nullptr;

    // The connections that initializeCentralViewerObjects made for the
    // current viewer, and the view the mouse filter sits on.
    QVector<QMetaObject::Connection> m_viewerConnections;
    QPointer<QObject> m_filteredView;
    bool m_spacerInRow = false;

    static uint64_t s_id;
};
