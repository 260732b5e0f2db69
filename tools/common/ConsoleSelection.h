// The console dialogue through which every tool picks and opens a camera.
#pragma once

#include "kyr.h"

#include <string>

namespace KYRTools {

struct SelectionOptions {
    // Producer folder text; when not empty it is the only place searched.
    std::string producerFolder;
    // Show the producer file path (" TL-Address: ") in the device list.
    bool showProducerAddress = true;
};

// The discovery progress callback: one "Discovery running: <p>%" line per report.
void progressCB(const KYR::kyrDiscoveryInfo* info);

// Discovers the cameras, lists them and lets the user choose one on standard
// input. Fills `chosen` and returns 0, or returns the failure's code and
// leaves `chosen` untouched.
KYR::kyrErr letUserChooseCamera(KYR::kyrDeviceInfo& chosen, const SelectionOptions& options);

// Chooses a camera and opens it for exclusive access. On a failed open the
// SDK is closed.
KYR::kyrErr openRequiredCamera(KYR::kyrHandle& device, const SelectionOptions& options);

} // namespace KYRTools
