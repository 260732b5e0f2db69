// Qt meta types that the views send through queued connections. The device
// model declares the frame and image-description types for the whole
// program; the views add the frame-rate record (views/Fps.h).
#pragma once

#include "device/DeviceMetaTypes.h"

namespace QLV {
// Registers the types the views use with Qt's meta-type system ("kyrImageInfo",
// "Fps", "int64_t", BaseImageContainerPtr); safe to call repeatedly.
void registerViewMetaTypes();
} // namespace QLV
