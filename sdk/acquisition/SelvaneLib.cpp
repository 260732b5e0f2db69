// Binding of the recording producer's own functions.
#include "acquisition/SelvaneLib.h"

#include "core/HandleMap.h"
#include "discovery/DeviceConfiguration.h"

#include "gentl/TransportLayer.h"

#include <vector>

namespace KYR {

std::shared_ptr<GenTLCpp::TLSelvane> getSelvaneFunctions(kyrHandle device)
{
    // The producer is checked first, so the recording functions are not bound on any other
    // producer.
    if (!isKnownTL(device, Selvane)) {
        return nullptr;
    }
    std::vector<std::shared_ptr<GenTLCpp::TransportLayer>> tls;
    // Only the first listed transport layer is used; a failed lookup, an empty list and a null
    // entry all give an empty result.
    if (HandleMap::getInstance()->getAllObjs(device, tls) != KYR_SUCCESS || tls.empty() || !tls.front()) {
        return nullptr;
    }
    return std::make_shared<GenTLCpp::TLSelvane>(tls.front());
}

} // namespace KYR
