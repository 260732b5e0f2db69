// Construction of the main window, its saved window state, shut-down and the
// small slots of the form's view actions.
#include "mainwindow/QLVMainWindow.h"

#include "mainwindow/Info.h"
#include "mainwindow/Options.h"
#include "mainwindow/PasswordDialog.h"

#include "device/ConfigData.h"
#include "device/DataStreamSynchronizer.h"
#include "dialogs/discovery.h"
#include "featuretree/FeatureTreeWidget.h"
#include "pluginhost/DevicePluginHosts.h"
#include "tools/registers/RegisterGigE.h"
#include "tools/update/Update.h"
#include "widgets/SearchLineEdit.h"
#include "widgets/SharedIcons.h"
#include "widgets/WindowFit.h"

#include "core/Log.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// Registers the window's compiled-in pictures (the library is static).
static void initMainWindowResources()
{
    // The macro refers to a symbol of the global namespace, so this helper must stay outside the
    // unnamed namespace below.
    Q_INIT_RESOURCE(mainwindow);
}

namespace {

// Hands every record of the process logger to the message log.
void sdkLogCallback(KYR::kyrLogLevel /*level*/, const char* text, KYR::kyrLogUserData* userData)
{
    if (userData == nullptr) {
        return;
    }
    // userData is the address of the window's m_logUserData, not the window itself; clearing that
    // member is how the destructor cuts off late records.
    QLVMainWindow* window = *reinterpret_cast<QLVMainWindow**>(userData);
    if (window == nullptr) {
        return;
    }
    window->WriteLog(text != nullptr ? QString::fromUtf8(text) : QString());
}

const char* const MODIFIED_STATE_GROUP = "ModifiedWindowState";
const char* const DEFAULT_STATE_GROUP = "DefaultWindowState";
const char* const WINDOW_STATE_FILE = "windowDispState.ini";

QString modifiedStateFile()
{
    return ConfigData::getConfigurationRootPath() + QDir::separator() + WINDOW_STATE_FILE;
}

// The documentation address, a setting of the program.
QString documentationAddress()
{
    QSettings settings;
    return settings.value("Documentation_Url", "https://www.velmarinth.com/docs/qlv2").toString();
}

} // namespace

// Builds the window in an order that later steps rely on: the form first, since the rest connects
// its widgets; the configuration before the plug-in hosts that receive it; the SDK's logging once
// its target is set; and the default layout stored before the saved one replaces it.
QLVMainWindow::QLVMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_applicationTitle("Qualvex (QLV)")
    , m_version(getVersion())
    , m_registerEditorOpen(0)
{
    initMainWindowResources();

    m_searchLineEdit = new SearchLineEdit(this);
    setupUi(this);
    setWindowState(Qt::WindowActive);
    featureTreeToolbarLayout->insertWidget(1, m_searchLineEdit);

    setupCentralSplitter();
    setupStatusBar();

    // Registered so that queued signals can carry these types from one thread to another.
    qRegisterMetaType<AutoFreeImageDataPtr>("AutoFreeImageDataPtr");
    qRegisterMetaType<BaseImageContainerPtr>("BaseImageContainerPtr");
    qRegisterMetaType<KYR::kyrAcquistionStatistics>("KYR::kyrAcquistionStatistics");

    connect(actionAbout, &QAction::triggered, this, &QLVMainWindow::logo);
    // Slots run in the order of their connection: close() saves the layout and disconnects the
    // devices through closeEvent, and only then does exitApplication ask main to quit.
    connect(actionExit, &QAction::triggered, this, &QWidget::close);
    connect(actionExit, &QAction::triggered, this, &QLVMainWindow::exitApplication);
    connect(actionOpenVelmarinthDocs, &QAction::triggered, this, &QLVMainWindow::openVelmarinthDocs);
    connect(actionStart_grabbing, &QAction::triggered, this, &QLVMainWindow::startAllDevices);
    connect(actionStop_grabbing, &QAction::triggered, this, &QLVMainWindow::acquisitionStopped);
    // An sWriteLog emitted in another thread is queued, so psWriteLog runs in the window's thread,
    // where widgets may be touched.
    connect(this, qOverload<QString, bool>(&QLVMainWindow::sWriteLog), this,
            qOverload<QString, bool>(&QLVMainWindow::psWriteLog));

    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    dwMessageLog->hide();

    m_configData = std::make_shared<ConfigData>();
    connect(m_configData.get(), &ConfigData::onConfigChange, this, &QLVMainWindow::onConfigDataChanged);
    m_pluginHosts = std::make_unique<DevicePluginHosts>(*this, m_deviceManager, m_configData);

    actionSync->setVisible(false);
    setWindowTitle(QString("%1 - %2").arg(m_applicationTitle, m_version));

    initLog();
    // Set before kyrInit, so a record logged during start-up already finds the window; its
    // address, not its value, is handed over.
    m_logUserData = this;
    KYR::kyrInit(KYR::KYR_LOG_VERBOSE, &sdkLogCallback, reinterpret_cast<KYR::kyrLogUserData*>(&m_logUserData));

    setWindowIcon(QIcon(":/velmarinthVornex_32x32.png"));

    m_userLevelMapper = new QSignalMapper(this);
    // The numbers are the SDK's visibility levels and also the combo box indexes, so one mapped
    // value serves both slots below.
    const std::pair<QAction*, int> levels[] = {{actionUserLevelBeginner, 1},
                                               {actionUserLevelExpert, 2},
                                               {actionUserLevelGuru, 3},
                                               {actionUserLevelDeveloper, 4}};
    for (const auto& level : levels) {
        connect(level.first, &QAction::triggered, m_userLevelMapper, qOverload<>(&QSignalMapper::map));
        m_userLevelMapper->setMapping(level.first, level.second);
    }
    connect(m_userLevelMapper, &QSignalMapper::mappedInt, this, &QLVMainWindow::load_user_level_enabled_features);
    // load_user_level_enabled_features returns early when the level is already stored, so this
    // second connection keeps the combo box in step in that case too.
    connect(m_userLevelMapper, &QSignalMapper::mappedInt, comboBox, &QComboBox::setCurrentIndex);

    // A shortcut works only while its action belongs to a widget, so both are added to the window
    // itself.
    addAction(actionSearch_feature);
    addAction(actionRefresh_Feature_Tree);
    connect(actionSearch_feature, &QAction::triggered, this, [this]() { m_searchLineEdit->setFocus(); });

    actionSystem_Information->setEnabled(false);
    actionSearch_for_QLV_Update->setEnabled(false);

    connect(actionSave_Remote_Device_XML, &QAction::triggered, this, &QLVMainWindow::saveCameraXMLFileToDevice);
    connect(streamsListWidget, &QListWidget::itemChanged, this, &QLVMainWindow::updateCentralDisplayTabView);

    m_flatFieldMapper = new QSignalMapper(this);
    connect(actionDarkSignalNonUniformity, &QAction::triggered, m_flatFieldMapper, qOverload<>(&QSignalMapper::map));
    connect(actionPhotoResponseNoneUniformity, &QAction::triggered, m_flatFieldMapper,
            qOverload<>(&QSignalMapper::map));
    m_flatFieldMapper->setMapping(actionDarkSignalNonUniformity, 1);
    m_flatFieldMapper->setMapping(actionPhotoResponseNoneUniformity, 2);
    connect(m_flatFieldMapper, &QSignalMapper::mappedInt, this, &QLVMainWindow::createFlatFieldReference);

    // Queued, so that stopAllDevices runs from the event loop after the emitter has returned; the
    // Stop action above goes the same way by emitting this signal.
    connect(this, &QLVMainWindow::acquisitionStopped, this, &QLVMainWindow::stopAllDevices, Qt::QueuedConnection);

    actionPerform_Justage->setEnabled(false);

    // The two connections form a circle that ends by itself, because setChecked emits toggled only
    // when the state changes.
    connect(actionMessage_Log, &QAction::toggled, dwMessageLog, &QWidget::setVisible);
    connect(dwMessageLog, &QDockWidget::visibilityChanged, actionMessage_Log, &QAction::setChecked);
    connect(actionFeatures_Widget, &QAction::toggled, this, [this](bool checked) {
        // Blocked so that the dock's visibilityChanged does not come back to the action through
        // the handler further down.
        QSignalBlocker blocker(dwFeatureParameters);
        dwFeatureParameters->setVisible(checked);
        if (checked) {
            dwFeatureParameters->raise();
        }
    });
    connect(actionCamera_Configuration, &QAction::toggled, this, &QLVMainWindow::setCameraConfigurationVisible);
    connect(actionCamera_Configuration, &QAction::toggled, this, &QLVMainWindow::raiseCameraConfigurationWidget);
    connect(dwGrabbing, &QDockWidget::visibilityChanged, this, [this](bool) {
        // visibilityChanged also reports false when the dock merely goes behind another tab, so
        // its argument is ignored and the dock itself is asked. With the action's signals blocked,
        // the new check mark does not show or hide the dock in turn.
        QSignalBlocker blocker(actionCamera_Configuration);
        actionCamera_Configuration->setChecked(dwGrabbing->isVisible());
    });
    connect(actionImage_View, &QAction::toggled, this, &QLVMainWindow::setCentralWidgetVisible);
    connect(dwFeatureParameters, &QDockWidget::visibilityChanged, this, [this](bool) {
        QSignalBlocker blocker(actionFeatures_Widget);
        actionFeatures_Widget->setChecked(dwFeatureParameters->isVisible());
    });

    connect(actionSaveImage, &QAction::triggered, this, &QLVMainWindow::saveCurrentImage);
    connect(actionSync, &QAction::triggered, this, &QLVMainWindow::onFrameSynchronizationTriggered);
    connect(actionReset_Camera, &QAction::triggered, this, &QLVMainWindow::resetCamera);
    connect(actionAbort_grabbing, &QAction::triggered, this, &QLVMainWindow::abortAcquisition);

    auto* spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    toolBar->addWidget(spacer);
    toolBar->addAction(actionAbout);
    menuExtensions->menuAction()->setVisible(false);

    connect(actionEnable_Maintenance_Mode, &QAction::triggered, this,
            [this]() { enableDisableMaintenanceMode(m_deviceManager.getCurrentDevice()); });
    connect(actionReset_Window_View, &QAction::triggered, this, &QLVMainWindow::restoreDefaultWindowState);

    // The viewer area gets the larger share of the height: the Configuration
    // dock starts at a quarter of it (or its least height), however tall its
    // plug-in tabs would make it; it keeps that height when they come. Part
    // of the default layout stored below; a saved layout restored after it
    // wins.
    resizeDocks({dwGrabbing}, {height() / 4}, Qt::Vertical);
    storeDefaultWindowState();
    readSettings();

    m_previousFeatureTreeTabIndex = 0;

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &QLVMainWindow::checkDeviceStatus);
    m_statusTimer->setInterval(1000);

    m_passwordDialog = std::make_shared<PasswordDialog>(this);
}

QLVMainWindow::~QLVMainWindow()
{
    // The snapshots let go of the buffers they hold while the SDK is still
    // open, and keep no more frames while the devices go.
    m_imageSnapshots.shutDown();
    KYR::kyrClose();
    // No record reaches the message log of a window that is going.
    m_logUserData = nullptr;
    if (m_statusTimer != nullptr) {
        m_statusTimer->stop();
    }
    // The plug-in hosts go before the devices they serve.
    m_pluginHosts.reset();
    m_deviceCommands.clear();
    // Every device-open task ends before any device is destroyed.
    m_openTasks.waitForFinished();
    m_sdkTaskWatcher.waitForFinished();
    // The devices go while every member they reach through their closing
    // handlers still exists; the device manager lists none of them meanwhile.
    m_deviceManager.removeDevices();
    // The password dialog is a child of the window; the shared pointer must
    // not delete it a second time.
    if (m_passwordDialog) {
        m_passwordDialog->setParent(nullptr);
    }
}

DiscoveryDlg* QLVMainWindow::discoveryDialog() const
{
    return m_discoveryDialog;
}

RegisterGigE* QLVMainWindow::registerEditor() const
{
    return m_registerEditor;
}

Update* QLVMainWindow::updateDialog() const
{
    return m_updateDialog;
}

Options* QLVMainWindow::optionsDialog() const
{
    return m_optionsDialog;
}

QString QLVMainWindow::getVersion()
{
    return versionFromFile(QCoreApplication::applicationDirPath() + "/revisionHeaderGen.txt");
}

// Only the suffix comes from the file; the number is fixed here. A file with MyAppVersion
// "1.0.0-Beta-4" gives 2.7.1-Beta-4, a text without a hyphen gives 2.7.1, and a file that cannot
// be opened gives 2.7.1 Beta-x.
QString QLVMainWindow::versionFromFile(const QString& path)
{
    const QString base = "2.7.1";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return base + " Beta-x";
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (!text.contains('-')) {
        return base;
    }
    const QRegularExpression expression("MyAppVersion \"\\d+\\.\\d+\\.\\d+-(\\w+)-(\\d+)\"");
    const QRegularExpressionMatch match = expression.match(text);
    QString word;
    QString number;
    if (match.hasMatch()) {
        word = match.captured(1);
        number = match.captured(2);
    }
    return base + "-" + word + "-" + number;
}

void QLVMainWindow::setupStatusBar()
{
    if (mainStatusBar == nullptr) {
        return;
    }
    auto* logButton = new QPushButton(QIcon(":/outputlog.png"), QString(), this);
    logButton->setObjectName("messageLogButton");
    logButton->setIconSize(QSize(16, 16));
    logButton->setCheckable(true);
    logButton->setChecked(actionMessage_Log->isChecked());
    logButton->setToolTip("Show message log window");
    connect(logButton, &QPushButton::toggled, actionMessage_Log, &QAction::setChecked);
    connect(actionMessage_Log, &QAction::toggled, logButton, &QPushButton::setChecked);

    m_deviceStatusLabel = new QLabel(this);
    m_deviceStatusLabel->setObjectName("deviceStatusLabel");
    m_deviceStatusLabel->show();

    // Permanent widgets sit at the right end and are not covered by temporary status messages.
    mainStatusBar->addPermanentWidget(m_deviceStatusLabel);
    mainStatusBar->addPermanentWidget(logButton);
}

void QLVMainWindow::logo()
{
    auto* info = new Info(this);
    info->exec();
    // Deleted right after exec(), or each opening would leave one more box as a child of the
    // window until it goes.
    delete info;
}

void QLVMainWindow::popupMessageBox(QString title, QString text)
{
    // The box has no parent, and exec() makes it modal for the whole program; the call returns
    // only when the box is closed, while other events are still handled meanwhile.
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    box.exec();
}

void QLVMainWindow::centerWidgetOnScreen(QWidget* widget)
{
    if (widget == nullptr || QGuiApplication::primaryScreen() == nullptr) {
        return;
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Frame geometry and move() both include the title bar, so the decorated window is centred. On
    // a free area of 1920 x 1040 at the origin, an 800 x 600 frame goes to (560, 220).
    QRect frame = widget->frameGeometry();
    frame.moveCenter(available.center());
    widget->move(frame.topLeft());
}

// Builds the title from what the device answers; a feature that cannot be read is left out. Model
// "M1", serial "42" and link 0 add "M1 (42) Link0" to the program's name and version.
void QLVMainWindow::showCamInfoInTitle(unsigned long deviceHandle)
{
    if (deviceHandle == 255) {
        return;
    }
    QString title = QString("%1 - %2 ").arg(m_applicationTitle, m_version);
    char buffer[KYR::KYR_TEXT_SIZE] = {};
    size_t length = sizeof(buffer);
    if (KYR::kyrGetFeatureString(deviceHandle, "DeviceModelName", buffer, &length, KYR::KYR_REMOTE_DEVICE_MODULE) ==
        KYR::KYR_SUCCESS) {
        title += " " + QString::fromUtf8(buffer) + " ";
    }
    // The length is passed by pointer and the previous call may have changed it, so the buffer's
    // full size is set again.
    length = sizeof(buffer);
    if (KYR::kyrGetFeatureString(deviceHandle, "DeviceSerialNumber", buffer, &length,
                                 KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS) {
        title += "(" + QString::fromUtf8(buffer) + ") ";
    }
    int64_t link = 0;
    if (KYR::kyrGetFeatureInt(deviceHandle, "DeviceLinkSelector", &link, KYR::KYR_REMOTE_DEVICE_MODULE) ==
        KYR::KYR_SUCCESS) {
        title += "Link" + QString::number(link) + " ";
    }
    KYR::kyrFeatureParameter parameter{};
    if (KYR::kyrGetFeatureEnum(deviceHandle, "MasterSlaveMode", &parameter, KYR::KYR_REMOTE_DEVICE_MODULE) ==
        KYR::KYR_SUCCESS) {
        const QString entry = QString::fromUtf8(parameter.valueString);
        if (entry == "Master") {
            title += "Master Camera ";
        } else if (entry == "Slave") {
            title += "Slave Camera ";
        } else if (entry == "Off") {
            title += " ";
        } else {
            title += entry + " ";
        }
    }
    setWindowTitle(title);
}

// ---------------------------------------------------------------- window state

void QLVMainWindow::storeDefaultWindowState()
{
    QSettings settings(WINDOW_STATE_FILE, QSettings::IniFormat);
    // Written once and then kept: later starts must not replace it. A default layout changed in
    // the code therefore shows only where the group is not stored yet.
    if (settings.childGroups().contains(DEFAULT_STATE_GROUP)) {
        return;
    }
    settings.beginGroup(DEFAULT_STATE_GROUP);
    settings.setValue("geometry", saveGeometry());
    // The version number 0 must match the one in both restoreState calls, which refuse a state
    // saved under another number.
    settings.setValue("windowState", saveState(0));
    settings.endGroup();
    settings.sync();
}

void QLVMainWindow::readSettings()
{
    QSettings settings(modifiedStateFile(), QSettings::IniFormat);
    // Nothing is saved before the first close, and the window then keeps its default layout.
    if (!settings.childGroups().contains(MODIFIED_STATE_GROUP)) {
        return;
    }
    settings.beginGroup(MODIFIED_STATE_GROUP);
    restoreGeometry(settings.value("geometry").toByteArray());
    // Docks and tool bars are found by object name, so renaming one makes its saved place be lost.
    restoreState(settings.value("windowState").toByteArray(), 0);
    settings.endGroup();
    // Saved on a larger screen, the geometry may reach beyond this one.
    WindowFit::fit(this);
}

void QLVMainWindow::restoreDefaultWindowState()
{
    // With the actions' signals blocked, ticking them below does not run their toggled handlers,
    // which would show, raise or store again.
    QSignalBlocker featuresBlocker(actionFeatures_Widget);
    QSignalBlocker configurationBlocker(actionCamera_Configuration);
    if (!dwFeatureParameters->isVisible()) {
        dwFeatureParameters->show();
        if (!actionFeatures_Widget->isChecked()) {
            actionFeatures_Widget->setChecked(true);
        }
    }
    if (!dwGrabbing->isVisible()) {
        dwGrabbing->show();
        if (!actionCamera_Configuration->isChecked()) {
            actionCamera_Configuration->setChecked(true);
        }
    }
    // saveState covers docks and tool bars but not the central area, so its visibility is put back
    // by hand.
    QWidget* centralArea = findChild<QWidget*>("centralSplitterViewWidget");
    if (centralArea != nullptr && !centralArea->isVisible()) {
        centralArea->show();
    }
    QSettings settings(WINDOW_STATE_FILE, QSettings::IniFormat);
    if (settings.childGroups().contains(DEFAULT_STATE_GROUP)) {
        settings.beginGroup(DEFAULT_STATE_GROUP);
        restoreGeometry(settings.value("geometry").toByteArray());
        restoreState(settings.value("windowState").toByteArray(), 0);
        settings.endGroup();
        WindowFit::fit(this);
    }
}

void QLVMainWindow::closeEvent(QCloseEvent* event)
{
    {
        // Saved before the devices are disconnected, so the file holds the layout as the user left
        // it, whatever the closing does to the docks. The close is then accepted without a
        // condition.
        QSettings settings(modifiedStateFile(), QSettings::IniFormat);
        settings.beginGroup(MODIFIED_STATE_GROUP);
        settings.setValue("geometry", saveGeometry());
        settings.setValue("windowState", saveState(0));
        settings.endGroup();
        settings.sync();
    }
    closeApplication();
    event->accept();
}

void QLVMainWindow::closeApplication()
{
    disconnectAllDevices();
}

void QLVMainWindow::keyPressEvent(QKeyEvent* event)
{
    // Only F5 is handled; it resets the tree of the current tab at the stored visibility level,
    // and without such a tree nothing happens.
    if (event == nullptr || event->key() != Qt::Key_F5) {
        return;
    }
    if (FeatureTreeWidget* tree = getCurrentFeatureTreeTabWidget()) {
        tree->reset(m_configData->getFeatureVisibilityLevel());
    }
}

void QLVMainWindow::setUserLevelCheckmark(int level)
{
    for (QAction* action : {actionUserLevelBeginner, actionUserLevelExpert, actionUserLevelGuru,
                            actionUserLevelDeveloper}) {
        action->setIcon(QIcon());
    }
    // Expert is the fallback: it gets the mark for level 2 and for any number outside 1 to 4.
    QAction* marked = actionUserLevelExpert;
    if (level == 1) {
        marked = actionUserLevelBeginner;
    } else if (level == 3) {
        marked = actionUserLevelGuru;
    } else if (level == 4) {
        marked = actionUserLevelDeveloper;
    }
    marked->setIcon(sharedIcon(QStringLiteral(":/checkmark.png")));
}

void QLVMainWindow::load_user_level_enabled_features(int user_level)
{
    if (!m_configData) {
        return;
    }
    const int stored = static_cast<int>(m_configData->getFeatureVisibilityLevel());
    // Level 0 is not a level to apply: the combo box is set back to the stored one.
    if (user_level == 0) {
        comboBox->setCurrentIndex(stored);
        return;
    }
    if (user_level == stored) {
        return;
    }
    // Stored before the combo box is moved, so if that change calls this slot again, it ends at
    // the equality test above. Choosing 3 while 2 is stored saves 3, marks Guru, sets index 3 and
    // resets the tree at level 3.
    m_configData->setFeatureVisibilityLevel(static_cast<KYR::kyrFeatureVisibility>(user_level));
    setUserLevelCheckmark(user_level);
    comboBox->setCurrentIndex(user_level);
    if (FeatureTreeWidget* tree = getCurrentFeatureTreeTabWidget()) {
        tree->reset(static_cast<KYR::kyrFeatureVisibility>(user_level));
    }
}

void QLVMainWindow::onConfigDataChanged()
{
    if (!m_configData) {
        return;
    }
    // The setting says whether caching is on while the SDK asks whether it is off, hence the
    // negation. No handle is passed, so this is not tied to one device.
    KYR::kyrSetFeatureCachingDisabled(!m_configData->isXMLCachingEnabled());
}

void QLVMainWindow::setCameraConfigurationVisible(bool visible)
{
    // Keeps the dock's visibilityChanged from setting the action that has just called; the new
    // state also goes into the configuration.
    QSignalBlocker blocker(dwGrabbing);
    dwGrabbing->setVisible(visible);
    if (m_configData) {
        m_configData->setviewConfigWidgetEnabled(visible);
    }
}

void QLVMainWindow::raiseCameraConfigurationWidget(bool raise)
{
    QSignalBlocker blocker(dwGrabbing);
    if (raise) {
        dwGrabbing->raise();
    }
}

void QLVMainWindow::setCentralWidgetVisible(bool visible)
{
    // Looked up by object name, so a renamed widget would leave this call without effect and
    // without an error.
    if (QWidget* centralArea = findChild<QWidget*>("centralSplitterViewWidget")) {
        centralArea->setVisible(visible);
    }
}

bool QLVMainWindow::openVelmarinthDocs() const
{
    const QString address = documentationAddress();
    const bool opened = QDesktopServices::openUrl(QUrl(address));
    if (!opened) {
        KLOG_ERROR << "Cannot open the link: " << address.toStdString();
    }
    return opened;
}

// Searches one folder, not its subfolders, and gives the absolute path of the newest match, or an
// empty string when nothing matches or the folder is missing.
QString QLVMainWindow::GetLastModifiedFile(QString folder, QString suffix, QString namePart)
{
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    QString newest;
    QDateTime newestTime;
    for (const QFileInfo& entry : entries) {
        // completeSuffix is everything after the first dot: "a.tar.gz" has "tar.gz", so the suffix
        // must be given whole and without a leading dot. The name part is looked for in the full
        // path, ignoring case, and an empty one fits every file.
        if (entry.completeSuffix() != suffix ||
            !entry.absoluteFilePath().contains(namePart, Qt::CaseInsensitive)) {
            continue;
        }
        const QDateTime modified = entry.lastModified().toLocalTime();
        // With equal times the entry listed later wins.
        if (newest.isEmpty() || modified >= newestTime) {
            newest = entry.absoluteFilePath();
            newestTime = modified;
        }
    }
    return newest;
}
