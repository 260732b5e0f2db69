// Conversions between the SDK's enumerations and the GenTL standard's.
#pragma once

#include "kyrTypes.h"

#include <GenTL.h>

#include "gentl/TLModule.h"

namespace KYR {

// Values above 4 (compared unsigned) open with no access.
GenTL::DEVICE_ACCESS_FLAGS to_gcOpenMode(kyrDeviceAccessMode mode);
// Only new-buffer, error and module events are registered.
GenTL::EVENT_TYPE to_gcEventType(kyrEventType type);
// A producer's custom event id (1000 or more) passes unchanged; codes
// without an SDK meaning become KYR_EVT_UNKNOWN.
kyrEventType to_kyrEventType(GenTL::EVENT_TYPE type);
// The level of a module's own type; the local device level is never produced
// (a device answers both 3 and 4 in the level walk).
kyrModuleLevel to_kyrModuleLevel(GenTLCpp::ModuleType type);

} // namespace KYR
