/*
 * Does the main window's work for plug-ins: it finds a device's modules and data streams,
 * transfers files with a notification of the outcome, and manages the nested plug-in tabs. The
 * functions keep no state of their own; they work on the device manager and widgets passed in.
 * Stream identifiers listed here are meant to be handed back to the module lookup, so both sides
 * use the same Latin-1 conversion.
 */
#include "pluginhost/PluginServices.h"

#include "pluginhost/DeviceWindowInterface.h"

#include "device/CameraQt.h"
#include "device/DeviceManager.h"

#include "core/Log.h"
#include "kyrFileTransfer.h"
#include "object/Exceptions.h"

#include <QTabWidget>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

std::string invalidModuleText(ModuleType type)
{
    return "The requested module with the enum value: " + std::to_string(static_cast<int32_t>(type)) +
        " is invalid.";
}

// A missing level and a level without a module interface give the same exception, so callers can
// pass on the result of parentModule() or getLocalDevice() untested.
KYR::ModuleInterface* moduleOf(ModuleQt* module)
{
    if (module == nullptr || module->moduleInterface() == nullptr) {
        throw KYR::RuntimeError("The Device Module is not available");
    }
    return module->moduleInterface();
}

constexpr uint64_t kTransferHeartbeatMs = 9000;

} // namespace

QTabWidget* getOrCreateTab(QTabWidget* tabs, const QString& name)
{
    if (tabs == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == name) {
            // A tab with the right text whose page is not a tab widget is passed over, so a second
            // tab with that text may be added.
            if (auto* group = qobject_cast<QTabWidget*>(tabs->widget(i))) {
                return group;
            }
        }
    }
    // The new group gets a Qt parent and is deleted with it; callers must not delete it.
    auto* group = new QTabWidget(tabs);
    tabs->addTab(group, name);
    return group;
}

namespace PluginServices {

KYR::ModuleInterface* getModule(const QLV::DeviceManager& devices, ModuleType type, const QString& streamId,
                                unsigned long deviceId)
{
    // The range test relies on the module types being numbered without gaps from system to data
    // stream. A type of 5 is refused here, before any device is looked up.
    if (type < ModuleTypeSystem || type > ModuleTypeDataStream) {
        throw KYR::InvalidParameterException(invalidModuleText(type));
    }
    if (type == ModuleTypeDataStream && streamId.isEmpty()) {
        throw std::invalid_argument("Data-Stream Interface module must be requested with the appropriate "
                                    "identifier-info. Given data stream identifier information empty");
    }
    // The cast gives null both for an id without a device and for a device that is not a camera,
    // so one test covers the two.
    auto* camera = dynamic_cast<CameraQt*>(devices.getDevice(deviceId));
    if (camera == nullptr) {
        throw KYR::RuntimeError("The Device Module is not available");
    }

    switch (type) {
    case ModuleTypeSystem: {
        // The camera's parent is the interface and the interface's parent is the system, hence two
        // steps up. A missing interface is passed on as null and reported by moduleOf.
        ModuleQt* interface = camera->parentModule();
        return moduleOf(interface != nullptr ? interface->parentModule() : nullptr);
    }
    case ModuleTypeInterface: return moduleOf(camera->parentModule());
    case ModuleTypeLocalDevice: return moduleOf(camera->getLocalDevice());
    case ModuleTypeRemoteDevice: return moduleOf(camera);
    case ModuleTypeDataStream: break;
    }

    const QList<DataStreamQt*> streams = camera->getAllDataStreams();
    if (streams.isEmpty()) {
        throw KYR::InvalidParameterException(invalidModuleText(type));
    }
    // The identifiers were turned into QString from Latin-1, so converting back the same way
    // restores the original bytes for the comparison.
    const std::string wanted = streamId.toLatin1().toStdString();
    for (DataStreamQt* stream : streams) {
        if (stream != nullptr && stream->KYR::DataStream::identifier() == wanted) {
            // This result does not go through moduleOf, so it can be null; dataStreamModule in
            // PluginHost tests for that.
            return stream->moduleInterface();
        }
    }
    throw KYR::RuntimeError("The requested data stream cannot be found in the list of available data streams");
}

QVector<QString> getStreamIdentifiers(const QLV::DeviceManager& devices)
{
    QVector<QString> identifiers;
    for (const auto& entry : devices.getDevicesMap()) {
        // Entries without a device object are skipped, so the result may cover fewer devices than
        // the map has entries.
        if (!entry.second) {
            continue;
        }
        for (const KYR::kyrDataStreamInfo& info : entry.second->getDataStreamInfos()) {
            // The length is bounded by the array size because an identifier that fills the array
            // may have no terminating zero. The sizeof works just as long as streamId is an array
            // and not a pointer.
            identifiers.append(QString::fromLatin1(info.streamId, static_cast<int>(strnlen(info.streamId,
                                                                                           sizeof(info.streamId)))));
        }
    }
    return identifiers;
}

bool transferFile(const QLV::DeviceManager& devices, FileTransfer direction, const QString& path,
                  const QString& selector, unsigned long deviceId, NotificationSenderInterface& sender)
{
    // Starting from an error lets an unknown device fall through to the failure notification below
    // without a branch of its own.
    KYR::kyrErr result = KYR::KYR_ERR_NOT_FOUND;
    if (auto* camera = dynamic_cast<CameraQt*>(devices.getDevice(deviceId))) {
        const KYR::kyrHandle device = camera->KYR::Camera::nativeHandle();
        // A camera without a local device is passed on with handle 0 instead of being refused
        // here.
        const KYR::kyrHandle localDevice = camera->getLocalDevice() ? camera->getLocalDevice()->nativeHandle() : 0;
        const QByteArray file = path.toUtf8();
        const QByteArray type = selector.toUtf8();
        // The SDK names directions from the device's side: download writes to the device, upload
        // reads from it. A transfer to the PC is therefore the upload call.
        result = direction == FileTransfer::ToDevice
            ? KYR::kyrFileDownloadToDevice(device, localDevice, file.constData(), type.constData(),
                                           kTransferHeartbeatMs, nullptr, nullptr)
            : KYR::kyrFileUploadFromDevice(device, localDevice, file.constData(), type.constData(),
                                           kTransferHeartbeatMs, nullptr, nullptr);
    }

    const QString name = selector.toUpper();
    const bool ok = result == KYR::KYR_SUCCESS;
    NotificationInfo info;
    info.level = ok ? 2 : 1;
    if (direction == FileTransfer::ToDevice) {
        info.title = name + (ok ? "file download completed" : "file download failed");
        info.text = name + (ok ? "file download process to device completed successfully."
                               : "file download process to device failed. Please try again.");
    } else {
        info.title = name + (ok ? "file upload completed" : "file upload failed");
        info.text = name + (ok ? "file download process from device completed successfully."
                               : "file upload process from device failed. Please try again.");
    }
    // The notification goes out on success and on failure, so callers need not report the returned
    // result again.
    sender.send(info);
    return ok;
}

void updatePluginsInformation(QTabWidget* tabs, const std::function<void(const QString&)>& messageLog)
{
    if (tabs == nullptr) {
        KYR_LOG(error) << "Could not update plugins information when the tab was empty!";
        return;
    }
    if (tabs->count() == 0) {
        return;
    }
    try {
        // The selection is noted before the loop, which changes the current group and tab as it
        // goes.
        const int groupIndex = tabs->currentIndex();
        auto* currentGroup = qobject_cast<QTabWidget*>(tabs->currentWidget());
        if (currentGroup == nullptr) {
            KYR_LOG(error) << "QObject cast error!";
            return;
        }
        // An empty group has no tab to return to; -1 marks that and skips the restoring step at
        // the end.
        const int tabIndex = currentGroup->count() > 0 ? currentGroup->currentIndex() : -1;

        for (int group = 0; group < tabs->count(); ++group) {
            // With group A of two tabs and group B of one, the order is A, its tabs 0 and 1, then
            // B and its tab 0.
            tabs->setCurrentIndex(group);
            auto* page = qobject_cast<QTabWidget*>(tabs->widget(group));
            if (page == nullptr) {
                KYR_LOG(error) << "QObject cast error!";
                return;
            }
            try {
                for (int tab = 0; tab < page->count(); ++tab) {
                    page->setCurrentIndex(tab);
                }
            } catch (const std::exception& e) {
                // The catch sits inside the group loop: a failure skips the remaining tabs of that
                // group and the next group still gets its turn. The log function may be empty, and
                // calling an empty one would throw.
                if (messageLog) {
                    messageLog(QString::fromUtf8(e.what()));
                }
            }
        }

        tabs->setCurrentIndex(groupIndex);
        // The inner tab is restored just for the group that was current at the start; other groups
        // stay on the last tab visited.
        if (tabIndex >= 0) {
            currentGroup->setCurrentIndex(tabIndex);
        }
    } catch (const KYR::GenericException& e) {
        KYR_LOG(error) << "Failed to update infomation in plugins after reseting device! Error: " << e.what();
    }
}

} // namespace PluginServices
