// Makes the program's device objects by device type.
#pragma once

#include "kyrTypes.h"

#include <memory>

class ConfigData;
class QObject;

namespace QLV {

class IDevice;

using DeviceType = int;
using ConfigDataPtr = std::shared_ptr<ConfigData>;

class DeviceFactory {
public:
    // Type 0: a CameraQt; type 1 is logged as not supported; other types make
    // nothing.
    static std::unique_ptr<QLV::IDevice> makeDevice(const DeviceType& type, const KYR::kyrDeviceInfo& info,
                                                    const ConfigDataPtr& config, QObject* parent);
};

} // namespace QLV
