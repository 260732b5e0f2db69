// Teardown of kyrClose and kyrReset: handles first, then the producers.
#include "core/Teardown.h"

#include "core/HandleMap.h"
#include "core/Log.h"
#include "discovery/TLDiscovery.h"

#include <exception>

namespace KYR {

void resetAllHandles()
{
    HandleMap::getInstance()->resetAll();
}

kyrErr closeAllTransportLayers()
{
    try {
        return TLDiscovery::getInstance().closeAllTransportLayers();
    } catch (const std::exception& e) {
        KLOG_ERROR << "Closing the transport layers failed. Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace KYR
