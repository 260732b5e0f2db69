/*
 * Translates access modes, event types and module levels between the SDK's enumerations and
 * GenTL's, with plain switches that keep no state and report no error: a value without a
 * counterpart becomes the default of its switch.
 */
#include "core/Conversions.h"

namespace KYR {

GenTL::DEVICE_ACCESS_FLAGS to_gcOpenMode(kyrDeviceAccessMode mode)
{
    // Through the unsigned cast a negative mode such as -1 becomes 4294967295 and takes the
    // default branch.
    switch (static_cast<uint32_t>(mode)) {
    case KYR_ACCESS_UNKNOWN: return GenTL::DEVICE_ACCESS_UNKNOWN;
    case KYR_ACCESS_NONE: return GenTL::DEVICE_ACCESS_NONE;
    case KYR_ACCESS_EXCLUSIVE: return GenTL::DEVICE_ACCESS_EXCLUSIVE;
    case KYR_ACCESS_READONLY: return GenTL::DEVICE_ACCESS_READONLY;
    case KYR_ACCESS_CONTROL: return GenTL::DEVICE_ACCESS_CONTROL;
    default: return GenTL::DEVICE_ACCESS_NONE;
    }
}

GenTL::EVENT_TYPE to_gcEventType(kyrEventType type)
{
    switch (type) {
    case KYR_EVT_NEWIMAGEDATA: return GenTL::EVENT_NEW_BUFFER;
    case KYR_EVT_ERROR: return GenTL::EVENT_ERROR;
    case KYR_EVT_MODULE: return GenTL::EVENT_MODULE;
    // An unsupported type gives the same result as KYR_EVT_ERROR, so the caller cannot tell the
    // two apart.
    default: return GenTL::EVENT_ERROR;
    }
}

kyrEventType to_kyrEventType(GenTL::EVENT_TYPE type)
{
    // Has to come before the switch, whose default would turn a custom id into KYR_EVT_UNKNOWN and
    // lose its number.
    if (type >= GenTL::EVENT_CUSTOM_ID) {
        return static_cast<kyrEventType>(type);
    }
    switch (type) {
    case GenTL::EVENT_ERROR: return KYR_EVT_ERROR;
    case GenTL::EVENT_NEW_BUFFER: return KYR_EVT_NEWIMAGEDATA;
    case GenTL::EVENT_FEATURE_INVALIDATE: return KYR_EVT_FEATURE_INVALIDATE;
    case GenTL::EVENT_FEATURE_CHANGE: return KYR_EVT_FEATURE_CHANGE;
    case GenTL::EVENT_REMOTE_DEVICE: return KYR_EVT_REMOTE_DEVICE;
    case GenTL::EVENT_MODULE: return KYR_EVT_MODULE;
    default: return KYR_EVT_UNKNOWN;
    }
}

kyrModuleLevel to_kyrModuleLevel(GenTLCpp::ModuleType type)
{
    switch (type) {
    case GenTLCpp::ModuleType_System: return KYR_TL_MODULE;
    case GenTLCpp::ModuleType_Interface: return KYR_INTERFACE_MODULE;
    case GenTLCpp::ModuleType_Device: return KYR_REMOTE_DEVICE_MODULE;
    case GenTLCpp::ModuleType_DataStream: return KYR_STREAM_MODULE;
    case GenTLCpp::ModuleType_Buffer: return KYR_BUFFER_MODULE;
    default: return KYR_UNKNOWN_MODULE;
    }
}

} // namespace KYR
