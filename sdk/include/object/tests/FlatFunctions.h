// The flat SDK functions that the object layer calls, declared as weak
// references for the tests: a test executable links whether or not libKYR
// already offers every one of them, and a test that needs one that is not
// there yet skips (KYR_REQUIRE) instead of failing to link.
#pragma once

#include "kyr.h"

#include <gtest/gtest.h>

namespace KYR {
extern "C" {
// With the weak attribute, a function that no linked library defines gets the address null instead
// of an undefined-symbol error. Calling it would then jump to address zero, so a test has to pass
// KYR_REQUIRE for a function before its first call to it.
#define KYR_WEAK __attribute__((weak))
// C linkage leaves parameter types out of the symbol, so the linker can't notice a signature here
// that differs from the library's. When a signature changes in the library, change it here in the
// same step.
KYR_WEAK kyrErr kyrGetFeatureBool(kyrHandle, const char*, bool*, kyrModuleLevel);
KYR_WEAK kyrErr kyrSetFeatureBool(kyrHandle, const char*, bool, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureInt(kyrHandle, const char*, int64_t*, kyrModuleLevel);
KYR_WEAK kyrErr kyrSetFeatureInt(kyrHandle, const char*, int64_t, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureFloat(kyrHandle, const char*, double*, kyrModuleLevel);
KYR_WEAK kyrErr kyrSetFeatureFloat(kyrHandle, const char*, double, kyrModuleLevel);
// The size goes in by pointer here, while kyrSetFeatureString takes just the string and
// kyrIterateFeatureTree takes its buffer size by value.
KYR_WEAK kyrErr kyrGetFeatureString(kyrHandle, const char*, char*, size_t*, kyrModuleLevel);
KYR_WEAK kyrErr kyrSetFeatureString(kyrHandle, const char*, const char*, kyrModuleLevel);
KYR_WEAK kyrErr kyrExecuteCommand(kyrHandle, const char*, kyrModuleLevel);
KYR_WEAK kyrErr kyrIsCommandActive(kyrHandle, const char*, bool*, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureAccessMode(kyrHandle, const char*, kyrAccessMode*, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureParameter(kyrHandle, const char*, kyrFeatureParameter*, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureEnum(kyrHandle, const char*, kyrFeatureParameter*, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureEnumEntryByName(kyrHandle, const char*, const char*, kyrFeatureParameter*,
                                             kyrModuleLevel);
// The index is signed, but kyrGetFeatureEnumEntryCount reports an unsigned count, so a loop from 0
// up to that count has to convert one of them.
KYR_WEAK kyrErr kyrGetFeatureEnumEntryByIndex(kyrHandle, const char*, int32_t, kyrFeatureParameter*, kyrModuleLevel);
KYR_WEAK kyrErr kyrGetFeatureEnumEntryCount(kyrHandle, const char*, uint32_t*, kyrModuleLevel);
KYR_WEAK kyrErr kyrIterateFeatureTree(kyrHandle, const char*, uint32_t, char*, size_t, kyrFeatureType*,
                                      kyrModuleLevel);
KYR_WEAK kyrErr kyrRegisterInvalidateCB(kyrHandle, const char*, CB_OBJECT, CB_FEATURE_INVALIDATED_PFN,
                                        kyrModuleLevel);
// Neither the callback nor its object is passed, so a caller can't say here which of several
// callbacks on one feature is meant.
KYR_WEAK kyrErr kyrUnRegisterInvalidateCB(kyrHandle, const char*, kyrModuleLevel);
// There is no handle parameter, so a caller can't limit the setting to one device; a test that
// changes it should put it back for the tests that follow.
KYR_WEAK kyrErr kyrSetFeatureCachingDisabled(bool);
KYR_WEAK kyrErr kyrDiscoverDevices(kyrDiscoveryInfo*, uint64_t, kyrDiscoveryInfoCallbackFunc, const char*, bool);
KYR_WEAK kyrErr kyrOpenDevice(const char*, const char*, kyrHandle*, uint64_t, kyrDeviceAccessMode);
KYR_WEAK kyrErr kyrCloseDevice(kyrHandle);
KYR_WEAK kyrErr kyrIsUsingSelvaneTL(kyrHandle, bool*);
KYR_WEAK kyrErr kyrGetNumberOfDataStreams(kyrHandle, uint32_t*);
KYR_WEAK kyrErr kyrGetDeviceDataStreamInfo(kyrHandle, uint32_t, kyrDataStreamInfo*);
KYR_WEAK kyrErr kyrCreateDataStream(kyrHandle, uint32_t, kyrHandle*, uint32_t, size_t);
KYR_WEAK kyrErr kyrCloseDataStream(kyrHandle);
KYR_WEAK kyrErr kyrCheckAndReallocBuffers(kyrHandle);
// Devices, data streams and events are all given out as a kyrHandle, so the compiler does not
// notice when one kind is passed where another is expected.
KYR_WEAK kyrErr kyrRegisterEvent(kyrHandle, kyrEventType, kyrHandle*, kyrModuleLevel);
KYR_WEAK kyrErr kyrUnregisterEvent(kyrHandle);
KYR_WEAK kyrErr kyrEventKill(kyrHandle);
// The caller receives a pointer to a record here and does not supply the record itself.
KYR_WEAK kyrErr kyrWaitForEvent(kyrHandle, uint64_t, kyrEventData**);
KYR_WEAK kyrErr kyrReleaseImage(kyrHandle, const kyrNewBufferEventData*);
KYR_WEAK kyrErr kyrStartAcquisition(kyrHandle, kyrAcquisitionMode);
KYR_WEAK kyrErr kyrStopAcquisition(kyrHandle);
KYR_WEAK kyrErr kyrAbortAcquisition(kyrHandle);
#undef KYR_WEAK
}
} // namespace KYR

// Skips the running test when libKYR does not offer `function` yet.
#define KYR_REQUIRE(function)                                                                     \
    do {                                                                                         \
        if (reinterpret_cast<void*>(&::KYR::function) == nullptr) {                              \
            GTEST_SKIP() << #function " is not in libKYR yet";                                   \
        }                                                                                        \
    } while (0)
