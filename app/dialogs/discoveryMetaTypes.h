// Qt meta types of the SDK's discovery records, so that they travel through
// queued signals and tree-item data. Include this header (and no other
// declaration of these types) wherever they are used with Qt.
#pragma once

#include "device/DeviceMetaTypes.h" // KYR::kyrErr

#include "kyrTypes.h"

#include <QMetaType>

Q_DECLARE_METATYPE(KYR::kyrDiscoveryInfo)
Q_DECLARE_METATYPE(KYR::kyrDeviceInfo)
Q_DECLARE_METATYPE(KYR::kyrDataStreamInfo)

// Registers the records above and KYR::kyrErr under the names
// "KYR::kyrDiscoveryInfo", "KYR::kyrDataStreamInfo", "KYR::kyrErr" and
// "KYR::kyrDeviceInfo"; safe to call any number of times.
void registerDiscoveryMetaTypes();
