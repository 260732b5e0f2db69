// Until handles and producer discovery exist, nothing is held that needs
// closing.
#include "core/Teardown.h"

namespace KYR {

void resetAllHandles() {}

kyrErr closeAllTransportLayers()
{
    return KYR_SUCCESS;
}

} // namespace KYR
