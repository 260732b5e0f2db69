/*
 * Makes the device model's records known to Qt at run time, in a single pass guarded by a once
 * flag, so that each FeatureManagerQt constructor can simply ask for it.
 */
#include "device/DeviceMetaTypes.h"

#include "device/FeatureManagerQt.h"
#include "device/FrameContainers.h"

#include <mutex>

namespace QLV {

void registerDeviceMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<BaseImageContainerPtr>("BaseImageContainerPtr");
        qRegisterMetaType<AutoFreeImageDataPtr>("AutoFreeImageDataPtr");
        qRegisterMetaType<KYR::Frame*>("KYR::Frame*");
        // Some types are registered under two spellings because queued connections look up an
        // argument type by the name written in the signal's signature, with or without the
        // namespace.
        qRegisterMetaType<KYR::kyrEventData>("KYR::kyrEventData");
        qRegisterMetaType<KYR::kyrEventData>("kyrEventData");
        qRegisterMetaType<KYR::kyrAcquistionStatistics>("KYR::kyrAcquistionStatistics");
        qRegisterMetaType<KYR::kyrAcquistionStatistics>("kyrAcquistionStatistics");
        qRegisterMetaType<KYR::kyrImageInfo>("kyrImageInfo");
        qRegisterMetaType<KYR::kyrErr>("KYR::kyrErr");
        qRegisterMetaType<KYR::kyrErr>("kyrErr");
        qRegisterMetaType<kyrFeatureData>("kyrFeatureData");
        qRegisterMetaType<KYR::kyrHandle>("KYR::kyrHandle");
        qRegisterMetaType<int64_t>("int64_t");
    });
}

} // namespace QLV
