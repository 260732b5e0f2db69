/*
 * Registers the device types and then the view types exactly once per process, with call_once
 * making concurrent callers wait for the first.
 */
#include "views/ViewMetaTypes.h"

#include "views/Fps.h"

#include <mutex>

namespace QLV {

void registerViewMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerDeviceMetaTypes();
        qRegisterMetaType<KYR::kyrImageInfo>("kyrImageInfo");
        qRegisterMetaType<Fps>("Fps");
        qRegisterMetaType<int64_t>("int64_t");
        qRegisterMetaType<BaseImageContainerPtr>("BaseImageContainerPtr");
    });
}

} // namespace QLV
