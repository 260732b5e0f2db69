// The main window of QLV2: menus, tool bar, docks, message log and saved
// window state; the handling of the opened devices (discovery, open on the
// global thread pool, feature-tree tabs, acquisition, heartbeat and status,
// closing, device tools); the main window's services for plug-ins; and the
// central view area with its viewer panels.
//
// The class is implemented in several files:
//   QLVMainWindow.cpp         construction, window state, shut-down, small slots
//   QLVMainWindowLog.cpp      message log and error reports
//   QLVMainWindowDevices.cpp  feature-tree tabs, discovery/open, acquisition,
//                             heartbeat and status, closing
//   QLVMainWindowTools.cpp    maintenance mode, filter driver, reset, XML,
//                             update/register/flat-field tools, recording dock
//   QLVMainWindowPlugins.cpp  services for plug-ins, information/options dialogs
//   QLVMainWindowViews.cpp    view tabs, data-stream list, viewer panels,
//                             stream listeners, snapshots, static images
#pragma once

#include "ui_QLVMainWindow.h"

#include "device/DeviceManager.h"
#include "device/FrameContainers.h"
#include "mainwindow/StreamPanelRegistry.h"
#include "mainwindow/StreamSnapshots.h"
#include "pluginhost/DeviceWindowInterface.h"
#include "views/ICommand.h"

#include "kyrTypes.h"
#include "object/Frame.h"
#include "object/Module.h"

#include <QFutureSynchronizer>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVector>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CentralDisplay;
class CentralViewer;
class ConfigData;
class CustomSplitter;
class CustomTabWidget;
class DataStreamQt;
class DataStreamSynchronizer;
class DevicePluginHosts;
class DiscoveryDlg;
class FeatureTreeWidget;
class ModuleQt;
class Options;
class PasswordDialog;
class PluginHost;
class QCheckBox;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QMessageBox;
class QListWidgetItem;
class QSignalMapper;
class QTimer;
class QTreeWidgetItem;
class RegisterGigE;
class SearchLineEdit;
class Update;
class QDialog;

namespace QLV {
class IDevice;
}

// The result of a task on the global thread pool.
template <typename T>
struct SDKTaskResults {
    KYR::kyrErr error = KYR::KYR_SUCCESS;
    T value{};
};

// Status of one device in the status bar.
enum DeviceStatus { DEVICE_STATUS_OK = 0, DEVICE_STATUS_ERROR = 1, DEVICE_STATUS_UNKNOWN = 3 };

class QLVMainWindow : public QMainWindow,
                      public DeviceWindowInterface,
                      public NotificationSenderInterface,
                      public MessageLoggerInterface,
                      public SignalSenderInterface,
                      private Ui::QLVMainWindow {
    Q_OBJECT

public:
    using ECommands = int;

    explicit QLVMainWindow(QWidget* parent = nullptr);
    ~QLVMainWindow() override;

    // The program version: "2.7.1" with the suffix from revisionHeaderGen.txt.
    static QString getVersion();
    // The version from the text of a revision file at `path` (see getVersion).
    static QString versionFromFile(const QString& path);
    QString version() const { return m_version; }
    QString applicationTitle() const { return m_applicationTitle; }

    // SignalSenderInterface
    void dowloadFileToDevice(QString path, QString selector, unsigned long deviceId) override;
    void dowloadFileToPC(QString path, QString selector, unsigned long deviceId) override;
    // DeviceWindowInterface
    QTabWidget* getDevicePluginsTabWidget(const QString& name, unsigned long deviceId) override;
    QTabWidget* getPluginsTabWidget(const QString& name) override;
    QMenu* getMainMenu() const override;
    void addPluginDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) override;
    QVector<QString> getStreamIdentifiers() const override;
    KYR::ModuleInterface* getModule(ModuleType type, const QString& streamId, unsigned long deviceId) const override;
    ApplicationInterface* getApplication() const override;
    NotificationSenderInterface* getNotificationSender() const override;
    MessageLoggerInterface* getMessageLogWriter() const override;
    SignalSenderInterface* getCoreApplication() const override;
    // NotificationSenderInterface
    void send(const NotificationInfo& info) override;
    // MessageLoggerInterface
    void writeMessageLog(const QString& text) override;
    // SignalSenderInterface
    void openFlatFieldDialog(const int& mode) override;
    // DeviceWindowInterface
    unsigned long getDeviceId() const override;

    // Window state and helpers.
    void centerWidgetOnScreen(QWidget* widget);
    void showCamInfoInTitle(unsigned long deviceHandle);
    static QString GetLastModifiedFile(QString folder, QString suffix, QString namePart);
    std::shared_ptr<ConfigData> getConfigDataPtr() const { return m_configData; }

    // Devices.
    QLV::DeviceManager& deviceManager() { return m_deviceManager; }
    const QLV::DeviceManager& deviceManager() const { return m_deviceManager; }
    KYR::kyrHandle getCurrentCameraHandle() const;
    DiscoveryDlg* discoveryDialog() const;
    // Opens the device of the discovery dialog's list as `index` (the
    // handler of the dialog's deviceOpened).
    void openDiscoveredDevice(int index);
    // Opens `info` as device `index` with the given access mode and
    // time-out, as the discovery dialog's open does.
    void openDevice(int index, const KYR::kyrDeviceInfo& info, KYR::kyrDeviceAccessMode mode, unsigned long timeout,
                    int deviceType = 0);
    QString makeDeviceTabName(const KYR::kyrDeviceInfo& info) const;

    // Feature-tree tabs.
    FeatureTreeWidget* createFeatureTreeWidget(ModuleQt* module, bool readOnly, unsigned long deviceId);
    FeatureTreeWidget* getCurrentFeatureTreeTabWidget() const;
    QTabWidget* getDeviceFTTabWidget(QLV::IDevice* device) const;
    void updateTransportLayerControlFeatures();

    // Acquisition and device commands.
    void showAcquisitionError(KYR::Camera* camera);
    QLV::ICommand* createDeviceCommand(QLV::IDevice* device, const ECommands& id);
    QLV::ICommand* getDeviceCommand(QLV::IDevice* device, const ECommands& id);

    // Heartbeat and status.
    void setupDeviceHeartbeat(QLV::IDevice* device);
    // The SDK's probe period and the check period, in milliseconds (1000 and
    // 5000); tests shorten them.
    void setHeartbeatPeriods(int probeMs, int checkMs);
    bool skipHeartbeat() const;
    static bool isKitharaInstalledInSytem() { return false; }

    // Device tools.
    QCheckBox* getDeviceFilterDriverCB(const QLV::IDevice* device);
    void enableDeviceFilterDriverCB(const QLV::IDevice* device, const bool& enabled);
    QLV::IDevice* getDeviceOfCBFilterDriver(const QCheckBox* checkBox) const;
    PasswordDialog* passwordDialog() const { return m_passwordDialog.get(); }
    // How long the reset task waits for the devices to restart (20000 ms).
    void setResetSettleTime(int ms) { m_resetSettleMs = ms; }
    RegisterGigE* registerEditor() const;
    Update* updateDialog() const;
    Options* optionsDialog() const;

    // Recording dock.
    void setupSelvaneUI();
    void removeSelvaneUI();
    QDockWidget* findSelvaneDockWidget(QLV::IDevice* device);

    // Message log.
    void initLog();
    void setError(KYR::kyrErr error, const QString& text);

    // Plug-ins.
    PluginHost* loadDevicePlugins(unsigned long deviceId);
    void loadPluginsForAllDevices();
    void unloadPluginsForAllDevices();
    void displayConfigurationWidget(bool show);
    DevicePluginHosts* pluginHosts() const { return m_pluginHosts.get(); }

    // The status label and timer (read by tests and the status check).
    QLabel* deviceStatusLabel() const { return m_deviceStatusLabel; }
    QTimer* statusTimer() const { return m_statusTimer; }

    // Views (QLVMainWindowViews.cpp).
    CustomSplitter* centralSplitter() const { return m_centralSplitter; }
    CentralDisplay* getActiveCentralDisplay() const;
    std::vector<CentralDisplay*> getActiveCentralDisplays() const;
    std::vector<CentralDisplay*> getAllCentralDisplays() const;
    std::vector<CentralViewer*> getAllImageViews() const;
    CentralDisplay* createDefaultCentralDisplay(QLV::IDevice* device);
    void makeCentralDisplayConnections(CentralDisplay* centralDisplay, DataStreamQt* dataStream, QLV::IDevice* device);
    void updateCentralDisplayFrameCounter(QLV::IDevice* device, CentralDisplay* centralDisplay) const;
    // Fills the data-stream list for an opened device; gives the number of
    // the device's streams and the last stream description read.
    void addDeviceStreamsToList(QLV::IDevice* device, unsigned long deviceId, unsigned int& streamCount,
                                KYR::kyrDataStreamInfo& lastInfo);
    QListWidgetItem* findDataStreamListWidgetItem(const KYR::kyrDataStreamInfo& info);
    QListWidgetItem* findDataStreamListWidgetItem(QString name);
    KYR::kyrDataStreamInfo getDataStreamInfoFromListWidget(const QString& name, bool& found) const;
    void setDataStreamChecked(KYR::kyrDataStreamInfo info, bool checked);
    void resetDataStreamListItemUserData(KYR::kyrDataStreamInfo info, bool blockSignals, CentralDisplay* display);
    void moveWidgetInListData(const QString& newStreamName, CentralDisplay* display);
    QLV::IDevice* getDeviceByStreamInfo(const KYR::kyrDataStreamInfo& info) const;
    QLV::IDevice* getDeviceByStreamName(const QString& name) const;
    QList<DataStreamQt*> getAllDataStreams() const;
    int getDataStreamOpened(QLV::IDevice* device, KYR::kyrDataStreamInfo info, DataStreamQt* stream);
    void createDatastreamListener(DataStreamQt* dataStream);
    void createSyncedDataStreamListener(DataStreamQt* dataStream) const;
    // Keeps `frame` as the newest frame of the stream `name`; the GUI thread
    // makes the snapshot's copy of it soon after (see StreamSnapshots).
    void storeImageDataSnapshot(const QString& name, const BaseImageContainerPtr& frame);
    // Gives the panel's viewer the copy of its stream's last frame.
    void sendImageDataSnapshot(CentralDisplay* centralDisplay);
    void clearImageSnapshot();
    void setupStaticImageDisplay(const BaseImageContainerPtr& frame);
    static int saveRAW(char* path, unsigned long size, unsigned char* data);
    static bool isFormatSupportedByBMP(KYR::kyrPixelFormat format);
    static uint64_t getDataStreamBufferSize(KYR::kyrDataStreamInfo info);

signals:
    void heartbeatSent(bool isAlive);
    void exitApplication();
    void onResetReconnectDevice();
    void acquisitionStopped();
    void activeCentralDisplayChanged(int index);
    void acquisitionStateChanged(bool snap);
    void grabStateChanged(bool isGrabbing);
    void sWriteLog(QString wstring, bool printToConsole);
    void sWriteLog(QString wstring);

public slots:
    void logo();
    void popupMessageBox(QString title, QString text);

    // Window state.
    void keyPressEvent(QKeyEvent* event) override;
    void restoreDefaultWindowState();
    void closeApplication();
    void load_user_level_enabled_features(int user_level);
    void setCameraConfigurationVisible(bool visible);
    void raiseCameraConfigurationWidget(bool raise);
    void setCentralWidgetVisible(bool visible);
    bool openVelmarinthDocs() const;

    // Feature-tree tabs.
    void onFTRefreshClicked();
    void onTabWidgetIndexChanged(int index);
    void onFeatureTreePushButtonClicked();
    void ontreeViewExpansionChanged(bool expanded);
    void removeDeviceFeatureTreeTabs(QLV::IDevice* device) const;
    void removeAllFeatureTreeTabs();

    // Discovery and opening.
    void deviceDiscovery();
    void onCameraOpenTaskFinished(int index);
    void onCameraOpenTaskFinished() { onCameraOpenTaskFinished(0); }

    // Acquisition.
    void connectDeviceSignals(QLV::IDevice* device);
    void startCameraAcquisition(QLV::IDevice* device, bool snap);
    void startCameraAcquisition(QLV::IDevice* device) { startCameraAcquisition(device, false); }
    void stopCameraAcquisition(QLV::IDevice* device);
    void abortAcquisition();
    void snap_image();
    void beforeCameraAcquisition();

    // Heartbeat and status.
    void checkDeviceStatus();
    void updateDeviceStatusLabels(const std::vector<DeviceStatus>& statuses, const QString& text);

    // Closing.
    void onCameraClosing();
    void disconnectAllDevices();
    void closeDevice(int id);
    void closeDevice() { closeDevice(0); }
    void closeAllDevices();

    // Device tools.
    void open_register_edit();
    void close_register_edit();
    void enableFilterDriver(int state);
    void setupFilterDriver(QLV::IDevice* device, unsigned int streamCount, KYR::kyrDataStreamInfo info,
                           QCheckBox* checkBox);
    void xml_file_camera();
    void saveCameraXMLFileToDevice();
    void update_camera();
    void resetCamera();
    void initEnableMaintenanceModeEntry(QLV::IDevice* device, bool enabled);
    void enableDisableMaintenanceMode(QLV::IDevice* device);
    void openKitharaConfigurator();
    void createFlatFieldReference(int type);
    void saveFeaturesToTXT(QLV::IDevice* device, QString path);
    void onSaveFeatures(QLV::IDevice* device);
    QStringList getAllDataStreamNamesForAdjust(CameraQt* camera);
    double getFloatInc(const KYR::kyrFeatureParameter& parameter);

    // Message log.
    void psWriteLog(QString text, bool printToConsole);
    void psWriteLog(QString text) { psWriteLog(text, true); }
    void FlushLog();
    void SaveLog();
    void WriteLog(QString text);

    // Information, help and options.
    void displaySystemInformationDialog();
    void openOptionsDialog();
    void displayHelpWindow(QTreeWidgetItem* item, int column);
    void collectSysInfo(QString text);

    // View tabs (QLVMainWindowViews.cpp).
    void onNewCustomTabWidgetCreated(int index);
    // Data-stream list (QLVMainWindowViews.cpp).
    void clearDeviceStreamList(QLV::IDevice* device);
    void clearStreamList();
    QStringList getAllDataStreamNames(QLV::IDevice* device);
    bool isAllDataStreamWidgetClosed(const KYR::kyrDataStreamInfo& info);
    // Viewer panels (QLVMainWindowViews.cpp).
    void updateCentralDisplayTabView(QListWidgetItem* item);
    // `viewType` is the panel's view type (1 "All Channel" ... 5 "Histogram").
    CentralDisplay* createCentralDisplayWidget(QLV::IDevice* device, CustomTabWidget* centralTabWidget,
                                               KYR::kyrDataStreamInfo dsInfo, int viewType,
                                               QString channelType = QString());
    void resetAllCentralViewerWidgets();
    // Stream listeners and frame synchronisation (QLVMainWindowViews.cpp).
    void setFrameSynchronization(bool enabled);
    void registerAllListeners();
    void UnregisterAllListeners();
    // Static and local images (QLVMainWindowViews.cpp).
    void load_display_local_image();
    void saveCurrentImage();

    // Plug-ins.
    void reloadPlugins();
    void updatePluginsInformation();
    void enableConfigurationWidget(bool enable);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // View tabs (QLVMainWindowViews.cpp).
    void addNewCentralDisplayTab();
    void closeCentralDisplayTab(int index);
    void updateTabIndexesOnClosing(CustomTabWidget* centralTabWidget, int index);
    void closeAllCentralTabWidgets();
    // "actionSync" triggered (QLVMainWindowViews.cpp).
    void onFrameSynchronizationTriggered(bool checked);

private:
    void setupStatusBar();
    void readSettings();
    void storeDefaultWindowState();
    void onConfigDataChanged();
    void startAllDevices();
    void stopAllDevices();
    void onDeviceOpenStateChanged(QLV::IDevice* device);
    void onDeviceGrabStateChanged(QLV::IDevice* device, bool grabbing);
    void setUserLevelCheckmark(int level);
    void showUserSetResult(QLV::IDevice* device, bool load, KYR::kyrErr error);
    void showInterlockResult(const QString& title, KYR::kyrErr error, const QString& text);
    void cameraClosing(QLV::IDevice* device);
    // The central view area (QLVMainWindowViews.cpp): makes m_centralSplitter
    // in "centralWidget" and connects it; called once by the constructor.
    void setupCentralSplitter();

    QString m_applicationTitle;
    QString m_version;
    QPointer<RegisterGigE> m_registerEditor;
    int m_registerEditorOpen = 0;
    QSignalMapper* m_userLevelMapper = nullptr;
    QSignalMapper* m_flatFieldMapper = nullptr;
    QPointer<QDialog> m_flatFieldDialog;
    std::shared_ptr<PasswordDialog> m_passwordDialog;
    QLV::DeviceManager m_deviceManager;
    // The heartbeat states by device handle, shared with the SDK's heartbeat
    // callbacks, which may still run shortly after the window has gone.
    struct HeartbeatStates {
        std::mutex mutex;
        std::map<KYR::kyrHandle, bool> states;
    };
    std::shared_ptr<HeartbeatStates> m_heartbeatStates = std::make_shared<HeartbeatStates>();
    int m_heartbeatPeriod = 1000;
    int m_heartbeatCheckPeriod = 5000;
    int m_resetSettleMs = 20000;
    std::shared_ptr<ConfigData> m_configData;
    QFutureSynchronizer<SDKTaskResults<QLV::IDevice*>> m_openTasks;
    QFutureWatcher<KYR::kyrErr> m_sdkTaskWatcher;
    QLVMainWindow* m_logUserData = nullptr;
    bool m_frameSynchronization = false;
    CentralDisplay* m_activeCentralDisplay = nullptr;
    SearchLineEdit* m_searchLineEdit = nullptr;
    QPointer<Update> m_updateDialog;
    int m_previousFeatureTreeTabIndex = 0;
    std::map<KYR::DataStreamInterface*, std::shared_ptr<KYR::EventListenerWrapper>> m_streamListeners;
    // The plug-in hosts and the plug-in tab widgets of every device.
    std::unique_ptr<DevicePluginHosts> m_pluginHosts;
    std::map<KYR::kyrHandle, std::map<ECommands, std::shared_ptr<QLV::ICommand>>> m_deviceCommands;
    QPointer<Options> m_optionsDialog;
    // The last frame of each stream name; the frames still to be copied
    // hold buffers of their streams, so the window has them copied before a
    // stream stops or closes (takeOverImageSnapshots).
    StreamSnapshots m_imageSnapshots;
    QPointer<DiscoveryDlg> m_discoveryDialog;
    // Tells the user which data streams could not be opened, and why.
    QPointer<QMessageBox> m_streamFailureBox;
    DataStreamSynchronizer* m_frameSynchronizer = nullptr;
    CustomSplitter* m_centralSplitter = nullptr;
    QLabel* m_deviceStatusLabel = nullptr;
    QTimer* m_statusTimer = nullptr;

    // View state (QLVMainWindowViews.cpp): the panels of each stream as the
    // stream listeners see them.
    StreamPanelRegistry m_streamPanels;

    // View handling (QLVMainWindowViews.cpp).
    friend struct MainViewsTestAccess;
    void showStreamOpenFailure(const QString& streamName, uint32_t buffers, const KYR::GenericException& e);
    CustomTabWidget* tabWidgetOfPanel(CentralDisplay* panel) const;
    void retitlePanelTab(CentralDisplay* panel, const QString& title);
    // Writes an item's panel list and the listeners' copy of it; an empty
    // list is stored as such only with `keepEmpty`, else as no list.
    void storePanelList(QListWidgetItem* item, const QList<CentralDisplay*>& panels, bool keepEmpty);
    // Takes a panel out of every panel list (before it goes).
    void forgetPanel(CentralDisplay* panel);
    void onCentralDisplayStreamChanged(CentralDisplay* panel, QLV::IDevice* device, const QString& newName);
    void onCentralDisplayLeavesStream(CentralDisplay* panel, QLV::IDevice* device);
    // The stream listener (on the stream's event-fetching thread).
    void onDataStreamNewBuffer(DataStreamQt* dataStream, KYR::ModuleInterface* module);
    // Frames a snapshot no longer keeps, let go of once no lock is held.
    using ReplacedFrames = QVarLengthArray<BaseImageContainerPtr, 2>;
    // Hands one frame to the viewers of `panels`; the caller holds the mutex.
    void handFrameToPanels(DataStreamQt* dataStream, const BaseImageContainerPtr& frame,
                           const QList<CentralDisplay*>& panels, ReplacedFrames& replaced);
    // Copies the frames the snapshots still hold, so that no snapshot holds
    // a buffer of a stream that stops or closes.
    void takeOverImageSnapshots();
    // The frame synchroniser's report (on the GUI thread).
    void onSyncedImageData(bool allInSync);
    // Shows an image file in a static panel; false (with the reason in
    // `problem` where one is known) when it cannot be read.
    bool showLocalImage(const QString& path, QString* problem = nullptr);
    // Expires first when the window goes (declared last): handlers of panels
    // that the window's widgets delete afterwards then leave the view state
    // alone.
    std::shared_ptr<int> m_viewsAlive = std::make_shared<int>(0);
};
