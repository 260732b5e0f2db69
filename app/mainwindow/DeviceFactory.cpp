/*
 * Maps a device type number to a new device object that the caller owns; a type without an
 * implementation gives null, which the caller must handle.
 */
#include "mainwindow/DeviceFactory.h"

#include "device/CameraQt.h"

#include "core/Log.h"

namespace QLV {

std::unique_ptr<QLV::IDevice> DeviceFactory::makeDevice(const DeviceType& type, const KYR::kyrDeviceInfo& info,
                                                        const ConfigDataPtr& config, QObject* parent)
{
    switch (type) {
    case 0: return std::make_unique<CameraQt>(info, config, parent);
    case 1: KLOG_ERROR << "Not supported yet."; return nullptr;
    default: return nullptr;
    }
}

} // namespace QLV
