// The main window's view handling: the view tabs of the central splitter,
// the data-stream list, the viewer panels of the device streams and their
// wiring, the stream listeners with the stream snapshots and the frame
// synchronisation, and still images from files.
#include "mainwindow/QLVMainWindow.h"

#include "mainwindow/ViewSupport.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "device/DataStreamSynchronizer.h"
#include "device/FrameContainers.h"
#include "dialogs/discoveryMetaTypes.h"
#include "display/CentralDisplay.h"
#include "display/CentralViewer.h"
#include "display/ConfigureCentralDisplay.h"
#include "display/CustomSplitter.h"
#include "display/CustomTabWidget.h"
#include "featuretree/FeatureTreeWidget.h"
#include "views/ICommand.h"

#include "core/Log.h"
#include "kyrAcquisition.h"
#include "kyrFeatures.h"
#include "object/Exceptions.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QtGlobal>

#include <cstring>

namespace {

// Two roles hold what an item knows of its stream: its info and the panels showing it. The panel
// list is also kept in m_streamPanels, which the listeners read, so a change to one has to be made
// to the other under the same mutex.
constexpr int kStreamInfoRole = Qt::UserRole;      // the kyrDataStreamInfo
constexpr int kPanelListRole = Qt::UserRole + 1;   // QList<CentralDisplay*>

// Guards streamInfoOf, which does not check its item and would turn missing data into a
// default-constructed info.
bool hasStreamInfo(const QListWidgetItem* item)
{
    return item != nullptr && item->data(kStreamInfoRole).canConvert<KYR::kyrDataStreamInfo>();
}

KYR::kyrDataStreamInfo streamInfoOf(const QListWidgetItem* item)
{
    return item->data(kStreamInfoRole).value<KYR::kyrDataStreamInfo>();
}

// No stored list and an empty stored list both come back as an empty list. Code that must tell
// them apart, such as updateCentralDisplayTabView, asks the role's QVariant for isValid() instead.
QList<CentralDisplay*> panelsOf(const QListWidgetItem* item)
{
    const QVariant value = item->data(kPanelListRole);
    return value.isValid() ? value.value<QList<CentralDisplay*>>() : QList<CentralDisplay*>();
}

QString nameOf(const KYR::kyrDataStreamInfo& info)
{
    // strnlen stops at the array's size, so a name that fills the whole array without a
    // terminating zero is still read within its bounds. idOf and serialOf do the same.
    return QString::fromUtf8(info.streamName, static_cast<int>(strnlen(info.streamName, sizeof(info.streamName))));
}

QString idOf(const KYR::kyrDataStreamInfo& info)
{
    return QString::fromUtf8(info.streamId, static_cast<int>(strnlen(info.streamId, sizeof(info.streamId))));
}

QString serialOf(QLV::IDevice* device)
{
    const KYR::kyrDeviceInfo info = device->getDeviceInfo();
    return QString::fromUtf8(info.serialNumber, static_cast<int>(strnlen(info.serialNumber, sizeof(info.serialNumber))));
}

KYR::kyrHandle handleOf(const QLV::IDevice* device)
{
    // The qualified call picks the nativeHandle of KYR::Camera itself and bypasses virtual
    // dispatch.
    return device->KYR::Camera::nativeHandle();
}

} // namespace

// ------------------------------------------------------------------ view tabs

void QLVMainWindow::setupCentralSplitter()
{
    // centralWidget is qualified because QMainWindow has a centralWidget() of its own, and the
    // generated Ui member is the one wanted here.
    m_centralSplitter = new CustomSplitter(Ui::QLVMainWindow::centralWidget);
    m_centralSplitter->setObjectName(QStringLiteral("centralSplitterViewWidget"));
    m_centralSplitter->setEnabled(true);
    verticalLayout_4->addWidget(m_centralSplitter);
    // Connected before this code asks the splitter for a tab widget: onNewCustomTabWidgetCreated
    // does the wiring of the tab signals, so a tab widget created earlier would have neither
    // working add and close buttons nor an effect on the active panel.
    connect(m_centralSplitter, &CustomSplitter::newCustomTabWidgetCreated, this,
            &QLVMainWindow::onNewCustomTabWidgetCreated);
}

void QLVMainWindow::onNewCustomTabWidgetCreated(int index)
{
    // The index must count in the order of getViewTabWidgets(). One out of range is ignored, and
    // that tab widget then stays unwired.
    const QVector<CustomTabWidget*> tabWidgets = m_centralSplitter->getViewTabWidgets();
    if (index < 0 || index >= tabWidgets.size()) {
        return;
    }
    CustomTabWidget* tabWidget = tabWidgets.at(index);
    // The add and close handlers find their tab widget through sender(), so they are connected as
    // plain slots and have to be reached by these signals. Other code closes a tab by emitting
    // tabCloseRequested, not by calling closeCentralDisplayTab.
    connect(tabWidget, &CustomTabWidget::tabAddRequested, this, &QLVMainWindow::addNewCentralDisplayTab);
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &QLVMainWindow::closeCentralDisplayTab);
    connect(tabWidget, &QTabWidget::currentChanged, this, [this, tabWidget](int i) {
        // QTabWidget reports index -1 once its last tab is gone, which leaves no active panel. A
        // page of another type gives null as well, because qobject_cast fails for it.
        m_activeCentralDisplay = i < 0 ? nullptr : qobject_cast<CentralDisplay*>(tabWidget->widget(i));
        emit activeCentralDisplayChanged(i);
    });
    connect(tabWidget, &CustomTabWidget::visibilityChanged, this, [this, tabWidget](bool) {
        // The action just mirrors the tab widget here. With its signals blocked, setChecked raises
        // no toggled, so no handler acts on the visibility a second time.
        const QSignalBlocker blocker(actionImage_View);
        actionImage_View->setChecked(tabWidget->isVisible());
    });
}

void QLVMainWindow::addNewCentralDisplayTab()
{
    // The new panel goes into the tab widget whose signal started this slot. In a direct call
    // sender() is null, and createCentralDisplayWidget then returns no panel.
    auto* tabWidget = qobject_cast<CustomTabWidget*>(sender());

    QStringList channels;
    char pixelFormat[256] = {};
    // One byte less than the array is offered, so the last byte of the zeroed buffer stays 0 and
    // the text is terminated even if the value takes all 255 bytes.
    size_t length = 255;
    if (KYR::kyrGetFeatureString(getCurrentCameraHandle(), "PixelFormat", pixelFormat, &length,
                                 KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS) {
        bool recognised = false;
        const QString text = QString::fromUtf8(pixelFormat);
        channels = MainViews::channelNamesForPixelFormat(text, &recognised);
        if (!recognised) {
            KLOG_ERROR << "Can not parse pixel format: " << text.toStdString();
        }
    } else {
        // An unreadable or unknown pixel format does not end the request: the dialog still opens,
        // with whatever channel names were found, possibly none.
        KLOG_ERROR << "Can not get pixel format from device!";
    }

    // Without a current device, or with one that has no streams, the list is empty and the request
    // ends before a dialog appears.
    const QStringList streamNames = getAllDataStreamNames(m_deviceManager.getCurrentDevice());
    if (streamNames.isEmpty()) {
        return;
    }
    ConfigureCentralDisplay dialog(streamNames, channels, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString streamName = dialog.getDataStreamname();
    const ViewType viewType = CentralDisplay::stringToViewType(dialog.getViewType());
    const QString channel = dialog.getSelectedChannel();

    bool found = false;
    // The dialog returns a name only. The stream's info is taken from the list item of that name,
    // so a stream without an item cannot get a panel this way.
    const KYR::kyrDataStreamInfo info = getDataStreamInfoFromListWidget(streamName, found);
    if (!found) {
        KLOG_ERROR << "Error in creating a new display widget as data stream information is not found.";
        return;
    }
    CentralDisplay* panel =
        createCentralDisplayWidget(getDeviceByStreamName(streamName), tabWidget, info, viewType, channel);
    if (panel != nullptr) {
        m_centralSplitter->closeAddTabIconWidget();
    } else {
        qCritical() << "Error in creating a new display widget with configured parameters.";
    }
}

void QLVMainWindow::closeCentralDisplayTab(int index)
{
    auto* tabWidget = qobject_cast<CustomTabWidget*>(sender());
    if (tabWidget == nullptr || index < 0) {
        return;
    }
    QWidget* page = tabWidget->widget(index);
    if (page == nullptr) {
        return;
    }
    // A page that is not a CentralDisplay has no stream and stands in no list, so it is simply
    // deleted. The stored tab positions are not adjusted on this path.
    auto* panel = qobject_cast<CentralDisplay*>(page);
    if (panel == nullptr) {
        page->close();
        delete page;
        return;
    }
    // The order matters. The emit runs onCentralDisplayLeavesStream at once, while the panel still
    // stands in the lists and can name its stream; as the last panel it takes the stream down with
    // it. The disconnect keeps that from happening again during close() or deletion, and
    // forgetPanel then drops the panel from lists the handler did not reach.
    emit panel->closeDataStream();
    disconnect(panel, &CentralDisplay::closeDataStream, nullptr, nullptr);
    forgetPanel(panel);
    panel->close();
    // Deleting the page also removes its tab. The panel's destroyed handler calls forgetPanel once
    // more, which finds nothing left to remove.
    delete panel;
    // The page that followed the closed one now sits at this same index, so the correction starts
    // here and not at index + 1.
    updateTabIndexesOnClosing(tabWidget, index);
    // With no tab left, widget(0) is null and so is the active panel.
    m_activeCentralDisplay = qobject_cast<CentralDisplay*>(tabWidget->widget(0));
    if (tabWidget->count() == 0) {
        // The layout may delete the tab widget here: nothing of it is used afterwards.
        emit tabWidget->allTabsRemoved();
    }
}

void QLVMainWindow::updateTabIndexesOnClosing(CustomTabWidget* centralTabWidget, int index)
{
    if (centralTabWidget == nullptr) {
        return;
    }
    // Runs after the tab is gone. With tabs 0, 1 and 2 and tab 1 closed, the former tab 2 is at
    // index 1 but still stores 2; the loop starts at 1 and lowers it to 1. Pages that are not
    // CentralDisplay are passed over.
    for (int i = qMax(index, 0); i < centralTabWidget->count(); ++i) {
        if (auto* panel = qobject_cast<CentralDisplay*>(centralTabWidget->widget(i))) {
            panel->setTabPosIndex(panel->getTabPosIndex() - 1);
        }
    }
}

void QLVMainWindow::closeAllCentralTabWidgets()
{
    m_centralSplitter->updateCameraConnectionStatus(false);
    const QVector<CustomTabWidget*> tabWidgets = m_centralSplitter->getViewTabWidgets();
    for (CustomTabWidget* tabWidget : tabWidgets) {
        // Closing the last tab emits allTabsRemoved, which may delete the tab widget, so the guard
        // is tested before each further step.
        QPointer<CustomTabWidget> guard(tabWidget);
        // Tab 0 is closed each time because the remaining tabs move up. The count is taken
        // beforehand, so the loop ends even if a page stays: three tabs mean at most three
        // requests.
        const int count = tabWidget->count();
        for (int n = 0; n < count && guard; ++n) {
            if (guard->widget(0) != nullptr) {
                emit guard->tabCloseRequested(0);
            }
        }
    }
    m_centralSplitter->closeSecondaryTabWidgets();
}

// ---------------------------------------------------------- data-stream list

void QLVMainWindow::addDeviceStreamsToList(QLV::IDevice* device, unsigned long deviceId, unsigned int& streamCount,
                                           KYR::kyrDataStreamInfo& lastInfo)
{
    // Both results are set before the null check, so a caller without a device reads 0 streams and
    // a zeroed info instead of old values.
    streamCount = 0;
    std::memset(&lastInfo, 0, sizeof(lastInfo));
    if (device == nullptr) {
        return;
    }
    // Filling an item changes its data, flags, text and check state one after the other. Blocked
    // signals keep itemChanged from reporting half-filled items.
    const bool wasBlocked = streamsListWidget->blockSignals(true);
    streamsListWidget->show();
    availbleStreamLabel->show();
    // This is the number the device reports. Streams whose info cannot be read get no item but are
    // still counted, so the list can gain fewer rows than streamCount says.
    streamCount = device->getNumAvailableDataStreams();
    const uint32_t count = streamCount;
    const bool recording = device->isSelvaneTL();
    for (uint32_t i = 0; i < count; ++i) {
        KYR::kyrDataStreamInfo info{};
        if (KYR::kyrGetDeviceDataStreamInfo(handleOf(device), i, &info) != KYR::KYR_SUCCESS) {
            continue;
        }
        lastInfo = info;
        auto* item = new QListWidgetItem(streamsListWidget);
        item->setData(kStreamInfoRole, QVariant::fromValue(info));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The text is more than a label: updateCentralDisplayTabView reads the device id back out
        // of it with deviceIdFromStreamItemText, so both helpers must keep to one format.
        item->setText(MainViews::streamItemText(i, deviceId));
        // Stream 0 starts checked for any device. For one where isSelvaneTL() is true, streams 0
        // to 3 do: with six streams, 0, 1, 2 and 3 are checked, 4 and 5 are not.
        item->setCheckState(i == 0 || (i <= 3 && recording) ? Qt::Checked : Qt::Unchecked);
        // The registry learns of the stream here; panels are entered later through storePanelList.
        m_streamPanels.addStream(nameOf(info));
    }
    // A single stream leaves nothing to choose, so the list and its label are hidden. The item
    // still exists, since the lookups by name and id depend on it.
    if (count == 1) {
        streamsListWidget->hide();
        availbleStreamLabel->hide();
    }
    streamsListWidget->blockSignals(wasBlocked);
}

// Matches by stream id. The loop runs to the end, so with duplicate ids the last item wins, and
// the result is null if none matches.
QListWidgetItem* QLVMainWindow::findDataStreamListWidgetItem(const KYR::kyrDataStreamInfo& info)
{
    const QString id = idOf(info);
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        if (hasStreamInfo(item) && idOf(streamInfoOf(item)) == id) {
            found = item;
        }
    }
    return found;
}

// Matches by stream name, again with the last match winning, whereas
// getDataStreamInfoFromListWidget stops at the first.
QListWidgetItem* QLVMainWindow::findDataStreamListWidgetItem(QString name)
{
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        if (hasStreamInfo(item) && nameOf(streamInfoOf(item)) == name) {
            found = item;
        }
    }
    return found;
}

KYR::kyrDataStreamInfo QLVMainWindow::getDataStreamInfoFromListWidget(const QString& name, bool& found) const
{
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        if (hasStreamInfo(item)) {
            const KYR::kyrDataStreamInfo info = streamInfoOf(item);
            if (nameOf(info) == name) {
                found = true;
                return info;
            }
        }
    }
    // The flag is the only reliable sign of a miss, because the returned info is then merely
    // zeroed.
    found = false;
    KYR::kyrDataStreamInfo none{};
    return none;
}

void QLVMainWindow::setDataStreamChecked(KYR::kyrDataStreamInfo info, bool checked)
{
    if (QListWidgetItem* item = findDataStreamListWidgetItem(info)) {
        // Signals are not blocked here. When the last panel has left, the item's list is already
        // cleared, so updateCentralDisplayTabView would meet an unchecked item without a list and
        // do nothing.
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

bool QLVMainWindow::isAllDataStreamWidgetClosed(const KYR::kyrDataStreamInfo& info)
{
    QListWidgetItem* item = findDataStreamListWidgetItem(info);
    // A stream without an item counts as closed, just like one whose list is missing or empty.
    return item == nullptr || panelsOf(item).isEmpty();
}

// Writes the panel list to the item and to the registry under one lock, so a listener cannot see
// the two disagree. keepEmpty decides how an empty list is stored: as a valid empty list or as no
// list at all. updateCentralDisplayTabView takes only the latter for a stream without panels. The
// item must hold a stream info, which supplies the registry's key.
void QLVMainWindow::storePanelList(QListWidgetItem* item, const QList<CentralDisplay*>& panels, bool keepEmpty)
{
    StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
    if (panels.isEmpty() && !keepEmpty) {
        item->setData(kPanelListRole, QVariant());
    } else {
        item->setData(kPanelListRole, QVariant::fromValue(panels));
    }
    m_streamPanels.setPanels(nameOf(streamInfoOf(item)), panels);
}

void QLVMainWindow::resetDataStreamListItemUserData(KYR::kyrDataStreamInfo info, bool blockSignals,
                                                    CentralDisplay* display)
{
    QListWidgetItem* item = findDataStreamListWidgetItem(info);
    if (item == nullptr) {
        return;
    }
    QList<CentralDisplay*> panels = panelsOf(item);
    panels.removeAll(display);
    // Either branch yields the state from before this call, so the restore below is right in both
    // cases and does not unblock a list that a caller had already blocked.
    const bool wasBlocked = blockSignals ? streamsListWidget->blockSignals(true) : streamsListWidget->signalsBlocked();
    storePanelList(item, panels, false);
    streamsListWidget->blockSignals(wasBlocked);
}

// Moves a panel from its old stream's list to the new one's. It must run while the panel still
// names the old stream, as that name finds the list to leave. The old item keeps an empty list for
// the moment; onCentralDisplayLeavesStream clears it afterwards.
void QLVMainWindow::moveWidgetInListData(const QString& newStreamName, CentralDisplay* display)
{
    const QSignalBlocker blocker(streamsListWidget);
    if (QListWidgetItem* item = findDataStreamListWidgetItem(display->getCurrentDataStreamName())) {
        QList<CentralDisplay*> panels = panelsOf(item);
        if (panels.removeAll(display) > 0) {
            storePanelList(item, panels, true);
        }
    }
    if (QListWidgetItem* item = findDataStreamListWidgetItem(newStreamName)) {
        QList<CentralDisplay*> panels = panelsOf(item);
        // A panel stands in a list once at most; a second entry would give it each frame twice.
        if (!panels.contains(display)) {
            panels.append(display);
        }
        storePanelList(item, panels, true);
        if (item->checkState() != Qt::Checked) {
            item->setCheckState(Qt::Checked);
        }
    }
}

void QLVMainWindow::clearStreamList()
{
    {
        const QSignalBlocker blocker(streamsListWidget);
        // Item lists and registry are emptied under one lock, so a listener finds either the old
        // panels or none. The items themselves are deleted after the lock is released.
        StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
        for (int i = 0; i < streamsListWidget->count(); ++i) {
            streamsListWidget->item(i)->setData(kPanelListRole, QVariant());
        }
        m_streamPanels.clear();
    }
    streamsListWidget->clear();
}

void QLVMainWindow::clearDeviceStreamList(QLV::IDevice* device)
{
    if (device == nullptr) {
        return;
    }
    QStringList names;
    const uint32_t count = device->getNumAvailableDataStreams();
    for (uint32_t i = 0; i < count; ++i) {
        // A stream the device cannot hand out contributes no name, so its item, if there is one,
        // stays in the list.
        DataStreamQt* stream = device->getDataStream(i);
        if (stream == nullptr) {
            KLOG_WARNING << "Failed to get the data stream!";
            continue;
        }
        names << stream->displayName();
    }
    // Runs backwards because takeItem moves the later rows up; a forward loop would skip the row
    // after each removed one.
    for (int i = streamsListWidget->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        if (!hasStreamInfo(item)) {
            continue;
        }
        const QString name = nameOf(streamInfoOf(item));
        if (!names.contains(name)) {
            continue;
        }
        const QSignalBlocker blocker(streamsListWidget);
        m_streamPanels.removeStream(name);
        // takeItem gives up the list widget's ownership, so the item has to be deleted here.
        delete streamsListWidget->takeItem(i);
    }
}

QLV::IDevice* QLVMainWindow::getDeviceByStreamInfo(const KYR::kyrDataStreamInfo& info) const
{
    const QString name = nameOf(info);
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        QLV::IDevice* device = entry.second.get();
        // The index alone is ambiguous, since several devices can each have a stream 0. The name
        // of the stream at that index decides which device is meant.
        DataStreamQt* stream = device != nullptr ? device->getDataStream(info.index) : nullptr;
        if (stream != nullptr && stream->displayName() == name) {
            return device;
        }
    }
    return nullptr;
}

QLV::IDevice* QLVMainWindow::getDeviceByStreamName(const QString& name) const
{
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        QLV::IDevice* device = entry.second.get();
        if (device == nullptr) {
            continue;
        }
        // Without an index, the streams of each device are searched by name, and the first device
        // with a match is returned.
        for (DataStreamQt* stream : device->getAllDataStreams()) {
            if (stream != nullptr && stream->displayName() == name) {
                return device;
            }
        }
    }
    return nullptr;
}

QStringList QLVMainWindow::getAllDataStreamNames(QLV::IDevice* device)
{
    QStringList names;
    if (device == nullptr) {
        return names;
    }
    for (DataStreamQt* stream : device->getAllDataStreams()) {
        if (stream != nullptr) {
            names << stream->displayName();
        }
    }
    return names;
}

QList<DataStreamQt*> QLVMainWindow::getAllDataStreams() const
{
    QList<DataStreamQt*> streams;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        if (entry.second) {
            streams << entry.second->getAllDataStreams();
        }
    }
    return streams;
}

// Makes sure a stream is open and gives it a feature tab when it is opened here. Returns 0 if the
// stream is open, -1 if device or stream is missing and -2 if opening failed. Callers must go on
// only with 0.
int QLVMainWindow::getDataStreamOpened(QLV::IDevice* device, KYR::kyrDataStreamInfo info, DataStreamQt* stream)
{
    if (device == nullptr) {
        return -1;
    }
    if (stream == nullptr) {
        return -1;
    }
    try {
        // A buffer count already in the configuration is kept. Otherwise a default is entered
        // ahead of open(): 64 for stream indexes 0 to 3 and 4 from index 4 on, so stream 2 gets 64
        // and stream 5 gets 4.
        if (device->isSelvaneTL() && !m_configData->hasNumImageBuffers(idOf(info))) {
            m_configData->setNumImageBuffers(info.streamId, info.index <= 3 ? 64 : 4);
        }
        if (stream->isOpen()) {
            return 0;
        }
        stream->open();
        updateTransportLayerControlFeatures();
        FeatureTreeWidget* tree = createFeatureTreeWidget(stream, false, handleOf(device));
        // The feature tree is an extra. Without it the stream is open all the same, so the result
        // is still success.
        if (tree == nullptr) {
            return 0;
        }
        QPointer<FeatureTreeWidget> treeGuard(tree);
        // The direct connection removes the tree before the emit of onClosing returns, so the tree
        // does not outlive the open stream it shows. The guard covers a tree that was deleted
        // earlier.
        const QMetaObject::Connection closing = connect(
            stream, &ModuleQt::onClosing, stream,
            [treeGuard] {
                if (treeGuard) {
                    treeGuard->close();
                    delete treeGuard.data();
                }
            },
            Qt::DirectConnection);
        // If the tree goes first, its handler is taken off the stream as well. Otherwise dead
        // handlers would pile up on a stream that is opened repeatedly.
        connect(
            tree, &QObject::destroyed, tree, [closing] { QObject::disconnect(closing); }, Qt::DirectConnection);
        if (QTabWidget* tabs = getDeviceFTTabWidget(device)) {
            tabs->addTab(tree, QStringLiteral("Data Stream"));
        }
        return 0;
    } catch (const KYR::GenericException& e) {
        KLOG_FATAL << "Failed to close data stream! Error: " << e.what();
        // A stream that did not open is not usable: callers must not go on
        // as if it were open, and the user learns why it shows nothing.
        if (stream->isOpen()) {
            return 0;
        }
        showStreamOpenFailure(nameOf(info), stream->getNumBuffers(), e);
        return -2;
    }
}

void QLVMainWindow::showStreamOpenFailure(const QString& streamName, uint32_t buffers, const KYR::GenericException& e)
{
    QString text = tr("The data stream %1 could not be opened.").arg(streamName) + QStringLiteral("\n\n");
    // Only a lack of memory gets the advice about buffer numbers; other errors show the library's
    // own text.
    if (e.code() == KYR::KYR_ERR_OUT_OF_MEMORY) {
        text += tr("Its %1 image buffers do not fit into this computer's memory. Lower the stream's number under "
                   "\"Data Stream Buffer Count\" on the camera's page of Start > Options; grabbing uses it from its "
                   "next start. Streams without a number of their own take Global_Num_Buffers in %2.")
                    .arg(buffers)
                    .arg(ConfigData::getConfgurationFilePath());
    } else {
        text += QString::fromUtf8(e.what());
    }
    // One window collects the failures: no stack of boxes, and nothing
    // waits for the user here (this runs while a camera is being set up).
    if (m_streamFailureBox) {
        m_streamFailureBox->setText(m_streamFailureBox->text() + QStringLiteral("\n\n") + text);
        m_streamFailureBox->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Data stream not opened"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("streamOpenFailureBox"));
    // The box deletes itself when the user closes it, and nothing here resets m_streamFailureBox.
    // The code relies on that member reading null afterwards, so that the next failure builds a
    // new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    m_streamFailureBox = box;
    box->show();
}

// ------------------------------------------------------------ viewer panels

CustomTabWidget* QLVMainWindow::tabWidgetOfPanel(CentralDisplay* panel) const
{
    if (m_centralSplitter == nullptr || panel == nullptr) {
        return nullptr;
    }
    for (CustomTabWidget* tabWidget : m_centralSplitter->getViewTabWidgets()) {
        if (tabWidget != nullptr && tabWidget->indexOf(panel) >= 0) {
            return tabWidget;
        }
    }
    return nullptr;
}

void QLVMainWindow::retitlePanelTab(CentralDisplay* panel, const QString& title)
{
    if (CustomTabWidget* tabWidget = tabWidgetOfPanel(panel)) {
        tabWidget->setTabText(tabWidget->indexOf(panel), title);
    }
}

// Removes a panel from the registry, the item lists and the active-panel member. The panel is used
// here only as an address, which matters because this also runs from QObject::destroyed, when the
// CentralDisplay part no longer exists. Calling it twice does no harm.
void QLVMainWindow::forgetPanel(CentralDisplay* panel)
{
    StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
    m_streamPanels.forget(panel);
    const QSignalBlocker blocker(streamsListWidget);
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        QList<CentralDisplay*> panels = panelsOf(item);
        if (panels.removeAll(panel) > 0) {
            // An emptied list is stored as no list, so updateCentralDisplayTabView can create a
            // panel again when the item is next checked.
            item->setData(kPanelListRole, panels.isEmpty() ? QVariant() : QVariant::fromValue(panels));
        }
    }
    if (m_activeCentralDisplay == panel) {
        m_activeCentralDisplay = nullptr;
    }
}

// Opens the stream, builds a panel for it in the given tab widget, wires it and enters it in the
// stream's list. Returns null if device, stream or tab widget is missing, if the stream cannot be
// opened, or on a library exception. Once added, the panel belongs to the tab widget.
CentralDisplay* QLVMainWindow::createCentralDisplayWidget(QLV::IDevice* device, CustomTabWidget* centralTabWidget,
                                                          KYR::kyrDataStreamInfo dsInfo, int viewType,
                                                          QString channelType)
{
    if (device == nullptr) {
        KLOG_ERROR << "Empty device!";
        return nullptr;
    }
    DataStreamQt* stream = device->getDataStream(dsInfo.index);
    if (stream == nullptr) {
        KLOG_ERROR << "Empty data stream!";
        return nullptr;
    }
    const QString streamName = nameOf(dsInfo);
    try {
        // The stream is opened before a panel exists, so a failure leaves no empty tab behind.
        if (getDataStreamOpened(device, dsInfo, stream) != 0) {
            return nullptr;
        }
        if (centralTabWidget == nullptr) {
            return nullptr;
        }
        const QString serial = serialOf(device);
        auto* panel = new CentralDisplay(m_configData, getAllDataStreamNames(device), streamName,
                                         static_cast<ViewType>(viewType), this, channelType, serial);
        const int tabIndex = centralTabWidget->addTab(
            panel, QStringLiteral("SN:") + serial + QStringLiteral("-") +
                       CentralDisplay::viewTypeString(static_cast<ViewType>(viewType)));
        panel->setTabPosIndex(tabIndex);
        // The listeners hand frames to the panel's viewer under this lock.
        panel->setViewerMutex(&m_streamPanels.mutex());

        // The panel can outlive its device. The guard then passes null, which the handlers called
        // below accept.
        QPointer<QLV::IDevice> deviceGuard(device);
        connect(panel, &CentralDisplay::dataStreamChanged, this, [this, panel, deviceGuard](const QString& name) {
            onCentralDisplayStreamChanged(panel, deviceGuard.data(), name);
        });
        // A changed view would stay empty until the next frame, and with grabbing stopped none
        // comes. The last snapshot fills it.
        connect(panel, &CentralDisplay::viewTypeChanged, this, [this, panel](const QString&) {
            retitlePanelTab(panel, QStringLiteral("SN:") + panel->getDevSerialNumberr() + QStringLiteral(" - ") +
                                       panel->getCurrentViewTypeStr());
            sendImageDataSnapshot(panel);
        });
        connect(panel, &CentralDisplay::displayed, this, [this, panel] { sendImageDataSnapshot(panel); });
        // The panel is the context: the connection ends with the panel.
        connect(this, &QLVMainWindow::acquisitionStateChanged, panel, &CentralDisplay::acquisitionStarted,
                Qt::DirectConnection);
        // A panel deleted by other means than its tab's close leaves the lists
        // too; not while the window itself goes.
        std::weak_ptr<int> alive = m_viewsAlive;
        connect(
            panel, &QObject::destroyed, this,
            [this, panel, alive] {
                if (!alive.expired()) {
                    forgetPanel(panel);
                }
            },
            Qt::DirectConnection);

        // Registers the stream's listener if there is none yet. Frames reach this panel only after
        // storePanelList below has entered it in the registry, when its wiring is complete.
        makeCentralDisplayConnections(panel, stream, device);

        if (QListWidgetItem* item = findDataStreamListWidgetItem(dsInfo)) {
            // The check mark below follows from the new panel and is not a user's choice, so it
            // raises no itemChanged.
            const bool wasBlocked = streamsListWidget->blockSignals(true);
            QList<CentralDisplay*> panels = panelsOf(item);
            if (!panels.contains(panel)) {
                panels.append(panel);
            }
            storePanelList(item, panels, true);
            if (item->checkState() != Qt::Checked) {
                item->setCheckState(Qt::Checked);
            }
            streamsListWidget->blockSignals(wasBlocked);
        }
        // Set explicitly, because the tab widget reports currentChanged only when its current tab
        // changes, and a tab added behind others does not do that.
        m_activeCentralDisplay = panel;

        // An existing frame-burst command is reused and pointed at the newest panel by init. If
        // none can be made, the panel is still returned.
        QLV::ICommand* command = getDeviceCommand(device, QLV::ICommand::FRAMEBURST);
        if (command == nullptr) {
            command = createDeviceCommand(device, QLV::ICommand::FRAMEBURST);
        }
        if (command != nullptr) {
            command->init(panel);
        } else {
            KLOG_ERROR << "The device command could not be created!";
        }
        emit centralTabWidget->numTabChanged();
        return panel;
    } catch (const KYR::GenericException& e) {
        KLOG_FATAL << "Failed to create a Central Display Widget for Datastream - " << streamName.toStdString()
                   << "Error : " << e.what();
        return nullptr;
    }
}

CentralDisplay* QLVMainWindow::createDefaultCentralDisplay(QLV::IDevice* device)
{
    if (device == nullptr) {
        KLOG_ERROR << "The default center display widget cannot be created!";
        return nullptr;
    }
    const std::vector<KYR::kyrDataStreamInfo> infos = device->getDataStreamInfos();
    if (infos.empty()) {
        return nullptr;
    }
    const QVector<CustomTabWidget*> tabWidgets = m_centralSplitter->getViewTabWidgets();
    // The first tab widget is used; one is created only if the splitter has none.
    CustomTabWidget* target = tabWidgets.isEmpty() ? m_centralSplitter->createCustomTabWidget() : tabWidgets.first();
    CentralDisplay* panel = createCentralDisplayWidget(device, target, infos.front(), VIEW_TYPE_ALL_CHANNEL, QString());
    if (panel == nullptr) {
        KLOG_ERROR << "The default center display widget cannot be created!";
        return nullptr;
    }
    m_centralSplitter->updateCameraConnectionStatus(true);
    return panel;
}

void QLVMainWindow::makeCentralDisplayConnections(CentralDisplay* centralDisplay, DataStreamQt* dataStream,
                                                  QLV::IDevice* device)
{
    if (device == nullptr || centralDisplay == nullptr) {
        return;
    }
    connect(device, &QLV::IDevice::onGrabStart, centralDisplay, &CentralDisplay::onGrabbingStart);
    connect(device, &QLV::IDevice::onGrabStop, centralDisplay, &CentralDisplay::onGrabbingStop);
    // A panel made while its device grabs missed the start: it locks its
    // source and view type as the panels that were there when grabbing began.
    if (device->acquisitionRunning()) {
        centralDisplay->onGrabbingStart();
    }
    // Does nothing if the stream already has a listener, so several panels of one stream share it.
    createDatastreamListener(dataStream);
    updateCentralDisplayFrameCounter(device, centralDisplay);

    QPointer<QLV::IDevice> deviceGuard(device);
    // The panel is the context of both handlers: they end with the panel.
    connect(actionStart_grabbing, &QAction::triggered, centralDisplay, [this, centralDisplay, deviceGuard] {
        if (!deviceGuard) {
            return;
        }
        const KYR::kyrDeviceInfo info = deviceGuard->getDeviceInfo();
        if (std::strstr(info.interfaceId, "Basler") != nullptr) {
            centralDisplay->updateFrameCounter(0);
        } else {
            updateCentralDisplayFrameCounter(deviceGuard.data(), centralDisplay);
        }
    });
    connect(actionSnap, &QAction::triggered, centralDisplay, [centralDisplay] { centralDisplay->updateFrameCounter(0); });
    if (dataStream != nullptr) {
        // Queued, so the slot runs from the event loop of the panel's thread even if the
        // statistics are emitted on another thread.
        connect(dataStream, &DataStreamQt::newAcquisitionStatistics, centralDisplay,
                &CentralDisplay::onNewAcquisitionStats, Qt::QueuedConnection);
        QPointer<DataStreamQt> streamGuard(dataStream);
        // The reader returns true only if the stream still exists, is open and the query succeeds.
        // The tests run in that order, so no handle is asked of a deleted or closed stream.
        centralDisplay->setStatisticsReader([streamGuard](KYR::kyrAcquistionStatistics& stats) {
            return streamGuard && streamGuard->isOpen() &&
                KYR::kyrGetAcquisitionStatistics(streamGuard->KYR::DataStream::nativeHandle(), &stats) ==
                KYR::KYR_SUCCESS;
        });
    }
    // Direct, because closeCentralDisplayTab deletes the panel soon after its emit and
    // onCentralDisplayStreamChanged goes on to open the new stream. Both need the leaving to be
    // finished when the emit returns.
    connect(
        centralDisplay, &CentralDisplay::closeDataStream, centralDisplay,
        [this, centralDisplay, deviceGuard] { onCentralDisplayLeavesStream(centralDisplay, deviceGuard.data()); },
        Qt::DirectConnection);
}

void QLVMainWindow::updateCentralDisplayFrameCounter(QLV::IDevice* device, CentralDisplay* centralDisplay) const
{
    if (device == nullptr || centralDisplay == nullptr) {
        return;
    }
    try {
        int64_t value = 0;
        // If the device does not provide the value, the panel keeps the count it shows.
        if (KYR::kyrGetFeatureInt(handleOf(device), "FrameCount", &value, KYR::KYR_REMOTE_DEVICE_MODULE) ==
            KYR::KYR_SUCCESS) {
            centralDisplay->updateFrameCounter(static_cast<int>(value));
        }
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
    }
}

// Brings the panels in line with an item's check mark. Checked without a list creates a panel;
// unchecked with a list closes the panels in it. The other two combinations already agree, so
// changes made by the code itself end here.
void QLVMainWindow::updateCentralDisplayTabView(QListWidgetItem* item)
{
    if (!hasStreamInfo(item)) {
        return;
    }
    const KYR::kyrDataStreamInfo info = streamInfoOf(item);
    const bool hasPanelList = item->data(kPanelListRole).isValid();
    if (item->checkState() == Qt::Checked && !hasPanelList) {
        try {
            const QVector<CustomTabWidget*> tabWidgets = m_centralSplitter->getViewTabWidgets();
            if (tabWidgets.isEmpty()) {
                KLOG_ERROR << "It's not possible to create central display widget if there is no central tab widget!";
                return;
            }
            // If the item's text yields no id, the device stays null and
            // createCentralDisplayWidget refuses it, which ends in the error message below.
            QLV::IDevice* device = nullptr;
            unsigned long deviceId = 0;
            if (MainViews::deviceIdFromStreamItemText(item->text(), deviceId)) {
                device = m_deviceManager.getDevice(deviceId);
            }
            if (createCentralDisplayWidget(device, tabWidgets.first(), info, VIEW_TYPE_ALL_CHANNEL, QString()) == nullptr) {
                KLOG_ERROR << "Failed to create central display widget!";
            }
        } catch (const KYR::GenericException& e) {
            KLOG_ERROR << "Failed to create data stream and its corresponding central display widget! Error: "
                       << e.what();
        }
    } else if (item->checkState() != Qt::Checked && hasPanelList) {
        // Works on a copy, since each closed tab takes its panel out of the item's own list.
        // Panels that are in no tab widget are skipped.
        const QList<CentralDisplay*> panels = panelsOf(item);
        for (CentralDisplay* panel : panels) {
            if (CustomTabWidget* tabWidget = tabWidgetOfPanel(panel)) {
                emit tabWidget->tabCloseRequested(tabWidget->indexOf(panel));
            }
        }
    }
}

// Switches a panel to another stream in a fixed order. The lists are changed first, then the old
// stream is left, then the new one is opened and given a listener. The panel takes the new name
// last, because the first two steps look up the old stream by the name the panel still carries.
void QLVMainWindow::onCentralDisplayStreamChanged(CentralDisplay* panel, QLV::IDevice* device, const QString& newName)
{
    moveWidgetInListData(newName, panel);
    emit panel->closeDataStream();
    bool found = false;
    const KYR::kyrDataStreamInfo info = getDataStreamInfoFromListWidget(newName, found);
    DataStreamQt* stream = found && device != nullptr ? device->getDataStream(info.index) : nullptr;
    if (stream != nullptr && getDataStreamOpened(device, info, stream) == 0) {
        // With synchronisation on, frames come through the synchroniser, so the stream gets its
        // listener there and no ordinary one.
        if (actionSync->isChecked()) {
            createSyncedDataStreamListener(stream);
        } else {
            createDatastreamListener(stream);
        }
    }
    panel->setCurrentDataStreamName(newName);
    retitlePanelTab(panel, QStringLiteral("SN:") + panel->getDevSerialNumberr() + QStringLiteral(" - ") +
                               panel->getCurrentViewTypeStr());
}

// Takes a panel off its stream and closes the stream when that was the last one. While other
// panels show it, only the list changes. A name without a list item, such as that of a still
// image, ends the call at once.
void QLVMainWindow::onCentralDisplayLeavesStream(CentralDisplay* panel, QLV::IDevice* device)
{
    bool found = false;
    const KYR::kyrDataStreamInfo info = getDataStreamInfoFromListWidget(panel->getCurrentDataStreamName(), found);
    if (!found) {
        return;
    }
    resetDataStreamListItemUserData(info, true, panel);
    if (!isAllDataStreamWidgetClosed(info)) {
        return;
    }
    setDataStreamChecked(info, false);
    try {
        DataStreamQt* stream = device != nullptr ? device->getDataStream(info.index) : nullptr;
        if (stream == nullptr || !stream->isOpen()) {
            return;
        }
        // The stream has no panel left, so no listener keeps a frame of it
        // from now on; the snapshots let go of those they hold before the
        // stream's buffers go.
        takeOverImageSnapshots();
        stream->close();
        // Disconnected only after close(), so an onClosing raised by it still reaches the handler
        // that removes the feature tab.
        disconnect(stream, &ModuleQt::onClosing, nullptr, nullptr);
        disconnect(stream, &DataStreamQt::newAcquisitionStatistics, nullptr, nullptr);
        if (m_frameSynchronizer != nullptr) {
            m_frameSynchronizer->cleanup();
        }
        auto it = m_streamListeners.find(stream);
        if (it != m_streamListeners.end()) {
            if (it->second) {
                it->second->doUnregister();
            }
            // The entry has to go: createDatastreamListener returns early for a stream it finds in
            // the map, and a reopened stream would otherwise get no new registration.
            m_streamListeners.erase(it);
        }
    } catch (const KYR::GenericException& e) {
        KLOG_FATAL << "Failed to close data stream! Error: " << e.what();
    }
}

CentralDisplay* QLVMainWindow::getActiveCentralDisplay() const
{
    return m_activeCentralDisplay;
}

// Returns the current page of each tab widget, so at most one panel per tab widget. Pages that are
// not CentralDisplay are left out.
std::vector<CentralDisplay*> QLVMainWindow::getActiveCentralDisplays() const
{
    std::vector<CentralDisplay*> panels;
    if (m_centralSplitter == nullptr) {
        return panels;
    }
    for (CustomTabWidget* tabWidget : m_centralSplitter->getViewTabWidgets()) {
        if (auto* panel = qobject_cast<CentralDisplay*>(tabWidget->currentWidget())) {
            panels.push_back(panel);
        }
    }
    return panels;
}

// Unlike getActiveCentralDisplays, this includes panels behind other tabs, and still images too,
// as they are CentralDisplay pages as well.
std::vector<CentralDisplay*> QLVMainWindow::getAllCentralDisplays() const
{
    std::vector<CentralDisplay*> panels;
    if (m_centralSplitter == nullptr) {
        return panels;
    }
    for (CustomTabWidget* tabWidget : m_centralSplitter->getViewTabWidgets()) {
        for (int i = 0; i < tabWidget->count(); ++i) {
            if (auto* panel = qobject_cast<CentralDisplay*>(tabWidget->widget(i))) {
                panels.push_back(panel);
            }
        }
    }
    return panels;
}

std::vector<CentralViewer*> QLVMainWindow::getAllImageViews() const
{
    std::vector<CentralViewer*> viewers;
    for (CentralDisplay* panel : getAllCentralDisplays()) {
        if (CentralViewer* viewer = panel->getViewerWidget()) {
            viewers.push_back(viewer);
        }
    }
    return viewers;
}

void QLVMainWindow::resetAllCentralViewerWidgets()
{
    // The listeners do not hand frames to viewers that are being replaced.
    StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
    try {
        for (CentralDisplay* panel : getAllCentralDisplays()) {
            panel->resetCentralViewer();
        }
    } catch (const KYR::GenericException& e) {
        KLOG_FATAL << "Failed to reset central viewer! Error: " << e.what();
    }
}

// ------------------------------------------------- stream listeners, snapshots

void QLVMainWindow::createDatastreamListener(DataStreamQt* dataStream)
{
    if (dataStream == nullptr) {
        return;
    }
    KYR::DataStreamInterface* key = dataStream;
    if (m_streamListeners.find(key) != m_streamListeners.end()) {
        return;
    }
    auto listener = std::make_shared<KYR::EventListenerWrapper>(
        [this, dataStream](KYR::kyrEventType, KYR::ModuleInterface* module, KYR::CallbackUserData*) {
            onDataStreamNewBuffer(dataStream, module);
        },
        dataStream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    listener->doRegister();
    m_streamListeners.emplace(key, listener);
}

// Takes the stream's latest frame and hands it to the panels the registry lists for it. The lock
// is held until delivery is done, and forgetPanel needs the same lock before a panel is deleted,
// so the listed panels stay alive throughout.
void QLVMainWindow::onDataStreamNewBuffer(DataStreamQt* dataStream, KYR::ModuleInterface* module)
{
    if (module == nullptr || dynamic_cast<DataStreamQt*>(module) == nullptr) {
        return;
    }
    // Declared before the lock and therefore destroyed after it. Swapping the two lines would
    // release the old frames while the lock is still held.
    ReplacedFrames replaced; // let go of after the lock
    StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
    QList<CentralDisplay*> panels;
    // Asked before the frame is fetched, so a stream unknown to the registry does not have a frame
    // taken from it.
    if (!m_streamPanels.panels(dataStream->displayName(), panels)) {
        return;
    }
    BaseImageContainerPtr frame = dataStream->getLastImageData();
    if (!frame) {
        KLOG_ERROR << "Recieved image from datastream is empty!";
        return;
    }
    handFrameToPanels(dataStream, frame, panels, replaced);
}

void QLVMainWindow::handFrameToPanels(DataStreamQt* dataStream, const BaseImageContainerPtr& frame,
                                      const QList<CentralDisplay*>& panels, ReplacedFrames& replaced)
{
    bool buffered = false;
    // Panels of one stream share one snapshot. With two panels on it, the viewers get two calls
    // but the snapshot is stored once.
    QStringList stored;
    for (CentralDisplay* panel : panels) {
        CentralViewer* viewer = panel->getViewerWidget();
        if (viewer == nullptr) {
            continue;
        }
        // The frame-burst buffer takes each frame once, however many panels show it.
        if (!buffered && dataStream->isSendImageDataToBufferEnabled()) {
            emit dataStream->sendImageDataToBuffer(frame.get());
            buffered = true;
        }
        viewer->onNewImageData(frame, false);
        const QString name = panel->getCurrentDataStreamName();
        if (!stored.contains(name)) {
            // Only a reference here: the copy is made on the GUI thread.
            BaseImageContainerPtr previous;
            m_imageSnapshots.keep(name, frame, previous);
            if (previous) {
                // The replaced frame moves to the caller's list, so its last reference is not
                // dropped here under the lock.
                replaced.append(std::move(previous));
            }
            stored << name;
        }
    }
}

void QLVMainWindow::createSyncedDataStreamListener(DataStreamQt* dataStream) const
{
    // Without a synchroniser, which exists only while synchronisation is switched on, the request
    // has no effect.
    if (m_frameSynchronizer != nullptr) {
        m_frameSynchronizer->createSyncedDataStreamListener(dataStream);
    }
}

// Registers again the listeners that UnregisterAllListeners switched off. Those stay in the map,
// and the isRegistered test makes repeated calls harmless.
void QLVMainWindow::registerAllListeners()
{
    for (auto& entry : m_streamListeners) {
        if (entry.second && !entry.second->isRegistered()) {
            entry.second->doRegister();
        }
    }
}

void QLVMainWindow::UnregisterAllListeners()
{
    for (auto& entry : m_streamListeners) {
        if (entry.second && entry.second->isRegistered()) {
            entry.second->doUnregister();
        }
    }
}

void QLVMainWindow::storeImageDataSnapshot(const QString& name, const BaseImageContainerPtr& frame)
{
    BaseImageContainerPtr replaced;
    m_imageSnapshots.keep(name, frame, replaced);
}

void QLVMainWindow::sendImageDataSnapshot(CentralDisplay* centralDisplay)
{
    if (centralDisplay == nullptr) {
        return;
    }
    // The copy is made before the lock, so the listeners do not wait for it.
    m_imageSnapshots.takeOver();
    StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
    // The viewer is fetched under the lock, as resetAllCentralViewerWidgets replaces viewers under
    // it. A stream without a snapshot leaves the view as it is.
    CentralViewer* viewer = centralDisplay->getViewerWidget();
    if (viewer == nullptr) {
        return;
    }
    BaseImageContainerPtr frame = m_imageSnapshots.load(centralDisplay->getCurrentDataStreamName());
    if (frame) {
        viewer->onNewImageData(frame, true);
    }
}

void QLVMainWindow::clearImageSnapshot()
{
    m_imageSnapshots.clear();
}

void QLVMainWindow::takeOverImageSnapshots()
{
    m_imageSnapshots.takeOver();
}

void QLVMainWindow::setFrameSynchronization(bool enabled)
{
    m_frameSynchronization = enabled;
}

// Switches the open streams between ordinary listeners and a synchroniser. The old route is taken
// down before the new one is set up, so a frame is not fetched by both.
void QLVMainWindow::onFrameSynchronizationTriggered(bool checked)
{
    if (checked) {
        for (auto& entry : m_streamListeners) {
            if (entry.second && entry.second->isRegistered()) {
                entry.second->doUnregister();
            }
        }
        // The map is emptied, not just unregistered, because createDatastreamListener skips
        // streams it finds there. Without this, switching synchronisation off again would leave
        // them without a listener.
        m_streamListeners.clear();
        if (m_frameSynchronizer != nullptr) {
            m_frameSynchronizer->cleanup();
            // A report still on its way may be running on a stream's thread.
            m_frameSynchronizer->deleteLater();
        }
        m_frameSynchronizer = new DataStreamSynchronizer(nullptr);
        for (DataStreamQt* stream : getAllDataStreams()) {
            if (stream != nullptr && stream->isOpen()) {
                createSyncedDataStreamListener(stream);
            }
        }
        connect(m_frameSynchronizer, &DataStreamSynchronizer::newSyncedImageData, this,
                &QLVMainWindow::onSyncedImageData);
    } else {
        if (m_frameSynchronizer != nullptr) {
            m_frameSynchronizer->cleanup();
            m_frameSynchronizer->deleteLater();
            // deleteLater frees the object only later. The member is cleared at once, so
            // createSyncedDataStreamListener and onCentralDisplayLeavesStream no longer use it.
            m_frameSynchronizer = nullptr;
        }
        for (DataStreamQt* stream : getAllDataStreams()) {
            if (stream != nullptr && stream->isOpen()) {
                createDatastreamListener(stream);
            }
        }
    }
    setFrameSynchronization(checked);
}

// Shows the newest frame of each stream when the synchroniser reports. While synchronisation is
// on, a report that not all streams are in step is dropped; with it off, that value is not looked
// at.
void QLVMainWindow::onSyncedImageData(bool allInSync)
{
    if (m_frameSynchronization && !allInSync) {
        return;
    }
    const QList<DataStreamQt*> streams = getAllDataStreams();
    // Each stream hands out its newest queued frame once per report, and the
    // older ones go back to the stream. Handing out one queued frame per
    // report would let a stream that ran ahead keep all its buffers in its
    // queue: it could then deliver no more frames, no report would find all
    // streams in step again, and the views would stop for good.
    std::map<DataStreamQt*, BaseImageContainerPtr> newest;
    StreamPanelRegistry::Lock lock(m_streamPanels.mutex());
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        const QList<CentralDisplay*> panels = panelsOf(streamsListWidget->item(i));
        for (CentralDisplay* panel : panels) {
            for (DataStreamQt* stream : streams) {
                if (stream == nullptr || stream->displayName() != panel->getCurrentDataStreamName()) {
                    continue;
                }
                // The map remembers what was taken in this report, including a null frame. Further
                // panels of the stream share that result instead of emptying the queue again.
                auto taken = newest.find(stream);
                if (taken == newest.end()) {
                    BaseImageContainerPtr frame;
                    if (stream->isInputPipelineInUse()) {
                        // A converting stream queues nothing: it hands out
                        // its newest converted frame.
                        frame = stream->getLastImageData();
                    }
                    // The queue length is read once, so frames arriving meanwhile wait for the
                    // next report. With three queued, three are fetched and the third stays in
                    // frame; the first two are released as they are overwritten. An empty result
                    // keeps the frame found before it.
                    for (size_t queued = stream->queuedFrameCount(); queued > 0; --queued) {
                        if (BaseImageContainerPtr next = stream->getLastImageData()) {
                            frame = std::move(next);
                        }
                    }
                    // Inside the once-per-stream branch, so the frame-burst buffer gets the frame
                    // a single time even if several panels show it.
                    if (frame && stream->isSendImageDataToBufferEnabled()) {
                        emit stream->sendImageDataToBuffer(frame.get());
                    }
                    taken = newest.emplace(stream, std::move(frame)).first;
                }
                const BaseImageContainerPtr& frame = taken->second;
                if (!frame) {
                    continue;
                }
                if (CentralViewer* viewer = panel->getViewerWidget()) {
                    viewer->onNewImageData(frame, false);
                    storeImageDataSnapshot(panel->getCurrentDataStreamName(), frame);
                }
            }
        }
    }
}

// ------------------------------------------------------------- still images

void QLVMainWindow::load_display_local_image()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load and Display Image"), QString(),
                                                      QString::fromLatin1(MainViews::kImageFileFilter));
    // An empty path means the user cancelled, which is not reported as an error.
    if (path.isEmpty()) {
        return;
    }
    QString problem;
    if (!showLocalImage(path, &problem)) {
        QMessageBox::warning(this, tr("Load and Display Image"),
                             tr("The image file cannot be shown:\n%1").arg(QDir::toNativeSeparators(path)) +
                                 (problem.isEmpty() ? QString() : QStringLiteral("\n\n") + problem));
    }
}

bool QLVMainWindow::showLocalImage(const QString& path, QString* problem)
{
    BaseImageContainerPtr frame = MainViews::loadImageFileFrame(path, problem);
    // A loader that returns nothing and one that returns an empty container both count as failure.
    // The loader's explanation, if it gives one, reaches the caller through problem.
    if (!frame || frame->isNull()) {
        KLOG_ERROR << "Created image container is empty.";
        return false;
    }
    setupStaticImageDisplay(frame);
    return true;
}

// Shows a loaded frame in a panel without a stream. The panel is entered in no stream list and
// gets no closeDataStream handler here, so closing its tab just deletes it.
void QLVMainWindow::setupStaticImageDisplay(const BaseImageContainerPtr& frame)
{
    CustomTabWidget* target = m_centralSplitter->getCustomTabWidgetWithFocus();
    const QString name = QString::fromLatin1(MainViews::kStaticImageName);
    auto* panel = new CentralDisplay(m_configData, QStringList(), name, VIEW_TYPE_ALL_CHANNEL, this, QString(), QString());
    panel->displayStaticImage(frame);
    const int index = target->addTab(panel, name + QStringLiteral(" - ") + CentralDisplay::viewTypeString(VIEW_TYPE_ALL_CHANNEL));
    panel->setTabPosIndex(index);
    // The loaded image is shown at once, not behind the current tab.
    target->setCurrentIndex(index);
    // The handler keeps its own reference to the frame for as long as the panel exists. No stream
    // will deliver the picture again, so after a change of view it has to be shown from here.
    connect(panel, &CentralDisplay::viewTypeChanged, this, [this, panel, frame](const QString&) {
        retitlePanelTab(panel, QString::fromLatin1(MainViews::kStaticImageName) + QStringLiteral(" - ") +
                                   panel->getCurrentViewTypeStr());
        panel->displayStaticImage(frame);
    });
    m_centralSplitter->updateStateOfSplitViewButtons();
}

void QLVMainWindow::saveCurrentImage()
{
    for (CustomTabWidget* tabWidget : m_centralSplitter->getViewTabWidgets()) {
        // Takes the first tab widget in the window that has the focus and saves only its current
        // page. The search ends there, even if that page is not a CentralDisplay and nothing is
        // saved.
        if (tabWidget == nullptr || !tabWidget->isActiveWindow()) {
            continue;
        }
        if (auto* panel = qobject_cast<CentralDisplay*>(tabWidget->currentWidget())) {
            panel->actionSave_Image->trigger();
        }
        return;
    }
}

int QLVMainWindow::saveRAW(char* path, unsigned long size, unsigned char* data)
{
    return MainViews::saveRAW(path, size, data);
}

bool QLVMainWindow::isFormatSupportedByBMP(KYR::kyrPixelFormat format)
{
    return MainViews::isFormatSupportedByBMP(format);
}

uint64_t QLVMainWindow::getDataStreamBufferSize(KYR::kyrDataStreamInfo /*info*/)
{
    return 0;
}
