// Feature access: typed values, descriptions, enumerations, the feature tree,
// invalidation callbacks, caching, device memory and the text-based legacy
// functions. A feature is named by (handle, name, module level).
#pragma once

#include "kyrTypes.h"

namespace KYR {

// Carries no type, so the callback must cast it back to exactly the pointer type that was
// registered.
typedef void* CB_OBJECT;
// A plain function pointer: a capturing lambda or non-static member function does not convert to
// it, so state has to travel through `object`.
typedef void (*CB_FEATURE_INVALIDATED_PFN)(const char* featureName, CB_OBJECT object);

// Holds no capacity of its own; kyrGetFeatureListSized takes it separately. With a capacity of 100
// and 140 features, 100 records are written and counted and the call returns
// KYR_ERR_WRONG_BUFFER_SIZE.
struct kyrFeatureListInfo {
    int32_t featureCount;
    uint8_t maxLevel;
    kyrFeatureParameter* features; // caller-owned
};

extern "C" {

// C linkage rules out overloads, so each value type has its own pair of functions.
KYR_API kyrErr kyrGetFeatureBool(kyrHandle handle, const char* name, bool* value, kyrModuleLevel level);
KYR_API kyrErr kyrSetFeatureBool(kyrHandle handle, const char* name, bool value, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureInt(kyrHandle handle, const char* name, int64_t* value, kyrModuleLevel level);
KYR_API kyrErr kyrSetFeatureInt(kyrHandle handle, const char* name, int64_t value, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureFloat(kyrHandle handle, const char* name, double* value, kyrModuleLevel level);
KYR_API kyrErr kyrSetFeatureFloat(kyrHandle handle, const char* name, double value, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureString(kyrHandle handle, const char* name, char* buffer, size_t* length,
                                   kyrModuleLevel level);
// No length is passed, so the text must be zero-terminated and cannot contain a zero byte;
// kyrSetFeatureReg takes a length and can carry such bytes.
KYR_API kyrErr kyrSetFeatureString(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureReg(kyrHandle handle, const char* name, char* buffer, size_t* length,
                                kyrModuleLevel level);
KYR_API kyrErr kyrSetFeatureReg(kyrHandle handle, const char* name, const char* data, size_t length,
                                kyrModuleLevel level);
KYR_API kyrErr kyrExecuteCommand(kyrHandle handle, const char* name, kyrModuleLevel level);
KYR_API kyrErr kyrIsCommandActive(kyrHandle handle, const char* name, bool* active, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureAccessMode(kyrHandle handle, const char* name, kyrAccessMode* mode, kyrModuleLevel level);

KYR_API kyrErr kyrGetFeatureParameter(kyrHandle handle, const char* name, kyrFeatureParameter* parameter,
                                      kyrModuleLevel level);
KYR_API kyrErr kyrSetFeatureEnum(kyrHandle handle, const char* name, const char* entry, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureEnum(kyrHandle handle, const char* name, kyrFeatureParameter* parameter,
                                 kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureEnumEntryByName(kyrHandle handle, const char* name, const char* entry,
                                            kyrFeatureParameter* parameter, kyrModuleLevel level);
// The index is signed while kyrGetFeatureEnumEntryCount yields an unsigned count; a loop over the
// entries needs a cast on one side.
KYR_API kyrErr kyrGetFeatureEnumEntryByIndex(kyrHandle handle, const char* name, int32_t index,
                                             kyrFeatureParameter* parameter, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureEnumEntryCount(kyrHandle handle, const char* name, uint32_t* count, kyrModuleLevel level);

// The caller advances `index` itself. There is no output for the number of nodes, so the end of
// the walk has to be told from the returned code.
KYR_API kyrErr kyrIterateFeatureTree(kyrHandle handle, const char* nodeName, uint32_t index, char* name,
                                     size_t nameSize, kyrFeatureType* type, kyrModuleLevel level);
KYR_API kyrErr kyrRegisterInvalidateCB(kyrHandle handle, const char* name, CB_OBJECT object,
                                       CB_FEATURE_INVALIDATED_PFN function, kyrModuleLevel level);
// Takes neither the function nor the object, so a registration is named by handle, feature name
// and level alone.
KYR_API kyrErr kyrUnRegisterInvalidateCB(kyrHandle handle, const char* name, kyrModuleLevel level);
// Has no handle parameter, so the switch cannot be limited to one device or module.
KYR_API kyrErr kyrSetFeatureCachingDisabled(bool disabled);
KYR_API kyrErr kyrIsFeatureCachingDisabled(bool* disabled);

// Addresses the device directly by number, without the feature name and module level the calls
// above need.
KYR_API kyrErr kyrReadMemory(kyrHandle device, uint64_t address, char* buffer, size_t size);
KYR_API kyrErr kyrWriteMemory(kyrHandle device, uint64_t address, const char* buffer, size_t size);

} // extern "C"

} // namespace KYR
