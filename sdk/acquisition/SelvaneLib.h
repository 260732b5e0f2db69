// Binding of the recording producer's own functions for an SDK handle.
#pragma once

#include "kyrTypes.h"

#include "gentl/TLSelvane.h"

#include <memory>

namespace KYR {

// The recording functions of the producer the device runs on, bound anew on
// every call; empty when the device does not run on the recording producer
// or has no transport layer listed under its handle.
std::shared_ptr<GenTLCpp::TLSelvane> getSelvaneFunctions(kyrHandle device);

} // namespace KYR
