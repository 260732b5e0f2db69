// Progress reporter of one file transfer: keeps the record that the caller's
// callback sees and hands every report to it.
#pragma once

#include "kyrTypes.h"

namespace KYR {

class MemTransferData {
public:
    MemTransferData(kyrHandle device, kyrMemTransferCallbackFunc callback, kyrMemTransferUserData* userData);

    // Stores the report in `info` and asks the callback; `proceed` receives
    // its answer (true without a callback).
    void progressUpdate(uint64_t transferredBytes, kyrMemTransferStatus status, bool& proceed, const char* message,
                        kyrErr error);
    // The same, keeping the transferred byte count of the last report.
    void progressUpdate(kyrMemTransferStatus status, bool& proceed, const char* message, kyrErr error);
    // The last report: status 3 with the total for 0, else status 4 with the
    // error. The callback's answer is not used.
    void onFinished(kyrErr error, const char* message = nullptr);

    kyrMemTransferCallbackFunc callback;
    kyrMemTransferUserData* userData;
    kyrMemTransferInfo info;
};

} // namespace KYR
