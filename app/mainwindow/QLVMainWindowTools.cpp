// The main window's device tools: maintenance mode, filter driver, device
// reset with reconnection, device description XML, the update, register and
// flat-field tools, the real-time configurator, the feature list as text, and
// the recording dock of devices on the recording producer.
#include "mainwindow/QLVMainWindow.h"

#include "mainwindow/PasswordDialog.h"
#include "mainwindow/SelvaneDockWidget.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "featuretree/FeatureTreeWidget.h"
#include "tools/flatfield/FlatFieldDialog.h"
#include "tools/recording/CCUConfiguration.h"
#include "tools/recording/RecordingControl.h"
#include "tools/registers/RegisterGigE.h"
#include "tools/update/Update.h"
#include "views/WaitDialog.h"


#include "core/Log.h"
#include "kyrDiscovery.h"
#include "kyrFeatures.h"
#include "kyrFileTransfer.h"
#include "kyrLegacy.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QtConcurrent>

#include <cstring>
#include <functional>

namespace {

constexpr uint64_t MAINTENANCE_REGISTER = 0xA3E4;

bool readMaintenanceRegister(KYR::kyrHandle device, uint32_t& value)
{
    // Cleared first, so a read that fails without writing leaves 0. enableDisableMaintenanceMode
    // relies on this: it does not check its first read, and 0 leads to the password path.
    value = 0;
    // The four bytes are copied in the order they arrive, without a byte swap here. The write
    // below does the same.
    return KYR::kyrReadMemory(device, MAINTENANCE_REGISTER, reinterpret_cast<char*>(&value), sizeof(value)) ==
        KYR::KYR_SUCCESS;
}

KYR::kyrErr writeMaintenanceRegister(KYR::kyrHandle device, uint32_t value)
{
    return KYR::kyrWriteMemory(device, MAINTENANCE_REGISTER, reinterpret_cast<const char*>(&value), sizeof(value));
}

} // namespace

KYR::kyrHandle QLVMainWindow::getCurrentCameraHandle() const
{
    QLV::IDevice* device = m_deviceManager.getCurrentDevice();
    // Without a current device the result is the handle 0, which callers pass on unchecked.
    return device != nullptr ? device->nativeHandle() : 0;
}

// ---------------------------------------------------------------- maintenance mode

void QLVMainWindow::enableDisableMaintenanceMode(QLV::IDevice* device)
{
    if (device == nullptr) {
        return;
    }
    const KYR::kyrHandle handle = device->nativeHandle();
    bool switchingOff = false;
    try {
        uint32_t value = 0;
        readMaintenanceRegister(handle, value);
        if (value == 1) {
            // Only chooses the wording in the catch block. It is set before the write so that an
            // exception from there is reported as a failed switch-off.
            switchingOff = true;
            writeMaintenanceRegister(handle, value);
            // The result of the write is not used. The message and the new menu text appear only
            // if the register can be read again and now holds 0.
            uint32_t after = 1;
            if (readMaintenanceRegister(handle, after) && after == 0) {
                QMessageBox::information(this, "Information", "Maintenance mode is disabled!");
                actionEnable_Maintenance_Mode->setText("Enable Maintenance Mode");
            }
            return;
        }
        m_passwordDialog->resetInput();
        const int answer = m_passwordDialog->exec();
        // The entry is not kept in the dialog after use.
        const QString entry = m_passwordDialog->getPW();
        // The input is cleared before the answer is looked at, so this also happens when the
        // dialog is cancelled. The entry therefore has to be fetched first.
        m_passwordDialog->resetInput();
        if (answer != QDialog::Accepted) {
            return;
        }
        if (entry.isEmpty()) {
            const QString text = "Password is empty. Failed to enable Device Maintenance Mode!";
            QMessageBox::information(this, "Error", text);
            writeMessageLog(text);
            return;
        }
        bool ok = false;
        // The entry is read as hexadecimal without a prefix: "1F" gives 31. Typing "0x1F" makes
        // "0x0x1F", which fails, as does a number that does not fit in 32 bits.
        const uint32_t password = QString("0x" + entry).toUInt(&ok, 16);
        if (!ok) {
            QMessageBox::information(this, "Wrong format of Password!", "Passwort has to be hexadecimal!");
            writeMessageLog("Wrong format of Maintenance Mode Password!. Passwort has to be hexadecimal!");
            return;
        }
        writeMaintenanceRegister(handle, password);
        // Here too the register decides. The mode counts as enabled only when 1 can be read back
        // after the write, whatever the write returned.
        uint32_t after = 0;
        if (!readMaintenanceRegister(handle, after) || after != 1) {
            QMessageBox::information(this, "Error", "Unable to enable Device Maintenance Mode. Incorrect password");
            return;
        }
        QMessageBox::information(this, "Information", "Maintenance mode is Enabled!");
        actionEnable_Maintenance_Mode->setText("Disable Maintenance Mode");
    } catch (const std::exception& e) {
        writeMessageLog(QString(switchingOff ? "Error in disabling Device Maintenance Mode. Error: "
                                             : "Unable to enable Device Maintenance Mode. Error: ") +
                        e.what());
        KLOG_WARNING << "Failed to Activate / Deactivate the Device Maintenance Mode! Error: " << e.what();
    }
}

void QLVMainWindow::initEnableMaintenanceModeEntry(QLV::IDevice* device, bool enabled)
{
    if (device == nullptr) {
        KLOG_ERROR << "Device is empty!";
        return;
    }
    // With the entry disabled, the label goes back to its default without any access to the
    // device.
    if (!enabled) {
        actionEnable_Maintenance_Mode->setText("Enable Maintenance Mode");
        return;
    }
    try {
        uint32_t value = 0;
        // The label follows the device's actual state. After a failed read, or a value other than
        // 0 and 1, it keeps its present text.
        if (readMaintenanceRegister(device->nativeHandle(), value)) {
            if (value == 1) {
                actionEnable_Maintenance_Mode->setText("Disable Maintenance Mode");
            } else if (value == 0) {
                actionEnable_Maintenance_Mode->setText("Enable Maintenance Mode");
            }
        }
    } catch (const std::exception& e) {
        writeMessageLog(QString("Error in initializing \"Enable Maintenance mode\" menu entry. Error: ") + e.what());
    }
}

// ---------------------------------------------------------------- filter driver

void QLVMainWindow::setupFilterDriver(QLV::IDevice* device, unsigned int streamCount,
                                      KYR::kyrDataStreamInfo /*info*/, QCheckBox* checkBox)
{
    // The box is left alone unless there is a stream, a device and a box to set up.
    if (streamCount == 0 || device == nullptr || checkBox == nullptr) {
        return;
    }
    // Starts as false, so a query that fails without setting it shows the warning and leaves the
    // box as it was.
    bool isS2i = false;
    const KYR::kyrErr result = KYR::kyrIsUsingS2iTL(device->nativeHandle(), &isS2i);
    if (result != KYR::KYR_SUCCESS) {
        QMessageBox::warning(this, "check s2i filter failed.", QString("Error = %1").arg(result));
    }
    if (isS2i) {
        checkBox->setVisible(true);
        checkBox->setChecked(true);
        checkBox->setEnabled(true);
    }
}

void QLVMainWindow::enableFilterDriver(int state)
{
    // sender() gives the emitting object only while a slot runs because of a signal. Called
    // directly, it yields null and the function does nothing.
    auto* checkBox = qobject_cast<QCheckBox*>(sender());
    if (checkBox == nullptr) {
        return;
    }
    QLV::IDevice* device = getDeviceOfCBFilterDriver(checkBox);
    if (device == nullptr) {
        return;
    }
    // A partially checked box counts as off.
    const bool on = state == Qt::Checked;
    try {
        device->setFilterDriverEnabled(on);
    } catch (const KYR::GenericException& e) {
        const QString text =
            QString("Failed to switch filter driver ") + (on ? " on" : " off") + "! Error: " + e.what();
        KLOG_WARNING << text.toStdString();
        QMessageBox::warning(this, "Filter driver error", text);
    }
    // The version line is only extra information. An exception from it is dropped so that the box
    // is still brought up to date below.
    try {
        WriteLog("[INFO] - " + QString::fromStdString(device->getFilterDriverVersion()));
    } catch (const std::exception&) {
    }
    // Blocks the box's signals until the function ends. Without it, setChecked could emit a state
    // change and enter this slot again.
    const QSignalBlocker blocker(checkBox);
    // The box ends up showing what the device reports, not what was clicked. If switching on fails
    // and the driver is still off, the tick disappears again. A failed query also counts as off.
    bool enabled = false;
    try {
        enabled = device->isFilterDriverEnabled();
    } catch (const std::exception&) {
        enabled = false;
    }
    checkBox->setChecked(enabled);
}

QCheckBox* QLVMainWindow::getDeviceFilterDriverCB(const QLV::IDevice* device)
{
    try {
        if (device != nullptr) {
            const QString serial = QString::fromUtf8(device->getDeviceInfo().serialNumber);
            // Boxes are matched to devices by object name, which has to contain the serial number.
            // Only direct children of the tab are searched, and the first match is returned.
            for (QObject* child : filterDriversTab->children()) {
                auto* checkBox = qobject_cast<QCheckBox*>(child);
                if (checkBox != nullptr && checkBox->objectName().contains(serial, Qt::CaseSensitive)) {
                    return checkBox;
                }
            }
        }
        // Reached for a null device as well as for a device without a matching box. Both cases
        // return null.
        KLOG_FATAL << "Failed to get the filter driver Check-box";
    } catch (const std::exception& e) {
        KLOG_ERROR << "Exception thrown when trying to get the filter driver Check-box. Error: " << e.what();
    }
    return nullptr;
}

void QLVMainWindow::enableDeviceFilterDriverCB(const QLV::IDevice* device, const bool& enabled)
{
    // If no box is found, the lookup has already logged it, and nothing else happens.
    if (QCheckBox* checkBox = getDeviceFilterDriverCB(device)) {
        checkBox->setEnabled(enabled);
    }
}

QLV::IDevice* QLVMainWindow::getDeviceOfCBFilterDriver(const QCheckBox* checkBox) const
{
    if (checkBox != nullptr) {
        // The reverse of getDeviceFilterDriverCB, using the same rule: the box's object name
        // contains the serial number. A change to how the boxes are named has to suit both
        // lookups.
        for (const auto& entry : m_deviceManager.getDevicesMap()) {
            const QString serial = QString::fromUtf8(entry.second->getDeviceInfo().serialNumber);
            if (checkBox->objectName().contains(serial, Qt::CaseSensitive)) {
                return entry.second.get();
            }
        }
    }
    KLOG_FATAL << "Failed to get the corresponding Device for the filter driver check-box.";
    return nullptr;
}

// ---------------------------------------------------------------- reset

void QLVMainWindow::resetCamera()
{
    if (QMessageBox::question(this, "Reset Camera", "Are you sure you want to reset the device?",
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    try {
        // Plug-ins are unloaded before the devices are reset. The handler for the finished task
        // loads them again.
        unloadPluginsForAllDevices();
        // The signal is emitted on a worker thread, while the window is the receiver. The call is
        // therefore queued to the window's thread, where widgets may be touched.
        connect(this, &QLVMainWindow::onResetReconnectDevice, this, [this]() {
            resetAllCentralViewerWidgets();
            onFTRefreshClicked();
        });
        // The task works on a member of this window through the pointer, so the window has to
        // outlive it. The settling time is copied and needs no shared access.
        const QLV::DeviceManager* devices = &m_deviceManager;
        const int settleMs = m_resetSettleMs;
        QFuture<KYR::kyrErr> task = QtConcurrent::run(QThreadPool::globalInstance(), [this, devices, settleMs]() {
            try {
                devices->resetDevices();
            } catch (const KYR::GenericException& e) {
                KLOG_FATAL << "Failed to reset camera! Error: " << e.what();
                // Returning here skips both the settling time and the refresh signal. The task
                // still finishes, so the plug-ins are loaded and the wait dialog closes after a
                // failed reset too.
                return e.code();
            }
            // The pause runs on the pool thread, so the window keeps repainting while the devices
            // settle.
            QThread::msleep(static_cast<unsigned long>(settleMs));
            emit onResetReconnectDevice();
            return KYR::KYR_SUCCESS;
        });
        auto* wait = new WaitDialog(this);
        wait->setObjectName("resetWaitDialog");
        wait->setModal(true);
        wait->message->setText("Resetting camera in progress...");
        // show() returns at once, unlike exec(), so the function can go on to start watching the
        // task. Being modal, the dialog still blocks input to the window.
        wait->show();
        // The handler has to disconnect itself, but its connection exists only once connect has
        // returned. The shared holder is captured first and filled afterwards.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(
            &m_sdkTaskWatcher, &QFutureWatcherBase::finished, this,
            [this, wait, connection]() {
                // Makes the handler run once. The watcher is a member used for each reset, so old
                // handlers would otherwise run again with a wait dialog that is already gone.
                QObject::disconnect(*connection);
                // Removes the refresh connection made for this reset. Left in place, the next
                // reset would refresh twice.
                disconnect(this, &QLVMainWindow::onResetReconnectDevice, nullptr, nullptr);
                // An exception from a plug-in must not keep the code below from closing the modal
                // wait dialog.
                try {
                    loadPluginsForAllDevices();
                } catch (const std::exception& e) {
                    KLOG_ERROR << "Failed to load the plug-ins after the reset: " << e.what();
                }
                wait->close();
                wait->deleteLater();
            },
            Qt::DirectConnection);
        // The future is set after the handler is connected, so even a task that ends at once is
        // noticed.
        m_sdkTaskWatcher.setFuture(task);
    } catch (const std::exception& e) {
        KLOG_WARNING << "Failed to reset Acquisition Device! Error: " << e.what();
    }
}

// ---------------------------------------------------------------- device description

void QLVMainWindow::xml_file_camera()
{
    if (!m_deviceManager.selectActiveDevice()) {
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, tr("Open XML File"), QString(), tr("XML Files (*.xml)"));
    if (path.isEmpty()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const KYR::kyrErr result = KYR::kyrSetRemoteDeviceXMLFile(getCurrentCameraHandle(), path.toUtf8().constData());
    // Takes the first feature tree among the device's tabs. The loop condition ends the search as
    // soon as one is found.
    FeatureTreeWidget* tree = nullptr;
    if (QTabWidget* tabs = getDeviceFTTabWidget(m_deviceManager.getCurrentDevice())) {
        for (int i = 0; i < tabs->count() && tree == nullptr; ++i) {
            tree = qobject_cast<FeatureTreeWidget*>(tabs->widget(i));
        }
    }
    // The features come from the description file, so after a new one is accepted the tree is
    // rebuilt at the configured visibility level. The warning appears if the file was refused or
    // no tree was found.
    if (result == KYR::KYR_SUCCESS && tree != nullptr) {
        tree->reset(m_configData->getFeatureVisibilityLevel());
    } else {
        QMessageBox::warning(this, "Set XML error!", QString("kyrErr = %1").arg(result));
    }
    QApplication::restoreOverrideCursor();
}

void QLVMainWindow::saveCameraXMLFileToDevice()
{
    if (m_deviceManager.getCurrentDevice() == nullptr || !m_deviceManager.selectActiveDevice()) {
        return;
    }
    // Fetched again after selectActiveDevice and checked again, so the transfer works with the
    // device that is current after the selection.
    QLV::IDevice* device = m_deviceManager.getCurrentDevice();
    if (device == nullptr) {
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save Camera XML File"), QString(), tr("XML Files (*.xml)"));
    if (path.isEmpty()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A device without a local device passes 0 as the local handle.
    const KYR::kyrHandle local = device->getLocalDevice() != nullptr ? device->getLocalDevice()->nativeHandle() : 0;
    const KYR::kyrErr result = KYR::kyrFileUploadFromDevice(device->nativeHandle(), local, path.toUtf8().constData(),
                                                            "Xml", 9000, nullptr, nullptr);
    // Restored before either message box, so the user does not face a wait cursor while asked to
    // click.
    QApplication::restoreOverrideCursor();
    if (result != KYR::KYR_SUCCESS) {
        char name[512] = {};
        KYR::kyrGetErrorDescription(result, name, sizeof(name));
        QMessageBox::warning(this, tr("Save Camera XML File"),
                             tr("The device description file could not be saved to\n%1\n\nError: %2 (%3)")
                                 .arg(QDir::toNativeSeparators(path), QString::fromUtf8(name))
                                 .arg(static_cast<int>(result)));
        return;
    }
    QMessageBox::information(this, tr("Save Camera XML File"),
                             tr("The device description file was saved to\n%1").arg(QDir::toNativeSeparators(path)));
}

// ---------------------------------------------------------------- update, registers, flat field

void QLVMainWindow::update_camera()
{
    if (!m_deviceManager.selectActiveDevice()) {
        return;
    }
    QLV::IDevice* device = m_deviceManager.getCurrentDevice();
    if (device == nullptr) {
        KLOG_ERROR << "There is no current device";
        return;
    }
    if (device->getLocalDevice() == nullptr) {
        KLOG_ERROR << "There is no local device";
        return;
    }
    // Deleting a null pointer does nothing, so the first call needs no check. The last dialog
    // stays in memory until the next call or until the window goes.
    delete m_updateDialog.data();
    m_updateDialog = new Update(this);
    // Both handles are set before the combo boxes are set up and the dialog runs. The checks above
    // make sure that both exist.
    m_updateDialog->setCameraNr(device->nativeHandle());
    m_updateDialog->setLocalDeviceNr(device->getLocalDevice()->nativeHandle());
    m_updateDialog->setUpdateDownloadComboBoxes();
    m_updateDialog->exec();
}

void QLVMainWindow::open_register_edit()
{
    // One register editor at a time: the flag stays 1 from show() until close_register_edit resets
    // it.
    if (m_registerEditorOpen == 1 || !m_deviceManager.selectActiveDevice()) {
        return;
    }
    auto* editor = new RegisterGigE(this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->cameraHandle = getCurrentCameraHandle();
    // Closing a visible QDialog by its title bar also ends in rejected(), so this route clears the
    // flag as well. The dialog then deletes itself through the attribute set above.
    connect(editor, &QDialog::rejected, this, &QLVMainWindow::close_register_edit);
    m_registerEditor = editor;
    editor->show();
    m_registerEditorOpen = 1;
}

void QLVMainWindow::close_register_edit()
{
    m_registerEditorOpen = 0;
    if (m_registerEditor) {
        // Drops the connection so that one editor does not report its closing twice.
        disconnect(m_registerEditor, &QDialog::rejected, this, &QLVMainWindow::close_register_edit);
    }
}

void QLVMainWindow::createFlatFieldReference(int type)
{
    delete m_flatFieldDialog.data();
    if (!m_deviceManager.selectActiveDevice()) {
        return;
    }
    // The listeners are off while the dialog exists and are registered again at the end. A return
    // added in between would leave them off.
    UnregisterAllListeners();
    QLV::IDevice* device = m_deviceManager.getCurrentDevice();
    auto* dialog = new FlatFieldDialog(getAllDataStreamNames(device), this, type, dynamic_cast<CameraQt*>(device),
                                       m_configData);
    m_flatFieldDialog = dialog;
    // Type 1 titles the dialog for DSNU and type 2 for PRNU, and both run it. With another type
    // the dialog is created and deleted without being shown.
    if (type == 1 || type == 2) {
        dialog->setWindowTitle(type == 1 ? "Generate DSNU Reference" : "Generate PRNU Reference");
        dialog->exec();
    }
    delete dialog;
    m_flatFieldDialog = nullptr;
    registerAllListeners();
}

// ---------------------------------------------------------------- real-time configurator

void QLVMainWindow::openKitharaConfigurator()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString path = folder + "/KitharaConfigurator.exe";
    // The program is looked for next to the application's own executable. execute() returns only
    // after it has ended.
    if (QFile::exists(path)) {
        // The program is started directly, without a shell between.
        QProcess::execute(path, QStringList());
        return;
    }
    WriteLog(QString("[Error]: Kithara Configurator Application(KitharaConfigurator.exe) is not found in the "
                     "installed location(%1).")
                 .arg(folder));
}

// ---------------------------------------------------------------- feature list

void QLVMainWindow::onSaveFeatures(QLV::IDevice* device)
{
    const QString path = QFileDialog::getSaveFileName(nullptr, "Enter a file path");
    // A cancelled dialog gives an empty path. Opening that fails, so the cancel ends as the error
    // line in the log.
    saveFeaturesToTXT(device, path);
}

void QLVMainWindow::saveFeaturesToTXT(QLV::IDevice* device, QString path)
{
    QFile file(path);
    if (device == nullptr || !file.open(QIODevice::ReadWrite | QIODevice::Text)) {
        WriteLog("[ERROR] - Couldn't create the file");
        return;
    }
    QTextStream stream(&file);
    const KYR::kyrHandle handle = device->nativeHandle();
    // Turned into a number so that it can be compared with each feature's visibility below.
    const int level = static_cast<int>(m_configData->getFeatureVisibilityLevel());
    // A std::function because the lambda calls itself by name. Capturing by reference is fine
    // here, as it runs only before this function returns.
    std::function<void(const std::string&, int)> walk = [&](const std::string& node, int depth) {
        // Bounds the recursion in case the tree refers back to itself. Root's children are listed
        // at depth 0, and nodes deeper than level 64 are not listed.
        if (depth > 64) {
            return;
        }
        // The number of children is not known beforehand: the index rises until the call fails. A
        // feature without children ends at index 0.
        for (uint32_t index = 0;; ++index) {
            char name[256] = {};
            KYR::kyrFeatureType type{};
            if (KYR::kyrIterateFeatureTree(handle, node.c_str(), index, name, sizeof(name), &type,
                                           KYR::KYR_REMOTE_DEVICE_MODULE) != KYR::KYR_SUCCESS) {
                break;
            }
            KYR::kyrFeatureParameter parameter{};
            if (KYR::kyrGetFeatureParameter(handle, name, &parameter, KYR::KYR_REMOTE_DEVICE_MODULE) ==
                KYR::KYR_SUCCESS) {
                const int visibility = static_cast<int>(parameter.visibility);
                const int access = static_cast<int>(parameter.accessMode);
                // Visibility 5 is left out at any level, and 4 skips the level test. With level 1,
                // a feature of visibility 2 is dropped and one of visibility 1 passes. Either way,
                // the access mode has to be 3 or 4.
                if (visibility != 5 && (level >= visibility || visibility == 4) && (access == 3 || access == 4)) {
                    stream << name << "\n";
                }
            }
            // Children are visited even if the node itself was filtered out, so a feature below an
            // unlisted category still appears. A listed parent comes before its children.
            walk(name, depth + 1);
        }
    };
    walk("Root", 0);
    // The stream has to hand over its buffer before the file is closed, since it still exists
    // afterwards.
    stream.flush();
    file.close();
}

QStringList QLVMainWindow::getAllDataStreamNamesForAdjust(CameraQt* camera)
{
    QStringList names;
    // A null camera gives an empty list.
    if (camera != nullptr) {
        for (DataStreamQt* stream : camera->getAllDataStreams()) {
            names << stream->displayName();
        }
    }
    return names;
}

double QLVMainWindow::getFloatInc(const KYR::kyrFeatureParameter& parameter)
{
    // A step of zero or less is replaced by 1.0, so callers can rely on a positive step: 0.25
    // stays 0.25, and 0 becomes 1.0.
    return parameter.incrementFloat > 0 ? parameter.incrementFloat : 1.0;
}

// ---------------------------------------------------------------- recording dock

QDockWidget* QLVMainWindow::findSelvaneDockWidget(QLV::IDevice* device)
{
    // The cast gives null for a null device and for one that is not a CameraQt, so callers may
    // pass in either.
    auto* camera = dynamic_cast<CameraQt*>(device);
    if (camera == nullptr) {
        return nullptr;
    }
    // Docks are found by object name alone. setupSelvaneUI gives a new dock the name built by the
    // same function, and the two have to stay the same.
    return findChild<QDockWidget*>(SelvaneDockWidget::getDockWidgetName(camera), Qt::FindChildrenRecursively);
}

void QLVMainWindow::setupSelvaneUI()
{
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        auto* camera = dynamic_cast<CameraQt*>(entry.second.get());
        if (camera == nullptr || !camera->isSelvaneTL()) {
            continue;
        }
        QDockWidget* dock = findSelvaneDockWidget(camera);
        // An existing dock is used again, so repeated calls do not stack up docks for the same
        // camera.
        if (dock == nullptr) {
            dock = new SelvaneDockWidget(this);
            dock->setWindowTitle("Selvane Configuration");
            dock->setObjectName(SelvaneDockWidget::getDockWidgetName(camera));
        }
        // The panels are made for the device opened now; panels of an earlier
        // device of the same identifier went with its close.
        if (dock->widget() == nullptr || dock->widget()->findChild<CCUConfiguration*>() == nullptr) {
            // Old contents go before new ones are built. An empty dock has a null widget, and
            // deleting that does nothing.
            delete dock->widget();
            auto* contents = new QWidget();
            auto* layout = new QHBoxLayout(contents);
            layout->setContentsMargins(0, 0, 0, 0);
            // The dock is the parent at first. Once the panel is added to the layout of
            // "recordingTab", the tab becomes its parent. Without such a tab it remains a child of
            // the dock.
            auto* recording = new RecordingControl(camera, dock);
            connect(camera, &QLV::IDevice::onGrabStateChange, recording, &RecordingControl::onAcquisitionStateChange);
            // The signal reports only changes, so the panel is told its starting state here: not
            // acquiring.
            recording->onAcquisitionStateChange(false);
            auto* configuration = new CCUConfiguration(camera, recording);
            connect(camera, &QLV::IDevice::onGrabStateChange, configuration,
                    &CCUConfiguration::onAcquisitionStateChange);
            layout->addWidget(configuration);
            if (auto* tab = configuration->findChild<QWidget*>("recordingTab")) {
                if (tab->layout() == nullptr) {
                    // The constructor installs the layout on the tab, so tab->layout() is valid on
                    // the next use and the pointer need not be kept.
                    new QVBoxLayout(tab);
                }
                tab->layout()->addWidget(recording);
            }
            // The dock takes ownership of the contents, and with them of the panels inside.
            dock->setWidget(contents);
            // Panels must never outlive the device they act on.
            QPointer<QWidget> guarded(contents);
            QPointer<QDockWidget> guardedDock(dock);
            // With the dock as context, the connection ends when the dock goes. The guarded
            // pointers turn null when their widgets are deleted, so the handler copes with
            // contents that are already gone.
            connect(camera, &QObject::destroyed, dock, [guarded, guardedDock]() {
                // The dock is emptied only if it still shows these contents. If they were replaced
                // meanwhile, the newer ones stay.
                if (guardedDock && guarded && guardedDock->widget() == guarded) {
                    guardedDock->setWidget(nullptr);
                }
                delete guarded.data();
            });
        }
        // Succeeds only if a saved layout holds a place for a dock of this object name, so the
        // name has to be set first. Otherwise the dock goes to the left side.
        if (!restoreDockWidget(dock)) {
            addDockWidget(Qt::LeftDockWidgetArea, dock);
        }
    }
}

void QLVMainWindow::removeSelvaneUI()
{
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        if (QDockWidget* dock = findSelvaneDockWidget(entry.second.get())) {
            // This takes the dock out of the layout and hides it but does not delete it. It
            // remains a child of the window, so setupSelvaneUI can find it by name and show it
            // again with its panels.
            removeDockWidget(dock);
        }
    }
}
