// The main window's services for plug-ins, the configuration switch, and the
// information, help and options dialogs.
#include "mainwindow/QLVMainWindow.h"

#include "mainwindow/HelpWindow.h"
#include "mainwindow/Options.h"
#include "mainwindow/QLVApplication.h"

#include "device/ConfigData.h"
#include "pluginhost/DevicePluginHosts.h"
#include "pluginhost/PluginServices.h"

#include "kyrFeatures.h"

#include <QMessageBox>

#include <stdexcept>

// ---------------------------------------------------------------- device window

QTabWidget* QLVMainWindow::getDevicePluginsTabWidget(const QString& name, unsigned long deviceId)
{
    return m_pluginHosts->devicePluginsTabWidget(name, deviceId, dwGrabbingContents);
}

QTabWidget* QLVMainWindow::getPluginsTabWidget(const QString& name)
{
    return m_pluginHosts->pluginsTabWidget(name, dwGrabbingContents);
}

QMenu* QLVMainWindow::getMainMenu() const
{
    // Callers get either a usable menu or an exception, so they need no null check but must be
    // ready for the throw.
    if (menuExtensions == nullptr) {
        throw std::runtime_error("The Extension-menu for plugin is not available.");
    }
    return menuExtensions;
}

void QLVMainWindow::addPluginDockWidget(QDockWidget* dock, Qt::DockWidgetArea area)
{
    // A missing dock or an area of "none" is ignored silently, because addDockWidget needs a real
    // widget and a real area.
    if (dock == nullptr || area == Qt::NoDockWidgetArea) {
        return;
    }
    addDockWidget(area, dock);
}

QVector<QString> QLVMainWindow::getStreamIdentifiers() const
{
    return PluginServices::getStreamIdentifiers(m_deviceManager);
}

KYR::ModuleInterface* QLVMainWindow::getModule(ModuleType type, const QString& streamId,
                                               unsigned long deviceId) const
{
    return PluginServices::getModule(m_deviceManager, type, streamId, deviceId);
}

ApplicationInterface* QLVMainWindow::getApplication() const
{
    // If there is no application object, or it is not a QApplication, the first cast yields null.
    // The second cast passes that null on, so the single check below also covers an application of
    // another class.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    auto* qlv = dynamic_cast<QLVApplication*>(application);
    if (qlv == nullptr) {
        throw std::runtime_error("The Application instance is not available");
    }
    return qlv;
}

NotificationSenderInterface* QLVMainWindow::getNotificationSender() const
{
    // The window itself implements this interface, as it does for the next two getters. The cast
    // is needed because the getter is const and the interface pointer is not. The caller gets the
    // window and must not delete it.
    return const_cast<QLVMainWindow*>(this);
}

MessageLoggerInterface* QLVMainWindow::getMessageLogWriter() const
{
    return const_cast<QLVMainWindow*>(this);
}

SignalSenderInterface* QLVMainWindow::getCoreApplication() const
{
    return const_cast<QLVMainWindow*>(this);
}

unsigned long QLVMainWindow::getDeviceId() const
{
    return m_deviceManager.getCurrentDeviceId();
}

// ---------------------------------------------------------------- senders

void QLVMainWindow::send(const NotificationInfo& info)
{
    // Set in each case that reaches the box. A level other than 0, 1 or 2 returns from the switch,
    // so no box is shown for it.
    QMessageBox::Icon icon;
    switch (info.level) {
    case 0: icon = QMessageBox::Critical; break;
    case 1: icon = QMessageBox::Warning; break;
    case 2: icon = QMessageBox::Information; break;
    default: return;
    }
    QMessageBox box(icon, info.title, info.text, QMessageBox::Ok, this);
    // Blocks the sender until the user closes the box, though events are still processed
    // meanwhile.
    box.exec();
}

void QLVMainWindow::openFlatFieldDialog(const int& mode)
{
    // Runs to completion before returning. Only modes 1 and 2 bring up a dialog there.
    createFlatFieldReference(mode);
}

void QLVMainWindow::dowloadFileToDevice(QString path, QString selector, unsigned long deviceId)
{
    // Both directions go through the same transfer function and differ only in the FileTransfer
    // value.
    PluginServices::transferFile(m_deviceManager, PluginServices::FileTransfer::ToDevice, path, selector, deviceId,
                                 *this);
}

void QLVMainWindow::dowloadFileToPC(QString path, QString selector, unsigned long deviceId)
{
    PluginServices::transferFile(m_deviceManager, PluginServices::FileTransfer::ToPC, path, selector, deviceId, *this);
}

// ---------------------------------------------------------------- loading

PluginHost* QLVMainWindow::loadDevicePlugins(unsigned long deviceId)
{
    return m_pluginHosts->loadDevicePlugins(deviceId);
}

void QLVMainWindow::loadPluginsForAllDevices()
{
    m_pluginHosts->loadPluginsForAllDevices();
}

void QLVMainWindow::unloadPluginsForAllDevices()
{
    m_pluginHosts->unloadPluginsForAllDevices();
}

void QLVMainWindow::reloadPlugins()
{
    m_pluginHosts->reloadPlugins();
}

void QLVMainWindow::updatePluginsInformation()
{
    // The text produced for the plug-ins comes back through the callback and goes to the message
    // log by way of WriteLog.
    PluginServices::updatePluginsInformation(m_pluginHosts->existingPluginsTabWidget(),
                                             [this](const QString& text) { WriteLog(text); });
}

// ---------------------------------------------------------------- configuration switch

void QLVMainWindow::enableConfigurationWidget(bool enable)
{
    const auto& devices = m_deviceManager.getDevicesMap();
    // The product check below applies only when exactly one device is open. With none, or with two
    // or more, the switch simply follows the argument.
    if (devices.size() == 1 && devices.begin()->second) {
        char product[512] = {};
        size_t length = sizeof(product);
        // Only the first eight characters are compared, so "QX418263-A" matches and the shorter
        // "QX41826" does not. If the product number cannot be read, the device is handled like any
        // other.
        if (KYR::kyrGetFeatureString(devices.begin()->second->nativeHandle(), "DeviceProductNumber", product,
                                     &length, KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS &&
            QString::fromUtf8(product).left(8) == "QX418263" && QString::fromUtf8(product).size() >= 8) {
            // For this product the argument is overruled: loading is stored as off, and the menu
            // action and the dialog's button are disabled. The return keeps the general lines at
            // the end from turning them on again.
            m_configData->setLoadPluginsEnabled(false);
            actionCamera_Configuration->setChecked(false);
            actionCamera_Configuration->setEnabled(false);
            // The options dialog may not have been opened yet, in which case there is no button to
            // update.
            if (m_optionsDialog) {
                m_optionsDialog->setConfigurationWidgetBtnEnabled(false);
            }
            return;
        }
    }
    m_configData->setLoadPluginsEnabled(enable);
    // Only the availability of the action changes here. Showing or hiding the widget is left to
    // displayConfigurationWidget.
    actionCamera_Configuration->setEnabled(enable);
}

void QLVMainWindow::displayConfigurationWidget(bool show)
{
    // The choice is stored as well as applied, so the configuration data and the visible state
    // agree.
    m_configData->setviewConfigWidgetEnabled(show);
    setCameraConfigurationVisible(show);
}

// ---------------------------------------------------------------- dialogs

void QLVMainWindow::displaySystemInformationDialog() {}

void QLVMainWindow::collectSysInfo(QString /*text*/) {}

void QLVMainWindow::displayHelpWindow(QTreeWidgetItem* /*item*/, int /*column*/)
{
    // The window has no parent and no pointer to it is kept. It frees itself on closing through
    // the attribute set below.
    auto* window = new help(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void QLVMainWindow::openOptionsDialog()
{
    auto* dialog = new Options(m_configData, this);
    // An earlier dialog is deleted before the member is pointed at the new one, so the member does
    // not lose track of a dialog that still exists.
    if (m_optionsDialog) {
        delete m_optionsDialog.data();
    }
    m_optionsDialog = dialog;
    connect(
        dialog, &Options::optionChanged, this,
        [this](Options::EBasicSettings type, bool enable) {
            // Other option changes are ignored here. For this one, the setting is stored first,
            // then the widget is shown or hidden, and only then are plug-ins loaded or unloaded,
            // if a device is open.
            if (type != Options::ENABLE_CONFIGURATION_WIDGET) {
                return;
            }
            enableConfigurationWidget(enable);
            displayConfigurationWidget(enable);
            if (!m_deviceManager.getDevicesMap().empty()) {
                if (enable) {
                    loadPluginsForAllDevices();
                } else {
                    unloadPluginsForAllDevices();
                }
            }
        },
        Qt::DirectConnection);
    // Each open device gets its tab before the current handle is set, so the current device
    // already has one by then.
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        dialog->addCameraOptionsTab(entry.second.get());
    }
    if (QLV::IDevice* current = m_deviceManager.getCurrentDevice()) {
        dialog->setCurrentCameraHandle(current->nativeHandle());
    }
    // Has to come after m_optionsDialog is set, because the single-product rule in
    // enableConfigurationWidget reaches the button through that member. The stored setting is
    // passed back in, so other devices keep their value.
    enableConfigurationWidget(m_configData->isLoadPluginsEnabled());
    // Returns at once while the dialog stays up, which is why it lives on the heap and is held in
    // a member.
    dialog->open();
}
