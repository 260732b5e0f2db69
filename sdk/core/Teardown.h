#pragma once

#include "kyrTypes.h"

namespace KYR {

// Drops every handle and the module references behind them.
void resetAllHandles();
// Closes the transport layers of every loaded producer.
kyrErr closeAllTransportLayers();

} // namespace KYR
