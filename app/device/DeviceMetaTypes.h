// Qt meta types of the records that travel through queued connections and
// QVariants of the device model. Include this header (and no other
// declaration of these types) wherever they are used with Qt.
#pragma once

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QMetaType>

Q_DECLARE_METATYPE(BaseImageContainerPtr)
Q_DECLARE_METATYPE(KYR::Frame*)
Q_DECLARE_METATYPE(KYR::kyrEventData)
Q_DECLARE_METATYPE(KYR::kyrAcquistionStatistics)
Q_DECLARE_METATYPE(KYR::kyrImageInfo)
Q_DECLARE_METATYPE(KYR::kyrErr)
Q_DECLARE_METATYPE(KYR::kyrHandle*)

namespace QLV {
// Registers the types above (and the device model's other records) with Qt's
// meta-type system; safe to call any number of times from any thread.
void registerDeviceMetaTypes();
} // namespace QLV
