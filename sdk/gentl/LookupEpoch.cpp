/*
 * Defines the one shared change count, started at 1, not 0.
 */
#include "gentl/LookupEpoch.h"

namespace GenTLCpp {

std::atomic<uint64_t> LookupEpoch::s_epoch{1};

} // namespace GenTLCpp
