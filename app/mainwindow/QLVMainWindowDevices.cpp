// The main window's handling of opened devices: feature-tree tabs, discovery
// and opening, acquisition control and device commands, heartbeat and status,
// and closing.
#include "mainwindow/QLVMainWindow.h"

#include "mainwindow/DeviceFactory.h"
#include "mainwindow/Options.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "dialogs/discovery.h"
#include "featuretree/FeatureTreeWidget.h"
#include "tools/registers/RegisterGigE.h"
#include "tools/update/Update.h"
#include "views/FrameburstCommand.h"
#include "views/GLShaders.h"
#include "views/WaitDialog.h"
#include "widgets/CachedPixmaps.h"
#include "widgets/SearchLineEdit.h"
#include "widgets/SharedIcons.h"


#include "core/Log.h"
#include "kyrDiscovery.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <malloc.h>

namespace {

// The caller picks the buffer size, 512 bytes for the log and 50 for message boxes. The zero fill
// means that a call which writes nothing gives an empty string, since fromUtf8 reads up to the
// first zero byte.
QString errorDescription(KYR::kyrErr error, size_t length)
{
    std::vector<char> buffer(length, '\0');
    KYR::kyrGetErrorDescription(error, buffer.data(), buffer.size());
    return QString::fromUtf8(buffer.data());
}

} // namespace

// ---------------------------------------------------------------- feature-tree tabs

FeatureTreeWidget* QLVMainWindow::createFeatureTreeWidget(ModuleQt* module, bool readOnly, unsigned long deviceId)
{
    // The tree works on the module's feature manager, so the module has to outlive the tree. That
    // is why the closing paths remove the tabs while the device still exists.
    FeatureManagerQt* manager = module->getFeatureManager();
    auto* tree = new FeatureTreeWidget(manager, readOnly, m_configData->getFeatureVisibilityLevel(), this);
    // The object name ties the tab to its device: handle 7 gives "7_treeView". The tabs of one
    // device share that name, whichever module they show, and removeDeviceFeatureTreeTabs finds
    // them by it.
    tree->setObjectName(QString::number(deviceId) + "_treeView");
    tree->reset(m_configData->getFeatureVisibilityLevel());
    // Closing the widget is enough to free it. The functions that remove tabs switch this
    // attribute off first, because they delete the page themselves.
    tree->setAttribute(Qt::WA_DeleteOnClose);
    return tree;
}

// Null when there is no tab or when the page on view is not a feature tree, so callers test the
// result.
FeatureTreeWidget* QLVMainWindow::getCurrentFeatureTreeTabWidget() const
{
    return qobject_cast<FeatureTreeWidget*>(featureTreeTabWidget->currentWidget());
}

// The open devices share one tab widget, hence the ignored argument. What separates their tabs is
// the object name set in createFeatureTreeWidget.
QTabWidget* QLVMainWindow::getDeviceFTTabWidget(QLV::IDevice* /*device*/) const
{
    return featureTreeTabWidget;
}

// Moves the search box and the expand/collapse button from the tree that was on view to the one
// that is now. It relies on sender(), so it has an effect only when run by a tab widget's signal;
// a plain call returns at once.
void QLVMainWindow::onTabWidgetIndexChanged(int /*index*/)
{
    auto* tabs = qobject_cast<QTabWidget*>(sender());
    if (tabs == nullptr) {
        return;
    }
    // The signal carries just the new index, so the old page is looked up by the index kept from
    // the last change. That index is updated before the early return below, which keeps it in step
    // even when the new page is no tree.
    auto* previous = qobject_cast<FeatureTreeWidget*>(tabs->widget(m_previousFeatureTreeTabIndex));
    m_previousFeatureTreeTabIndex = tabs->currentIndex();
    auto* current = qobject_cast<FeatureTreeWidget*>(tabs->currentWidget());
    if (current == nullptr || m_searchLineEdit == nullptr) {
        return;
    }
    // Without this the hidden tree would go on receiving search words, and a change of its
    // expansion would alter the icon of a button that now belongs to another tree.
    if (previous != nullptr) {
        disconnect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, previous,
                   &FeatureTreeWidget::setSearchWordInModel);
        disconnect(previous, &FeatureTreeWidget::treeViewExpansionChanged, this,
                   &QLVMainWindow::ontreeViewExpansionChanged);
    }
    // Coming back to a tab may repeat a connection that exists already; UniqueConnection keeps a
    // single search from arriving twice.
    connect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, current, &FeatureTreeWidget::setSearchWordInModel,
            Qt::UniqueConnection);
    connect(current, &FeatureTreeWidget::treeViewExpansionChanged, this, &QLVMainWindow::ontreeViewExpansionChanged,
            Qt::UniqueConnection);
    // The text has not changed, but raising the signal again makes the listeners of the search box
    // run once more, now with the new tree connected.
    emit m_searchLineEdit->textChanged(m_searchLineEdit->text());
}

// The button shows what the next click will do, not the present state: an expanded tree gets the
// minus and "Collapse All", a collapsed one the plus and "Expand All".
void QLVMainWindow::ontreeViewExpansionChanged(bool expanded)
{
    if (expanded) {
        collapseFeatureTree_btn->setIcon(sharedIcon(":/minus.png"));
        collapseFeatureTree_btn->setToolTip("Collapse All");
    } else {
        collapseFeatureTree_btn->setIcon(sharedIcon(":/plus.png"));
        collapseFeatureTree_btn->setToolTip("Expand All");
    }
}

void QLVMainWindow::onFeatureTreePushButtonClicked()
{
    if (FeatureTreeWidget* tree = getCurrentFeatureTreeTabWidget()) {
        tree->collapseOrExpandTreeView();
    }
}

// Resets the tree on view at the visibility level held in the configuration; trees in other tabs
// keep what they show.
void QLVMainWindow::onFTRefreshClicked()
{
    FeatureTreeWidget* tree = getCurrentFeatureTreeTabWidget();
    if (tree == nullptr) {
        WriteLog("[WARNING]: Tree Widget is not present to refresh features.");
        return;
    }
    tree->onResetButtonClicked(static_cast<int>(m_configData->getFeatureVisibilityLevel()));
    // Raised after the reset, so that listeners of the search text act on the refreshed tree and
    // not on the one before it.
    if (m_searchLineEdit != nullptr) {
        emit m_searchLineEdit->textChanged(m_searchLineEdit->text());
    }
}

// Reaches the tab on view alone. If that is not a feature tree, nothing is updated.
void QLVMainWindow::updateTransportLayerControlFeatures()
{
    if (FeatureTreeWidget* tree = getCurrentFeatureTreeTabWidget()) {
        tree->updateAllChildFeatures("TransportLayerControl");
    }
}

// Empties the tab widget for every device at once. Code that closes one device while others stay
// open and wants to keep their tabs has to use removeDeviceFeatureTreeTabs.
void QLVMainWindow::removeAllFeatureTreeTabs()
{
    FeatureTreeWidget* current = getCurrentFeatureTreeTabWidget();
    if (current != nullptr && m_searchLineEdit != nullptr) {
        disconnect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, current,
                   &FeatureTreeWidget::setSearchWordInModel);
        disconnect(current, &FeatureTreeWidget::treeViewExpansionChanged, this,
                   &QLVMainWindow::ontreeViewExpansionChanged);
        // These signals are connected to lambdas, which cannot be named in a disconnect. A null
        // slot cuts whatever this window has attached to the signal.
        disconnect(current, &FeatureTreeWidget::setDataFailed, this, nullptr);
        disconnect(current, &FeatureTreeWidget::userSetLoadResultSent, this, nullptr);
    }
    // Index 0 is taken each time because the remaining pages move down after a removal. Taking out
    // the page on view also raises currentChanged, so onTabWidgetIndexChanged can run in the
    // middle of this loop.
    while (featureTreeTabWidget->count() > 0) {
        QWidget* page = featureTreeTabWidget->widget(0);
        // removeTab takes the page out of the widget without destroying it, so the page is deleted
        // by hand below.
        featureTreeTabWidget->removeTab(0);
        if (page != nullptr) {
            // With the attribute left on, close() would schedule a deletion of its own for later.
            // Switched off, the delete below is the one deletion, and the tree is gone before its
            // device can be.
            page->setAttribute(Qt::WA_DeleteOnClose, false);
            page->close();
            delete page;
        }
    }
}

// Removes the tabs of one device and leaves those of the others. The device must still report the
// handle it had when its tabs were made, since the name to look for is built from it.
void QLVMainWindow::removeDeviceFeatureTreeTabs(QLV::IDevice* device) const
{
    if (device == nullptr) {
        return;
    }
    QTabWidget* tabs = getDeviceFTTabWidget(device);
    if (tabs == nullptr) {
        return;
    }
    const QString name = QString::number(device->nativeHandle()) + "_treeView";
    // Counting down keeps the indexes right: removing tab 3 moves the tabs after it, which have
    // been visited, and not tabs 2 to 0, which are still to come.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        auto* tree = qobject_cast<FeatureTreeWidget*>(tabs->widget(i));
        if (tree != nullptr && tree->objectName() == name) {
            tabs->removeTab(i);
            tree->setAttribute(Qt::WA_DeleteOnClose, false);
            tree->close();
            delete tree;
        }
    }
}

// ---------------------------------------------------------------- discovery and opening

QString QLVMainWindow::makeDeviceTabName(const KYR::kyrDeviceInfo& info) const
{
    // Just the model is cut, to 15 characters; the serial number stays whole, so two cameras of
    // one model can be told apart. "ABCDEFGHIJKLMNOPQR" with serial 123 becomes "ABCDEFGHIJKLMNO -
    // 123".
    return QString::fromUtf8(info.model).left(15) + " - " + QString::fromUtf8(info.serialNumber);
}

// Works as a switch. With a device in the manager it disconnects all of them and returns; with
// none it shows the discovery dialog. The heartbeat check counts on the first half when it gives
// up on a lost device.
void QLVMainWindow::deviceDiscovery()
{
    if (!m_deviceManager.getDevicesMap().empty()) {
        // The plug-ins go while their devices still exist, then the devices, then the list of
        // their streams. The library is reset last, when no device is left in the manager.
        unloadPluginsForAllDevices();
        closeAllDevices();
        clearStreamList();
        KYR::kyrReset();
        // The pixmaps that the dropped views and tabs left in the pixmap
        // cache are keyed by icons and palettes that are gone: no later paint
        // finds them again.
        dropCachedPixmaps();
        // What the cameras' node maps, buffers and views took is free now,
        // but the allocator keeps free pages below memory still in use (the
        // message log grows at the top): hand them back to the system.
        malloc_trim(0);
        return;
    }
    auto* dialog = new DiscoveryDlg(this);
    // The dialog of an earlier run was only hidden when a device was opened, and as a child of
    // this window it would otherwise stay until the window goes.
    if (m_discoveryDialog) {
        delete m_discoveryDialog.data();
    }
    m_discoveryDialog = dialog;

    // These handlers have the dialog as their context, so the connections end with it. Being
    // direct, they run inside the dialog's emit: when its deviceOpened signal returns, the attempt
    // to open the device is over.
    connect(
        dialog, &DiscoveryDlg::setError, dialog,
        [this](KYR::kyrErr error, const QString& text) { setError(error, text); }, Qt::DirectConnection);
    connect(
        dialog, &DiscoveryDlg::WriteLogD, dialog, [this](QString text) { psWriteLog(text, true); },
        Qt::DirectConnection);
    connect(
        dialog, &DiscoveryDlg::runKitharaConfigurator, dialog, [this]() { openKitharaConfigurator(); },
        Qt::DirectConnection);
    connect(
        dialog, &DiscoveryDlg::deviceOpened, dialog, [this](int index) { openDiscoveredDevice(index); },
        Qt::DirectConnection);
    // The configuration widget follows the stored settings once the dialog is accepted; a rejected
    // dialog leaves it as it was.
    connect(dialog, &QDialog::accepted, this, [this]() {
        enableConfigurationWidget(m_configData->isLoadPluginsEnabled());
        displayConfigurationWidget(m_configData->isViewConfigWidgetEnabled());
    });
    // open() returns at once, unlike exec(). The rest happens through the connections above, which
    // is why they are made before this call.
    dialog->open();
}

void QLVMainWindow::openDiscoveredDevice(int index)
{
    DiscoveryDlg* dialog = m_discoveryDialog;
    if (dialog == nullptr) {
        return;
    }
    // Hiding does not destroy the dialog, so its choices can still be read below, and openDevice
    // can use it as the parent of the wait dialog.
    dialog->hide();
    const auto mode = static_cast<KYR::kyrDeviceAccessMode>(dialog->accessMode());
    openDevice(index, dialog->selectedDevice(), mode, static_cast<unsigned long>(dialog->discoveryTimeout()),
               dialog->deviceType());
}

// Registers the device under the index, opens it on a pool thread and stays here until that is
// done, so the caller finds the device either set up or removed. The index is the device's key in
// the manager and is used again by closeDevice and the plug-in loading.
void QLVMainWindow::openDevice(int index, const KYR::kyrDeviceInfo& info, KYR::kyrDeviceAccessMode mode,
                               unsigned long timeout, int deviceType)
{
    std::unique_ptr<QLV::IDevice> made = QLV::DeviceFactory::makeDevice(deviceType, info, m_configData, this);
    if (!made) {
        return;
    }
    if (QLV::IDevice* kept = m_deviceManager.getDevice(static_cast<unsigned long>(index));
        kept != nullptr && kept->KYR::Camera::isOpen()) {
        // Opening it again would fail on the device in use, and the failed
        // open would close the device that works.
        WriteLog(QString("[WARNING] - The device #%1 is open already.").arg(index));
        return;
    }
    // The manager owns the device from here on and the raw pointer merely borrows it. A failed
    // open ends in closeDevice, which destroys the device.
    QLV::IDevice* device = m_deviceManager.addDevice(static_cast<unsigned long>(index), std::move(made));
    // Sync is offered from the second device on.
    actionSync->setVisible(m_deviceManager.getDevicesMap().size() > 1);
    // Connected before the open starts, so that no signal raised during the open is missed.
    connectDeviceSignals(device);

    QThread* guiThread = thread();
    QFuture<SDKTaskResults<QLV::IDevice*>> task =
        QtConcurrent::run(QThreadPool::globalInstance(), [device, mode, timeout, guiThread]() {
            SDKTaskResults<QLV::IDevice*> result;
            result.value = device;
            // Every exception derived from std::exception or the library's own type becomes an
            // error code, so the GUI thread can decide by result.error alone. A standard exception
            // carries no code and is reported as unknown.
            try {
                device->open(mode, timeout);
                // The module wrappers made by the open belong to the GUI
                // thread, like the device itself.
                if (auto* camera = dynamic_cast<CameraQt*>(device)) {
                    if (InterfaceQt* interfaceModule = camera->getInterface()) {
                        if (ModuleQt* system = interfaceModule->parentModule()) {
                            // Qt lets an object be moved only from the thread it lives in. A
                            // wrapper made by this open lives in the pool thread and is moved; one
                            // that already belongs to the GUI thread, say from an earlier device,
                            // is left alone.
                            if (system->thread() == QThread::currentThread()) {
                                system->moveToThread(guiThread);
                            }
                        }
                        if (interfaceModule->thread() == QThread::currentThread()) {
                            interfaceModule->moveToThread(guiThread);
                        }
                    }
                }
            } catch (const KYR::GenericException& e) {
                KLOG_FATAL << "Failed to open camera! Error: " << e.what();
                result.error = e.code();
            } catch (const std::exception& e) {
                KLOG_FATAL << "Failed to open camera! Error: " << e.what();
                result.error = KYR::KYR_ERR_UNKNOWN;
            }
            return result;
        });

    QWidget* waitParent = m_discoveryDialog ? static_cast<QWidget*>(m_discoveryDialog.data()) : this;
    auto* wait = new WaitDialog(waitParent);
    wait->message->setText("Opening camera in progress...");
    wait->show();
    // The GUI thread is about to block on the result, so the wait dialog has to be drawn now.
    QCoreApplication::processEvents();

    // The synchronizer now holds this future and no other, which is why onCameraOpenTaskFinished
    // can take the first one. It has to be set before that call.
    m_openTasks.setFuture(task);
    onCameraOpenTaskFinished(index);

    // The result is read a second time because onCameraOpenTaskFinished may have closed the
    // device. The error is tested first, since after a failed open the pointer in the result no
    // longer leads to a device; the manager must also still hold this device under the index.
    const SDKTaskResults<QLV::IDevice*> result = task.result();
    if (result.error == KYR::KYR_SUCCESS && result.value != nullptr &&
        m_deviceManager.getDevice(static_cast<unsigned long>(index)) == result.value) {
        // Models with this word in their name get no heartbeat check. checkDeviceStatus does not
        // query them either.
        if (!QString::fromUtf8(result.value->getDeviceInfo().model).contains("Yarro", Qt::CaseSensitive)) {
            setupDeviceHeartbeat(result.value);
        }
    }
    wait->close();
    delete wait;
    // cameraClosing stops this timer, so it is started again here, after a failed open as well:
    // other devices may still be open and need their status checked.
    if (m_statusTimer != nullptr) {
        m_statusTimer->start();
    }
}

// Builds the window's side of a device that has been opened, or removes the device if the open
// failed. It runs on the GUI thread, and result() waits there until the pool thread is done.
void QLVMainWindow::onCameraOpenTaskFinished(int index)
{
    const QList<QFuture<SDKTaskResults<QLV::IDevice*>>> futures = m_openTasks.futures();
    if (futures.isEmpty()) {
        KLOG_ERROR << "The future list is empty!";
        return;
    }
    const SDKTaskResults<QLV::IDevice*> result = futures.first().result();
    // Both caching settings are switched off after each attempt, before the outcome is looked at,
    // so a failed open leaves them the same way as a good one.
    KYR::kyrSetFeatureCachingDisabled(true);
    m_configData->setXMLCachingEnabled(false);

    if (result.error != KYR::KYR_SUCCESS) {
        // Destroys the device, so result.value must not be used on this path. The error code was
        // copied into the result and can still be described.
        closeDevice(index);
        WriteLog("Failed to open the device: " + errorDescription(result.error, 512));
        return;
    }
    QLV::IDevice* device = result.value;
    if (device == nullptr) {
        WriteLog("Error in onCameraOpenTaskFinished(). Err: Camera cannot be empty!");
        return;
    }
    // The data-stream objects are made by a queued call of the device when
    // it has been opened; they are needed now.
    QCoreApplication::sendPostedEvents(device, QEvent::MetaCall);

    const KYR::kyrHandle handle = device->nativeHandle();
    auto* camera = dynamic_cast<CameraQt*>(device);
    // The order here is the order of the tabs: the device itself, its interface, the system above
    // that, and the local device. The device has to stay first, because the first tree made is
    // taken as the remote-device tree below.
    std::vector<ModuleQt*> modules{device};
    if (camera != nullptr && camera->getInterface() != nullptr) {
        modules.push_back(camera->getInterface());
        if (ModuleQt* system = camera->getInterface()->parentModule()) {
            modules.push_back(system);
        }
    }
    if (device->getLocalDevice() != nullptr) {
        modules.push_back(device->getLocalDevice());
    }
    FeatureTreeWidget* remoteTree = nullptr;
    for (ModuleQt* module : modules) {
        FeatureTreeWidget* tree = createFeatureTreeWidget(module, false, handle);
        featureTreeTabWidget->addTab(tree, module->displayName());
        if (remoteTree == nullptr) {
            remoteTree = tree;
        }
    }
    // Made after the tabs are added, so for the first device the slot has not seen its first tab
    // become current; the block below connects that tree by hand. When another device is opened
    // later the connection exists already, and UniqueConnection keeps both places from doubling
    // it.
    connect(featureTreeTabWidget, &QTabWidget::currentChanged, this, &QLVMainWindow::onTabWidgetIndexChanged,
            Qt::UniqueConnection);

    if (auto* current = getCurrentFeatureTreeTabWidget(); current != nullptr && m_searchLineEdit != nullptr) {
        connect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, current,
                &FeatureTreeWidget::setSearchWordInModel, Qt::UniqueConnection);
        connect(current, &FeatureTreeWidget::treeViewExpansionChanged, this,
                &QLVMainWindow::ontreeViewExpansionChanged, Qt::UniqueConnection);
    }
    // The result boxes of this device listen to its own remote-device tree
    // (for the first device that is the current tree), so a device opened
    // later does not add its boxes to an earlier device's tree.
    if (FeatureTreeWidget* current = remoteTree) {
        // The window is the receiver, so the connections do not end with the device. The guarded
        // pointer turns null when the device goes, and the handlers test for that or pass the null
        // on to showUserSetResult, which accepts it.
        QPointer<QLV::IDevice> opened(device);
        connect(current, &FeatureTreeWidget::setDataFailed, this, [opened]() {
            if (opened) {
                Utils::displayDeviceErrorMessage(opened, "Failed to set data");
            }
        });
        connect(current, &FeatureTreeWidget::userSetLoadResultSent, this, [this, opened](KYR::kyrErr error) {
            showUserSetResult(opened, true, error);
        });
        connect(current, &FeatureTreeWidget::userSetSaveResultSent, this, [this, opened](KYR::kyrErr error) {
            showUserSetResult(opened, false, error);
        });
        // Queued, so the message box opens after the tree's own code has returned and not in the
        // middle of it.
        connect(
            current, &FeatureTreeWidget::triggerDelayLinesResultSent, this,
            [this](KYR::kyrErr error, const QString& text) {
                showInterlockResult("Failed to set trigger delay lines.", error, text);
            },
            Qt::QueuedConnection);
        connect(
            current, &FeatureTreeWidget::ledFlashEnableResultSent, this,
            [this](KYR::kyrErr error, const QString& text) {
                showInterlockResult("Failed to enable led flash.", error, text);
            },
            Qt::QueuedConnection);
    }

    const int level = static_cast<int>(m_configData->getFeatureVisibilityLevel());
    setUserLevelCheckmark(level);
    {
        // The box is only brought in line with the stored level. Unblocked, setting the index
        // would look like a choice by the user and run the handlers for one.
        QSignalBlocker blocker(comboBox);
        comboBox->setCurrentIndex(level);
    }

    // The stream count and the last stream's information pass through addDeviceStreamsToList first
    // and are handed to setupFilterDriver at the end, so the two calls must keep this order.
    unsigned int streamCount = 0;
    KYR::kyrDataStreamInfo lastInfo{};
    addDeviceStreamsToList(device, static_cast<unsigned long>(index), streamCount, lastInfo);

    actionDiscovery->setText("Disconnect");
    actionDiscovery->setIcon(sharedIcon(":/disconnect.png"));
    actionDiscovery->setToolTip("Disconnect");

    // A plug-in that fails to load costs the plug-in, not the device: the error is logged and the
    // set-up goes on.
    try {
        loadDevicePlugins(static_cast<unsigned long>(index));
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to load the plug-ins of the device: " << e.what();
        WriteLog(QString("[ERROR] - Failed to load the plug-ins of the device: ") + e.what());
    }
    setupSelvaneUI();

    // The streams are told which formats the shaders can draw before a display is made for them.
    for (DataStreamQt* stream : device->getAllDataStreams()) {
        stream->setSupportedDisplayFormats(GLShaders::getShaderSupportedFormats());
    }
    createDefaultCentralDisplay(device);

    auto* checkBox = new QCheckBox(tr("Use Filter Driver"), filterDriversTab);
    // The serial number in the name tells the boxes of several devices apart, as they all sit in
    // the same tab.
    checkBox->setObjectName("filterCheckBox-" + QString::fromUtf8(device->getDeviceInfo().serialNumber));
    if (auto* layout = qobject_cast<QVBoxLayout*>(filterDriversTab->layout())) {
        // Goes in front of the last item of the layout, which stays at the end. With three items
        // the box is put at index 2; with none, max turns -1 into 0.
        layout->insertWidget(std::max(0, layout->count() - 1), checkBox);
    }
    checkBox->setEnabled(false);
    checkBox->hide();
    // Connected before setupFilterDriver gets the box, so a change of its state made there reaches
    // enableFilterDriver as well.
    connect(checkBox, &QCheckBox::stateChanged, this, &QLVMainWindow::enableFilterDriver);
    setupFilterDriver(device, streamCount, lastInfo, checkBox);
}

// Reports the outcome of loading (load is true) or saving a user set. The set's name is read from
// the camera's selector when the box is shown; if the device is gone or the read fails, the name
// is empty and the quotes have nothing between them.
void QLVMainWindow::showUserSetResult(QLV::IDevice* device, bool load, KYR::kyrErr error)
{
    try {
        QString name;
        if (device != nullptr) {
            KYR::kyrFeatureParameter parameter{};
            if (KYR::kyrGetFeatureEnum(device->nativeHandle(), "UserSetSelector", &parameter,
                                       KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS) {
                name = QString::fromUtf8(parameter.displayName);
            }
        }
        const QString quoted = "\"" + name + "\".";
        if (load) {
            if (error == KYR::KYR_SUCCESS) {
                QMessageBox::information(this, "Setting User Set is succeeded",
                                         "Successfully set the user set - " + quoted);
            } else {
                QMessageBox::warning(this, "Setting User Set is failed.",
                                     "Failed to set the user set - " + quoted + " \nError Description: " +
                                         errorDescription(error, 50) + ".");
            }
        } else {
            if (error == KYR::KYR_SUCCESS) {
                QMessageBox::information(this, "Saving User Set is succeeded",
                                         "Successfully saved the current settings to user set - " + quoted);
            } else {
                QMessageBox::warning(this, "Saving User Set is failed.",
                                     "Failed to save current settings to user set - " + quoted +
                                         " \nError Description: " + errorDescription(error, 50) + ".");
            }
        }
    } catch (const KYR::GenericException& e) {
        KLOG_ERROR << (load ? "Error in displaying the state of user set load command: Error- "
                            : "Error in displaying the state of user set save command: Error- ")
                   << e.code();
    }
}

// Success is silent here, unlike in showUserSetResult; the text comes ready from the tree.
void QLVMainWindow::showInterlockResult(const QString& title, KYR::kyrErr error, const QString& text)
{
    try {
        if (error != KYR::KYR_SUCCESS) {
            QMessageBox::warning(this, title, text);
        }
    } catch (const KYR::GenericException& e) {
        KLOG_ERROR << "Failed to get error description." << e.code();
    }
}

// ---------------------------------------------------------------- acquisition

void QLVMainWindow::connectDeviceSignals(QLV::IDevice* device)
{
    if (device == nullptr) {
        KLOG_ERROR << "Signals cannot be connected to an empty device. Create it first.";
        return;
    }
    // This handler is queued and may run after the device has been destroyed. The guarded pointer
    // is then null, and onDeviceOpenStateChanged falls back to the current device.
    QPointer<QLV::IDevice> guarded(device);
    connect(
        device, &QLV::IDevice::onOpenStateChange, this, [this, guarded](bool) { onDeviceOpenStateChanged(guarded); },
        Qt::QueuedConnection);
    // The device is both sender and context, so the lambda cannot outlive the raw pointer it
    // holds. Direct means that the actions are switched before the code that raised the signal
    // goes on.
    connect(
        device, &QLV::IDevice::onGrabStateChange, device,
        [this, device](bool grabbing) { onDeviceGrabStateChanged(device, grabbing); }, Qt::DirectConnection);
    connect(
        device, &QLV::IDevice::onGrabStateChange, device,
        [this, device](bool grabbing) {
            KYR::kyrFeatureParameter parameter{};
            // The lookup tests whether the camera has the feature at all. Without it the Abort
            // action is left as it is, and abortAcquisition takes its enabled state as permission
            // to run.
            if (KYR::kyrGetFeatureParameter(device->nativeHandle(), "AcquisitionAbort", &parameter,
                                            KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS) {
                actionAbort_grabbing->setEnabled(grabbing);
            }
        },
        Qt::DirectConnection);
    // Has to be direct: the clean-up uses the device and its trees, and a queued call would come
    // after they are gone. The order matters too, as the views must be closed before the snapshots
    // copy their frames.
    connect(
        device, &ModuleQt::onClosing, this,
        [this, device]() {
            cameraClosing(device);
            closeAllCentralTabWidgets();
            // No panel is left to keep frames; the device's streams go next.
            takeOverImageSnapshots();
        },
        Qt::DirectConnection);
    // Every stop, however it comes (Stop, the end of a snap, an error, the
    // close): the streams hand out no more frames, and the buffers the
    // snapshots still hold are refilled by the next start. The snapshots
    // copy them now. Again before a start, which may give the streams new
    // buffers.
    connect(
        device, &QLV::IDevice::onGrabStop, this, [this]() { takeOverImageSnapshots(); }, Qt::DirectConnection);
    connect(
        device, &QLV::IDevice::prepareForAcquisition, this, [this]() { takeOverImageSnapshots(); },
        Qt::DirectConnection);
    connect(device, &QLV::IDevice::prepareForAcquisition, this, &QLVMainWindow::beforeCameraAcquisition);
}

void QLVMainWindow::onDeviceOpenStateChanged(QLV::IDevice* device)
{
    // What counts is whether the manager holds a device, not the flag of the signal. Closing one
    // of two devices therefore leaves these actions enabled.
    const bool enabled = !m_deviceManager.getDevicesMap().empty();
    for (QWidget* widget : {static_cast<QWidget*>(dwFeatureParameters), dwFeatureParametersContents,
                            static_cast<QWidget*>(featureTreeTabWidget), dwGrabbingContents}) {
        widget->setEnabled(enabled);
    }
    actionSnap->setEnabled(enabled);
    actionEnable_Maintenance_Mode->setEnabled(enabled);
    actionStart_test->setEnabled(enabled);
    actionSet_Remote_Device_XML->setEnabled(enabled);
    actionSave_Remote_Device_XML->setEnabled(enabled);
    menuCamera_Settings->setEnabled(enabled);
    menuMaintainance_Mode->setEnabled(enabled);
    actionRegister_Editor->setEnabled(enabled);
    actionUp_Download->setEnabled(enabled);
    actionStart_grabbing->setEnabled(enabled);
    actionRefresh_Feature_Tree->setEnabled(enabled);
    actionReset_Camera->setEnabled(enabled);
    actionSaveImage->setEnabled(enabled);
    // The device that raised the change may have gone already (closed).
    QLV::IDevice* target = device != nullptr ? device : m_deviceManager.getCurrentDevice();
    // With no device left there is nothing to ask for its maintenance state, so the entry gets its
    // neutral text back.
    if (target == nullptr && !enabled) {
        actionEnable_Maintenance_Mode->setText("Enable Maintenance Mode");
        return;
    }
    initEnableMaintenanceModeEntry(target, enabled);
}

void QLVMainWindow::onDeviceGrabStateChanged(QLV::IDevice* device, bool grabbing)
{
    actionReset_Camera->setEnabled(!grabbing);
    actionSaveImage->setEnabled(!grabbing);
    // Start and Stop take each other's place: one of them is visible and enabled, the other hidden
    // and disabled. The actions are shared by all devices, so the latest report sets them.
    actionStop_grabbing->setEnabled(grabbing);
    actionStop_grabbing->setVisible(grabbing);
    actionStart_grabbing->setEnabled(!grabbing);
    actionStart_grabbing->setVisible(!grabbing);
    actionSnap->setEnabled(!grabbing);
    enableDeviceFilterDriverCB(device, !grabbing);
    // Raised last, so that listeners find the actions already in their new state.
    emit grabStateChanged(grabbing);
}

void QLVMainWindow::startAllDevices()
{
    // Sync stays locked while the devices run, and stopAllDevices unlocks it. A hidden action is
    // not touched.
    if (actionSync->isVisible()) {
        actionSync->setEnabled(false);
    }
    // The pointers are copied before the loop because a start can show a message box, which runs
    // the event loop; the map could change in the meantime and would upset an iteration over it.
    std::vector<QLV::IDevice*> devices;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        devices.push_back(entry.second.get());
    }
    for (QLV::IDevice* device : devices) {
        startCameraAcquisition(device, false);
    }
}

void QLVMainWindow::stopAllDevices()
{
    if (actionSync->isVisible()) {
        actionSync->setEnabled(true);
    }
    std::vector<QLV::IDevice*> devices;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        devices.push_back(entry.second.get());
    }
    for (QLV::IDevice* device : devices) {
        stopCameraAcquisition(device);
    }
}

void QLVMainWindow::startCameraAcquisition(QLV::IDevice* device, bool snap)
{
    if (device == nullptr) {
        KLOG_ERROR << "Camera cannot be empty!";
        return;
    }
    // Raised before the start is tried, so it tells of an attempt and not of a running
    // acquisition. The argument tells a single snap from a continuous run.
    emit acquisitionStateChanged(snap);
    try {
        // Runs ahead of the start. A device for which no such command was created gives null and
        // starts without it.
        if (QLV::ICommand* command = getDeviceCommand(device, QLV::ICommand::FRAMEBURST)) {
            command->execute();
        }
        if (snap) {
            device->snapImage();
        } else {
            // The qualified name calls the version of the camera base class directly and passes by
            // any override further down.
            device->KYR::Camera::startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
        }
    } catch (const KYR::GenericException& e) {
        const char* text = e.what();
        KLOG_ERROR << "Failed to start acquisition! Error: " << (text != nullptr ? text : "(null)");
    }
    // Runs whether or not the start threw, because the camera keeps its acquisition error itself
    // and may have one without an exception.
    showAcquisitionError(device);
}

void QLVMainWindow::snap_image()
{
    std::vector<QLV::IDevice*> devices;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        devices.push_back(entry.second.get());
    }
    for (QLV::IDevice* device : devices) {
        startCameraAcquisition(device, true);
    }
}

void QLVMainWindow::stopCameraAcquisition(QLV::IDevice* device)
{
    if (device == nullptr) {
        KLOG_ERROR << "Cannot stop an empty device!";
        return;
    }
    auto* wait = new WaitDialog(this);
    wait->message->setText(QString("Stopping acquisition in device -") +
                           QString::fromUtf8(device->getDeviceInfo().deviceId));
    // The bar measures nothing: it stands at 80 while the stop blocks this thread and goes to 100
    // when the stop returns. After an exception it is closed at 80.
    wait->progressBar->setRange(0, 100);
    wait->progressBar->setValue(80);
    wait->show();
    QCoreApplication::processEvents();
    try {
        device->KYR::Camera::stopAcquisition();
        wait->progressBar->setValue(100);
    } catch (const KYR::GenericException& e) {
        KLOG_WARNING << "Failed to stop acquisition! Error: " << e.what();
    }
    // The wait dialog goes before the error is shown, so that it does not stay beside the message
    // box.
    wait->close();
    delete wait;
    showAcquisitionError(device);
}

void QLVMainWindow::abortAcquisition()
{
    // The action's enabled state is the gate: connectDeviceSignals switches it on when a camera
    // that has the abort feature starts grabbing.
    if (m_deviceManager.getDevicesMap().empty() || !actionAbort_grabbing->isEnabled()) {
        return;
    }
    std::vector<QLV::IDevice*> devices;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        devices.push_back(entry.second.get());
    }
    for (QLV::IDevice* device : devices) {
        // Each device has its own try block, so a failed abort does not keep the others from being
        // aborted.
        try {
            device->KYR::Camera::abortAcquisition();
        } catch (const std::exception& e) {
            KLOG_WARNING << e.what();
        }
    }
}

// With a single stream there is nothing to choose, so it is checked before the start. With two or
// more, the user's check marks stand.
void QLVMainWindow::beforeCameraAcquisition()
{
    if (streamsListWidget->count() == 1) {
        streamsListWidget->item(0)->setCheckState(Qt::Checked);
    }
}

void QLVMainWindow::showAcquisitionError(KYR::Camera* camera)
{
    if (camera == nullptr) {
        return;
    }
    std::string code;
    std::string message;
    camera->getAcquisitionErrorMessage(code, message);
    // Both parts have to be present. An empty code or an empty message counts as no error, and no
    // box appears.
    if (!code.empty() && !message.empty()) {
        QMessageBox::warning(this, QString::fromStdString(code), QString::fromStdString(message), QMessageBox::Ok);
    }
}

// Creates the command and files it under the device's handle and the command id. The map owns it
// and the caller gets a borrowed pointer, good until the command is created anew or the device is
// closed through closeDevice or closeAllDevices.
QLV::ICommand* QLVMainWindow::createDeviceCommand(QLV::IDevice* device, const ECommands& id)
{
    if (device == nullptr) {
        KLOG_ERROR << "The device was not properly initialized!";
        return nullptr;
    }
    if (id != QLV::ICommand::FRAMEBURST) {
        KLOG_ERROR << "Unknown command!";
        return nullptr;
    }
    auto& commands = m_deviceCommands[device->nativeHandle()];
    commands[id] = std::make_shared<QLV::FrameburstCommand>(device);
    return commands[id].get();
}

// Looks up with find and not with the index operator, which would leave an empty entry behind for
// every device asked about. Null is a normal answer meaning that no such command was created.
QLV::ICommand* QLVMainWindow::getDeviceCommand(QLV::IDevice* device, const ECommands& id)
{
    if (device == nullptr) {
        KLOG_ERROR << "The device was not properly initialized!";
        return nullptr;
    }
    auto byDevice = m_deviceCommands.find(device->nativeHandle());
    if (byDevice == m_deviceCommands.end()) {
        return nullptr;
    }
    auto command = byDevice->second.find(id);
    return command == byDevice->second.end() ? nullptr : command->second.get();
}

// ---------------------------------------------------------------- heartbeat and status

void QLVMainWindow::setHeartbeatPeriods(int probeMs, int checkMs)
{
    // Both periods are read when a heartbeat is set up, so a change applies to devices opened
    // afterwards; checks that run already keep theirs.
    m_heartbeatPeriod = probeMs;
    m_heartbeatCheckPeriod = checkMs;
}

// While the update dialog is on view a camera may be restarting and silent, and that silence must
// not count as a lost device.
bool QLVMainWindow::skipHeartbeat() const
{
    return m_updateDialog && m_updateDialog->isVisible();
}

// Two sides meet in the book of states. The library's callback writes what each report says, and a
// timer reads the entry once per period and clears it. A period without a good report is a miss:
// the first three in a row show a retry message, the fourth disconnects. With a check period of
// 1000 ms that takes about four seconds.
void QLVMainWindow::setupDeviceHeartbeat(QLV::IDevice* device)
{
    if (device == nullptr) {
        return;
    }
    const KYR::kyrHandle handle = device->nativeHandle();
    {
        std::lock_guard<std::mutex> lock(m_heartbeatStates->mutex);
        // Starts as true, so the first check does not count a miss when the first report has not
        // come in yet.
        m_heartbeatStates->states[handle] = true;
    }

    struct Check {
        KYR::kyrHandle handle = 0;
        WaitDialog* dialog = nullptr;
        QTimer* timer = nullptr;
        int misses = 0;
        bool aborted = false;
        // heartbeatSent belongs to the window and reaches the checks of all devices. The flag
        // marks the one whose timer raised it: when device A's timer fires, B's handler finds its
        // own flag false and returns, so B's misses do not change.
        bool ownReport = false;
        bool paused = false;
    };
    auto check = std::make_shared<Check>();
    check->handle = handle;
    check->dialog = new WaitDialog(this);
    check->dialog->setObjectName("heartbeatWaitDialog");
    check->dialog->hide();
    check->timer = new QTimer(this);

    // The check lives as long as its timer: the connections go with it.
    connect(this, &QLVMainWindow::heartbeatSent, check->timer, [this, check](bool isAlive) {
        if (!check->ownReport) {
            return;
        }
        // Cleared at once, because the code below can run events and reach this handler again.
        check->ownReport = false;
        if (skipHeartbeat()) {
            check->paused = true;
            return;
        }
        if (check->paused) {
            // The reports of the period that ends now may stem from the pause
            // (a camera restarting after an update): the next period decides.
            check->paused = false;
            return;
        }
        // Covers a device that left the manager in another way. deleteLater is needed because this
        // code runs inside a signal of the timer it removes.
        if (check->aborted || m_deviceManager.getDeviceByHandle(check->handle) == nullptr) {
            check->timer->stop();
            check->dialog->hide();
            check->dialog->deleteLater();
            check->timer->deleteLater();
            return;
        }
        if (isAlive) {
            if (check->dialog->isVisible()) {
                check->dialog->hide();
            }
            // Misses count only in a row: two misses, one good report and two more misses leave
            // the count at 2, and nothing is aborted.
            check->misses = 0;
            return;
        }
        if (!check->dialog->isVisible()) {
            check->dialog->show();
        }
        ++check->misses;
        if (check->misses <= 3) {
            const QString text = "Device is disconnected! Retry connection ... " + QString::number(check->misses);
            check->dialog->message->setText(text);
            WriteLog(text);
            return;
        }
        // Stopped before the events below are processed; otherwise the timer could fire again
        // while the devices are being closed.
        check->timer->stop();
        check->aborted = true;
        const QString text = "Unable to connect to the device. Aborting ...";
        check->dialog->message->setText(text);
        check->dialog->repaint();
        QCoreApplication::processEvents();
        WriteLog(text);
        // A device is still in the manager at this point, so this call takes the disconnecting
        // branch and closes all devices, not just the silent one. The closing also runs the
        // onClosing handler below; a second deleteLater on the same object does nothing more.
        deviceDiscovery();
        check->dialog->hide();
        check->dialog->deleteLater();
        check->timer->deleteLater();
    });

    // The callback holds the book weakly, so a report that arrives after the window has gone finds
    // nothing to write to and returns.
    std::weak_ptr<HeartbeatStates> states = m_heartbeatStates;
    KYR::kyrLaunchDeviceHeartbeat(handle, m_heartbeatPeriod, [states](KYR::kyrDeviceStatus* status) {
        auto book = states.lock();
        if (!book || status == nullptr) {
            return;
        }
        // A report that comes after its device closed finds no entry: the
        // book keeps the open devices only.
        std::lock_guard<std::mutex> lock(book->mutex);
        auto entry = book->states.find(status->deviceHandle);
        if (entry != book->states.end()) {
            // The latest report of a period wins, so a report of an inactive link counts as a miss
            // just as silence does.
            entry->second = status->isDeviceLinkHeartbeatActive;
        }
    });

    connect(check->timer, &QTimer::timeout, check->timer, [this, check]() {
        bool alive = false;
        {
            // Reading and clearing happen under one lock. A report that came between the two would
            // otherwise be wiped out and turn up as a miss.
            std::lock_guard<std::mutex> lock(m_heartbeatStates->mutex);
            auto entry = m_heartbeatStates->states.find(check->handle);
            if (entry != m_heartbeatStates->states.end()) {
                alive = entry->second;
                entry->second = false;
            }
        }
        // Sender and receivers live in the GUI thread, so the handler runs within the emit and
        // sees the flag. It is cleared again afterwards in case the handler did not get to it.
        check->ownReport = true;
        emit heartbeatSent(alive);
        check->ownReport = false;
    });
    // The check ends with its device: a device opened later may get the
    // same handle, and a check left running would take it for its own.
    // Its entry in the book of reports goes with it too.
    connect(device, &ModuleQt::onClosing, check->timer, [check, states]() {
        if (auto book = states.lock()) {
            std::lock_guard<std::mutex> lock(book->mutex);
            book->states.erase(check->handle);
        }
        check->timer->stop();
        check->dialog->hide();
        check->dialog->deleteLater();
        check->timer->deleteLater();
    });
    // Started last, when the handlers that judge a report and end the check are in place.
    check->timer->start(m_heartbeatCheckPeriod);
}

// Collects one status and one sentence for each device and hands both to updateDeviceStatusLabels.
// Two devices give, for example, "The status of A - 1 is OK, The status of B - 2 is ERROR."
void QLVMainWindow::checkDeviceStatus()
{
    std::vector<DeviceStatus> statuses;
    QStringList texts;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        QLV::IDevice* device = entry.second.get();
        if (device == nullptr) {
            continue;
        }
        const KYR::kyrDeviceInfo info = device->getDeviceInfo();
        const QString model = QString::fromUtf8(info.model);
        const QString name = model + " - " + QString::fromUtf8(info.serialNumber);
        // These models are not asked for the feature; their status counts as unknown without a
        // read.
        if (model.contains("yarro", Qt::CaseInsensitive)) {
            statuses.push_back(DEVICE_STATUS_UNKNOWN);
            texts << QString("The status of %1 is uknown").arg(name);
            continue;
        }
        KYR::kyrFeatureParameter parameter{};
        // A failed read means unknown, not error: the camera may lack the feature. Once the read
        // works, any text other than the exact OK value counts as an error.
        if (KYR::kyrGetFeatureParameter(device->nativeHandle(), "DeviceStatus", &parameter,
                                        KYR::KYR_REMOTE_DEVICE_MODULE) != KYR::KYR_SUCCESS) {
            statuses.push_back(DEVICE_STATUS_UNKNOWN);
            texts << QString("The status of %1 is uknown").arg(name);
        } else if (QString::fromUtf8(parameter.valueString) == "DEV_STATUS_OK") {
            statuses.push_back(DEVICE_STATUS_OK);
            texts << QString("The status of %1 is OK").arg(name);
        } else {
            statuses.push_back(DEVICE_STATUS_ERROR);
            texts << QString("The status of %1 is ERROR").arg(name);
        }
    }
    updateDeviceStatusLabels(statuses, texts.join(", ") + ".");
}

void QLVMainWindow::updateDeviceStatusLabels(const std::vector<DeviceStatus>& statuses, const QString& text)
{
    if (m_deviceStatusLabel == nullptr) {
        return;
    }
    // With no device open there is nothing to show, so the label is hidden and its tool tip
    // emptied.
    if (statuses.empty()) {
        m_deviceStatusLabel->setToolTip(QString());
        m_deviceStatusLabel->hide();
        return;
    }
    auto has = [&statuses](DeviceStatus status) {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    };
    QString picture;
    // One label stands for all devices, so the worst status decides: an error beats unknown, and
    // unknown beats OK. The list OK, UNKNOWN, OK gives the grey picture.
    if (has(DEVICE_STATUS_ERROR)) {
        picture = ":/dev_status_red.xpm";
    } else if (has(DEVICE_STATUS_UNKNOWN)) {
        picture = ":/dev_status_grey.xpm";
    } else if (has(DEVICE_STATUS_OK)) {
        picture = ":/dev_status_green.xpm";
    } else {
        return;
    }
    // The check runs every second: a label that already shows this picture
    // is left alone, since every new pixmap repaints the status bar and with
    // it the whole window, OpenGL views included.
    if (m_deviceStatusLabel->property("statusPicture").toString() != picture) {
        m_deviceStatusLabel->setPixmap(QPixmap(picture));
        m_deviceStatusLabel->setProperty("statusPicture", picture);
    }
    // Set on every call, even when the picture stays: the colour can be the same while the devices
    // behind it differ. Showing the label again matters too, since cameraClosing hides it without
    // touching the stored picture name.
    m_deviceStatusLabel->setToolTip(text);
    m_deviceStatusLabel->show();
}

// ---------------------------------------------------------------- closing

void QLVMainWindow::onCameraClosing()
{
    // Takes the device from sender(), so it is meant to be run by a device's signal. With any
    // other caller the device is null, and cameraClosing resets the window without the steps for
    // the check box.
    cameraClosing(qobject_cast<QLV::IDevice*>(sender()));
}

// Puts the window back into its disconnected look while the device still exists. Much of this
// covers the whole window and not the one device: all feature-tree tabs go, the status timer stops
// and the action reads "Discovery" again.
void QLVMainWindow::cameraClosing(QLV::IDevice* device)
{
    WriteLog("Camera closing...");
    if (device != nullptr) {
        // The check box goes with its device, checked or not, so that a later
        // open of the same device finds its own new one; unchecking it does
        // not switch the driver.
        QCheckBox* checkBox = getDeviceFilterDriverCB(device);
        if (checkBox != nullptr) {
            disconnect(checkBox, &QCheckBox::stateChanged, this, &QLVMainWindow::enableFilterDriver);
            checkBox->setChecked(false);
            // deleteLater waits for the event loop. Taking the box out of its parent now means
            // that a search through the tab no longer finds it in the meantime.
            checkBox->setParent(nullptr);
            checkBox->deleteLater();
        }
    }
    if (m_registerEditorOpen == 1 && m_registerEditor) {
        m_registerEditor->close();
    }
    KYR::kyrStopHeartbeat();
    // openDevice starts the timer again with the next device.
    if (m_statusTimer != nullptr) {
        m_statusTimer->stop();
    }
    if (m_deviceStatusLabel != nullptr) {
        m_deviceStatusLabel->hide();
    }
    removeAllFeatureTreeTabs();
    actionDiscovery->setText("Discovery");
    actionDiscovery->setIcon(sharedIcon(":/discovery.png"));
    actionDiscovery->setToolTip("Run device discovery");
    // The action is enabled again together with its button in the options dialog, if that is open,
    // so the two stay in agreement.
    if (!actionCamera_Configuration->isEnabled()) {
        actionCamera_Configuration->setEnabled(true);
        if (m_optionsDialog) {
            m_optionsDialog->setConfigurationWidgetBtnEnabled(true);
        }
    }
    removeSelvaneUI();
    // The closing device may already be gone from the device manager.
    if (QDockWidget* dock = findSelvaneDockWidget(device)) {
        removeDockWidget(dock);
    }
}

void QLVMainWindow::disconnectAllDevices()
{
    // The trees work on the devices' feature managers and therefore go first. The rest follows the
    // order of deviceDiscovery: plug-ins, devices, stream list.
    removeAllFeatureTreeTabs();
    clearImageSnapshot();
    unloadPluginsForAllDevices();
    closeAllDevices();
    clearStreamList();
}

void QLVMainWindow::closeAllDevices()
{
    m_deviceManager.removeDevices();
    // The commands hold on to their devices and are filed by handle. Left behind, one could be
    // found for a later device that gets the same handle.
    m_deviceCommands.clear();
}

void QLVMainWindow::closeDevice(int id)
{
    // The device goes before the plug-ins are loaded again: a host made for
    // a device that is not open would stay under its id and keep the next
    // device of that id from getting its plug-ins.
    if (QLV::IDevice* device = m_deviceManager.getDevice(static_cast<unsigned long>(id))) {
        // Read before the removal, which destroys the device; afterwards there would be nothing
        // left to ask for the key of its commands.
        const KYR::kyrHandle handle = device->nativeHandle();
        m_deviceManager.removeDevice(static_cast<unsigned long>(id));
        m_deviceCommands.erase(handle);
    }
    // Runs for an unknown id too. The exception is stopped here so that a failed open, which comes
    // through this function, can still go on to log its own error.
    try {
        reloadPlugins();
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed to load the plug-ins again: " << e.what();
    }
}
