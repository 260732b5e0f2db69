// Qt meta types that the views send through queued connections. The device
// model declares the frame and image-description types for the whole
// program; this header only adds what the views need on top.
#pragma once

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QMetaType>

#if __has_include("device/DeviceMetaTypes.h")
#include "device/DeviceMetaTypes.h"
#else
Q_DECLARE_METATYPE(BaseImageContainerPtr)
Q_DECLARE_METATYPE(KYR::kyrImageInfo)
#endif

namespace QLV {
// Registers the types the views use with Qt's meta-type system ("kyrImageInfo",
// "Fps", "int64_t", BaseImageContainerPtr); safe to call repeatedly.
void registerViewMetaTypes();
} // namespace QLV
