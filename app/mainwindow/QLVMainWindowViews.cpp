// The main window's central view area: view tabs, the data-stream list,
// viewer panels and their wiring, stream listeners and snapshots, and
// static images.
//
// First form: the data-stream list and the opening of streams work; the
// viewer panels come with the display classes.
#include "mainwindow/QLVMainWindow.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "dialogs/discoveryMetaTypes.h"
#include "featuretree/FeatureTreeWidget.h"

#include "core/Log.h"
#include "kyrAcquisition.h"

#include <QListWidget>
#include <QListWidgetItem>

#include <cstring>
#include <fstream>

namespace {

constexpr int STREAM_INFO_ROLE = 256;

} // namespace

void QLVMainWindow::setupCentralSplitter() {}

// ---------------------------------------------------------------- view tabs

void QLVMainWindow::onNewCustomTabWidgetCreated(int /*index*/) {}

void QLVMainWindow::addNewCentralDisplayTab() {}

void QLVMainWindow::closeCentralDisplayTab(int /*index*/) {}

void QLVMainWindow::updateTabIndexesOnClosing(CustomTabWidget* /*centralTabWidget*/, int /*index*/) {}

void QLVMainWindow::closeAllCentralTabWidgets() {}

// ---------------------------------------------------------------- data-stream list

void QLVMainWindow::addDeviceStreamsToList(QLV::IDevice* device, unsigned long deviceId, unsigned int& streamCount,
                                           KYR::kyrDataStreamInfo& lastInfo)
{
    streamCount = 0;
    std::memset(&lastInfo, 0, sizeof(lastInfo));
    if (device == nullptr) {
        return;
    }
    const bool wasBlocked = streamsListWidget->blockSignals(true);
    streamsListWidget->show();
    availbleStreamLabel->show();
    streamCount = device->getNumAvailableDataStreams();
    for (unsigned int i = 0; i < streamCount; ++i) {
        KYR::kyrDataStreamInfo info{};
        if (KYR::kyrGetDeviceDataStreamInfo(device->nativeHandle(), i, &info) != KYR::KYR_SUCCESS) {
            continue;
        }
        lastInfo = info;
        auto* item = new QListWidgetItem(streamsListWidget);
        item->setData(STREAM_INFO_ROLE, QVariant::fromValue(info));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setText(QString("Data stream #%1 Device ID #%2").arg(i).arg(deviceId));
        const bool checked = i == 0 || (i <= 3 && device->isSelvaneTL());
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    if (streamCount == 1) {
        streamsListWidget->hide();
        availbleStreamLabel->hide();
    }
    streamsListWidget->blockSignals(wasBlocked);
}

QListWidgetItem* QLVMainWindow::findDataStreamListWidgetItem(const KYR::kyrDataStreamInfo& info)
{
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        const QVariant value = item->data(STREAM_INFO_ROLE);
        if (value.isValid() && std::strcmp(value.value<KYR::kyrDataStreamInfo>().streamId, info.streamId) == 0) {
            found = item;
        }
    }
    return found;
}

QListWidgetItem* QLVMainWindow::findDataStreamListWidgetItem(QString name)
{
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        QListWidgetItem* item = streamsListWidget->item(i);
        const QVariant value = item->data(STREAM_INFO_ROLE);
        if (value.isValid() && QString::fromUtf8(value.value<KYR::kyrDataStreamInfo>().streamName) == name) {
            found = item;
        }
    }
    return found;
}

KYR::kyrDataStreamInfo QLVMainWindow::getDataStreamInfoFromListWidget(const QString& name, bool& found) const
{
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        const QVariant value = streamsListWidget->item(i)->data(STREAM_INFO_ROLE);
        if (value.isValid()) {
            const auto info = value.value<KYR::kyrDataStreamInfo>();
            if (QString::fromUtf8(info.streamName) == name) {
                found = true;
                return info;
            }
        }
    }
    found = false;
    KYR::kyrDataStreamInfo none{};
    return none;
}

void QLVMainWindow::setDataStreamChecked(KYR::kyrDataStreamInfo info, bool checked)
{
    if (QListWidgetItem* item = findDataStreamListWidgetItem(info)) {
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

bool QLVMainWindow::isAllDataStreamWidgetClosed(const KYR::kyrDataStreamInfo& /*info*/)
{
    return true;
}

void QLVMainWindow::resetDataStreamListItemUserData(KYR::kyrDataStreamInfo /*info*/, bool /*blockSignals*/,
                                                    CentralDisplay* /*display*/)
{
}

void QLVMainWindow::moveWidgetInListData(const QString& /*newStreamName*/, CentralDisplay* /*display*/) {}

void QLVMainWindow::clearStreamList()
{
    const bool wasBlocked = streamsListWidget->blockSignals(true);
    for (int i = 0; i < streamsListWidget->count(); ++i) {
        streamsListWidget->item(i)->setData(STREAM_INFO_ROLE + 1, QVariant());
    }
    streamsListWidget->blockSignals(wasBlocked);
    streamsListWidget->clear();
}

void QLVMainWindow::clearDeviceStreamList(QLV::IDevice* /*device*/) {}

QLV::IDevice* QLVMainWindow::getDeviceByStreamInfo(const KYR::kyrDataStreamInfo& /*info*/) const
{
    return nullptr;
}

QLV::IDevice* QLVMainWindow::getDeviceByStreamName(const QString& /*name*/) const
{
    return nullptr;
}

QStringList QLVMainWindow::getAllDataStreamNames(QLV::IDevice* device)
{
    QStringList names;
    if (device != nullptr) {
        for (DataStreamQt* stream : device->getAllDataStreams()) {
            names << stream->displayName();
        }
    }
    return names;
}

QList<DataStreamQt*> QLVMainWindow::getAllDataStreams() const
{
    QList<DataStreamQt*> streams;
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        streams << entry.second->getAllDataStreams();
    }
    return streams;
}

int QLVMainWindow::getDataStreamOpened(QLV::IDevice* device, KYR::kyrDataStreamInfo /*info*/, DataStreamQt* stream)
{
    if (device == nullptr) {
        return -1;
    }
    try {
        if (stream == nullptr || stream->isOpen()) {
            return 0;
        }
        stream->open();
        updateTransportLayerControlFeatures();
        FeatureTreeWidget* tree = createFeatureTreeWidget(stream, false, device->nativeHandle());
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(
            stream, &ModuleQt::onClosing, stream,
            [tree]() {
                tree->close();
                delete tree;
            },
            Qt::DirectConnection);
        connect(
            tree, &QObject::destroyed, tree, [connection]() { QObject::disconnect(*connection); },
            Qt::DirectConnection);
        getDeviceFTTabWidget(device)->addTab(tree, "Data Stream");
    } catch (const KYR::GenericException& e) {
        KLOG_FATAL << "Failed to close data stream! Error: " << e.what();
    }
    return 0;
}

// ---------------------------------------------------------------- viewer panels

CentralDisplay* QLVMainWindow::getActiveCentralDisplay() const
{
    return m_activeCentralDisplay;
}

std::vector<CentralDisplay*> QLVMainWindow::getActiveCentralDisplays() const
{
    return {};
}

std::vector<CentralDisplay*> QLVMainWindow::getAllCentralDisplays() const
{
    return {};
}

std::vector<CentralViewer*> QLVMainWindow::getAllImageViews() const
{
    return {};
}

CentralDisplay* QLVMainWindow::createCentralDisplayWidget(QLV::IDevice* /*device*/,
                                                          CustomTabWidget* /*centralTabWidget*/,
                                                          KYR::kyrDataStreamInfo /*dsInfo*/, int /*viewType*/,
                                                          QString /*channelType*/)
{
    return nullptr;
}

CentralDisplay* QLVMainWindow::createDefaultCentralDisplay(QLV::IDevice* device)
{
    // Until the panels exist: the first stream is opened so that the device
    // can acquire.
    if (device == nullptr) {
        KLOG_ERROR << "The default center display widget cannot be created!";
        return nullptr;
    }
    const auto infos = device->getDataStreamInfos();
    if (infos.empty()) {
        return nullptr;
    }
    getDataStreamOpened(device, infos.front(), device->getDataStream(infos.front().index));
    return nullptr;
}

void QLVMainWindow::makeCentralDisplayConnections(CentralDisplay* /*centralDisplay*/, DataStreamQt* /*dataStream*/,
                                                  QLV::IDevice* /*device*/)
{
}

void QLVMainWindow::updateCentralDisplayTabView(QListWidgetItem* /*item*/) {}

void QLVMainWindow::updateCentralDisplayFrameCounter(QLV::IDevice* /*device*/,
                                                     CentralDisplay* /*centralDisplay*/) const
{
}

void QLVMainWindow::resetAllCentralViewerWidgets() {}

// ---------------------------------------------------------------- listeners and snapshots

void QLVMainWindow::createDatastreamListener(DataStreamQt* /*dataStream*/) {}

void QLVMainWindow::createSyncedDataStreamListener(DataStreamQt* /*dataStream*/) const {}

void QLVMainWindow::registerAllListeners()
{
    for (auto& entry : m_streamListeners) {
        entry.second->doRegister();
    }
}

void QLVMainWindow::UnregisterAllListeners()
{
    for (auto& entry : m_streamListeners) {
        entry.second->doUnregister();
    }
}

void QLVMainWindow::storeImageDataSnapshot(const QString& name, const BaseImageContainerPtr& frame)
{
    if (!frame) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_viewsMutex);
    m_imageSnapshots[name].save(frame.get());
}

void QLVMainWindow::sendImageDataSnapshot(CentralDisplay* /*centralDisplay*/) {}

void QLVMainWindow::clearImageSnapshot()
{
    std::lock_guard<std::recursive_mutex> lock(m_viewsMutex);
    m_imageSnapshots.clear();
}

void QLVMainWindow::setFrameSynchronization(bool enabled)
{
    m_frameSynchronization = enabled;
}

void QLVMainWindow::onFrameSynchronizationTriggered(bool checked)
{
    setFrameSynchronization(checked);
}

// ---------------------------------------------------------------- static images

void QLVMainWindow::load_display_local_image() {}

void QLVMainWindow::setupStaticImageDisplay(const BaseImageContainerPtr& /*frame*/) {}

void QLVMainWindow::saveCurrentImage() {}

int QLVMainWindow::saveRAW(char* path, unsigned long size, unsigned char* data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return 1;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file.good() ? 0 : 2;
}

bool QLVMainWindow::isFormatSupportedByBMP(KYR::kyrPixelFormat format)
{
    return format == 0x01080001 || format == 0x02180014 || format == 0x02200016;
}

uint64_t QLVMainWindow::getDataStreamBufferSize(KYR::kyrDataStreamInfo /*info*/)
{
    return 0;
}
